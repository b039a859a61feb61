// Key codes as every console side delivers them: terminal escape sequences of keys without a
// character mapped to PC key codes, and the keys of a pipe.
#pragma once

#include <cstddef>

// seq holds the bytes after ESC, from the introducer ('[' or 'O') to the final byte.
// Result: the PC key code (Up 72, F1 59, ...), or 0 for a sequence that names no known key.
int escape_key_code(const unsigned char* seq, size_t length);

// From a pipe or a file every byte is a key, except that a LF is Enter (13) and a LF right
// after a CR is dropped. after_cr carries from one byte to the next (start with false).
// Result: the key, or -1 when the byte gives none.
int piped_key(int byte, bool& after_cr);
