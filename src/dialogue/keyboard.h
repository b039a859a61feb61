// Keyboard entry of a name and of a number, one key at a time, echoed by the entry itself.
// Neither entry prints a prompt; each returns once its answer is complete, or with nothing
// when the console can deliver no more keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/console.h"

// Reads up to limit characters until Enter; Backspace steps back.
std::optional<std::string> read_text_input(Console& console, int32_t limit);

// Reads a number: decimal, or hexadecimal with a letter digit or an 'h' suffix; an optional
// leading '-'. Ends at Enter or at once after the tenth digit. 32-bit arithmetic wraps.
std::optional<int32_t> read_number_input(Console& console);
