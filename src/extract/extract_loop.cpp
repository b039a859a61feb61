#include "extract/extract_loop.h"

#include "dialogue/run_state.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_model.h"

namespace {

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

// Decodes one position. The window lives in the caller's registers and is put in memory
// only around a decode that needs the whole matcher.
void decode_position(uint8_t& front, uint8_t& ahead, int32_t& image_ended) {
    Window window = {{front, ahead}, image_ended};
    if (decode_window(window) == 1) write_unmatched(window.bytes[0]);
    front = window.bytes[0];
    ahead = window.bytes[1];
    image_ended = window.image_ended;
}

}  // namespace

void extract_block() {
    // A budget of 0 or less is an empty block. Testing it first also keeps the budget from
    // wrapping around when it starts at the smallest 32-bit value.
    if (run_state.bytes_left < 1) return;
    int b = file_read_byte(run_state.image_file);
    if (b < 0) return;
    uint8_t front = (uint8_t)b;
    uint8_t ahead = 0;
    int32_t image_ended = 0;
    for (;;) {
        run_state.bytes_left -= 1;
        b = file_read_byte(run_state.image_file);
        if (b < 0)
            image_ended = 1;
        else
            ahead = (uint8_t)b;
        // The front byte is the block's last when the image or the budget ends behind it,
        // and lies beyond the block when the matcher has used up the whole budget.
        if (b < 0 || run_state.bytes_left < 1) {
            if (run_state.bytes_left < 0) return;
            run_state.at_last_byte = 1;
        }
        decode_position(front, ahead, image_ended);
        // After the last position, or when the matcher took the image's last byte.
        if (run_state.at_last_byte || image_ended) return;
        front = ahead;
    }
}
