#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "extract/extract_loop.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "support/extract_fixture.h"
#include "support/table_fixture.h"

namespace {

struct Decoded {
    std::string output;
    uint32_t chars;
    int32_t sections, messages;
};

Decoded run_block(const std::string& table, const std::string& image, int32_t budget, int32_t offset = 0) {
    DecodedBlock got = decode_block_of(prepare_table_lines(table), image, budget, offset);
    return {got.output, got.counts.char_count, got.counts.section_count, got.counts.message_count};
}

const std::string WORKED_TABLE = "41=A\r\n42=B\r\n8140=ka\r\np:F0=name\r\nL:0A\r\nM:00\r\n?B:1";
const std::string WORKED_IMAGE("\x41\x42\x0A\x81\x40\xF0\x05\x00\xFF", 9);

struct BlockCase {
    const char* what;
    std::string table;
    std::string image;
    int32_t budget;
    int32_t offset;
    Decoded expected;
};

const BlockCase block_cases[] = {
    {"the worked run", WORKED_TABLE, WORKED_IMAGE, 9, 0, {"AB ka<name 05>\r\n\r\n<FF>", 4, 2, 2}},
    {"the budget stops before the look-ahead byte", "41=a\r\n42=b\r\n43=c\r\n44=d", "ABCD", 3, 0, {"abc", 3, 1, 1}},
    {"a taken byte uses the last of the budget", "8140=x\r\n43=c", "\x81\x40\x43", 2, 0, {"x", 1, 1, 1}},
    {"the byte after a pair is decoded last", "8140=x\r\n43=c", "\x81\x40\x43", 3, 0, {"xc", 2, 1, 1}},
    {"a budget of 0", "41=a", "AAA", 0, 0, {"", 0, 1, 1}},
    {"a negative budget", "41=a", "AAA", -5, 0, {"", 0, 1, 1}},
    {"the smallest budget", "41=a", "AAA", INT_MIN, 0, {"", 0, 1, 1}},
    {"the largest budget", "41=a", "AAA", INT_MAX, 0, {"aaa", 3, 1, 1}},
    {"an offset past the end", "41=a", "AAA", 5, 7, {"", 0, 1, 1}},
    {"an offset inside the image", "41=a\r\n42=b", "AAB", 5, 2, {"b", 1, 1, 1}},
    {"the image ends inside the budget", "41=a\r\n42=b\r\n43=c", "ABC", 10, 0, {"abc", 3, 1, 1}},
    {"a parameter byte is the image's last", "41=a\r\np:F0=abc", "\x41\xF0\x05", 10, 0, {"a<abc 05>", 1, 1, 1}},
    {"a pair is the image's last", "8140=x\r\n40=y", "\x81\x40", 10, 0, {"x", 1, 1, 1}},
    {"a budget of 1 never takes a second byte", "41=a\r\n4142=x", "AB", 1, 0, {"a", 1, 1, 1}},
    {"a pair code completed after the block", "M:FF00\r\n41=a", "\x41\xFF\x00", 2, 0, {"a<FF>", 1, 1, 1}},
    {"a block that opens with 00", "41=a", std::string("\0A", 2), 2, 0, {"<00>a", 1, 1, 1}},
    {"a 00 after a run of plain bytes", "41=a", std::string("AA\0A", 4), 4, 0, {"aa<00>a", 3, 1, 1}},
    {"unmatched mode 0", "?0\r\n41=a", "A\xFF" "A", 3, 0, {"aa", 2, 1, 1}},
    {"unmatched mode 1", "?1\r\n41=a", "A\xFF\x0A", 3, 0, {"a<FF><0A>", 1, 1, 1}},
    {"unmatched mode 2", "?2\r\n41=a", "A\xFF" "A", 3, 0, {"a\xFF" "a", 2, 1, 1}},
};

TEST(ExtractBlock, BudgetImageEndAndUnmatchedBytes) {
    for (const BlockCase& c : block_cases) {
        Decoded got = run_block(c.table, c.image, c.budget, c.offset);
        EXPECT_EQ(got.output, c.expected.output) << c.what;
        EXPECT_EQ(got.chars, c.expected.chars) << c.what;
        EXPECT_EQ(got.sections, c.expected.sections) << c.what;
        EXPECT_EQ(got.messages, c.expected.messages) << c.what;
    }
}

// Pairs that straddle the file layer's read and write buffers decode as anywhere else.
TEST(ExtractBlock, LongImagesCrossBufferBoundaries) {
    std::string image;
    for (int i = 0; i < 100001; ++i) image += "\x81\x40";
    Decoded got = run_block("8140=xy", image + "\x43", (int32_t)image.size() + 1);
    std::string expected;
    for (int i = 0; i < 100001; ++i) expected += "xy";
    EXPECT_EQ(got.output, expected + "<43>");
    EXPECT_EQ(got.chars, 200002u);
}

struct WindowCase {
    const char* what;
    std::string table;
    std::string window;  // front byte and look-ahead byte, or the front byte alone at the image's end
    bool at_last_byte;
    std::string image_after;  // what the refill reads
    bool expected_handled;
    std::string expected_output;
    std::string window_after;
    int32_t bytes_taken;
    int32_t char_delta, section_delta, message_delta;
};

const WindowCase window_cases[] = {
    {"a two-byte entry wins when its byte follows", "41=a\r\n4142=x", "AB", false, "Z", true, "x", "BZ", 1, 1, 0, 0},
    {"otherwise the one-byte entry", "41=a\r\n4142=x", "AC", false, "Z", true, "a", "AC", 0, 1, 0, 0},
    {"two-byte entries alone that do not fit", "8140=x\r\n8141=y", "\x81\x50", false, "Z", false, "", "\x81\x50", 0, 0, 0, 0},
    {"no two-byte entry at the block's last byte", "8140=x\r\n8141=y", "\x81\x40", true, "Z", false, "", "\x81\x40", 0, 0, 0, 0},
    {"the one-byte entry at the block's last byte", "41=a\r\n4142=x", "AB", true, "Z", true, "a", "AB", 0, 1, 0, 0},
    {"a parameter entry takes its byte", "p:F0=abc", "\xF0\x05", false, "Z", true, "<abc 05>", "\x05Z", 1, 0, 0, 0},
    {"no parameter at the block's last byte", "p:F0=abc", "\xF0\x05", true, "Z", false, "", "\xF0\x05", 0, 0, 0, 0},
    {"a byte below every code", "41=a\r\n42=b", "@A", false, "", false, "", "@A", 0, 0, 0, 0},
    {"a byte above every code", "41=a\r\n42=b", "CA", false, "", false, "", "CA", 0, 0, 0, 0},
    {"a byte between codes", "10=a\r\n20=b\r\n30=c\r\n40=d\r\n50=e", "5A", false, "", false, "", "5A", 0, 0, 0, 0},
    {"a byte inside the table", "10=a\r\n20=b\r\n30=c\r\n40=d\r\n50=e", "0A", false, "", true, "c", "0A", 0, 1, 0, 0},
    {"the walk passes two-byte entries", "30=c\r\n3031=d\r\n3032=e\r\n3033=f", "02", false, "Z", true, "e", "2Z", 1, 1, 0, 0},
    {"a line code wins over an entry", "L:0D\r\n0D=x", "\x0D" "A", false, "", true, "\r\n", "\x0D" "A", 0, 0, 0, 0},
    {"a section pair code", "S:FF00\r\nFF=e", std::string("\xFF\x00", 2), false, "Z", true, "\r\n\\\r\n", std::string("\x00Z", 2), 1, 0, 1, 0},
    {"a section pair without its byte", "S:FF00\r\nFF=e", "\xFF\x01", false, "Z", true, "e", "\xFF\x01", 0, 1, 0, 0},
    {"a message pair at the block's last byte", "M:FF00\r\n41=a", std::string("\xFF\x00", 2), true, "", false, "",
     std::string("\xFF\x00", 2), 0, 0, 0, 0},
    {"a pair code at the image's end", "M:FF00\r\nFF=e", "\xFF", true, "", true, "e", "\xFF", 0, 1, 0, 0},
    {"a message code counts a section too", "M:00\r\n41=a", std::string("\x00" "A", 2), false, "", true, "\r\n\r\n",
     std::string("\x00" "A", 2), 0, 0, 1, 1},
    {"two codes on one byte: the last string, both counted", "S:07\r\nM:07\r\n41=a", "\x07" "A", false, "", true, "\r\n\r\n",
     "\x07" "A", 0, 0, 2, 1},
    {"a text opening with A4 counts one less", "41=\xA4\xA2", "AA", false, "", true, "\xA4\xA2", "AA", 0, 1, 0, 0},
    {"a text of A4 alone counts nothing", "41=\xA4", "AA", false, "", true, "\xA4", "AA", 0, 0, 0, 0},
    {"a parameter text opening with A5", "p:41=\xA5z", "A\x07", false, "Z", true, "<\xA5z 07>", "\x07Z", 1, -1, 0, 0},
    {"the latest of equal entries", "41=a\r\n41=b", "AA", false, "", true, "b", "AA", 0, 1, 0, 0},
    {"the latest of equal pairs", "8140=a\r\n8140=b\r\n8140=c\r\n8141=d", "\x81\x40", false, "Z", true, "c", "\x40Z", 1, 1, 0, 0},
};

TEST(DecodeWindow, ControlCodesThenEntries) {
    for (const WindowCase& c : window_cases) {
        PreparedTable table = prepare_table_lines(c.table);
        BlockFiles files(c.image_after);
        FileReader image(files.image);
        FileWriter output(files.output);
        Window window = {{(uint8_t)c.window[0], 0}, c.window.size() < 2};
        if (c.window.size() >= 2) window.bytes[1] = (uint8_t)c.window[1];
        Decoder decoder{table, image, output, 100, c.at_last_byte, {10, 1, 1}};
        bool handled = decode_window(decoder, window);
        ASSERT_TRUE(output.close());
        std::string window_after(1, (char)window.bytes[0]);
        if (!window.image_ended) window_after += (char)window.bytes[1];
        EXPECT_EQ(handled, c.expected_handled) << c.what;
        EXPECT_EQ(files.output_bytes(), c.expected_output) << c.what;
        EXPECT_EQ(window_after, c.window_after) << c.what;
        EXPECT_EQ(100 - decoder.bytes_left, c.bytes_taken) << c.what;
        EXPECT_EQ((int32_t)decoder.counts.char_count - 10, c.char_delta) << c.what;
        EXPECT_EQ(decoder.counts.section_count - 1, c.section_delta) << c.what;
        EXPECT_EQ(decoder.counts.message_count - 1, c.message_delta) << c.what;
    }
}

TEST(WriteHexByte, EveryByteAsTwoUpperCaseDigits) {
    BlockFiles files("");
    FileWriter output(files.output);
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        write_hex_byte(output, (uint8_t)b);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        expected += digits;
    }
    ASSERT_TRUE(output.close());
    EXPECT_EQ(files.output_bytes(), expected);
}

}  // namespace
