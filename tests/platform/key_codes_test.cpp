/*
 * Checks two ways of turning input bytes into keys: escape sequences into PC key codes, and piped
 * text into one Enter per line end.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/key_codes.h"

namespace {

struct SequenceCase {
    std::string seq;  // the bytes after ESC
    // 0 when the bytes name no key, as with "[1;5", which stops before its final letter.
    int code;
};

// A modifier leaves the code as it is: "[1;5A" gives 72, just like "[A".
const SequenceCase sequence_cases[] = {
    {"[A", 72},    {"[B", 80},     {"[C", 77},     {"[D", 75},     {"[H", 71},     {"[F", 79},
    {"OA", 72},    {"OH", 71},     {"OF", 79},     {"[1;5A", 72},  {"[1;2D", 75},  {"[1~", 71},
    {"[7~", 71},   {"[4~", 79},    {"[8~", 79},    {"[5~", 73},    {"[6~", 81},    {"[2~", 82},
    {"[3~", 83},   {"[3;5~", 83},  {"[3^", 83},     {"[5$", 73},    {"[2@", 82},    {"OP", 59},     {"OQ", 60},     {"OR", 61},
    {"OS", 62},    {"[1;2P", 59},  {"O5S", 62},    {"[11~", 59},   {"[15~", 63},   {"[17~", 64},
    {"[19~", 66},  {"[20~", 67},   {"[21~", 68},  {"[23~", 133},  {"[24~", 134},  {"[24;2~", 134}, {"[[A", 59},   {"[[E", 63},
    {"[Z", 0},     {"[9~", 0},     {"[200~", 0},   {"[?1h", 0},    {"[[F", 0},     {"Oz", 0},
    {"[", 0},      {"[1;5", 0},    {"[1:5A", 0},   {"[ 3~", 0},    {"x5~", 0},
};

TEST(EscapeKeys, SequencesGiveThePcKeyCode) {
    for (const SequenceCase& c : sequence_cases)
        EXPECT_EQ(escape_key_code(reinterpret_cast<const unsigned char*>(c.seq.data()), c.seq.size()), c.code)
            << c.seq;
}

TEST(PipedKeys, LineEndsBecomeOneEnter) {
    struct Case {
        std::string bytes;
        std::string keys;
    };
    const Case cases[] = {
        {"a\nb", "a\rb"}, {"a\r\nb", "a\rb"}, {"a\rb", "a\rb"}, {"\n\n", "\r\r"},
        {"\r\n\n", "\r\r"}, {"\r\r\n", "\r\r"}, {"\x7f\x1b[A", "\x7f\x1b[A"},
    };
    for (const Case& c : cases) {
        // Carried from one byte to the next, so it starts afresh for each case. In "\r\n\n" the CR
        // gives an Enter, the LF after it gives none, and the second LF gives another.
        bool after_cr = false;
        std::string keys;
        for (unsigned char b : c.bytes) {
            int key = piped_key(b, after_cr);
            // A negative result means the byte adds no key.
            if (key >= 0) keys += (char)key;
        }
        EXPECT_EQ(keys, c.keys) << c.bytes;
    }
}

}  // namespace
