// The console: a source of key codes and an output that shows at once.
// On a terminal keys are read raw, one press at a time, with no echo; from a pipe or a file
// every byte is a key.
#pragma once

#include <cstddef>

enum { CONSOLE_KEYS_ENDED = -1 };

// Takes over the console (raw mode on a terminal) and arranges for it to be given back
// on every way out, signals included.
void console_begin();

// Gives the terminal back exactly as console_begin found it. Safe to call more than once.
void console_end();

// The next key code, 0 to 255, or CONSOLE_KEYS_ENDED when no key can come any more.
// A key without a character gives 0 and then its PC key code on the next call.
int console_read_key();

// Writes bytes to the console unchanged and at once.
void console_write(const char* bytes, size_t count);

// One line on standard error (the line end is added).
void console_report(const char* line);
