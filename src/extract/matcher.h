// Decodes one position of the block: control codes first, then the table's entries.
#pragma once

#include <cstdint>

#include "dialogue/run_state.h"
#include "platform/files.h"
#include "table/table_model.h"

// The front byte being decoded and the byte after it in the image. image_ended is 1 once a
// read for the look-ahead slot found the end of the image: the slot then holds no byte.
struct Window {
    uint8_t bytes[2];
    int32_t image_ended;
};

// The matcher for every byte without a fixed decode (see LookupIndex): control codes, then
// the byte's run.
int decode_window_in_table(Window& window);

// Writes what a byte with a fixed decode decodes to, and counts it.
inline void write_fixed_decode(const FixedDecode& fixed) {
    file_write_padded(run_state.output_file, fixed.text.text, fixed.text.length);
    run_state.char_count += fixed.text.chars;
    if (fixed.sections != 0) {
        add_to_count(run_state.section_count, fixed.sections);
        add_to_count(run_state.message_count, fixed.messages);
    }
}

// Result: 0 when output was written for the window (bytes it took are refilled from the
// image), 1 when nothing fits; then nothing was written, taken or counted.
inline int decode_window(Window& window) {
    const FixedDecode& fixed = lookup_index.fixed[window.bytes[0]];
    if (fixed.text.length == 0) return decode_window_in_table(window);
    write_fixed_decode(fixed);
    return 0;
}

// Writes the byte as two upper-case hexadecimal digits to the output file.
void write_hex_byte(uint8_t byte);
