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

}  // namespace
