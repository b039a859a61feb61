// Decodes one position of the block: control codes first, then the table's entries.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "table/table_prep.h"

// The counts of the summary. The two break counts start at 1; all three wrap around at 2^32.
struct ScriptCounts {
    uint32_t char_count = 0;
    int32_t section_count = 1;
    int32_t message_count = 1;
};

// Adds to a signed count modulo 2^32, without the undefined behaviour of a signed overflow.
inline void add_to_count(int32_t& count, uint32_t amount) { count = (int32_t)((uint32_t)count + amount); }

// The front byte being decoded and the byte after it in the image. image_ended is set once a
// read for the look-ahead slot found the end of the image: the slot then holds no byte.
struct Window {
    uint8_t bytes[2];
    bool image_ended;
};

// What the decoding of one block reads, writes and keeps.
struct Decoder {
    const PreparedTable& table;
    FileReader& image;
    FileWriter& output;
    int32_t bytes_left;  // the budget: the front byte's position and those after it
    bool at_last_byte;   // the front byte is the block's last: no byte may be taken
    ScriptCounts counts;
};

// The matcher for a byte without a fixed decode (see LookupIndex): control codes, then the
// byte's run. Result: as decode_window.
bool decode_window_in_table(Decoder& decoder, Window& window);

// Writes what a byte with a fixed decode decodes to, and counts it.
inline void write_fixed_decode(Decoder& decoder, const FixedDecode& fixed) {
    decoder.output.write_padded(fixed.text.text, fixed.text.length);
    decoder.counts.char_count += fixed.text.chars;
    if (fixed.sections != 0) {
        add_to_count(decoder.counts.section_count, fixed.sections);
        add_to_count(decoder.counts.message_count, fixed.messages);
    }
}

// Result: true when output was written for the window (bytes it took are refilled from the
// image); false when nothing fits, and then nothing was written, taken or counted.
inline bool decode_window(Decoder& decoder, Window& window) {
    const FixedDecode& fixed = decoder.table.index.fixed[window.bytes[0]];
    if (fixed.text.length == 0) return decode_window_in_table(decoder, window);
    write_fixed_decode(decoder, fixed);
    return true;
}

// Writes the byte as two upper-case hexadecimal digits.
void write_hex_byte(FileWriter& output, uint8_t byte);
