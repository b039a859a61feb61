// How the raw lines of an editable script become a part's text: the line ends between text
// lines, comment lines (//) and empty lines drop out, a CR before a line end is ignored, and
// a line that begins with # (a directive) ends the text. The same for the script that is
// read back and for a dump that is compared with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class TextLines {
public:
    struct Step {
        size_t taken = 0;           // raw bytes used
        size_t given = 0;           // text bytes written
        bool at_directive = false;  // stopped before the '#' that begins a directive line
    };

    // Starts a text whose first line is line (from 1), at the beginning of that line.
    void start(size_t line);

    // Reads raw bytes on, writing the text they hold to out, which has room for at least
    // raw.size() + 1 bytes (a byte held back from before may come out with the next one).
    Step feed(std::span<const uint8_t> raw, char* out);

    // Reads raw bytes on as feed does, up to the next directive, and keeps none of their text.
    Step skip(std::span<const uint8_t> raw);

    // At the end of the script: the bytes still held back (none, one or two) go to out.
    size_t finish(char* out);

    // The line of the next raw byte, from 1.
    size_t line() const { return line_; }

private:
    enum class State { LineStart, Slash, Comment, Cr, InLine };
    State state_ = State::LineStart;
    size_t line_ = 1;
};
