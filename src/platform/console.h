// The console: a source of key codes, an output that shows at once, and standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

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

    // True when what write() writes is shown on a terminal, which takes some bytes for
    // commands of its own.
    virtual bool writes_to_terminal() const { return false; }
};

// Standard input, output and error of the process. On a terminal keys are read raw, one
// press at a time, with no echo; from a pipe or a file every byte is a key. When output and
// standard error share a terminal, a report starts on a line of its own.
struct SystemConsole final : Console {
    std::optional<uint8_t> read_key() override;
    void write(std::string_view bytes) override;
    void report(std::string_view line) override;
    bool writes_to_terminal() const override;

    // On a terminal, ends the line that the output left open, so that whatever comes after
    // the program starts at the start of a line. Through a pipe it writes nothing.
    void finish_line();

    // Why a write to standard output failed, the first time one did; nothing while none has.
    std::optional<FileFailure> output_failure() const;
};

// Takes over the console (raw mode on a terminal) and arranges for it to be given back on
// every way out, signals included.
void console_begin();

// Gives the terminal back exactly as console_begin found it. Safe to call more than once.
void console_end();

// Sets up what the program needs of the system before anything else: a file that grows past
// the user's limit is then a failed write with its reason, not the end of the program; memory
// freed is kept for what is allocated next, where the system's library lets it be.
void prepare_process();

// Names a file that this run created and has not completed: a signal that ends the program
// removes it. file is its open descriptor, which some systems must close first. An empty
// name forgets it, and a file to cut back too.
void remove_on_signal(const std::string& name, const File& file);

// Names a file that this run is adding to: a signal that ends the program cuts it back to
// length bytes. Forgotten by remove_on_signal("", ...).
void cut_back_on_signal(const File& file, int64_t length);

// Around a write on a lane of its own: a signal that ends the program waits for the write to
// end before it cuts a file back (the bytes would land after the cut), and no write begins
// once the signal has come.
void begin_lane_write();
void end_lane_write();
