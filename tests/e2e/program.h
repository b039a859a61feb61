// Runs the built tblextract, through a pipe or in a pseudo-terminal, in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

// The screen of the worked example: the TBL file demo, default names, offset 0, 9 bytes.
extern const std::string WORKED_SCREEN;
extern const std::string WORKED_OUTPUT;

// Copies the bundled example (demo.tbl, demo.nes) into dir.
void copy_example(const std::string& dir);

struct PipeRun {
    std::string out;
    std::string err;
    int status;           // exit code, or 128 + signal
    long peak_kib = 0;    // the program's peak resident memory
};

struct PipeOptions {
    std::vector<std::string> arguments;  // after the program's name
    int open_files_limit = 0;            // when above 0, the most descriptors the program may hold
    // When above 0, the most processes and threads the program's user may have. A user of
    // its own when the tests run as root (root has no such limit); the user's other processes
    // count too otherwise.
    int process_limit = 0;
    // Run as the unprivileged user "nobody" when the tests run as root, so that file
    // permissions apply; dir must then be open to everyone.
    bool unprivileged = false;
    unsigned extra_group = 0;  // when above 0, a group the unprivileged user belongs to as well
    long file_size_limit = 0;  // when above 0, the largest file in bytes the program may write
    long memory_limit = 0;     // when above 0, the most address space in bytes it may take
    std::string output_to;     // when given, standard output goes to this file, not to out
    bool input_closed = false;       // the program starts with no standard input at all
    bool input_nonblocking = false;  // its standard input is a pipe that does not wait
    // SIGUSR1 interrupts the program's system calls (EINTR) instead of ending it.
    bool interruptible = false;
    // Every fsync the program calls fails with EIO, or with EINVAL as on a file system that
    // has no fsync.
    bool syncs_fail = false;
    bool syncs_unsupported = false;
    // When above 0, SIGTERM comes as the program closes a file it wrote that holds this many
    // bytes: the finished script.
    long signal_at_close_of_size = 0;
};

PipeOptions with_arguments(std::vector<std::string> arguments);
PipeOptions with_open_files_limit(int limit);
PipeOptions as_unprivileged_user();

// Runs the program in dir with input on standard input and no terminal anywhere.
PipeRun run_piped(const std::string& dir, const std::string& input, const PipeOptions& options = {});

// A program started in dir with standard input, output and error on pipes, for a test that
// does something while it runs; finish_started closes its input and collects the rest.
struct StartedRun {
    pid_t pid;
    int in, out, err;
};
StartedRun start_piped(const std::string& dir, const PipeOptions& options);
PipeRun finish_started(StartedRun& run, const std::string& input = "");

// True when the build has the sanitizers, which reserve more address space than any limit.
bool built_with_sanitizers();

struct TerminalRun {
    std::string dir;
    pid_t shell;
    int master;
    std::string raw;     // every byte the terminal received
    std::string screen;  // the same, CR LF folded to LF
    size_t seen;         // how far wait_for has matched
};

// What a shim loaded into a program on a terminal changes.
enum class TerminalShim {
    None,
    Interrupting,      // SIGUSR1 interrupts the program's system calls, as through a pipe
    SettingsRefused,   // the terminal's settings can be read but not changed
    IllegalInstructionIgnored,  // no shim: the program starts with SIGILL ignored, as a parent may leave it
};

// Starts the program on a new pseudo-terminal, inside a shell that records the terminal's
// settings before and after it and its exit status.
TerminalRun start_in_terminal(const std::string& dir, TerminalShim shim = TerminalShim::None);

// Waits until text appears on the screen after what earlier waits matched.
bool wait_for(TerminalRun& run, const std::string& text, int timeout_ms = 5000);

// Types each byte of keys with a short pause after it.
void type_slowly(TerminalRun& run, const std::string& keys);

// Sends keys in one write, as a fast typist or a paste does.
void type_at_once(TerminalRun& run, const std::string& keys);

pid_t tool_pid(const TerminalRun& run);

struct TerminalEnd {
    int status;  // the program's exit status as the shell saw it (128 + signal when killed)
    bool settings_restored;
};

// Reads the rest of the screen until the shell is done.
TerminalEnd finish(TerminalRun& run);

// A scratch folder holding a copy of the bundled example, for each test.
class ExampleFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;
};
