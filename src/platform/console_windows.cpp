// The console on Windows: raw key reads from a console, plain bytes from a pipe or a file.
#include "platform/console.h"

#include <atomic>
#include <conio.h>
#include <cstring>
#include <string>
#include <io.h>
#include <windows.h>

#include "platform/key_codes.h"

namespace {

constexpr int KEYS_ENDED = -1;

// The console's own state, one per process: the console event handler reaches it too.
struct ConsoleState {
    HANDLE input;
    bool is_console;
    DWORD saved_mode;
    volatile LONG mode_changed;  // the console is in our mode and must be given back
    unsigned char bytes[512];    // pipe mode: bytes read ahead
    DWORD pos;
    DWORD len;
    bool input_ended;
    bool last_was_cr;
    bool output_is_console;
    bool errors_are_console;
    bool line_open;                 // the last byte shown was not a line end
    char remove_on_event[MAX_PATH];  // a file that closing the console removes, or ""
    volatile LONG remove_descriptor;  // its descriptor, closed first (Windows keeps open files)
    volatile LONG cut_back_descriptor;  // a file that closing the console cuts back, or -1
    __int64 cut_back_length;
    bool handler_installed;
    DWORD output_error;  // the error of the first write to standard output that failed, or 0
};

ConsoleState console = {nullptr, false, 0, 0, {}, 0, 0, false, false, false, false, false, {}, -1, -1, 0, false, 0};

bool is_console(DWORD which) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void restore_console_mode() {
    if (InterlockedExchange(&console.mode_changed, 0)) SetConsoleMode(console.input, console.saved_mode);
}

// Writes under way on other lanes, and whether the console's closing has come.
std::atomic<int> lane_writes{0};
std::atomic<bool> closing_came{false};

// Closing the window, Ctrl+Break, logoff and shutdown end the program: give the console back
// first, then let the next handler (the default one ends the process) do its work.
BOOL WINAPI on_console_event(DWORD) {
    restore_console_mode();
    closing_came.store(true);
    // A write under way on another lane would land after the cut.
    while (lane_writes.load() > 0) Sleep(1);
    int descriptor = (int)InterlockedExchange(&console.remove_descriptor, -1);
    if (descriptor >= 0) {
        _close(descriptor);
        DeleteFileA(console.remove_on_event);
    }
    int cut = (int)InterlockedExchange(&console.cut_back_descriptor, -1);
    if (cut >= 0) _chsize_s(cut, console.cut_back_length);
    return FALSE;
}

int next_piped_byte() {
    if (console.pos == console.len) {
        if (console.input_ended) return -1;
        DWORD n = 0;
        if (!ReadFile(console.input, console.bytes, sizeof console.bytes, &n, nullptr) || n == 0) {
            console.input_ended = true;
            return -1;
        }
        console.pos = 0;
        console.len = n;
    }
    return console.bytes[console.pos++];
}

int read_piped_key() {
    for (;;) {
        int b = next_piped_byte();
        if (b < 0) return KEYS_ENDED;
        int key = piped_key(b, console.last_was_cr);
        if (key >= 0) return key;
    }
}

// _getch gives a key without a character as 0 or 0xE0 (the grey keys), then its key code.
int read_console_key() {
    int key = _getch();
    return key == 0xE0 ? 0 : key;
}

// Result: false when the handle took fewer than all the bytes.
bool write_handle(DWORD which, const char* bytes, size_t count) {
    HANDLE handle = GetStdHandle(which);
    while (count > 0) {
        DWORD written = 0;
        DWORD chunk = count > 0x10000 ? 0x10000 : (DWORD)count;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

}  // namespace

void console_begin() {
    console.output_is_console = is_console(STD_OUTPUT_HANDLE);
    console.errors_are_console = is_console(STD_ERROR_HANDLE);
    console.input = GetStdHandle(STD_INPUT_HANDLE);
    // GetConsoleMode, not _isatty: the NUL device passes for a terminal with _isatty.
    console.is_console = GetConsoleMode(console.input, &console.saved_mode) != 0;
    if (!console.is_console) return;
    console.handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    // No echo and no line input; processed input off, so that Ctrl+C arrives as the code 3.
    DWORD raw = console.saved_mode & ~(DWORD)(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    if (SetConsoleMode(console.input, raw)) InterlockedExchange(&console.mode_changed, 1);
}

void console_end() {
    restore_console_mode();
    if (console.handler_installed) SetConsoleCtrlHandler(on_console_event, FALSE);
    console.handler_installed = false;
}

std::optional<uint8_t> SystemConsole::read_key() {
    int key = console.is_console ? read_console_key() : read_piped_key();
    if (key == KEYS_ENDED) return std::nullopt;
    return (uint8_t)key;
}

void SystemConsole::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!write_handle(STD_OUTPUT_HANDLE, bytes.data(), bytes.size()) && console.output_error == 0)
        console.output_error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    console.line_open = bytes.back() != '\n';
}

std::optional<FileFailure> SystemConsole::output_failure() const {
    if (console.output_error == 0) return std::nullopt;
    if (console.output_error == ERROR_DISK_FULL || console.output_error == ERROR_HANDLE_DISK_FULL)
        return FileFailure{FileError::DiskFull, ""};
    return FileFailure{FileError::Other, "errore " + std::to_string(console.output_error)};
}

void SystemConsole::report(std::string_view line) {
    // The line end goes to standard error too, so that the output's bytes stay as they are.
    if (console.line_open && console.errors_are_console) write_handle(STD_ERROR_HANDLE, "\n", 1);
    write_handle(STD_ERROR_HANDLE, line.data(), line.size());
    write_handle(STD_ERROR_HANDLE, "\n", 1);
    console.line_open = false;
}

void SystemConsole::finish_line() {
    if (console.line_open && console.output_is_console) write("\n");
}

void prepare_process() {}

bool SystemConsole::writes_to_terminal() const { return is_console(STD_OUTPUT_HANDLE); }

void begin_lane_write() {
    lane_writes.fetch_add(1);
    if (!closing_came.load()) return;
    // The program is ending: this lane waits for it.
    lane_writes.fetch_sub(1);
    for (;;) Sleep(INFINITE);
}

void end_lane_write() { lane_writes.fetch_sub(1); }

void cut_back_on_signal(const File& file, int64_t length) {
    remove_on_signal("", file);
    if (!file.is_open()) return;
    if (!console.handler_installed) console.handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    console.cut_back_length = length;
    InterlockedExchange(&console.cut_back_descriptor, file.descriptor());
}

void remove_on_signal(const std::string& name, const File& file) {
    InterlockedExchange(&console.cut_back_descriptor, -1);
    InterlockedExchange(&console.remove_descriptor, -1);
    if (name.empty() || name.size() >= sizeof console.remove_on_event || !file.is_open()) return;
    if (!console.handler_installed) console.handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    std::memcpy(console.remove_on_event, name.c_str(), name.size() + 1);
    InterlockedExchange(&console.remove_descriptor, file.descriptor());
}
