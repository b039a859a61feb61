// What one position of a block decodes to by the table's rules: the control codes first, then
// the entries of the front byte's run. The straightforward rules, used for every position the
// fast steps do not cover and to build those steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "table/table_prep.h"

// The control code a position is, when it is one: the last of those that fit.
enum class ControlKind : uint8_t { None, Line, Section, Message };

struct WindowMatch {
    bool handled = false;      // false: nothing fits; the front byte gets the unmatched output
    ControlKind control = ControlKind::None;
    bool takes_ahead = false;  // the look-ahead byte belongs to this position
    bool parameter = false;    // written as "<", the text, " ", the look-ahead byte in hex, ">"
    std::string_view text;     // the control string or the entry's text
    int32_t entry = -1;        // the entry taken, when one was
    int32_t chars = 0;         // what the position adds to char_count
    uint32_t sections = 0;     // and to section_count
    uint32_t messages = 0;     // and to message_count
};

// ahead: the byte after the front byte, or nothing when the image ends with the front byte.
// at_last_byte: the front byte is the block's last, so that no byte may be taken.
WindowMatch match_window(const PreparedTable& table, uint8_t front, std::optional<uint8_t> ahead, bool at_last_byte);

// A sink for write_match that collects the bytes in a string.
struct StringSink {
    std::string bytes;
    void write(const void* data, size_t count) { bytes.append(static_cast<const char*>(data), count); }
};

// Writes the byte as two upper-case hexadecimal digits.
template <class Sink>
void write_hex_byte(Sink& sink, uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    sink.write(&digits[byte >> 4], 1);
    sink.write(&digits[byte & 0x0F], 1);
}

// Writes what the position decodes to: the match's text, a parameter entry in its bracketed
// form, or, when nothing matched, the unmatched-byte output of the front byte. Sink is
// anything with write(const void*, size_t).
template <class Sink>
void write_match(Sink& sink, const WindowMatch& match, UnmatchedMode unmatched_mode, uint8_t front, uint8_t ahead) {
    if (!match.handled) {
        if (unmatched_mode == UnmatchedMode::Bracketed) {
            sink.write("<", 1);
            write_hex_byte(sink, front);
            sink.write(">", 1);
        } else if (unmatched_mode == UnmatchedMode::Copied) {
            sink.write(&front, 1);
        }
        return;
    }
    if (!match.parameter) {
        sink.write(match.text.data(), match.text.size());
        return;
    }
    sink.write("<", 1);
    sink.write(match.text.data(), match.text.size());
    sink.write(" ", 1);
    write_hex_byte(sink, ahead);
    sink.write(">", 1);
}
