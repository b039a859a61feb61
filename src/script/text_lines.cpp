/*
 * Strips line ends, comments and empty lines from raw script bytes with a state machine that can
 * pause after any byte. feed and skip carry state_ and line_ from one call to the next, so a "//"
 * or a CR LF may be split between two buffers. A '/' or CR whose meaning depends on the next byte
 * is held only as a state. start sets both fields for a new text, and finish gives out a byte
 * still held at the end.
 */
#include "script/text_lines.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void TextLines::start(size_t line) {
    state_ = State::LineStart;
    line_ = line;
}

namespace {

// True when one of the word's eight bytes is the byte.
bool has_byte(uint64_t word, uint8_t byte) {
    // XOR turns a matching byte into 00; taking 1 from it sets its top bit, which ~diff lets
    // through. A borrow may mark a neighbour too, but only above a real match, so the yes or no
    // holds.
    uint64_t diff = word ^ (0x0101010101010101ull * byte);
    return ((diff - 0x0101010101010101ull) & ~diff & 0x8080808080808080ull) != 0;
}

}  // namespace

TextLines::Step TextLines::feed(std::span<const uint8_t> raw, char* out) {
    const uint8_t* at = raw.data();
    const uint8_t* end = at + raw.size();
    char* to = out;
    while (at < end) {
        uint8_t byte = *at;
        switch (state_) {
        case State::LineStart:
            // The '#' is not taken and the state stays LineStart, so feeding it again stops here
            // again: the caller has to move past the directive itself.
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
            // The bytes of a line up to its end, at once: sixteen or eight at a time.
#if defined(__SSE2__)
            while (end - at >= 16) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                // The room for the text is at least what is left of the raw bytes.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
                int ends = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
                // With "abc\n" in front the lowest set bit is 3, so only 3 of the 16 stored bytes
                // count and later writes cover the rest. A mask of 0 is kept from __builtin_ctz,
                // whose result is undefined there.
                int plain = ends == 0 ? 16 : __builtin_ctz((unsigned)ends);
                at += plain;
                to += plain;
                if (ends != 0) break;
            }
#endif
            while (end - at >= 8) {
                uint64_t word;
                std::memcpy(&word, at, 8);
                if (has_byte(word, '\n') || has_byte(word, '\r')) break;
                std::memcpy(to, at, 8);
                at += 8;
                to += 8;
            }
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
    // A held byte counts as taken but not given: "a\r" returns 2 and 1, then "b" alone gives
    // "\rb", two bytes from one.
    return {raw.size(), (size_t)(to - out), false};
}

// A '/' or CR held back by an earlier feed is dropped too, as the state is overwritten.
TextLines::Step TextLines::skip(std::span<const uint8_t> raw) {
    const uint8_t* at = raw.data();
    const uint8_t* end = at + raw.size();
    while (at < end) {
        if (state_ == State::LineStart && *at == '#') return {(size_t)(at - raw.data()), 0, true};
        const void* line_end = std::memchr(at, '\n', (size_t)(end - at));
        if (line_end == nullptr) {
            // The rest of the line is passed over as a comment's would be.
            state_ = State::Comment;
            break;
        }
        at = static_cast<const uint8_t*>(line_end) + 1;
        ++line_;
        state_ = State::LineStart;
    }
    return {raw.size(), 0, false};
}

size_t TextLines::finish(char* out) {
    size_t given = 0;
    if (state_ == State::Slash) out[given++] = '/';
    if (state_ == State::Cr) out[given++] = '\r';
    state_ = State::LineStart;
    return given;
}
