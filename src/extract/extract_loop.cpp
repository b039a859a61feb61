#include "extract/extract_loop.h"

#include "dialogue/run_state.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_model.h"

namespace {

void write_unmatched(uint8_t byte) {
    switch (table_options.unmatched_mode) {
    case 1:
        file_write(run_state.output_file, "<", 1);
        write_hex_byte(byte);
        file_write(run_state.output_file, ">", 1);
        break;
    case 2:
        file_write(run_state.output_file, &byte, 1);
        break;
    default:
        break;
    }
}

void decode_position(Window& window) {
    if (decode_window(window) == 1) write_unmatched(window.bytes[0]);
}

}  // namespace

void extract_block() {
    // A budget of 0 or less is an empty block. Testing it first also keeps the budget from
    // wrapping around when it starts at the smallest 32-bit value.
    if (run_state.bytes_left < 1) return;
    Window window = {{0, 0}, 0};
    int b = file_read_byte(run_state.image_file);
    if (b < 0) return;
    window.bytes[0] = (uint8_t)b;
    for (;;) {
        run_state.bytes_left -= 1;
        b = file_read_byte(run_state.image_file);
        if (b < 0) {
            window.image_ended = 1;
            break;
        }
        window.bytes[1] = (uint8_t)b;
        if (run_state.bytes_left < 1) break;
        decode_position(window);
        if (window.image_ended) return;  // the matcher took the image's last byte
        window.bytes[0] = window.bytes[1];
    }
    // The front byte lies beyond the block when the matcher used up the whole budget.
    if (run_state.bytes_left < 0) return;
    run_state.at_last_byte = 1;
    decode_position(window);
}
