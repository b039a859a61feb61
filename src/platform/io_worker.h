// Work done beside the caller: a reader reads its next buffer and a writer writes its last one
// while the caller decodes; a pointer dump's image is read whole, its CRC-32 taken as it comes
// and its pointers read and sorted, each on a lane of its own, while the caller loads the
// table and then plans the strings on the bytes read so far, the ends of some of them found
// on another lane. Where the build has no threads for it (Windows, the fuzz targets), the work
// is done at once, in start, and the results are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct TaskWorkerState;

// One task at a time, on a thread of its own where there is one.
class TaskWorker {
public:
    TaskWorker();
    // Waits for the task under way, if any.
    ~TaskWorker();
    TaskWorker(const TaskWorker&) = delete;
    TaskWorker& operator=(const TaskWorker&) = delete;

    // Starts the task; none may be under way. What it works on stays its own until finish().
    void start(std::function<void()> task);
    // Waits for the task started last to end, and throws again what it threw. (Without a
    // thread, start has thrown it.)
    void finish();
    // Lets the thread end once the task under way is done, without waiting for it: no task
    // may be started after. The destructor then only waits for the end.
    void let_go();

private:
    std::unique_ptr<TaskWorkerState> state_;
};

// Ends the workers' threads together and waits for them, leaving none: one after another,
// each would wait for the last to have ended, and a thread takes a while to go.
void end_together(std::vector<std::unique_ptr<TaskWorker>>& workers);

// Workers kept for several steps side by side, ended together when they go.
struct WorkerLanes {
    WorkerLanes() = default;
    WorkerLanes(const WorkerLanes&) = delete;
    WorkerLanes& operator=(const WorkerLanes&) = delete;
    ~WorkerLanes() { end_together(workers); }

    std::vector<std::unique_ptr<TaskWorker>> workers;
};

// How many tasks are worth running side by side: the processors the system offers, at most
// sixteen; 1 without threads.
size_t worker_lanes();

// Where the k-th of count shares of total items begins: the shares follow one another from 0
// to total, each of total / count items or one more. share_start(total, count, count) is total.
inline size_t share_start(size_t total, size_t count, size_t k) {
    return total / count * k + (k < total % count ? k : total % count);
}

struct ArrivingBytesState;

// Bytes that one lane fills from the first on while another reads those already filled: a
// file read whole, piece by piece, and planned on as it comes. Without threads, every piece
// has come before anyone waits.
class ArrivingBytes {
public:
    ArrivingBytes();
    ~ArrivingBytes();
    ArrivingBytes(const ArrivingBytes&) = delete;
    ArrivingBytes& operator=(const ArrivingBytes&) = delete;

    // The filling lane: the bytes filled so far, from the first; each call gives more.
    void arrive(std::span<const uint8_t> held);
    // The filling lane: no more will come, whether all came or not.
    void end();
    // Waits until at least count bytes have come, or no more will. Result: those that came.
    std::span<const uint8_t> wait_for(size_t count) const;

private:
    std::unique_ptr<ArrivingBytesState> state_;
};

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

// One read or one write at a time.
class IoWorker {
public:
    // Starts the job; none may be under way. Its buffer stays the job's until finish().
    void start(const IoJob& job) {
        job_ = job;
        worker_.start([this] { result_ = run_io_job(job_); });
    }
    // Waits for the job started last and gives its result, as run_io_job.
    IoResult finish() {
        worker_.finish();
        return result_;
    }

private:
    IoJob job_{IoDirection::Read, -1, nullptr, 0};
    IoResult result_;
    TaskWorker worker_;  // last, so that it is the first to go and waits for the job under way
};
