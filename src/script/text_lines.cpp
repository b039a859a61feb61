#include "script/text_lines.h"

#include <cstring>

void TextLines::start(size_t line) {
    state_ = State::LineStart;
    line_ = line;
}

TextLines::Step TextLines::feed(std::span<const uint8_t> raw, char* out) {
    const uint8_t* at = raw.data();
    const uint8_t* end = at + raw.size();
    char* to = out;
    while (at < end) {
        uint8_t byte = *at;
        switch (state_) {
        case State::LineStart:
            if (byte == '#') return {(size_t)(at - raw.data()), (size_t)(to - out), true};
            if (byte == '\n') {
                ++at;
                ++line_;
            } else if (byte == '/') {
                ++at;
                state_ = State::Slash;
            } else {
                state_ = State::InLine;
            }
            break;
        case State::Slash:
            // "//" begins a comment; a lone "/" is text.
            if (byte == '/') {
                ++at;
                state_ = State::Comment;
            } else {
                *to++ = '/';
                state_ = State::InLine;
            }
            break;
        case State::Comment: {
            const void* line_end = std::memchr(at, '\n', (size_t)(end - at));
            if (line_end == nullptr) {
                at = end;
            } else {
                at = static_cast<const uint8_t*>(line_end) + 1;
                ++line_;
                state_ = State::LineStart;
            }
            break;
        }
        case State::Cr:
            if (byte == '\n') {
                ++at;
                ++line_;
                state_ = State::LineStart;
            } else {
                *to++ = '\r';
                state_ = State::InLine;
            }
            break;
        case State::InLine:
            // The bytes of a line up to its end, at once.
            while (at < end && *at != '\n' && *at != '\r') *to++ = (char)*at++;
            if (at < end) {
                if (*at == '\n') {
                    ++line_;
                    state_ = State::LineStart;
                } else {
                    state_ = State::Cr;
                }
                ++at;
            }
            break;
        }
    }
    return {raw.size(), (size_t)(to - out), false};
}

size_t TextLines::finish(char* out) {
    size_t given = 0;
    if (state_ == State::Slash) out[given++] = '/';
    if (state_ == State::Cr) out[given++] = '\r';
    state_ = State::LineStart;
    return given;
}
