#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "support/scratch.h"
#include "support/table_fixture.h"

namespace {

// The image and output files of one decode, in a scratch folder.
struct Files {
    std::string dir;
    std::string output_path;
};

Files open_files(const std::string& image) {
    Files f{make_scratch_dir(), ""};
    write_file(f.dir + "/image.bin", image);
    f.output_path = f.dir + "/out.txt";
    write_file(f.output_path, "");
    run_state.image_file = file_open_existing((f.dir + "/image.bin").c_str(), 0);
    run_state.output_file = file_open_existing(f.output_path.c_str(), 1);
    return f;
}

std::string close_files(const Files& f) {
    EXPECT_EQ(file_close(run_state.output_file), 0);
    EXPECT_EQ(file_close(run_state.image_file), 0);
    std::string out = read_file(f.output_path);
    remove_scratch_dir(f.dir);
    return out;
}

struct Decoded {
    std::string output;
    uint32_t chars;
    int32_t sections, messages;
};

Decoded run_block(const std::string& table, const std::string& image, int32_t budget, int32_t offset = 0) {
    prepare_table_lines(table);
    Files f = open_files(image);
    file_seek_from_start(run_state.image_file, offset);
    run_state.char_count = 0;
    run_state.section_count = 1;
    run_state.message_count = 1;
    run_state.bytes_left = budget;
    extract_block();
    return {close_files(f), run_state.char_count, run_state.section_count, run_state.message_count};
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
    int32_t at_last_byte;
    std::string image_after;  // what the refill reads
    int expected_result;
    std::string expected_output;
    std::string window_after;
    int32_t bytes_taken;
    int32_t char_delta, section_delta, message_delta;
};

const WindowCase window_cases[] = {
    {"a two-byte entry wins when its byte follows", "41=a\r\n4142=x", "AB", 0, "Z", 0, "x", "BZ", 1, 1, 0, 0},
    {"otherwise the one-byte entry", "41=a\r\n4142=x", "AC", 0, "Z", 0, "a", "AC", 0, 1, 0, 0},
    {"two-byte entries alone that do not fit", "8140=x\r\n8141=y", "\x81\x50", 0, "Z", 1, "", "\x81\x50", 0, 0, 0, 0},
    {"no two-byte entry at the block's last byte", "8140=x\r\n8141=y", "\x81\x40", 1, "Z", 1, "", "\x81\x40", 0, 0, 0, 0},
    {"the one-byte entry at the block's last byte", "41=a\r\n4142=x", "AB", 1, "Z", 0, "a", "AB", 0, 1, 0, 0},
    {"a parameter entry takes its byte", "p:F0=abc", "\xF0\x05", 0, "Z", 0, "<abc 05>", "\x05Z", 1, 0, 0, 0},
    {"no parameter at the block's last byte", "p:F0=abc", "\xF0\x05", 1, "Z", 1, "", "\xF0\x05", 0, 0, 0, 0},
    {"a byte below every code", "41=a\r\n42=b", "@A", 0, "", 1, "", "@A", 0, 0, 0, 0},
    {"a byte above every code", "41=a\r\n42=b", "CA", 0, "", 1, "", "CA", 0, 0, 0, 0},
    {"a byte between codes", "10=a\r\n20=b\r\n30=c\r\n40=d\r\n50=e", "5A", 0, "", 1, "", "5A", 0, 0, 0, 0},
    {"a byte inside the table", "10=a\r\n20=b\r\n30=c\r\n40=d\r\n50=e", "0A", 0, "", 0, "c", "0A", 0, 1, 0, 0},
    {"the walk passes two-byte entries", "30=c\r\n3031=d\r\n3032=e\r\n3033=f", "02", 0, "Z", 0, "e", "2Z", 1, 1, 0, 0},
    {"a line code wins over an entry", "L:0D\r\n0D=x", "\x0D" "A", 0, "", 0, "\r\n", "\x0D" "A", 0, 0, 0, 0},
    {"a section pair code", "S:FF00\r\nFF=e", std::string("\xFF\x00", 2), 0, "Z", 0, "\r\n\\\r\n", std::string("\x00Z", 2), 1, 0, 1, 0},
    {"a section pair without its byte", "S:FF00\r\nFF=e", "\xFF\x01", 0, "Z", 0, "e", "\xFF\x01", 0, 1, 0, 0},
    {"a message pair at the block's last byte", "M:FF00\r\n41=a", std::string("\xFF\x00", 2), 1, "", 1, "",
     std::string("\xFF\x00", 2), 0, 0, 0, 0},
    {"a pair code at the image's end", "M:FF00\r\nFF=e", "\xFF", 1, "", 0, "e", "\xFF", 0, 1, 0, 0},
    {"a message code counts a section too", "M:00\r\n41=a", std::string("\x00" "A", 2), 0, "", 0, "\r\n\r\n",
     std::string("\x00" "A", 2), 0, 0, 1, 1},
    {"two codes on one byte: the last string, both counted", "S:07\r\nM:07\r\n41=a", "\x07" "A", 0, "", 0, "\r\n\r\n",
     "\x07" "A", 0, 0, 2, 1},
    {"a text opening with A4 counts one less", "41=\xA4\xA2", "AA", 0, "", 0, "\xA4\xA2", "AA", 0, 1, 0, 0},
    {"a text of A4 alone counts nothing", "41=\xA4", "AA", 0, "", 0, "\xA4", "AA", 0, 0, 0, 0},
    {"a parameter text opening with A5", "p:41=\xA5z", "A\x07", 0, "Z", 0, "<\xA5z 07>", "\x07Z", 1, -1, 0, 0},
    {"the latest of equal entries", "41=a\r\n41=b", "AA", 0, "", 0, "b", "AA", 0, 1, 0, 0},
    {"the latest of equal pairs", "8140=a\r\n8140=b\r\n8140=c\r\n8141=d", "\x81\x40", 0, "Z", 0, "c", "\x40Z", 1, 1, 0, 0},
};

TEST(DecodeWindow, ControlCodesThenEntries) {
    for (const WindowCase& c : window_cases) {
        prepare_table_lines(c.table);
        Files f = open_files(c.image_after);
        Window window = {{(uint8_t)c.window[0], 0}, c.window.size() < 2};
        if (c.window.size() >= 2) window.bytes[1] = (uint8_t)c.window[1];
        run_state.at_last_byte = c.at_last_byte;
        run_state.bytes_left = 100;
        run_state.char_count = 10;
        run_state.section_count = 1;
        run_state.message_count = 1;
        int result = decode_window(window);
        std::string output = close_files(f);
        std::string window_after(1, (char)window.bytes[0]);
        if (!window.image_ended) window_after += (char)window.bytes[1];
        EXPECT_EQ(result, c.expected_result) << c.what;
        EXPECT_EQ(output, c.expected_output) << c.what;
        EXPECT_EQ(window_after, c.window_after) << c.what;
        EXPECT_EQ(100 - run_state.bytes_left, c.bytes_taken) << c.what;
        EXPECT_EQ((int32_t)run_state.char_count - 10, c.char_delta) << c.what;
        EXPECT_EQ(run_state.section_count - 1, c.section_delta) << c.what;
        EXPECT_EQ(run_state.message_count - 1, c.message_delta) << c.what;
    }
}

TEST(WriteHexByte, EveryByteAsTwoUpperCaseDigits) {
    prepare_table_lines("41=a");
    Files f = open_files("");
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        write_hex_byte((uint8_t)b);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        expected += digits;
    }
    EXPECT_EQ(close_files(f), expected);
}

}  // namespace
