// The editable form: what stands as it is, what becomes tokens, and that the steps write the
// same text as the positions one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pointers/pointer_strings.h"
#include "script/crc32.h"
#include "script/editable_script.h"
#include "script/editable_text.h"
#include "support/extract_fixture.h"
#include "support/game_text.h"
#include "support/script_reader.h"
#include "support/table_fixture.h"
#include "table/editable_form.h"

namespace {

using namespace std::string_literals;

PreparedTable editable_table(const std::string& lines) { return prepare_editable_table(lines); }

// The text the positions write one by one, with markers.
std::string careful_text(const PreparedTable& table, const std::string& image, const std::vector<TextMarker>& markers = {},
                         ScriptCounts* counts_out = nullptr) {
    BlockFiles files(image);
    FileReader reader(files.image);
    ScriptCounts counts;
    std::string text = editable_text(table, reader, 0, (int64_t)image.size(), markers, counts);
    if (counts_out) *counts_out = counts;
    return text;
}

TEST(EditableScript, Crc32IsTheCommonOne) {
    auto of = [](const std::string& text) {
        return crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    };
    EXPECT_EQ(of(""), 0u);
    EXPECT_EQ(of("123456789"), 0xCBF43926u);
    EXPECT_EQ(of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    std::string long_text(1000, 'x');
    for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = (char)(i * 7);
    EXPECT_EQ(of(long_text), 0x114AD5FFu);
    for (size_t cut : {0, 1, 7, 8, 9, 63, 64, 65, 999}) {
        uint32_t first = crc32({reinterpret_cast<const uint8_t*>(long_text.data()), cut});
        uint32_t both = crc32({reinterpret_cast<const uint8_t*>(long_text.data()) + cut, long_text.size() - cut}, first);
        EXPECT_EQ(both, of(long_text)) << cut;
    }
}

// Folding by carry-less multiplication takes 64 bytes at a time, then 16, then the tables
// the rest: every length and alignment around those steps gives what the tables give.
TEST(EditableScript, Crc32ByFoldingIsTheTables) {
    std::vector<uint8_t> bytes(700);
    uint32_t seed = 12345;
    for (uint8_t& byte : bytes) byte = (uint8_t)((seed = seed * 1103515245 + 12345) >> 16);
    for (size_t offset : {0, 1, 3, 8, 15})
        for (size_t length = 0; length + offset <= bytes.size(); ++length)
            for (uint32_t before : {0u, 0xDEADBEEFu}) {
                std::span<const uint8_t> part(bytes.data() + offset, length);
                ASSERT_EQ(crc32(part, before), crc32_by_tables(part, before)) << offset << " " << length;
            }
}

TEST(EditableScript, WhatMayStandAsItIs) {
    const std::pair<std::string, bool> cases[] = {
        {"word", true},      {"a<b", true},        {"<FF>", true},      {"<name 05>", true},
        {"<lamp", true},     {"x < y", true},      {"<", false},        {"ab<", false},
        {"<$41>", false},    {"<@0:1>", false},    {"<line>", false},   {"<li", false},
        {"x<message>", false}, {"<sec", false},    {"two\nlines", false}, {"cr\r", false},
        {"a<b<$", false},    {"x=<y<line>", false},
    };
    for (const auto& [text, stands] : cases) EXPECT_EQ(can_stand_as_it_is(text), stands) << text;
}

// Names in the heading stay on their line and read back: control bytes and backslashes are
// escaped, other bytes stand.
TEST(EditableScript, NamesInDirectivesAreEscaped) {
    EXPECT_EQ(directive_name("a b\\c\td\x7F" "e\xC3\xA8\n"), "a b\\\\c\\x09d\\x7Fe\xC3\xA8\\x0A");
}

// The four ambiguities of the readable form, and the rest of what the self-check escapes.
TEST(EditableScript, EachTextReadsBackAsItsBytes) {
    const std::string lines =
        "41=A\r\n8141=A\r\n3C=<\r\n46=<FF>\r\n23=#\r\n2F=/\r\n42=B\r\n61=A\r\n"
        "L:0A\r\nS:0B\r\nM:00\r\n?B:1\r\n?0\r\np:F0=name\r\nC1=Z\r\n8142=Z\r\n";
    PreparedTable table = editable_table(lines);
    struct Case {
        std::string image;
        std::string text;
        uint32_t escaped;
    };
    const Case cases[] = {
        {"A\x0A\x0B\x00"s, "A<line>\n<section>\n<message>\n", 0},  // breaks are tokens, not line ends or blanks
        {"\x81" "AA"s, "<$81><$41>A", 2},       // the pair and the byte write the same text
        {"\xC1\x81\x42"s, "Z<$81><$42>", 2},   // the shorter code reads back, though its byte is higher
        {"a"s, "<$61>", 1},                     // two codes of one byte for one text: the lower reads back
        {"\xFF" "F"s, "<$FF><FF>", 0},          // an unmatched byte, whatever ?0 says, and an entry's text
        {"<B"s, "<$3C>B", 1},                   // a "<" that what follows could make a token
        {"#B/"s, "<$23>B/", 1},                 // # at the start of a line, not after it
        {"\x0A#/B"s, "<line>\n<$23>/B", 1},
        {"\x0A/#"s, "<line>\n<$2F>#", 1},
        {"\xF0\x05\xF0"s, "<name 05><$F0>", 0}, // a parameter entry, and one without its byte
    };
    for (const Case& c : cases) {
        ScriptCounts counts;
        EXPECT_EQ(careful_text(table, c.image, {}, &counts), c.text);
        EXPECT_EQ(counts.escaped_bytes, c.escaped) << c.text;
        EXPECT_EQ(bytes_of(table, c.text), c.image) << c.text;
        // The decoder's steps write the same.
        DecodedBlock fast = decode_block_of(table, c.image, (int32_t)c.image.size());
        EXPECT_EQ(fast.output, c.text);
        EXPECT_EQ(fast.counts.escaped_bytes, c.escaped) << c.text;
    }
    // Two control codes that begin with one byte: the message code 00 would read back alone.
    PreparedTable shared = editable_table("M:00\r\nL:000A\r\n41=A\r\n");
    for (const auto& [image, text] : {std::pair{"\x00\x0A" "A"s, "<$00><$0A>A"s}, std::pair{"\x00" "A"s, "<message>\nA"s}}) {
        EXPECT_EQ(careful_text(shared, image), text);
        EXPECT_EQ(decode_block_of(shared, image, (int32_t)image.size()).output, text);
        EXPECT_EQ(bytes_of(shared, text), image) << text;
    }
    // Two pairs with one text: the lower code reads back, the other is written as bytes.
    PreparedTable pairs = editable_table("8141=A\r\n8140=A\r\n");
    EXPECT_EQ(careful_text(pairs, "\x81\x40\x81\x41"s), "A<$81><$41>");
    EXPECT_EQ(bytes_of(pairs, "A<$81><$41>"), "\x81\x40\x81\x41"s);
    // A pair whose second byte is 00.
    PreparedTable zero = editable_table("8100=k\r\n41=A\r\n");
    EXPECT_EQ(careful_text(zero, "\x81\x00" "A"s), "kA");
}

// Texts that complete each other stand as text: a reader of the script needs the text, and
// the insertion keeps an unchanged text's bytes and encodes an edited one anew.
TEST(EditableScript, TextsThatCompleteEachOtherStandAsText) {
    PreparedTable table = editable_table("74=t\r\n68=h\r\n65=e\r\n80=th\r\n81=the\r\n20= \r\n");
    const std::pair<std::string, std::string> cases[] = {
        {"\x80\x65", "the"}, {"th", "th"}, {"\x81", "the"}, {"t h", "t h"}, {"\x80 ", "th "}, {"tt", "tt"},
    };
    for (const auto& [image, text] : cases) {
        ScriptCounts counts;
        EXPECT_EQ(careful_text(table, image, {}, &counts), text) << image;
        EXPECT_EQ(counts.escaped_bytes, 0u) << image;
        EXPECT_EQ(decode_block_of(table, image, (int32_t)image.size()).output, text) << image;
    }
}

// A marker stands between positions; inside a position's two bytes it splits them into tokens.
TEST(EditableScript, MarkersStandWherePointersLead) {
    PreparedTable table = editable_table("41=A\r\n42=B\r\n8142=k\r\np:F0=n\r\n");
    std::string image = "AB\x81\x42\xF0\x07" "A";
    std::vector<TextMarker> markers = {{1, "<@0:1>"}, {3, "<@0:2>"}, {5, "<@1:0><@1:1>"}, {6, "<@0:3>"}};
    ScriptCounts counts;
    std::string text = careful_text(table, image, markers, &counts);
    EXPECT_EQ(text, "A<@0:1>B<$81><@0:2><$42><$F0><@1:0><@1:1><$07><@0:3>A");
    EXPECT_EQ(counts.escaped_bytes, 4u);
    EXPECT_EQ(bytes_of(table, text), image);
}

// A string's heading, its numbers at the edges of each count of digits, and the refs of a
// heading too long for one piece of it.
TEST(EditableScript, AHeadingWritesEveryNumberWhole) {
    struct Kept : ByteSink {
        std::string bytes;
        void take(const uint8_t* data, size_t n) override { bytes.append(reinterpret_cast<const char*>(data), n); }
    };
    PointerPlan plan;
    const uint32_t indexes[] = {0, 1, 9, 10, 99, 100, 999, 1000, 65535, 99999, 100000, 4294967295u};
    std::string refs;
    for (int round = 0; round < 3; ++round)
        for (uint32_t index : indexes) {
            plan.leads.push_back({0x7FFFFFFFFFFFFFFF, round * 7, index});
            refs += " " + std::to_string(round * 7) + ":" + std::to_string(index);
        }
    struct Case {
        int64_t start;
        int64_t length;
        std::string shown;
    };
    const Case cases[] = {
        {0, 0, "0x0 0"},
        {0x7FFFFFFFFFFFFFFF, 10000000000000000000u / 2, "0x7FFFFFFFFFFFFFFF 5000000000000000000"},
        {0xF, 999999999999999999, "0xF 999999999999999999"},
        {0x10ABCDEF, 1000000000000000000, "0x10ABCDEF 1000000000000000000"},
        {0xABCDE, 10, "0xABCDE 10"},
    };
    // Into a writer's own buffer, and through one smaller than the heading's gathered part.
    for (size_t buffer : {FILE_BUFFER_SIZE, size_t{40}})
        for (const Case& c : cases) {
            Kept kept;
            FileWriter out(kept, buffer);
            PlannedString string{c.start, c.length, 0, (uint32_t)plan.leads.size(), (uint32_t)plan.leads.size(), 0};
            write_string_heading(out, plan, string);
            ASSERT_TRUE(out.flush());
            EXPECT_EQ(kept.bytes, "#string " + c.shown + refs + "\n") << buffer;
        }
}

// Every byte value, under every choice for unmatched bytes: each reads back, and the choice
// changes nothing in the editable form.
TEST(EditableScript, EveryByteUnderEveryUnmatchedMode) {
    std::string image;
    for (int b = 0; b < 256; ++b) image += (char)b;
    image += image;
    std::string previous;
    for (const char* mode : {"?0", "?1", "?2"}) {
        PreparedTable table = editable_table(std::string(mode) + "\r\n41=A\r\n4142=AB\r\n61=A\r\n3C=<\r\nL:0A\r\nM:FF00\r\np:F0=x\r\n");
        std::string text = careful_text(table, image);
        EXPECT_EQ(bytes_of(table, text), image) << mode;
        EXPECT_EQ(decode_block_of(table, image, (int32_t)image.size()).output, text) << mode;
        if (!previous.empty()) {
            EXPECT_EQ(text, previous) << mode;
        }
        previous = text;
    }
}

// The steps write what the positions one by one write, count the same bytes as tokens, and
// show what the image's bytes show, on random tables that give the editable form work: equal
// texts, "<", "#" and "/", long texts, parameters; over buffers that cut windows and texts.
TEST(EditableScript, TheStepsWriteWhatThePositionsWrite) {
    std::mt19937 rng(11);
    static const char* texts[] = {"a", "a", "b", "<", "<x", "#", "/", "#h", "<FF>", "long text, twelve+", " ", "x<$"};
    int compared = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::string lines;
        char line[64];
        for (int i = 0; i < 20; ++i) {
            unsigned code = 0x40 + rng() % 10;
            const char* text = texts[rng() % 12];
            switch (rng() % 4) {
            case 0: std::snprintf(line, sizeof line, "%02X%02X=%s\r\n", code, 0x40 + (unsigned)(rng() % 10), text); break;
            case 1: std::snprintf(line, sizeof line, "p:%02X=%s\r\n", code, text); break;
            default: std::snprintf(line, sizeof line, "%02X=%s\r\n", code, text); break;
            }
            lines += line;
        }
        lines += "L:4A\r\nM:4B4C\r\n";
        PreparedTable table = editable_table(lines);
        std::string image;
        for (size_t size = 1 + rng() % 600; image.size() < size;) image += (char)(0x40 + rng() % 12);
        ScriptCounts careful_counts;
        std::string careful = careful_text(table, image, {}, &careful_counts);
        const size_t buffers[] = {FILE_BUFFER_SIZE, 61, 300};
        size_t buffer = buffers[rng() % 3];
        DecodedBlock fast = decode_block_of(table, image, (int32_t)image.size(), 0, buffer);
        ASSERT_EQ(fast.output, careful) << lines;
        ASSERT_EQ(fast.counts.escaped_bytes, careful_counts.escaped_bytes) << lines;
        // It shows what the image's bytes show.
        std::string tokens;
        for (char byte : image) tokens += byte_token((uint8_t)byte);
        TableTexts table_texts(table);
        ASSERT_EQ(shown_text(table_texts, careful), shown_text(table_texts, tokens)) << lines;
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

// A dump's strings, in the game's order, from an image held whole and from one read in
// small buffers, sought back and forth: the same script and the same counts, with markers
// inside strings, shared strings, empty ones and the originals kept.
TEST(EditableScript, TheStringsOfAnImageHeldWholeAreThoseReadInBuffers) {
    PreparedTable table = editable_table("41=A\r\n42=B\r\n4142=ab\r\n3C=<\r\nL:0A\r\nM:FF\r\np:F0=x\r\n");
    std::mt19937 rng(5);
    std::string image = text_bank(rng, {.pointers = 600, .pointer_size = 2, .strings = 0, .bytes = 40000, .longest = 60,
                                        .letters = "AB<\x0A\xF0\x81", .inside_every = 5});
    std::string error;
    std::vector<PointerTableLayout> layouts = {*parse_pointer_table("ptr:0:600", error)};
    BlockFiles files(image);
    FileReader whole(files.image, image.size(), Overlap::None);
    ASSERT_TRUE(whole.hold_whole());
    PlanResult planned = plan_pointer_strings(layouts, table, whole, (int64_t)image.size(), [](const Pointer&) {});
    ASSERT_TRUE(planned.plan);
    const PointerPlan& plan = *planned.plan;
    ASSERT_GT(plan.strings.size(), 300u);

    struct Dumped {
        std::string script;
        ScriptCounts counts;
    };
    auto dump = [&](FileReader& image_reader, bool keep_original) {
        ScratchDir dir;
        OpenedFile out = create_new_file(dir.path + "/script.txt");
        Dumped dumped;
        {
            FileWriter writer(out.file);
            TextWriter text_writer(table);
            dumped.counts = write_strings(writer, text_writer, image_reader, plan, 0, plan.strings.size(), keep_original,
                                          ScriptCounts{});
            EXPECT_TRUE(writer.flush());
        }
        dumped.script = read_file(dir.path + "/script.txt");
        return dumped;
    };
    for (bool keep_original : {false, true}) {
        Dumped held = dump(whole, keep_original);
        EXPECT_NE(held.script.find("<@0:"), std::string::npos);
        EXPECT_EQ(held.script.find("\n//") != std::string::npos, keep_original);
        FileReader in_buffers(files.image, 512);
        Dumped read = dump(in_buffers, keep_original);
        ASSERT_EQ(read.script, held.script);
        EXPECT_EQ(read.counts.char_count, held.counts.char_count);
        EXPECT_EQ(read.counts.section_count, held.counts.section_count);
        EXPECT_EQ(read.counts.message_count, held.counts.message_count);
        EXPECT_EQ(read.counts.escaped_bytes, held.counts.escaped_bytes);
        EXPECT_GT(held.counts.message_count, 0u);
    }
}


// A game's strings made side by side on several lanes are those written in turn, byte for
// byte and in their counts: all of them, and runs of them as one table of several has, with
// and without the originals kept.
TEST(EditableScript, StringsMadeSideBySideAreThoseWrittenInTurn) {
    const uint64_t cases = std::max<uint64_t>(generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 200, 4);
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    std::vector<std::unique_ptr<TaskWorker>> workers;
    for (uint64_t n = 0; n < cases; ++n) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        PreparedTable table = prepare_editable_table(game.lines);
        // Thousands of pointers before the game's text, to its places, now and then inside a
        // string, many shared.
        uint32_t pointers = choices.between(3000, 40000);
        std::string image(3 * (size_t)pointers, '\0');
        image += game_image(choices, game, choices.spread(50000, 4000000));
        std::vector<uint32_t> targets;
        for (uint32_t i = 0; i < pointers; ++i) {
            uint32_t target = targets.empty() || choices.one_in(3)
                                  ? 3 * pointers + choices.below((uint32_t)(image.size() - 3 * pointers))
                                  : targets[choices.below((uint32_t)targets.size())];
            targets.push_back(target);
            for (int b = 0; b < 3; ++b) image[3 * i + (size_t)b] = (char)(target >> (8 * b));
        }
        // Strings ended by the message code within a bound, or where the next begins, or of
        // a fixed length: the last when the table has no message code.
        std::string table_operand = "ptr:0:" + std::to_string(pointers) + ",size=3";
        std::string ends[] = {",max=" + std::to_string(choices.between(8, 400)), ",until=next",
                              ",until=fixed:" + std::to_string(choices.between(1, 300))};
        BlockFiles files(image);
        FileReader whole(files.image, image.size(), Overlap::None);
        ASSERT_TRUE(whole.hold_whole());
        PlanResult planned;
        for (size_t e = choices.below(3); !planned.plan && e < 3; ++e) {
            std::string error;
            std::vector<PointerTableLayout> layouts = {*parse_pointer_table(table_operand + ends[e], error)};
            planned = plan_pointer_strings(layouts, table, whole, (int64_t)image.size(), [](const Pointer&) {});
        }
        ASSERT_TRUE(planned.plan) << "seed " << seed << ": " << planned.failure.reason;
        const PointerPlan& plan = *planned.plan;
        size_t count = plan.strings.size();
        struct Made : ByteSink {
            void take(const uint8_t* data, size_t size) override { bytes.append((const char*)data, size); }
            std::string bytes;
        };
        for (auto [first, end] : {std::pair<size_t, size_t>{0, count}, {count / 3, count}, {0, count / 2}}) {
            bool keep_original = (seed + first) % 2 == 1;
            std::string where = "seed " + std::to_string(seed) + ", strings " + std::to_string(first) + "-" +
                                std::to_string(end) + (keep_original ? ", originals kept" : "");
            Made in_turn, made;
            ScriptCounts counts_in_turn, counts;
            {
                FileWriter out(in_turn, 4096);
                TextWriter writer(table);
                FileReader reader(whole.held(), FileReader::SameBytes{});
                counts_in_turn = write_strings(out, writer, reader, plan, first, end, keep_original, ScriptCounts{});
            }
            {
                FileWriter out(made, 4096);
                counts = write_strings_side_by_side(out, table, whole.held(), plan, first, end, keep_original,
                                                    ScriptCounts{}, workers);
            }
            // Told by where they part: a diff of scripts this large would take long.
            auto parted = std::mismatch(made.bytes.begin(), made.bytes.end(), in_turn.bytes.begin(), in_turn.bytes.end());
            ASSERT_TRUE(made.bytes == in_turn.bytes)
                << where << ": " << made.bytes.size() << " bytes against " << in_turn.bytes.size() << ", apart from "
                << (parted.first - made.bytes.begin()) << ": \"" << std::string(parted.first, std::min(parted.first + 60, made.bytes.end()))
                << "\"";
            EXPECT_EQ(counts.char_count, counts_in_turn.char_count) << where;
            EXPECT_EQ(counts.section_count, counts_in_turn.section_count) << where;
            EXPECT_EQ(counts.message_count, counts_in_turn.message_count) << where;
            EXPECT_EQ(counts.escaped_bytes, counts_in_turn.escaped_bytes) << where;
        }
    }
    end_together(workers);
}

}  // namespace
