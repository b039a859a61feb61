// The extraction against the straightforward decoder on random tables and images, budgets and
// offsets; some images are long enough to cross the file buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "platform/files.h"
#include "support/reference_decoder.h"
#include "support/scratch.h"
#include "support/table_fixture.h"
#include "table/table_model.h"

namespace {

std::string random_table(std::mt19937& rng) {
    // Few distinct codes, so that entries, codes and images collide often.
    auto code = [&] { return (unsigned)(0x3E + rng() % 8); };
    auto text = [&]() -> std::string {
        static const char* texts[] = {"a", "bc", "\xA4", "\xA1x", "\xA5yz", "long text of many bytes", " ", "=q"};
        return texts[rng() % 8];
    };
    std::string lines;
    char line[96];
    int entries = 1 + (int)(rng() % 14);
    for (int i = 0; i < entries; ++i) {
        switch (rng() % 4) {
        case 0: case 1: std::snprintf(line, sizeof line, "%02X=%s", code(), text().c_str()); break;
        case 2: std::snprintf(line, sizeof line, "%02X%02X=%s", code(), code() & 0xF9, text().c_str()); break;
        default: std::snprintf(line, sizeof line, "p:%02X=%s", code(), text().c_str()); break;
        }
        lines += line;
        lines += "\r\n";
    }
    for (const char* letter : {"L", "S", "M"}) {
        switch (rng() % 3) {
        case 0: break;
        case 1: std::snprintf(line, sizeof line, "%s:%02X\r\n", letter, code()); lines += line; break;
        default: std::snprintf(line, sizeof line, "%s:%02X%02X\r\n", letter, code(), code()); lines += line; break;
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

ReferenceResult run_program_extraction(const std::string& image, int32_t offset, int32_t budget) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/image.bin", image);
    write_file(dir + "/out.txt", "");
    run_state.image_file = file_open_existing((dir + "/image.bin").c_str(), 0);
    run_state.output_file = file_open_existing((dir + "/out.txt").c_str(), 1);
    file_seek_from_start(run_state.image_file, offset);
    run_state.bytes_left = budget;
    run_state.at_last_byte = 0;
    run_state.char_count = 0;
    run_state.section_count = 1;
    run_state.message_count = 1;
    extract_block();
    file_close(run_state.output_file);
    file_close(run_state.image_file);
    ReferenceResult result{read_file(dir + "/out.txt"), run_state.char_count, run_state.section_count, run_state.message_count};
    remove_scratch_dir(dir);
    return result;
}

TEST(ExtractionAgainstReference, RandomTablesAndImages) {
    std::mt19937 rng(2026);
    for (int trial = 0; trial < 600; ++trial) {
        std::string table = random_table(rng);
        prepare_table_lines(table);
        // Now and then an image that spans several of the file layer's buffers.
        size_t size = trial % 50 == 0 ? 200000 + rng() % 1000 : rng() % 40;
        std::string image = random_image(rng, size);
        int32_t offset = (int32_t)(rng() % 4);
        int32_t budget = trial % 5 == 0 ? (int32_t)size + 5 : (int32_t)(rng() % (size + 3)) - 1;
        ReferenceResult expected = reference_decode(image, (size_t)offset, budget);
        ReferenceResult got = run_program_extraction(image, offset, budget);
        ASSERT_EQ(got.output, expected.output) << "trial " << trial << "\n" << table;
        ASSERT_EQ(got.chars, expected.chars) << "trial " << trial;
        ASSERT_EQ(got.sections, expected.sections) << "trial " << trial;
        ASSERT_EQ(got.messages, expected.messages) << "trial " << trial;
    }
}

}  // namespace
