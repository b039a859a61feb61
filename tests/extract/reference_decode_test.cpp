// The extraction against a straightforward decoder that does each step the plain way: a
// binary search for the code's run, a walk along it, one byte read at a time. Random tables
// and images, budgets and offsets; the images are long enough to cross the file buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "platform/files.h"
#include "support/scratch.h"
#include "support/table_fixture.h"
#include "table/table_model.h"

namespace {

struct Result {
    std::string output;
    uint32_t chars = 0;
    int32_t sections = 1, messages = 1;
};

// The straightforward decoder, over the prepared table and an image held in memory.
struct Reference {
    const std::string& image;
    size_t position;
    int32_t bytes_left;
    int at_last_byte = 0;
    Result result;
    uint8_t front = 0, ahead = 0;
    bool has_ahead = false;

    int read() { return position < image.size() ? (uint8_t)image[position++] : -1; }

    void hex(uint8_t b) {
        const char* digits = "0123456789ABCDEF";
        result.output += digits[b >> 4];
        result.output += digits[b & 15];
    }

    // Returns false when the image has ended.
    bool take() {
        front = ahead;
        int b = read();
        has_ahead = b >= 0;
        if (has_ahead) ahead = (uint8_t)b;
        bytes_left -= 1;
        return has_ahead;
    }

    // 0 handled, 1 not handled.
    int decode() {
        const ControlCodeSet& cc = control_codes;
        const char* chosen = nullptr;
        bool paired = false;
        int sections = 0, messages = 0;
        auto fits = [&](uint8_t bit, uint8_t pair_bit, uint8_t code, uint8_t code2) {
            if (!(cc.cc_flags & bit) || code != front) return false;
            if (cc.cc_flags & pair_bit) {
                if (!has_ahead || ahead != code2) return false;
                paired = true;
            }
            return true;
        };
        if (fits(CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2)) chosen = control_strings.line_text;
        if (fits(CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2)) {
            chosen = control_strings.section_text;
            sections += 1;
        }
        if (fits(CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2)) {
            chosen = control_strings.message_text;
            sections += 1;
            messages += 1;
        }
        if (chosen) {
            if (paired && at_last_byte) return 1;
            if (paired) take();
            result.sections += sections;
            result.messages += messages;
            result.output += chosen;
            return 0;
        }
        const auto& codes = entry_table.codes;
        int32_t count = entry_table.count;
        if (front < codes[0] || front > codes[count - 1]) return 1;
        int32_t position_in_table;
        if (front == codes[0]) {
            position_in_table = 0;
        } else if (front == codes[count - 1]) {
            position_in_table = count - 1;
        } else {
            int32_t low = 0, high = count - 1, mid = (low + high) / 2;
            while (codes[mid] != front && low <= high) {
                if (front < codes[mid]) high = mid - 1;
                else low = mid + 1;
                mid = (low + high) / 2;
            }
            if (low > high) return 1;
            position_in_table = mid;
        }
        while (position_in_table > 0 && codes[position_in_table - 1] == front) --position_in_table;
        int32_t taken = -1;
        for (int32_t i = position_in_table; i < count && codes[i] == front; ++i) {
            if (!(entry_table.kinds[i] & KIND_TWO_BYTE) ||
                (!at_last_byte && entry_table.code2s[i] == ahead && has_ahead)) {
                taken = i;
                break;
            }
        }
        if (taken < 0) return 1;
        uint8_t kind = entry_table.kinds[taken];
        const std::string& text = entry_table.texts[taken];
        if (kind & KIND_TEXT) {
            result.output += text;
            result.chars += (uint32_t)text.size();
        }
        if (kind & KIND_PARAM) {
            if (at_last_byte) return 1;
            result.output += "<" + text + " ";
            take();
            hex(front);
            result.output += ">";
        }
        if (kind & KIND_TWO_BYTE) take();
        uint8_t first = (uint8_t)text[0];
        if (first == 0xA1 || first == 0xA4 || first == 0xA5) result.chars -= 1;
        return 0;
    }

    void unmatched() {
        if (table_options.unmatched_mode == 1) {
            result.output += "<";
            hex(front);
            result.output += ">";
        } else if (table_options.unmatched_mode == 2) {
            result.output += (char)front;
        }
    }

    Result run() {
        if (bytes_left <= 0) return result;
        int b = read();
        if (b < 0) return result;
        front = (uint8_t)b;
        for (;;) {
            bytes_left -= 1;
            b = read();
            has_ahead = b >= 0;
            if (!has_ahead || bytes_left < 1) break;
            ahead = (uint8_t)b;
            if (decode() == 1) unmatched();
            // A byte taken by decode() found the image's end.
            if (!has_ahead) return result;
            front = ahead;
        }
        if (has_ahead) ahead = (uint8_t)b;
        if (bytes_left < 0) return result;
        at_last_byte = 1;
        if (decode() == 1) unmatched();
        return result;
    }
};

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

Result run_program_extraction(const std::string& image, int32_t offset, int32_t budget) {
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
    Result result{read_file(dir + "/out.txt"), run_state.char_count, run_state.section_count, run_state.message_count};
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
        Reference reference{image, (size_t)offset, budget, 0, {}, 0, 0, false};
        Result expected = reference.run();
        Result got = run_program_extraction(image, offset, budget);
        ASSERT_EQ(got.output, expected.output) << "trial " << trial << "\n" << table;
        ASSERT_EQ(got.chars, expected.chars) << "trial " << trial;
        ASSERT_EQ(got.sections, expected.sections) << "trial " << trial;
        ASSERT_EQ(got.messages, expected.messages) << "trial " << trial;
    }
}

}  // namespace
