// The console on POSIX: termios raw mode on a terminal, plain bytes from a pipe or a file.
#include "platform/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/files_raw.h"
#include "platform/key_codes.h"

namespace {

constexpr int KEYS_ENDED = -1;

// Bytes after a lone Escape arrive within this time when they belong to a key's sequence.
constexpr int ESCAPE_WAIT_MS = 50;
// Longest escape sequence that can name a key; longer ones are read to their end and dropped.
constexpr size_t SEQUENCE_MAX = 16;

// Every signal that ends the program: sent to it, a closed output pipe, and its own faults.
const int handled_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int SIGNAL_COUNT = sizeof handled_signals / sizeof handled_signals[0];

// The console's own state, one per process: the signal handlers reach it too.
struct ConsoleState {
    bool is_terminal;
    volatile sig_atomic_t raw;  // the terminal is in our mode and must be given back
    struct termios saved;
    struct sigaction old_actions[SIGNAL_COUNT];
    bool handlers_installed;
    unsigned char input[512];
    size_t input_pos;
    size_t input_len;
    bool input_ended;
    bool last_was_cr;  // pipe mode: the previous byte was a CR
    int pending_key;   // second code of a key without a character, or -1
    bool output_is_terminal;
    bool errors_are_terminal;
    volatile sig_atomic_t line_open;  // the last byte shown was not a line end
    char remove_on_signal[4096];      // a file that a fatal signal removes, or ""
    volatile sig_atomic_t cut_back_fd;  // a file that a fatal signal cuts back, or -1
    off_t cut_back_length;
    int output_error;  // the error of the first write to standard output that failed, or 0
};

ConsoleState console = {false, 0, {}, {}, false, {}, 0, 0, false, false, -1, false, false, 0, {}, -1, 0, 0};

void restore_terminal_now() {
    if (console.raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
        console.raw = 0;
    }
}

// Writes under way on other lanes, and whether a fatal signal has come: lock-free atomics,
// which a signal handler may use.
std::atomic<int> lane_writes{0};
std::atomic<bool> fatal_signal_came{false};

// Waits for the other lanes' writes to end; for a bounded while, should this lane be one.
void wait_for_lane_writes() {
    constexpr long SPINS_MAX = 200000000;
    for (long spins = 0; lane_writes.load() > 0 && spins < SPINS_MAX; ++spins) {
    }
}

// Gives the terminal back, then lets the signal do what it would have done without us.
// Only async-signal-safe calls here.
void on_fatal_signal(int sig) {
    restore_terminal_now();
    fatal_signal_came.store(true);
    if (console.remove_on_signal[0] != '\0') unlink(console.remove_on_signal);
    if (console.cut_back_fd >= 0) {
        wait_for_lane_writes();
        (void)!ftruncate(console.cut_back_fd, console.cut_back_length);
    }
    if (console.line_open && console.output_is_terminal) (void)!write(STDOUT_FILENO, "\n", 1);
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        if (handled_signals[i] == sig) sigaction(sig, &console.old_actions[i], nullptr);
    raise(sig);
}

void install_signal_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        sigaction(handled_signals[i], nullptr, &console.old_actions[i]);
        // A signal that was ignored when we started (nohup, for one) stays ignored.
        if (console.old_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(handled_signals[i], &action, nullptr);
    }
    console.handlers_installed = true;
}

void remove_signal_handlers() {
    if (!console.handlers_installed) return;
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(handled_signals[i], &console.old_actions[i], nullptr);
    console.handlers_installed = false;
}

// Raw keys, no echo, no signals from the keyboard; output processing stays on so "\n" still
// starts a new line. TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
int enter_raw_mode() {
    if (tcgetattr(STDIN_FILENO, &console.saved) != 0) return -1;
    struct termios raw = console.saved;
    raw.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    install_signal_handlers();
    console.raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        console.raw = 0;
        remove_signal_handlers();
        return -1;
    }
    return 0;
}

// Waits up to timeout_ms (forever when negative) for input. Result: 1 bytes are buffered,
// 0 the wait timed out, -1 no input can come any more.
int fill_input(int timeout_ms) {
    if (console.input_pos < console.input_len) return 1;
    if (console.input_ended) return -1;
    for (;;) {
        if (timeout_ms >= 0) {
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            int ready = poll(&p, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return 0;
        }
        ssize_t n = read(STDIN_FILENO, console.input, sizeof console.input);
        if (n > 0) {
            console.input_pos = 0;
            console.input_len = (size_t)n;
            return 1;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone left standard input non-blocking: wait for it instead of spinning.
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        console.input_ended = true;
        return -1;
    }
}

// The next input byte, or -1 when none arrived in time or none can come.
int next_byte(int timeout_ms) {
    if (fill_input(timeout_ms) != 1) return -1;
    return console.input[console.input_pos++];
}

int read_piped_key() {
    for (;;) {
        int b = next_byte(-1);
        if (b < 0) return KEYS_ENDED;
        int key = piped_key(b, console.last_was_cr);
        if (key >= 0) return key;
    }
}

// Called after an ESC byte. Result: 27 for a lone Escape, 0 with the key code left pending
// for a known key, -2 for a sequence that names no key (consumed, no code).
int read_escape_sequence() {
    unsigned char seq[SEQUENCE_MAX];
    int b = next_byte(ESCAPE_WAIT_MS);
    if (b < 0) return 27;
    if (b != '[' && b != 'O') {
        console.input_pos--;  // not a sequence: the byte is a key of its own
        return 27;
    }
    size_t length = 0;
    seq[length++] = (unsigned char)b;
    for (;;) {
        b = next_byte(ESCAPE_WAIT_MS);
        if (b < 0) return -2;
        if (length < SEQUENCE_MAX) seq[length] = (unsigned char)b;
        ++length;
        // SS3 takes one letter after optional digits; CSI ends with a byte from '@' to '~',
        // except the second '[' of the Linux console's F1 to F5.
        int is_final = b >= 0x40 && b <= 0x7E && !(b == '[' && length == 2 && seq[0] == '[');
        if (is_final) break;
    }
    if (length > SEQUENCE_MAX) return -2;
    int code = escape_key_code(seq, length);
    if (code == 0) return -2;
    console.pending_key = code;
    return 0;
}

int read_terminal_key() {
    for (;;) {
        int b = next_byte(-1);
        if (b < 0) return KEYS_ENDED;
        if (b == 127) return 8;  // most terminals send DEL for Backspace
        if (b != 27) return b;
        int key = read_escape_sequence();
        if (key != -2) return key;
    }
}

// Result: 0, or the error that stopped the write (-1 when the system took nothing and said
// nothing).
int write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return -1;
        bytes += n;
        count -= (size_t)n;
    }
    return 0;
}

}  // namespace

void console_begin() {
    console.output_is_terminal = isatty(STDOUT_FILENO);
    console.errors_are_terminal = isatty(STDERR_FILENO);
    console.is_terminal = isatty(STDIN_FILENO) && enter_raw_mode() == 0;
}

void console_end() {
    if (console.raw) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &console.saved);
        console.raw = 0;
    }
    remove_signal_handlers();
}

std::optional<uint8_t> SystemConsole::read_key() {
    if (console.pending_key >= 0) {
        int key = console.pending_key;
        console.pending_key = -1;
        return (uint8_t)key;
    }
    int key = console.is_terminal ? read_terminal_key() : read_piped_key();
    if (key == KEYS_ENDED) return std::nullopt;
    return (uint8_t)key;
}

void SystemConsole::write(std::string_view bytes) {
    if (bytes.empty()) return;
    int error = write_all(STDOUT_FILENO, bytes.data(), bytes.size());
    if (error != 0 && console.output_error == 0) console.output_error = error;
    console.line_open = bytes.back() != '\n';
}

std::optional<FileFailure> SystemConsole::output_failure() const {
    if (console.output_error == 0) return std::nullopt;
    return raw_failure(console.output_error < 0 ? 0 : console.output_error);
}

void SystemConsole::report(std::string_view line) {
    // The line end goes to standard error too, so that the output's bytes stay as they are.
    if (console.line_open && console.errors_are_terminal) write_all(STDERR_FILENO, "\n", 1);
    write_all(STDERR_FILENO, line.data(), line.size());
    write_all(STDERR_FILENO, "\n", 1);
    console.line_open = 0;
}

void SystemConsole::finish_line() {
    if (console.line_open && console.output_is_terminal) write("\n");
}

void prepare_process() {
    signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // Arrays of up to 32 MiB come from the heap and stay there when freed, for the next ones:
    // memory given back to the system at once would cost its faults and clearing again.
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

bool SystemConsole::writes_to_terminal() const { return isatty(STDOUT_FILENO); }

void begin_lane_write() {
    lane_writes.fetch_add(1);
    if (!fatal_signal_came.load()) return;
    // The program is ending: this lane waits for it.
    lane_writes.fetch_sub(1);
    for (;;) pause();
}

void end_lane_write() { lane_writes.fetch_sub(1); }

void cut_back_on_signal(const File& file, int64_t length) {
    remove_on_signal("", file);
    if (!file.is_open()) return;
    if (!console.handlers_installed) install_signal_handlers();
    console.cut_back_length = (off_t)length;
    console.cut_back_fd = file.descriptor();
}

void remove_on_signal(const std::string& name, const File&) {
    console.cut_back_fd = -1;
    // The first byte goes last, so that a signal meanwhile sees no name or the whole one.
    char* path = console.remove_on_signal;
    path[0] = '\0';
    if (name.empty() || name.size() >= sizeof console.remove_on_signal) return;
    // Through a pipe, or with no console at all, nothing else has asked for the signals.
    if (!console.handlers_installed) install_signal_handlers();
    std::memcpy(path + 1, name.data() + 1, name.size() - 1);
    path[name.size()] = '\0';
    path[0] = name[0];
}
