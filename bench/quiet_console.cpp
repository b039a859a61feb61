// A console that has no keys and shows nothing, for measuring the table and the extraction.
#include "platform/console.h"

void console_begin() {}
void console_end() {}
int console_read_key() { return CONSOLE_KEYS_ENDED; }
void console_write(const char*, size_t) {}
void console_report(const char*) {}
