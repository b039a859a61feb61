/*
 * Collects one answer key by key, echoing each accepted key, because nothing else here shows what
 * was typed. Text gathers in a string and a number in a NumberEntry, which apply_number_key edits
 * and number_value converts once the entry ends. Keys that do not fit the current state are
 * dropped without an echo, so the screen and the stored answer stay in step.
 */
#include "dialogue/keyboard.h"

namespace {

constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_BACKSPACE = 8;
constexpr int32_t NUMBER_DIGITS_MAX = 10;

void echo_byte(Console& console, uint8_t key) {
    char c = (char)key;
    console.write({&c, 1});
}

struct NumberEntry {
    char digits[NUMBER_DIGITS_MAX] = {};
    int32_t digit_count = 0;
    bool hex_suffix = false;
    bool negative = false;
};

// Applies one key. Result: true when the key was Enter and ends the entry.
bool apply_number_key(Console& console, NumberEntry& entry, uint8_t key) {
    // Enter without a digit, even after a lone '-', matches no case below and is ignored, so
    // number_value sees at least one digit.
    if (key == KEY_ENTER && entry.digit_count > 0) {
        console.write("\n");
        return true;
    }
    // Undoes the last accepted key: the suffix first, then digits, then the sign. A suffix implies
    // a digit, so the zero-digit case only has the sign to check.
    if (key == KEY_BACKSPACE) {
        if (entry.digit_count == 0) {
            if (!entry.negative) return false;
            entry.negative = false;
        } else if (entry.hex_suffix) {
            entry.hex_suffix = false;
        } else {
            entry.digit_count -= 1;
        }
        echo_byte(console, KEY_BACKSPACE);
        return false;
    }
    if (entry.hex_suffix) return false;  // after the suffix only Enter and Backspace act
    if (key == 'h' || key == 'H') {
        if (entry.digit_count == 0) return false;
        entry.hex_suffix = true;
        console.write("h");
        return false;
    }
    if (key == '-') {
        if (entry.digit_count > 0 || entry.negative) return false;
        entry.negative = true;
        console.write("-");
        return false;
    }
    // Folding to upper case lets number_value test for a letter with a single d >= 'A'.
    if (key >= 'a' && key <= 'f') key -= 'a' - 'A';
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F')) {
        // The index stays in range because read_number_input stops as soon as the tenth digit is
        // stored.
        entry.digits[entry.digit_count++] = (char)key;
        echo_byte(console, key);
    }
    return false;
}

int32_t number_value(const NumberEntry& entry) {
    // One letter digit makes the whole entry hexadecimal: "10" gives 10, while "10h" gives 16 and
    // "1F" gives 31.
    uint32_t base = entry.hex_suffix ? 16 : 10;
    for (int32_t i = 0; i < entry.digit_count; ++i)
        if (entry.digits[i] >= 'A') base = 16;
    uint32_t value = 0;
    for (int32_t i = 0; i < entry.digit_count; ++i) {
        char d = entry.digits[i];
        value = value * base + (uint32_t)(d >= 'A' ? d - 'A' + 10 : d - '0');
    }
    // Negation is done unsigned, where wrapping is defined: "-1" becomes 0xFFFFFFFF, which the
    // cast turns into -1.
    if (entry.negative) value = 0u - value;
    return (int32_t)value;
}

}  // namespace

std::optional<std::string> read_text_input(Console& console, int32_t limit) {
    std::string text;
    for (;;) {
        std::optional<uint8_t> key = console.read_key();
        if (!key) return std::nullopt;
        if (*key == KEY_ENTER) {
            console.write("\n");
            return text;
        }
        if (*key == KEY_BACKSPACE) {
            // The cursor steps back onto the character; the next one overwrites it.
            if (!text.empty()) {
                echo_byte(console, KEY_BACKSPACE);
                text.pop_back();
            }
            continue;
        }
        // At the limit further characters are dropped, but Enter and Backspace, handled above,
        // still work.
        if (text.size() >= (size_t)limit) continue;
        text.push_back((char)*key);
        echo_byte(console, *key);
    }
}

std::optional<int32_t> read_number_input(Console& console) {
    NumberEntry entry;
    for (;;) {
        std::optional<uint8_t> key = console.read_key();
        if (!key) return std::nullopt;
        if (apply_number_key(console, entry, *key)) break;
        if (entry.digit_count == NUMBER_DIGITS_MAX) break;  // ends without Enter or a line end
    }
    return number_value(entry);
}
