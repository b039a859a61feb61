/*
 * Feeds scripted keys to the two entry readers and checks what they leave: the answer, the echo on
 * the screen and the next unread key. Each table row gets a console of its own, so no keys or echo
 * carry over. The last test covers keys that run out.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialogue/keyboard.h"
#include "support/fake_console.h"

namespace {

// Keys are written as bytes: "\r" Enter, "\b" Backspace, "\0H" a key without a character
// whose second code is 72 (cursor up).
struct NumberCase {
    std::string keys;
    std::string echo;
    // Kept to 32 bits, so larger entries wrap: 9999999999 gives 9999999999 - 2 * 2^32 =
    // 1410065407.
    int32_t value;
};

// Ten decimal digits end an entry without Enter, hence no newline in those echoes. A key that
// doesn't fit is neither echoed nor counted: in 12h3\b3 the first 3 is dropped, Backspace takes
// the h away, and the next 3 makes 123.
const NumberCase number_cases[] = {
    {"10\r", "10\n", 10},
    {"10h\r", "10h\n", 16},
    {"10H\r", "10h\n", 16},
    {"1a\r", "1A\n", 26},
    {"-5\r", "-5\n", -5},
    {"-ff\r", "-FF\n", -255},
    {"-20h\r", "-20h\n", -32},
    {"0\r", "0\n", 0},
    {"\r-\r5\r", "-5\n", -5},
    {"h5--\r", "5\n", 5},
    {"+ 1gz\r", "1\n", 1},
    {"12h3\b3\r", "12h\b3\n", 123},
    {"12\b\r", "12\b\n", 1},
    {"12A\b\r", "12A\b\n", 12},
    {"-\b5\r", "-\b5\n", 5},
    {"\b\b7\r", "7\n", 7},
    {"FFFFFFFF\r", "FFFFFFFF\n", -1},
    {"80000000h\r", "80000000h\n", INT32_MIN},
    {"-80000000h\r", "-80000000h\n", INT32_MIN},
    {"7fffffffh\r", "7FFFFFFFh\n", INT32_MAX},
    {"2147483647", "2147483647", INT32_MAX},
    {"-2147483648", "-2147483648", INT32_MIN},
    {"1234567890", "1234567890", 1234567890},
    {"9999999999", "9999999999", 1410065407},
    {std::string("10\0H\r", 5), "10h\n", 16},
    {std::string("1\0K\0P2\r", 7), "12\n", 12},
};

TEST(NumberEntry, KeysEchoAndValue) {
    for (const NumberCase& c : number_cases) {
        FakeConsole console(keys_of(c.keys + "X"));
        EXPECT_EQ(read_number_input(console), c.value) << c.keys;
        EXPECT_EQ(console.screen, c.echo) << c.keys;
        // The entry stops at its last key: what follows is left for the next answer.
        EXPECT_EQ(console.read_key(), 'X') << c.keys;
    }
}

struct TextCase {
    std::string keys;
    int32_t limit;
    std::string echo;
    std::string answer;
};

// At the limit further characters are dropped, but Backspace makes room again: with limit 3,
// abcd\bef loses d, then c, takes e and drops f, giving abe.
const TextCase text_cases[] = {
    {"\r", 30, "\n", ""},
    {"game\r", 30, "game\n", "game"},
    {"abc\bx\r", 30, "abc\bx\n", "abx"},
    {"abc\b\r", 30, "abc\b\n", "ab"},
    {"\b\ba\r", 30, "a\n", "a"},
    {"a\tb\x1b\r", 30, "a\tb\x1b\n", "a\tb\x1b"},
    {"abcd\bef\r", 3, "abc\be\n", "abe"},
    {std::string(32, 'x') + "\by\r", 30, std::string(30, 'x') + "\by\n", std::string(29, 'x') + "y"},
    {std::string("a\0Hb\r", 5), 30, std::string("a\0Hb\n", 5), std::string("a\0Hb", 4)},
};

TEST(TextEntry, KeysEchoAndAnswer) {
    for (const TextCase& c : text_cases) {
        FakeConsole console(keys_of(c.keys + "X"));
        EXPECT_EQ(read_text_input(console, c.limit), c.answer) << c.keys;
        EXPECT_EQ(console.screen, c.echo) << c.keys;
        EXPECT_EQ(console.read_key(), 'X') << c.keys;
    }
}

// Without a closing Enter the characters are echoed but not returned, so a cut-off entry can't
// pass for an answer.
TEST(KeyboardEntry, KeysThatEndGiveNoAnswer) {
    FakeConsole text_console(keys_of("ab"));
    EXPECT_EQ(read_text_input(text_console, 30), std::nullopt);
    EXPECT_EQ(text_console.screen, "ab");

    FakeConsole number_console(keys_of("12"));
    EXPECT_EQ(read_number_input(number_console), std::nullopt);
    EXPECT_EQ(number_console.screen, "12");
}

}  // namespace
