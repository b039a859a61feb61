// The extraction against the straightforward decoder on random tables and images, budgets and
// offsets; some images are long enough to cross the file buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/extract_fixture.h"
#include "support/reference_decoder.h"
#include "support/table_fixture.h"

namespace {

// Now and then a table that gives every byte of the images a text first, as a script's
// letters have, so that most of a window's bytes decode alone to one character: a letter in
// order, so that a run of bytes decodes to a run of letters, scattered letters, or two-byte
// characters led by A1, A4 or A5, which count as one character but are not one byte. The
// random entries after these lines come first in lookup order.
std::string plain_lines(std::mt19937& rng) {
    if (rng() % 3 != 0) return "";
    unsigned kind = rng() % 3;
    std::string lines;
    char line[16];
    for (unsigned byte = 0x3C; byte < 0x48; ++byte) {
        char letter = kind == 0 ? (char)('a' + byte - 0x3C) : (char)('a' + rng() % 26);
        static const char* leads[] = {"\xA1", "\xA4", "\xA5"};
        std::string text = kind == 2 ? std::string(leads[rng() % 3]) + letter : std::string(1, letter);
        std::snprintf(line, sizeof line, "%02X=%s\r\n", byte, text.c_str());
        lines += line;
    }
    return lines;
}

std::string random_table(std::mt19937& rng) {
    // Few distinct codes, so that entries, codes and images collide often; second bytes
    // from all the image's bytes.
    auto code = [&] { return (unsigned)(0x3E + rng() % 8); };
    auto second_byte = [&] { return (unsigned)(0x3C + rng() % 12); };
    auto text = [&]() -> std::string {
        // Texts of every length class: one byte, a few, the longest that still pairs up
        // (6), one a step still copies (9) and one it cannot.
        static const char* texts[] = {"a", "bc", "\xA4", "\xA1x", "\xA5yz", " ", "=q", "sixsix", "ninenine9",
                                      "long text of many bytes"};
        return texts[rng() % 10];
    };
    std::string lines = plain_lines(rng);
    char line[96];
    int entries = 1 + (int)(rng() % 14);
    for (int i = 0; i < entries; ++i) {
        switch (rng() % 4) {
        case 0: case 1: std::snprintf(line, sizeof line, "%02X=%s", code(), text().c_str()); break;
        case 2: std::snprintf(line, sizeof line, "%02X%02X=%s", code(), second_byte(), text().c_str()); break;
        default: std::snprintf(line, sizeof line, "p:%02X=%s", code(), text().c_str()); break;
        }
        lines += line;
        lines += "\r\n";
    }
    for (const char* letter : {"L", "S", "M"}) {
        switch (rng() % 3) {
        case 0: break;
        case 1: std::snprintf(line, sizeof line, "%s:%02X\r\n", letter, code()); lines += line; break;
        default: std::snprintf(line, sizeof line, "%s:%02X%02X\r\n", letter, code(), second_byte()); lines += line; break;
        }
    }
    std::snprintf(line, sizeof line, "?%u\r\n?B:%u", (unsigned)(rng() % 3), (unsigned)(rng() % 3));
    return lines + line;
}

std::string random_image(std::mt19937& rng, size_t size) {
    std::string image;
    for (size_t i = 0; i < size; ++i) image += (char)(0x3C + rng() % 12);
    return image;
}

TEST(ExtractionAgainstReference, RandomTablesAndImages) {
    std::mt19937 rng(2026);
    // Buffers of many sizes, so that windows, pairs and parameters cross buffer ends, and some
    // too small to hold a window at all.
    const size_t buffer_sizes[] = {FILE_BUFFER_SIZE, 16, 61, 1100, 4096};
    for (int trial = 0; trial < 1500; ++trial) {
        std::string table_lines = random_table(rng);
        PreparedTable table = prepare_table_lines(table_lines);
        // Images shorter than a window, a few windows long, and now and then one that spans
        // several of the file layer's buffers.
        size_t size = trial % 300 == 0 ? 1200000 + rng() % 1000 : trial % 3 == 0 ? rng() % 40 : 60 + rng() % 700;
        std::string image = random_image(rng, size);
        int32_t offset = (int32_t)(rng() % 4);
        int32_t budget = trial % 5 == 0 ? (int32_t)size + 5 : (int32_t)(rng() % (size + 3)) - 1;
        size_t buffer_size = buffer_sizes[rng() % 5];
        // The fast path finds byte classes with SIMD where it can, or byte by byte.
        DecodeMethod method = trial % 2 ? DecodeMethod::Best : DecodeMethod::Portable;
        ReferenceResult expected = reference_decode(table, image, (size_t)offset, budget);
        DecodedBlock got = decode_block_of(table, image, budget, offset, buffer_size, method);
        ASSERT_EQ(got.output, expected.output)
            << "trial " << trial << ", buffers " << buffer_size << ", method " << (int)method << "\n" << table_lines;
        ASSERT_EQ(got.counts.char_count, expected.chars) << "trial " << trial;
        ASSERT_EQ(got.counts.section_count, expected.sections) << "trial " << trial;
        ASSERT_EQ(got.counts.message_count, expected.messages) << "trial " << trial;
    }
}

// Tables that give most of the 256 bytes a letter each, by groups of one high nibble: in
// order (as most tables have them), scattered, or two bytes of text a byte (as tables that
// pack common pairs of letters into one byte have); then a few entries of other kinds. Images of
// every byte, so that windows of mostly plain bytes from every group are decoded.
TEST(ExtractionAgainstReference, PlainBytesOfEveryGroup) {
    std::mt19937 rng(16);
    for (int trial = 0; trial < 60; ++trial) {
        std::string lines;
        char line[32];
        for (unsigned high = 0; high < 16; ++high) {
            unsigned kind = rng() % 4;  // 0 and 1 in order, 2 scattered, 3 two letters
            char first = (char)('A' + rng() % 10);
            for (unsigned low = 0; low < 16; ++low) {
                if (rng() % 8 == 0) continue;
                std::string text(1, kind < 2 ? (char)(first + low) : (char)('a' + rng() % 26));
                // Two letters, or a letter after a byte that makes the pair count as one.
                if (kind == 3) text = rng() % 2 ? text + "e" : "\xA5" + text;
                std::snprintf(line, sizeof line, "%02X=%s\r\n", high << 4 | low, text.c_str());
                lines += line;
            }
        }
        for (int other = 0; other < 4; ++other) {
            static const char* forms[] = {"%02X%02X=xy\r\n", "p:%02X=w\r\n", "%02X=long\r\n", "L:%02X\r\n"};
            std::snprintf(line, sizeof line, forms[other], (unsigned)(rng() % 256), (unsigned)(rng() % 256));
            lines += line;
        }
        lines += "?" + std::to_string(rng() % 3) + "\r\n?B:" + std::to_string(rng() % 3);
        PreparedTable table = prepare_table_lines(lines);
        std::string image;
        for (size_t size = 3000 + rng() % 1000; image.size() < size;) image += (char)(rng() % 256);
        ReferenceResult expected = reference_decode(table, image, 0, (int32_t)image.size());
        for (DecodeMethod method : {DecodeMethod::Best, DecodeMethod::Portable}) {
            DecodedBlock got = decode_block_of(table, image, (int32_t)image.size(), 0, FILE_BUFFER_SIZE, method);
            ASSERT_EQ(got.output, expected.output) << "trial " << trial << ", method " << (int)method << "\n" << lines;
            ASSERT_EQ(got.counts.char_count, expected.chars) << "trial " << trial;
        }
    }
}

std::string letters_of(std::mt19937& rng, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (char)('a' + rng() % 26);
    return text;
}

// A table with texts too long for a step (around the length asked for), parameter texts
// that count down or are long, a lead byte that usually takes its pair and one that usually
// does not, and letters; and an image of stretches that each of them fills, so that the
// decoding goes by windows, looks positions up, goes position by position, and back.
struct PacedCase {
    std::string lines;
    std::string image;
};

PacedCase paced_case(std::mt19937& rng, size_t long_length) {
    PacedCase c;
    char line[400];
    for (unsigned b = 0x40; b < 0x60; ++b) {
        std::snprintf(line, sizeof line, "%02X=%c\r\n", b, (char)('A' + (b - 0x40) % 26));
        c.lines += line;
    }
    for (unsigned b = 0x60; b < 0x64; ++b) {
        std::snprintf(line, sizeof line, "%02X=%s\r\n", b, letters_of(rng, long_length + rng() % 3).c_str());
        c.lines += line;
    }
    static const char* counting_down[] = {"\xA4", "\xA1x", "\xA5yz"};
    std::snprintf(line, sizeof line, "p:70=%s\r\np:71=%s\r\n", counting_down[rng() % 3],
                  letters_of(rng, long_length - 6).c_str());
    c.lines += line;
    // 80 has a text of its own and a few pairs; 81 has pairs with every byte from 40 on, some
    // of them long.
    c.lines += "80=q\r\n8040=kk\r\n8041=kl\r\n";
    for (unsigned trail = 0x40; trail < 0x100; ++trail) {
        std::string text = trail % 16 == 0 ? letters_of(rng, long_length) : std::string(1, (char)('a' + trail % 26));
        std::snprintf(line, sizeof line, "81%02X=%s\r\n", trail, text.c_str());
        c.lines += line;
    }
    c.lines += "L:0A\r\nM:00\r\n?" + std::to_string(rng() % 3) + "\r\n";
    size_t size = 200 + rng() % 3000;
    while (c.image.size() < size) {
        size_t stretch = 1 + rng() % (rng() % 4 == 0 ? 900 : 300);
        unsigned kind = rng() % 6;
        for (size_t i = 0; i < stretch; ++i) {
            switch (kind) {
            case 0: c.image += (char)(0x40 + rng() % 0x20); break;                  // letters
            case 1: c.image += (char)(rng() % 3 ? 0x40 + rng() % 0x20 : 0x60 + rng() % 4); break;  // some long
            case 2: c.image += (char)(0x70 + rng() % 2); c.image += (char)rng(); break;  // parameters
            case 3: c.image += '\x81'; c.image += (char)(rng() % 2 ? 0x40 + rng() % 0xC0 : 0x41 + rng() % 4); break;
            case 4: c.image += '\x80'; c.image += (char)(0x40 + rng() % 3); break;  // pairs of a byte that seldom takes
            default: c.image += (char)(rng() % 2 ? 0x0A : rng() % 256); break;     // codes and anything
            }
        }
    }
    return c;
}

// Texts of every length from 11 to 300 bytes, counts that go down, windows that give way to
// positions and back, in buffers small enough to cut the long texts, by every method.
// Long texts from a pool too large to stay in the cache, which the careful windows fetch ahead.
TEST(ExtractionAgainstReference, ALargePoolOfLongTexts) {
    std::mt19937 rng(23);
    std::string lines;
    char line[64];
    for (unsigned lead = 0x81; lead <= 0x9F; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
            std::snprintf(line, sizeof line, "%02X%02X=%c%012u\r\n", lead, trail, 'a' + (int)(rng() % 26),
                          (unsigned)(rng() % 1000000000u));
            lines += line;
        }
    PreparedTable table = prepare_table_lines(lines);
    std::string image;
    for (int i = 0; i < 3000; ++i) {
        image += (char)(0x81 + rng() % 31);
        image += (char)(0x40 + rng() % 192);
    }
    ReferenceResult expected = reference_decode(table, image, 0, (int32_t)image.size());
    DecodedBlock got = decode_block_of(table, image, (int32_t)image.size(), 0, FILE_BUFFER_SIZE, DecodeMethod::Best);
    EXPECT_EQ(got.output, expected.output);
    EXPECT_EQ(got.counts.char_count, expected.chars);
}

TEST(ExtractionAgainstReference, LongTextsAndChangingPaces) {
    std::mt19937 rng(17);
    const size_t buffer_sizes[] = {FILE_BUFFER_SIZE, 16, 61, 300, 1100, 4096};
    const DecodeMethod methods[] = {DecodeMethod::Best, DecodeMethod::Portable, DecodeMethod::Careful};
    for (size_t long_length = 11; long_length <= 300; ++long_length) {
        PacedCase c = paced_case(rng, long_length);
        PreparedTable table = prepare_table_lines(c.lines);
        int32_t offset = (int32_t)(rng() % 4);
        int32_t budget = long_length % 4 == 0 ? (int32_t)c.image.size() + 3 : (int32_t)(rng() % (c.image.size() + 3)) - 1;
        size_t buffer_size = buffer_sizes[rng() % 6];
        DecodeMethod method = methods[long_length % 3];
        ReferenceResult expected = reference_decode(table, c.image, (size_t)offset, budget);
        DecodedBlock got = decode_block_of(table, c.image, budget, offset, buffer_size, method);
        ASSERT_EQ(got.output, expected.output) << "length " << long_length << ", buffers " << buffer_size << ", method "
                                               << (int)method;
        ASSERT_EQ(got.counts.char_count, expected.chars) << "length " << long_length;
        ASSERT_EQ(got.counts.section_count, expected.sections) << "length " << long_length;
        ASSERT_EQ(got.counts.message_count, expected.messages) << "length " << long_length;
    }
}

// Many small blocks, in any order, from one reader and into one writer, with and without
// reading ahead: each decodes as alone, the counts running on.
TEST(ExtractionAgainstReference, ManySmallBlocksFromOneReader) {
    std::mt19937 rng(5);
    for (Overlap overlap : {Overlap::None, Overlap::Background})
        for (size_t buffer_size : {FILE_BUFFER_SIZE, (size_t)4096, (size_t)61}) {
            PacedCase c = paced_case(rng, 20 + rng() % 40);
            while (c.image.size() < 20000) c.image += paced_case(rng, 20).image;
            PreparedTable table = prepare_table_lines(c.lines);
            BlockFiles files(c.image);
            FileReader reader(files.image, buffer_size, overlap);
            FileWriter writer(files.output, buffer_size, overlap);
            ScriptCounts counts;
            ReferenceResult expected;
            for (int block = 0; block < 400; ++block) {
                int32_t start = (int32_t)(block % 7 == 0 ? rng() % 64 : rng() % c.image.size());
                int32_t count = (int32_t)(rng() % 24);
                ASSERT_TRUE(reader.seek(start));
                counts = extract_block(table, reader, writer, count, counts);
                ReferenceResult alone = reference_decode(table, c.image, (size_t)start, count);
                expected.output += alone.output;
                expected.chars += alone.chars;
                expected.sections += alone.sections - 1;
                expected.messages += alone.messages - 1;
            }
            ASSERT_TRUE(writer.close());
            EXPECT_EQ(files.output_bytes(), expected.output) << buffer_size << " " << (int)overlap;
            EXPECT_EQ(counts.char_count, expected.chars);
            EXPECT_EQ(counts.section_count, expected.sections);
            EXPECT_EQ(counts.message_count, expected.messages);
        }
}

}  // namespace
