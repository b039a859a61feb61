// Terminal escape sequences of keys without a character, mapped to PC key codes.
#pragma once

#include <cstddef>

// seq holds the bytes after ESC, from the introducer ('[' or 'O') to the final byte.
// Result: the PC key code (Up 72, F1 59, ...), or 0 for a sequence that names no known key.
int escape_key_code(const unsigned char* seq, size_t length);
