#include "extract/extract_loop.h"

#include <cstring>

#include "dialogue/run_state.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_model.h"

namespace {

static_assert(SHORT_TEXT_MAX == FILE_PAD, "a fixed decode is copied as one padded write");

struct BracketedBytes {
    char forms[256][4];
};

// "<00>" to "<FF>", made by the compiler, so that an unmatched byte is one copy of four bytes.
constexpr BracketedBytes make_bracketed_bytes() {
    BracketedBytes table = {};
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        table.forms[b][0] = '<';
        table.forms[b][1] = digits[b >> 4];
        table.forms[b][2] = digits[b & 0x0F];
        table.forms[b][3] = '>';
    }
    return table;
}

constexpr BracketedBytes bracketed = make_bracketed_bytes();

void write_unmatched(uint8_t byte) {
    switch (table_options.unmatched_mode) {
    case 1:
        file_write(run_state.output_file, bracketed.forms[byte], 4);
        break;
    case 2:
        file_write(run_state.output_file, &byte, 1);
        break;
    default:
        break;
    }
}

// Decodes the bytes buffered ahead in the image for as long as each has a fixed decode and
// the budget lasts. Such a byte does not look ahead, so the run is a tight loop over the
// file layer's buffers with the counters in registers: most of a script goes this way.
void decode_fixed_run() {
    BufferedBytes in = file_buffered_bytes(run_state.image_file);
    WriteRoom out = file_write_room(run_state.output_file);
    const unsigned char* from = in.begin;
    unsigned char* to = out.begin;
    int32_t budget = run_state.bytes_left;
    uint32_t chars = 0;
    uint32_t sections = 0;
    uint32_t messages = 0;
    while (from < in.end && budget > 0 && (size_t)(out.end - to) >= SHORT_TEXT_MAX) {
        const FixedDecode& fixed = lookup_index.fixed[*from];
        if (fixed.text.length == 0) break;
        std::memcpy(to, fixed.text.text, SHORT_TEXT_MAX);
        to += fixed.text.length;
        chars += fixed.text.chars;
        sections += fixed.sections;
        messages += fixed.messages;
        ++from;
        --budget;
    }
    file_take_bytes((size_t)(from - in.begin));
    file_put_bytes((size_t)(to - out.begin));
    run_state.bytes_left = budget;
    run_state.char_count += chars;
    add_to_count(run_state.section_count, sections);
    add_to_count(run_state.message_count, messages);
}

}  // namespace

// The block's positions, each decoded once: the window is the front byte and the byte after
// it. bytes_left counts the front byte's position and those after it.
void extract_block() {
    // A budget of 0 or less is an empty block. Testing it first also keeps the budget from
    // wrapping around when it starts at the smallest 32-bit value.
    if (run_state.bytes_left < 1) return;
    int b = file_read_byte(run_state.image_file);
    if (b < 0) return;
    uint8_t front = (uint8_t)b;
    for (;;) {
        // The front byte lies beyond the block when the matcher used up the budget.
        if (run_state.bytes_left < 1) return;
        const FixedDecode& fixed = lookup_index.fixed[front];
        if (fixed.text.length != 0) {
            write_fixed_decode(fixed);
            run_state.bytes_left -= 1;
            decode_fixed_run();
            if (run_state.bytes_left < 1) return;
            b = file_read_byte(run_state.image_file);
            if (b < 0) return;
            front = (uint8_t)b;
            continue;
        }
        run_state.bytes_left -= 1;
        b = file_read_byte(run_state.image_file);
        Window window = {{front, (uint8_t)(b < 0 ? 0 : b)}, b < 0};
        // The front byte is the block's last when the image or the budget ends behind it.
        if (b < 0 || run_state.bytes_left < 1) run_state.at_last_byte = 1;
        if (decode_window(window) == 1) write_unmatched(window.bytes[0]);
        // After the last position, or when the matcher took the image's last byte.
        if (run_state.at_last_byte || window.image_ended) return;
        front = window.bytes[1];
    }
}
