/*
 * Decodes blocks from tables and images held in strings and compares the exact output bytes and
 * the counts with expected values. Most checks go through run_block, which prepares the table
 * text, decodes the image within a byte budget from an offset, and flattens the result into a
 * Decoded. The test of small reader buffers calls decode_block_of itself, because it has to choose
 * the buffer size. The last two tests decode nothing: they check when the AVX2 windows are chosen
 * and whether the processor's features are read correctly. The tests share only constants, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "extract/extract_loop.h"
#include "platform/files.h"
#include "support/extract_fixture.h"
#include "support/table_fixture.h"

namespace {

// The case table and run_block fill this by position, so the order of the fields matters. Sections
// and messages start at 1: a block that yields nothing still expects 0, 1, 1.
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
// The explicit length keeps the 00 at index 7. Without it the string would end after seven bytes
// and the message code and the final FF would be lost.
const std::string WORKED_IMAGE("\x41\x42\x0A\x81\x40\xF0\x05\x00\xFF", 9);

struct BlockCase {
    const char* what;
    std::string table;
    std::string image;
    int32_t budget;
    int32_t offset;
    Decoded expected;
};

// Budgets count image bytes, not codes: 81 40 43 with a budget of 2 gives x alone, and with 3
// gives xc. The character count covers text that comes from table entries, so the worked run
// counts A, B, k and a as 4, without the space, the parameter or the <FF>. Literals such as
// "A\xFF" "A" are split because a hexadecimal escape would otherwise swallow the A that follows.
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
    // The budget is 200002 bytes of pairs plus one for the final 43, which has no table entry and
    // so comes out as <43> without adding to the count.
    Decoded got = run_block("8140=xy", image + "\x43", (int32_t)image.size() + 1);
    std::string expected;
    for (int i = 0; i < 100001; ++i) expected += "xy";
    EXPECT_EQ(got.output, expected + "<43>");
    EXPECT_EQ(got.chars, 200002u);
}

// A pair cut by the end of the reader's buffer is decoded by the table's rules, a second byte
// of 00 as any other.
TEST(ExtractBlock, PairsCutByTheReadersBuffer) {
    PreparedTable table = prepare_table_lines("41=a\r\n8100=x\r\n8140=y");
    // The single leading byte puts every pair at an odd offset, so a read of 64 bytes from the
    // start ends at byte 63, between an 81 and its second byte.
    std::string image = "A";
    std::string expected = "a";
    for (int i = 0; i < 100; ++i) {
        image += std::string("\x81\x00\x81\x40", 4);
        expected += "xy";
    }
    for (size_t buffer : {61, 64, 300}) {
        DecodedBlock got = decode_block_of(table, image, (int32_t)image.size(), 0, buffer);
        EXPECT_EQ(got.output, expected) << buffer;
    }
}

}  // namespace

namespace {

// The AVX2 windows are chosen only where every instruction they use is there: a processor
// without one of them would stop the program.
TEST(ExtractBlock, TheAvx2WindowsNeedEveryFeature) {
    struct Case {
        ProcessorFeatures features;
        bool avx2_windows;
    };
    // Three of the rows lack exactly one feature, so a choice that forgot to check any one of them
    // would fail here.
    const Case cases[] = {
        {{false, false, false}, false},
        {{false, true, true}, false},
        {{true, false, false}, false},
        {{true, true, false}, false},
        {{true, false, true}, false},
        {{true, true, true}, true},
    };
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const bool built_with_avx2 = true;
#else
    // Must follow the same condition as the build of the windows: where they are not compiled in,
    // every row expects false.
    const bool built_with_avx2 = false;
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(uses_avx2_windows(DecodeMethod::Best, c.features), c.avx2_windows && built_with_avx2)
            << c.features.avx2 << c.features.bmi1 << c.features.bmi2;
        EXPECT_FALSE(uses_avx2_windows(DecodeMethod::Portable, c.features));
    }
}

// The features are read as the system sees them: the flags Linux lists for the processor.
TEST(ExtractBlock, TheProcessorsFeaturesAreItsOwn) {
#if defined(__x86_64__) && defined(__linux__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // Stops at the first processor's flags; the empty body is intended, as the condition does the
    // reading.
    while (std::getline(cpuinfo, line) && !line.starts_with("flags")) {
    }
    ASSERT_TRUE(line.starts_with("flags")) << "no flags in /proc/cpuinfo";
    // The added space lets the last flag on the line match too, since has looks for a whole word
    // with a space on both sides.
    line += ' ';
    auto has = [&](const char* flag) { return line.find(std::string(" ") + flag + " ") != std::string::npos; };
    ProcessorFeatures features = this_processor();
    EXPECT_EQ(features.avx2, has("avx2"));
    EXPECT_EQ(features.bmi1, has("bmi1"));
    EXPECT_EQ(features.bmi2, has("bmi2"));
#else
    GTEST_SKIP() << "the flags are read from Linux's /proc/cpuinfo on x86-64";
#endif
}

}  // namespace
