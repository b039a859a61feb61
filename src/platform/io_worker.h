// One read or one write at a time, done beside the caller: a reader reads its next buffer and
// a writer writes its last one while the caller decodes. Where the build has no threads for
// it (Windows, the fuzz targets), the call is made at once, in start, and the results are
// the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class IoDirection { Read, Write };

// A read of up to count bytes into data, or a write of all count bytes from it.
struct IoJob {
    IoDirection direction;
    int descriptor;
    uint8_t* data;
    size_t count;
};

// What a job did: the bytes read (0 at the end of the file), or count for a write that wrote
// them all; -1 when the system failed or a write stopped short, and then the system's error.
struct IoResult {
    long count = 0;
    int error = 0;
};

IoResult run_io_job(const IoJob& job);

struct IoWorkerState;

class IoWorker {
public:
    IoWorker();
    // Waits for the job under way, if any.
    ~IoWorker();
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    // Starts the job; none may be under way. Its buffer stays the job's until finish().
    void start(const IoJob& job);
    // Waits for the job started last and gives its result, as run_io_job.
    IoResult finish();

private:
    std::unique_ptr<IoWorkerState> state_;
};
