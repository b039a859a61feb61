// The decoder's state over one block, and the careful decode of one position by the table's
// rules: for the block's ends, the buffers' ends, and the steps the fast path leaves alone.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "table/lookup.h"
#include "table/table_prep.h"

// The counts of the summary. The two break counts start at 1; all three wrap around at 2^32.
struct ScriptCounts {
    uint32_t char_count = 0;
    int32_t section_count = 1;
    int32_t message_count = 1;
    uint32_t escaped_bytes = 0;  // the editable form: bytes written as tokens by its self-check
};

// Adds to a signed count modulo 2^32, without the undefined behaviour of a signed overflow.
inline void add_to_count(int32_t& count, uint32_t amount) { count = (int32_t)((uint32_t)count + amount); }

// What the decoding of one block reads, writes and keeps.
struct Decoder {
    const PreparedTable& table;
    FileReader& image;   // positioned at the next position's front byte
    FileWriter& output;
    int32_t bytes_left;  // the budget: the next position's byte and those after it
    ScriptCounts counts;
    bool line_start = true;  // what was written ends a line (or nothing was): the editable form
};

// Decodes the position at the image reader's position, reading its look-ahead byte: the
// position is the block's last when the budget or the image ends behind it. A look-ahead
// byte it does not take is left for the next position. Result: false when no position is
// left after this one, or there was none.
bool decode_window(Decoder& decoder);

// One position as the table's rules read it.
struct PositionRead {
    WindowMatch match;
    uint8_t front = 0;
    uint8_t ahead = 0;  // the byte after front, 0 where the image has none
};

// Reads the position at the image reader's position, of a stretch that has bytes_left bytes
// from there (at least 1), and leaves the reader after it. Result: nothing at the image's end.
std::optional<PositionRead> read_position(const PreparedTable& table, FileReader& image, int64_t bytes_left);

// The bytes a position read takes: its front byte, and the next one when it pairs.
inline int64_t bytes_taken(const PositionRead& read) { return read.match.takes_ahead ? 2 : 1; }
