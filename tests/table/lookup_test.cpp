/*
 * Runs match_window on a front byte and an optional look-ahead byte, then passes the match to
 * write_match and compares the written bytes, the use of the look-ahead byte and the counts. The
 * cases cover control codes, one-byte, two-byte and parameter entries, and windows at the end of a
 * block or image. Two smaller tests check the output for unmatched bytes and the hex writer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/table_fixture.h"
#include "table/lookup.h"

namespace {

struct WindowCase {
    const char* what;
    std::string table;
    // Must hold at least one byte, since the test reads the front byte without checking.
    std::string window;  // front byte and look-ahead byte, or the front byte alone at the image's end
    // The block ends at the front byte: a second byte may exist in the image, but the match must
    // not use it.
    bool at_last_byte;
    bool handled;
    std::string output;  // what a handled window writes
    bool takes_ahead;
    int32_t chars, sections, messages;
};

// Some literals are split, as in "\x0D" "A", because a hex escape would swallow the A as another
// digit, and those holding a NUL pass their length, since the string would otherwise end there.
// Character counts can go below zero: a parameter entry counts 0, and a text opening with A5 takes
// one off, which gives -1. A byte that is both section and message code counts two sections,
// because a message counts as a section too.
const WindowCase window_cases[] = {
    {"a two-byte entry wins when its byte follows", "41=a\r\n4142=x", "AB", false, true, "x", true, 1, 0, 0},
    {"otherwise the one-byte entry", "41=a\r\n4142=x", "AC", false, true, "a", false, 1, 0, 0},
    {"two-byte entries alone that do not fit", "8140=x\r\n8141=y", "\x81\x50", false, false, "", false, 0, 0, 0},
    {"no two-byte entry at the block's last byte", "8140=x\r\n8141=y", "\x81\x40", true, false, "", false, 0, 0, 0},
    {"the one-byte entry at the block's last byte", "41=a\r\n4142=x", "AB", true, true, "a", false, 1, 0, 0},
    {"a parameter entry takes its byte", "p:F0=abc", "\xF0\x05", false, true, "<abc 05>", true, 0, 0, 0},
    {"no parameter at the block's last byte", "p:F0=abc", "\xF0\x05", true, false, "", false, 0, 0, 0},
    {"a byte below every code", "41=a\r\n42=b", "@A", false, false, "", false, 0, 0, 0},
    {"a byte above every code", "41=a\r\n42=b", "CA", false, false, "", false, 0, 0, 0},
    {"a byte between codes", "10=a\r\n20=b\r\n30=c\r\n40=d\r\n50=e", "5A", false, false, "", false, 0, 0, 0},
    {"a byte inside the table", "10=a\r\n20=b\r\n30=c\r\n40=d\r\n50=e", "0A", false, true, "c", false, 1, 0, 0},
    {"the walk passes two-byte entries", "30=c\r\n3031=d\r\n3032=e\r\n3033=f", "02", false, true, "e", true, 1, 0, 0},
    {"a line code wins over an entry", "L:0D\r\n0D=x", "\x0D" "A", false, true, "\r\n", false, 0, 0, 0},
    {"a section pair code", "S:FF00\r\nFF=e", std::string("\xFF\x00", 2), false, true, "\r\n\\\r\n", true, 0, 1, 0},
    {"a section pair without its byte", "S:FF00\r\nFF=e", "\xFF\x01", false, true, "e", false, 1, 0, 0},
    {"a message pair at the block's last byte", "M:FF00\r\n41=a", std::string("\xFF\x00", 2), true, false, "", false, 0, 0, 0},
    {"a pair code at the image's end", "M:FF00\r\nFF=e", "\xFF", true, true, "e", false, 1, 0, 0},
    {"a message code counts a section too", "M:00\r\n41=a", std::string("\x00" "A", 2), false, true, "\r\n\r\n", false, 0, 1, 1},
    {"two codes on one byte: the last string, both counted", "S:07\r\nM:07\r\n41=a", "\x07" "A", false, true, "\r\n\r\n", false, 0, 2, 1},
    {"a text opening with A4 counts one less", "41=\xA4\xA2", "AA", false, true, "\xA4\xA2", false, 1, 0, 0},
    {"a text of A4 alone counts nothing", "41=\xA4", "AA", false, true, "\xA4", false, 0, 0, 0},
    {"a parameter text opening with A5", "p:41=\xA5z", "A\x07", false, true, "<\xA5z 07>", true, -1, 0, 0},
    {"the latest of equal entries", "41=a\r\n41=b", "AA", false, true, "b", false, 1, 0, 0},
    {"the latest of equal pairs", "8140=a\r\n8140=b\r\n8140=c\r\n8141=d", "\x81\x40", false, true, "c", true, 1, 0, 0},
};

TEST(MatchWindow, ControlCodesThenEntries) {
    for (const WindowCase& c : window_cases) {
        PreparedTable table = prepare_table_lines(c.table);
        std::optional<uint8_t> ahead;
        // Left empty for a one-byte window, which stands for the end of the image.
        if (c.window.size() >= 2) ahead = (uint8_t)c.window[1];
        WindowMatch match = match_window(table, (uint8_t)c.window[0], ahead, c.at_last_byte);
        EXPECT_EQ(match.handled, c.handled) << c.what;
        StringSink written;
        write_match(written, match, table.unmatched_mode, (uint8_t)c.window[0], ahead.value_or(0));
        // When nothing fits, the front byte gets the unmatched output and nothing is counted.
        char unmatched[5];
        // No case sets an unmatched option, so the default brackets apply; the four characters and
        // a NUL fill the buffer.
        std::snprintf(unmatched, sizeof unmatched, "<%02X>", (uint8_t)c.window[0]);
        EXPECT_EQ(written.bytes, c.handled ? c.output : std::string(unmatched)) << c.what;
        EXPECT_EQ(match.takes_ahead, c.takes_ahead) << c.what;
        EXPECT_EQ(match.chars, c.chars) << c.what;
        EXPECT_EQ((int32_t)match.sections, c.sections) << c.what;
        EXPECT_EQ((int32_t)match.messages, c.messages) << c.what;
    }
}

TEST(WriteMatch, UnmatchedBytesAsTheTableSays) {
    for (const char* option : {"?0", "?1", "?2"}) {
        // The entry for 41 keeps the table from being empty, which prepare_table_lines would
        // report as a failure.
        PreparedTable table = prepare_table_lines(std::string(option) + "\r\n41=a");
        StringSink written;
        // 0x0A has no entry but the look-ahead 0x41 has one, so this also shows that only the
        // front byte is written.
        write_match(written, match_window(table, 0x0A, 0x41, false), table.unmatched_mode, 0x0A, 0x41);
        const char* expected = option[1] == '0' ? "" : option[1] == '1' ? "<0A>" : "\x0A";
        EXPECT_EQ(written.bytes, expected) << option;
    }
}

TEST(WriteHexByte, EveryByteAsTwoUpperCaseDigits) {
    StringSink written;
    std::string expected;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        write_hex_byte(written, (uint8_t)b);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        expected += digits;
    }
    EXPECT_EQ(written.bytes, expected);
}

}  // namespace
