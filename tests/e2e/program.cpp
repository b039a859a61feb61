/*
 * Runs the built program as a child process, on three pipes or on a new pseudo-terminal, and
 * collects its output and exit status. For pipes, start_piped forks and applies the options in the
 * child before exec, then finish_started feeds the input, drains both outputs and reaps the child.
 * For a terminal, a small shell script leaves .before, .pid, .status and .after in the scratch
 * folder; wait_for and finish gather the screen through pump, while tool_pid and finish read those
 * files. A started run has to reach finish_started or finish once, since they close the
 * descriptors and wait for the child.
 */
#include "e2e/program.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/scratch.h"

// Piped runs are compared with this whole, so the answers after each prompt are text the program
// prints itself. The space after \xe8 and \xa4 also ends the hex escape, which would otherwise
// take in a following digit.
const std::string WORKED_SCREEN =
    "Nome del file TBL:demo\n"
    "File da estrarre il testo:\n"
    "File in cui esportare il testo:\n"
    "\nIndirizzo del blocco iniziale:0\n"
    "Numero di byte da estrarre:9\n"
    "\nLo script \xe8 stato estratto in demo.txt.\n"
    "  \xa4 4 character(s)\n"
    "  \xa4 2 section(s)\n"
    "  \xa4 2 message(s)";
// The same file serves the packaging check.
const std::string WORKED_OUTPUT = read_file(std::string(E2E_DIR) + "/worked-output.txt");

void copy_example(const std::string& dir) {
    for (const char* name : {"demo.tbl", "demo.nes"})
        write_file(dir + "/" + name, read_file(std::string(EXAMPLES_DIR) + "/" + name));
}

void ExampleFolderTest::SetUp() {
    dir = make_scratch_dir();
    copy_example(dir);
}

void ExampleFolderTest::TearDown() { remove_scratch_dir(dir); }

namespace {

// Follows the shell's convention, so piped and terminal runs report alike: a program ended by
// SIGKILL (9) gives 137.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Does one read of at most 4096 bytes. EINTR and EAGAIN leave open as it was, so the caller polls
// again; end of file or any other error clears it.
void append_available(int fd, std::string& into, bool& open) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, (size_t)n);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

std::string fold_crlf(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF goes: "a\r\nb\rc" becomes "a\nb\rc", and a CR at the
        // very end stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

// Reads what the terminal has for up to timeout_ms. Result: false once the terminal closed.
bool read_terminal(TerminalRun& run, int timeout_ms, std::string& raw) {
    struct pollfd p = {run.master, POLLIN, 0};
    // A timeout or an interrupted poll counts as still open; only the read below can tell that the
    // terminal closed.
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    bool open = true;
    append_available(run.master, raw, open);
    return open;
}

bool pump(TerminalRun& run, int timeout_ms) {
    bool open = read_terminal(run, timeout_ms, run.raw);
    // Folds everything again instead of just the new bytes, because a CR and its LF may come in
    // separate reads.
    run.screen = fold_crlf(run.raw);
    return open;
}

// A sanitizer build wants its own library first; a preloaded shim needs none of it.
void allow_preloading() {
    const char* sanitizer_options = getenv("ASAN_OPTIONS");
    std::string options_now = sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "";
    // Keeps options already set and adds this one after a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    setenv("ASAN_OPTIONS", (options_now + "verify_asan_link_order=0").c_str(), 1);
}

// Loads a shim into the program about to be started (in the child, before exec).
void preload(const char* shim) {
    // Replaces an earlier value, so one shim is loaded per run and the last call decides which.
    setenv("LD_PRELOAD", shim, 1);
    allow_preloading();
}
}  // namespace

PipeOptions with_arguments(std::vector<std::string> arguments) {
    PipeOptions options;
    options.arguments = std::move(arguments);
    return options;
}

PipeOptions with_open_files_limit(int limit) {
    PipeOptions options;
    options.open_files_limit = limit;
    return options;
}

PipeOptions as_unprivileged_user() {
    PipeOptions options;
    options.unprivileged = true;
    return options;
}

StartedRun start_piped(const std::string& dir, const PipeOptions& options) {
    // Without this, writing to a program that has already ended would kill the test process; now
    // write fails and finish_started stops feeding.
    signal(SIGPIPE, SIG_IGN);
    // The unprivileged user may not reach the build's folder (a home folder is closed to
    // others): it runs a copy of the program inside dir instead.
    std::string program = TBLEXTRACT_BIN;
    if (options.unprivileged && geteuid() == 0) {
        program = dir + "/.tblextract";
        // Overwriting lets one test start several runs in the same folder.
        std::filesystem::copy_file(TBLEXTRACT_BIN, program, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
    }
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep in[1]: while it holds a write end of its own input, that input
        // never reaches end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // _exit skips the exit handlers and buffered streams inherited from the test process. The
        // codes tell the failed step: 126 the folder, 124 the output file, 125 the change of user,
        // 127 the exec.
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (options.input_closed) close(0);
        // Changes only the read end; the test's write end is a separate open file and still
        // blocks.
        if (options.input_nonblocking) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        if (options.interruptible) preload(INTERRUPTING_SHIM);
        if (options.syncs_fail || options.syncs_unsupported) preload(FAILING_SYNC_SHIM);
        if (options.syncs_unsupported) setenv("TBLX_SYNC_ERROR", "EINVAL", 1);
        if (options.signal_at_close_of_size > 0) {
            preload(SIGNAL_AT_CLOSE_SHIM);
            setenv("TBLX_SIGNAL_AT_CLOSE_OF_SIZE", std::to_string(options.signal_at_close_of_size).c_str(), 1);
        }
        if (!options.output_to.empty()) {
            // A relative path is taken from dir, because chdir came first, and the file is opened
            // before any change of user. If input was closed, open may return 0, and close(to)
            // then leaves it closed again.
            int to = open(options.output_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (to < 0 || dup2(to, 1) < 0) _exit(124);
            close(to);
        }
        // An ignored signal stays ignored across exec, so the program would otherwise inherit the
        // setting made above for the test.
        signal(SIGPIPE, SIG_DFL);
        if (options.open_files_limit > 0) {
            // Soft and hard limits are set together, so an unprivileged program cannot raise its
            // own again. The limits below do the same.
            struct rlimit limit = {(rlim_t)options.open_files_limit, (rlim_t)options.open_files_limit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.file_size_limit > 0) {
            struct rlimit limit = {(rlim_t)options.file_size_limit, (rlim_t)options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.memory_limit > 0) {
            struct rlimit limit = {(rlim_t)options.memory_limit, (rlim_t)options.memory_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.process_limit > 0) {
            struct rlimit limit = {(rlim_t)options.process_limit, (rlim_t)options.process_limit};
            setrlimit(RLIMIT_NPROC, &limit);
            // In a sanitizer build the leak check at exit needs a thread of its own as well.
            const char* sanitizer_options = getenv("ASAN_OPTIONS");
            std::string options_now = sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "";
            setenv("ASAN_OPTIONS", (options_now + "detect_leaks=0").c_str(), 1);
        }
        if (options.unprivileged && geteuid() == 0) {
            const gid_t nobody_group = 65534;
            // A process limit counts every process of the user: with one, the program runs as
            // a user of its own, which nothing else runs as, or it may not start at all.
            const uid_t nobody = 65534;
            // The child's pid survives exec, so runs going on together get different users: pid
            // 4242 gives 3000004242, which fits in 32 bits.
            const uid_t user_of_its_own = 3000000000u + (uid_t)getpid();
            uid_t user = options.process_limit > 0 ? user_of_its_own : nobody;
            gid_t groups[] = {nobody_group, (gid_t)options.extra_group};
            // A count of 0 drops every supplementary group root had, which could otherwise still
            // open files. With extra_group 1234 the list is 65534 and 1234.
            size_t group_count = options.extra_group > 0 ? 2 : 0;
            // The user changes last, since setgroups and setgid need the rights that setuid gives
            // up.
            if (setgroups(group_count, groups) != 0 || setgid(nobody_group) != 0 || setuid(user) != 0) _exit(125);
        }
        // The same tests drive the Windows program under Wine when it is named here.
        const char* windows_program = getenv("TBLEXTRACT_WINDOWS_EXE");
        std::vector<std::string> words = windows_program != nullptr
                                             ? std::vector<std::string>{"wine", windows_program}
                                             : std::vector<std::string>{"tblextract"};
        words.insert(words.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of words, so words must not change from here until
        // exec.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (windows_program != nullptr)
            execvp("wine", argv.data());
        else
            execv(program.c_str(), argv.data());
        _exit(127);
    }
    // If the test kept out[1] or err[1] open, finish_started would never see the end of the output
    // and would wait for its timeout.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    return {pid, in[1], out[0], err[0]};
}

PipeRun finish_started(StartedRun& started, const std::string& input) {
    size_t written = 0;
    // All input is written before any output is read, so the program must be able to take it
    // without first filling its output pipes. A failed write ends the feeding without failing the
    // run.
    while (written < input.size()) {
        ssize_t n = write(started.in, input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += (size_t)n;
    }
    close(started.in);
    PipeRun run{"", "", -1};
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll skips a negative descriptor; a finished pipe left in the list would report its
        // hangup at once, each time round.
        struct pollfd p[2] = {{out_open ? started.out : -1, POLLIN, 0}, {err_open ? started.err : -1, POLLIN, 0}};
        // The 20 seconds measure silence, not the whole run: any output starts them again. A
        // program stopped here ends with status 137.
        if (poll(p, 2, 20000) <= 0) {
            // A program that hangs (a fault that loops for ever) is stopped, and fails.
            kill(started.pid, SIGKILL);
            break;
        }
        if (p[0].revents) append_available(started.out, run.out, out_open);
        if (p[1].revents) append_available(started.err, run.err, err_open);
    }
    close(started.out);
    close(started.err);
    int raw = 0;
    struct rusage usage = {};
    // wait4 gives the resource usage of this one child, where ru_maxrss is in KiB on Linux.
    wait4(started.pid, &raw, 0, &usage);
    run.status = decode_status(raw);
    run.peak_kib = usage.ru_maxrss;
    return run;
}

PipeRun run_piped(const std::string& dir, const std::string& input, const PipeOptions& options) {
    StartedRun started = start_piped(dir, options);
    return finish_started(started, input);
}

bool built_with_sanitizers() {
#ifdef TBLEXTRACT_SANITIZED
    return true;
#else
    return false;
#endif
}

TerminalRun start_in_terminal(const std::string& dir, TerminalShim shim) {
    // The program, or the Windows program under Wine when one is named (see run_piped).
    const char* windows_program = getenv("TBLEXTRACT_WINDOWS_EXE");
    std::string program = windows_program != nullptr ? std::string("wine '") + windows_program + "'"
                                                     : std::string("'") + TBLEXTRACT_BIN + "'";
    // The shim goes into the program only: a sanitizer build's shim cannot load into sh or stty.
    const char* library = shim == TerminalShim::Interrupting      ? INTERRUPTING_SHIM
                          : shim == TerminalShim::SettingsRefused ? REFUSING_SETTINGS_SHIM
                                                                  : nullptr;
    if (library != nullptr) program = std::string("env LD_PRELOAD='") + library + "' " + program;
    // The inner sh writes its own pid and then becomes the program through exec, so .pid names the
    // process to signal. The outer shell stays to record the exit status and the settings
    // afterwards.
    std::string script = "stty -g > .before; sh -c 'echo $$ > .pid; exec \"$@\"' sh " + program +
                         "; echo $? > .status; stty -g > .after";
    struct winsize size = {24, 100, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (library != nullptr) allow_preloading();
        // An ignored signal stays ignored through the shell and exec.
        if (shim == TerminalShim::IllegalInstructionIgnored) signal(SIGILL, SIG_IGN);
        execl("/bin/sh", "sh", "-c", script.c_str(), (char*)nullptr);
        _exit(127);
    }
    return TerminalRun{dir, pid, master, "", "", 0};
}

bool wait_for(TerminalRun& run, const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Searching from run.seen makes a repeated prompt count only when it appears anew: on
        // "ab:ab:", two waits for "ab:" move seen to 3 and then 6. Text already received matches
        // without reading.
        size_t at = run.screen.find(text, run.seen);
        if (at != std::string::npos) {
            run.seen = at + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!pump(run, 20)) return run.screen.find(text, run.seen) != std::string::npos;
    }
}

void type_at_once(TerminalRun& run, const std::string& keys) {
    if (write(run.master, keys.data(), keys.size()) != (ssize_t)keys.size()) throw std::runtime_error("write");
}

void type_slowly(TerminalRun& run, const std::string& keys) {
    for (char key : keys) {
        // One write per key with a pause gives the program time to handle each before the next.
        type_at_once(run, std::string(1, key));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

pid_t tool_pid(const TerminalRun& run) {
    // Tries for about two seconds. The shell creates .pid before echo fills it, so an empty file
    // means try again, as does an exception from reading or parsing.
    for (int tries = 0; tries < 200; ++tries) {
        try {
            std::string text = read_file(run.dir + "/.pid");
            if (!text.empty()) return (pid_t)std::stoi(text);
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the program did not start");
}

TerminalEnd finish(TerminalRun& run) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reading on keeps the shell from blocking on a full terminal while it finishes; pump returns
    // false once the terminal has closed.
    while (pump(run, 50) && std::chrono::steady_clock::now() < deadline) {
    }
    // Closing the master hangs up the terminal, which by default ends what still runs there after
    // the deadline, so it comes before waitpid.
    close(run.master);
    int raw = 0;
    waitpid(run.shell, &raw, 0);
    // These values stand if the shell ended before writing its files, so such a run never looks
    // like a success.
    TerminalEnd end{-1, false};
    try {
        end.status = std::stoi(read_file(run.dir + "/.status"));
        end.settings_restored = read_file(run.dir + "/.before") == read_file(run.dir + "/.after");
    } catch (const std::exception&) {
    }
    return end;
}
