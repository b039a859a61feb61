// Decodes one position of the block: control codes first, then the table's entries.
#pragma once

#include <cstdint>

// The front byte being decoded and the byte after it in the image. image_ended is 1 once a
// read for the look-ahead slot found the end of the image: the slot then holds no byte.
struct Window {
    uint8_t bytes[2];
    int32_t image_ended;
};

// Result: 0 when output was written for the window (bytes it took are refilled from the
// image), 1 when nothing fits; then nothing was written, taken or counted.
int decode_window(Window& window);

// Writes the byte as two upper-case hexadecimal digits to the output file.
void write_hex_byte(uint8_t byte);
