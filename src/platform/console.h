// The console: a source of key codes, an output that shows at once, and standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What the dialogue needs of a console. The process's own console is SystemConsole; tests
// script one of their own.
struct Console {
    virtual ~Console() = default;

    // The next key code, or nothing when no key can come any more. A key without a
    // character gives 0 and then its PC key code on the next call.
    virtual std::optional<uint8_t> read_key() = 0;

    // Writes bytes unchanged and at once.
    virtual void write(std::string_view bytes) = 0;

    // Writes one line to standard error; the line end is added.
    virtual void report(std::string_view line) = 0;
};

// Standard input, output and error of the process. On a terminal keys are read raw, one
// press at a time, with no echo; from a pipe or a file every byte is a key.
struct SystemConsole final : Console {
    std::optional<uint8_t> read_key() override;
    void write(std::string_view bytes) override;
    void report(std::string_view line) override;
};

// Takes over the console (raw mode on a terminal) and arranges for it to be given back on
// every way out, signals included.
void console_begin();

// Gives the terminal back exactly as console_begin found it. Safe to call more than once.
void console_end();
