/*
 * Replaces the console with global state: keys come from a list, and output and error lines
 * collect in strings. That state outlives a test, so reset_fake_console has to come before each
 * new run.
 */
#include "support/fake_console.h"

#include "platform/console.h"

std::vector<int> fake_keys;
std::string fake_screen;
std::string fake_errors;

namespace {
size_t next_key_index = 0;
}

std::vector<int> keys_of(const std::string& text) {
    std::vector<int> keys;
    // Going through unsigned char keeps high bytes positive: E8 becomes 232.
    for (unsigned char c : text) keys.push_back(c);
    return keys;
}

void reset_fake_console(std::vector<int> keys) {
    fake_keys = std::move(keys);
    next_key_index = 0;
    fake_screen.clear();
    fake_errors.clear();
}

void console_begin() {}
void console_end() {}

int console_read_key() {
    if (next_key_index >= fake_keys.size()) return CONSOLE_KEYS_ENDED;
    return fake_keys[next_key_index++];
}

void console_write(const char* bytes, size_t count) { fake_screen.append(bytes, count); }

void console_report(const char* line) {
    fake_errors += line;
    fake_errors += '\n';
}
