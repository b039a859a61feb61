// Keyboard entry of a name and of a number, one key at a time, echoed by the entry itself.
#pragma once

#include <cstdint>

struct KeyboardState {
    int32_t keys_ended;  // the console can deliver no more keys: the answer is incomplete
};

extern KeyboardState keyboard_state;

// Reads up to limit characters into buffer (room for limit + 1) until Enter.
void read_text_input(int32_t limit, char* buffer);

// Reads a number: decimal, or hexadecimal with a letter digit or an 'h' suffix; an optional
// leading '-'. Ends at Enter or at once after the tenth digit. 32-bit arithmetic wraps.
int32_t read_number_input();
