// The decoder of standard tables: the longest code, linked entries and their bytes, end
// tokens, line breaks and switches, by cases and against a straightforward decoder on
// generated tables and images of up to megabytes, which the decoder reads in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/standard_decoder.h"
#include "support/extract_fixture.h"
#include "support/standard_text.h"

namespace {

using namespace std::string_literals;

// The result keeps one table per file in the order given, even where a load falls short, so a
// table's index is also its file's index. The check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value.
std::vector<StandardTable> tables_of(const std::vector<std::string>& files) {
    std::vector<StandardTable> tables;
    for (const std::string& file : files) {
        StandardLoad load = load_standard_table(file, {});
        EXPECT_EQ(load.end, TableLoadEnd::Complete);
        tables.push_back(std::move(load.table));
    }
    return tables;
}

// For files that must prepare: the set is taken out of the result right after the check. A test
// that expects a problem calls prepare_standard_set itself.
StandardSet set_of(const std::vector<std::string>& files) {
    StandardSetResult prepared = prepare_standard_set(tables_of(files));
    EXPECT_TRUE(prepared.set.has_value());
    return std::move(*prepared.set);
}

DecodedBlock decode_standard(const StandardSet& set, const std::string& image, int32_t budget, int32_t offset = 0,
                             size_t buffer_size = FILE_BUFFER_SIZE) {
    BlockFiles files(image);
    // The reader takes the image from where the file stands, so the seek comes before it is built.
    // The budget then counts from the offset: "ZAB" with offset 1 and budget 2 gives "AB".
    seek_from_start(files.image, offset);
    FileReader reader(files.image, buffer_size);
    FileWriter writer(files.output, buffer_size);
    ScriptCounts counts = extract_standard_block(set, reader, writer, budget);
    // Closing writes out what the buffer still holds, so it must come before the output is read
    // back.
    EXPECT_TRUE(writer.close());
    return {files.output_bytes(), counts};
}

TEST(StandardDecoder, ReadsEachKindOfEntry) {
    // No code is four to six bytes long, so "ABCDEF" starts towards the seven-byte code, falls
    // back to 414243 and leaves 44, 45 and 46 to be written as raw bytes.
    const std::string main_table =
        "@Main\n41=A\n42=B\n4142=AB\n414243=x\n41424344454647=seven\n4142434445464748=eight\n20= \n"
        "/00=<END>\\n\\n\n/FF\n*FE\n01=two\\nlines\n$05=<Color>,1\n$06=<Wait>,0\n$07=<Pos>,3\n!F8=Kanji,1\n!F9=Kanji,0\n";
    const std::string kanji_table = "@Kanji\n30=\xE5\xAD\x97\n31=\xE6\xBC\xA2\n/00=<K-END>\n";
    StandardSet set = set_of({main_table, kanji_table});
    struct Case {
        std::string image;
        std::string script;
        uint32_t chars;
        int32_t messages;
    };
    // Line breaks and raw bytes such as <$44> are not counted as characters, but the letters of a
    // label are: "A<END>", two breaks and "B" make 1 + 5 + 1 = 7. Messages start at 1 and each end
    // token adds one, even FF, which has no text. The s suffix keeps zero bytes in the image, and
    // the split literals stop a hex escape from taking in a following letter such as B.
    const Case cases[] = {
        {"ABABC"s, "ABx", 3, 1},
        {"ABCDEFG"s, "seven", 5, 1},
        {"ABCDEFGH"s, "eight", 5, 1},
        {"ABCDEF"s, "x<$44><$45><$46>", 1, 1},
        {"A\x00"s "B\xFF"s, "A<END>\r\n\r\nB", 7, 3},
        {"A\xFE" "B\x01"s, "A\r\nBtwo\r\nlines", 10, 1},
        {"\x05\x01\x06" "A\x07\x01\x02\x03"s, "<Color><$01><Wait>A<Pos><$01><$02><$03>", 19, 1},
        {"\x07\x10\x11"s, "<$07><$10><$11>", 0, 1},
        {"\xF8\x30\x30"s, "\xE5\xAD\x97<$30>", 1, 1},
        {"\xF9\x30\x31" "A"s, "\xE5\xAD\x97\xE6\xBC\xA2" "A", 3, 1},
        {"\xF9\x30\x00\x30"s, "\xE5\xAD\x97<K-END><$30>", 8, 2},
        {"\xF8\xF9\x30\x31\x41"s, "\xE5\xAD\x97\xE6\xBC\xA2" "A", 3, 1},
        {"Z"s, "<$5A>", 0, 1},
    };
    for (const Case& c : cases) {
        DecodedBlock decoded = decode_standard(set, c.image, (int32_t)c.image.size());
        EXPECT_EQ(decoded.output, c.script) << c.script;
        EXPECT_EQ(decoded.counts.char_count, c.chars) << c.script;
        EXPECT_EQ(decoded.counts.message_count, c.messages) << c.script;
        // End tokens move both counts together here, so one expected number serves for both.
        EXPECT_EQ(decoded.counts.section_count, c.messages) << c.script;
    }
    // The block's end cuts a code or a linked entry's bytes: the shorter code, or the bytes.
    EXPECT_EQ(decode_standard(set, "ABCDEFGH"s, 7).output, "seven");
    EXPECT_EQ(decode_standard(set, "ABCD"s, 3, 0).output, "x");
    // The image does hold the byte that 05 needs, but it lies past the budget, so the code is
    // written raw.
    EXPECT_EQ(decode_standard(set, "\x05\x01"s, 1).output, "<$05>");
    EXPECT_EQ(decode_standard(set, "ZAB"s, 2, 1).output, "AB");
    EXPECT_EQ(decode_standard(set, "AB"s, 0).output, "");
}

TEST(StandardDecoder, ASwitchToATableNoFileNamesIsAProblem) {
    StandardSetResult prepared = prepare_standard_set(tables_of({"41=A\n\n!F8=Kanji,1\n"}));
    ASSERT_FALSE(prepared.set.has_value());
    EXPECT_EQ(prepared.problem.table, 0u);
    EXPECT_EQ(prepared.problem.line, 3u);
    EXPECT_EQ(prepared.problem.id, "Kanji");
}

TEST(StandardDecoder, GeneratedTablesDecodeAsTheStraightforwardDecoderReadsThem) {
    // A twelfth of the shared setting: 200 cases by default.
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 12;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    for (uint64_t n = 0; n < cases; ++n) {
        uint64_t seed = first_seed + n;
        // Every choice of a case comes from this one sequence, so adding or reordering a draw
        // changes what all seeds produce.
        Choices choices(seed);
        StandardGame game = standard_game(choices);
        std::vector<StandardTable> tables = tables_of(game.files);
        // The tables are passed without a move because the reference decoder reads them again
        // below.
        StandardSetResult prepared = prepare_standard_set(tables);
        ASSERT_TRUE(prepared.set.has_value()) << "seed " << seed;
        // Most images are kilobytes; one in twenty runs past the decoder's megabyte pieces.
        size_t size = choices.one_in(20) ? choices.spread(1 << 20, 3 << 20) : choices.spread(1, 30000);
        std::string image = standard_image(choices, game, size);
        size_t offset = choices.one_in(2) ? 0 : choices.below((uint32_t)image.size());
        // The added 1 lets the budget reach the last byte, and offset and budget together stay
        // within the image.
        size_t budget = choices.one_in(2) ? image.size() - offset : choices.below((uint32_t)(image.size() - offset + 1));
        const size_t buffer_sizes[] = {FILE_BUFFER_SIZE, 7, 300, 4096};
        DecodedBlock decoded = decode_standard(*prepared.set, image, (int32_t)budget, (int32_t)offset,
                                               buffer_sizes[choices.below(4)]);
        // The reference gets only the block's own bytes, so a decoder that looked past its budget
        // would differ from it.
        ReferenceStandard expected = reference_standard_decode(tables, image.substr(offset, budget));
        ASSERT_EQ(decoded.output, expected.output) << "seed " << seed;
        EXPECT_EQ(decoded.counts.char_count, expected.chars) << "seed " << seed;
        // The reference counts end tokens and the decoder counts messages from 1, so two ends make
        // three messages.
        EXPECT_EQ(decoded.counts.message_count, (int32_t)(1 + expected.ends)) << "seed " << seed;
    }
}

}  // namespace
