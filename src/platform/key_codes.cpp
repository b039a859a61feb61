#include "platform/key_codes.h"

namespace {

// Cursor, editing and F1 to F4 keys named by the final letter of a CSI or SS3 sequence.
int code_for_letter(unsigned char letter) {
    switch (letter) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    default: return 0;
    }
}

// Keys of the form ESC [ n ~ (and rxvt's ESC [ n ^, $ or @ with modifiers).
int code_for_number(int n) {
    switch (n) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Insert
    case 3: return 83;          // Delete
    case 4: case 8: return 79;  // End
    case 5: return 73;          // Page Up
    case 6: return 81;          // Page Down
    case 11: case 12: case 13: case 14: case 15: return 59 + (n - 11);  // F1 to F5
    case 17: case 18: case 19: case 20: case 21: return 64 + (n - 17);  // F6 to F10
    case 23: return 133;        // F11
    case 24: return 134;        // F12
    default: return 0;
    }
}

}  // namespace

int escape_key_code(const unsigned char* seq, size_t length) {
    if (length < 2) return 0;
    unsigned char introducer = seq[0];
    unsigned char final_byte = seq[length - 1];
    // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
    if (introducer == '[' && length == 3 && seq[1] == '[')
        return final_byte >= 'A' && final_byte <= 'E' ? 59 + (final_byte - 'A') : 0;
    if (introducer != '[' && introducer != 'O') return 0;

    // Parameters: digits separated by ';'. Only the first number matters; the rest are modifiers.
    int first = 0;
    int in_first = 1;
    for (size_t i = 1; i + 1 < length; ++i) {
        unsigned char c = seq[i];
        if (c == ';') {
            in_first = 0;
        } else if (c >= '0' && c <= '9') {
            if (in_first && first < 1000) first = first * 10 + (c - '0');
        } else {
            return 0;
        }
    }
    if (introducer == '[' && (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@'))
        return code_for_number(first);
    return code_for_letter(final_byte);
}

int piped_key(int byte, bool& after_cr) {
    bool was_after_cr = after_cr;
    after_cr = byte == '\r';
    if (byte != '\n') return byte;
    return was_after_cr ? -1 : 13;
}
