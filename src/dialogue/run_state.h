// The record of one run, shared by the dialogue and the extraction.
#pragma once

#include <cstdint>

struct RunState {
    char tbl_name[36];
    char image_name[40];
    char output_name[36];
    int32_t tbl_file;     // -1: not open
    int32_t image_file;
    int32_t output_file;
    int32_t start_offset;
    int32_t bytes_left;   // the byte budget still to decode
    uint32_t char_count;
    int32_t section_count;
    int32_t message_count;
    int32_t at_last_byte; // the extraction's window holds the block's final byte
};

extern RunState run_state;

// Adds to a signed counter modulo 2^32, as the 32-bit counts of a huge block wrap around,
// without the undefined behaviour of a signed overflow.
inline void add_to_count(int32_t& count, uint32_t amount) { count = (int32_t)((uint32_t)count + amount); }
