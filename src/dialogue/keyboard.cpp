#include "dialogue/keyboard.h"

#include "platform/console.h"

KeyboardState keyboard_state = {0};

namespace {

constexpr int KEY_ENTER = 13;
constexpr int KEY_BACKSPACE = 8;
constexpr int32_t NUMBER_DIGITS_MAX = 10;

int next_key() {
    int key = console_read_key();
    if (key == CONSOLE_KEYS_ENDED) keyboard_state.keys_ended = 1;
    return key;
}

void echo_byte(int key) {
    char c = (char)key;
    console_write(&c, 1);
}

struct NumberEntry {
    char digits[NUMBER_DIGITS_MAX];
    int32_t digit_count;
    int32_t hex_suffix;
    int32_t negative;
};

// Applies one key. Result: 1 when the key was Enter and ends the entry.
int apply_number_key(NumberEntry& entry, int key) {
    if (key == KEY_ENTER && entry.digit_count > 0) {
        console_write("\n", 1);
        return 1;
    }
    if (key == KEY_BACKSPACE) {
        if (entry.digit_count == 0) {
            if (!entry.negative) return 0;
            entry.negative = 0;
        } else if (entry.hex_suffix) {
            entry.hex_suffix = 0;
        } else {
            entry.digit_count -= 1;
        }
        echo_byte(KEY_BACKSPACE);
        return 0;
    }
    if (entry.hex_suffix) return 0;  // after the suffix only Enter and Backspace act
    if (key == 'h' || key == 'H') {
        if (entry.digit_count == 0) return 0;
        entry.hex_suffix = 1;
        console_write("h", 1);
        return 0;
    }
    if (key == '-') {
        if (entry.digit_count > 0 || entry.negative) return 0;
        entry.negative = 1;
        console_write("-", 1);
        return 0;
    }
    if (key >= 'a' && key <= 'f') key -= 'a' - 'A';
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F')) {
        entry.digits[entry.digit_count++] = (char)key;
        echo_byte(key);
    }
    return 0;
}

int32_t number_value(const NumberEntry& entry) {
    uint32_t base = entry.hex_suffix ? 16 : 10;
    for (int32_t i = 0; i < entry.digit_count; ++i)
        if (entry.digits[i] >= 'A') base = 16;
    uint32_t value = 0;
    for (int32_t i = 0; i < entry.digit_count; ++i) {
        char d = entry.digits[i];
        value = value * base + (uint32_t)(d >= 'A' ? d - 'A' + 10 : d - '0');
    }
    if (entry.negative) value = 0u - value;
    return (int32_t)value;
}

}  // namespace

void read_text_input(int32_t limit, char* buffer) {
    int32_t stored = 0;
    for (;;) {
        int key = next_key();
        if (key == CONSOLE_KEYS_ENDED) break;
        if (key == KEY_ENTER) {
            console_write("\n", 1);
            break;
        }
        if (key == KEY_BACKSPACE) {
            // The cursor steps back onto the character; the next one overwrites it.
            if (stored > 0) {
                echo_byte(KEY_BACKSPACE);
                stored -= 1;
            }
            continue;
        }
        if (stored >= limit) continue;
        buffer[stored++] = (char)key;
        echo_byte(key);
    }
    buffer[stored] = '\0';
}

int32_t read_number_input() {
    NumberEntry entry = {{}, 0, 0, 0};
    for (;;) {
        int key = next_key();
        if (key == CONSOLE_KEYS_ENDED) break;
        if (apply_number_key(entry, key)) break;
        if (entry.digit_count == NUMBER_DIGITS_MAX) break;  // ends without Enter or a line end
    }
    return number_value(entry);
}
