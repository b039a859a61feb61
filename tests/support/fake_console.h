// A console for unit tests: keys come from a list, output collects in a string.
#pragma once

#include <string>
#include <vector>

extern std::vector<int> fake_keys;   // taken from the front; when empty, the keys have ended
extern std::string fake_screen;      // every byte written to the console
extern std::string fake_errors;      // every line reported on standard error

// Keys for each byte of text, in order.
std::vector<int> keys_of(const std::string& text);

void reset_fake_console(std::vector<int> keys = {});
