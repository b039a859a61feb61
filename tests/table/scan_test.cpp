/*
 * Checks the small text helpers: number parsers that stop at the first other character or at the
 * digit limit, and give 0 when no digit leads.
 */
#include <gtest/gtest.h>

#include "table/scan.h"

namespace {

TEST(Scan, DigitsAreAsciiOnlyAndCountsAreCapped) {
    EXPECT_EQ(parse_hex("7fZ", 8), 0x7Fu);
    EXPECT_EQ(parse_hex("123456789", 8), 0x12345678u);
    EXPECT_EQ(parse_hex("FFFFFFFF", 8), 0xFFFFFFFFu);
    EXPECT_EQ(parse_hex("x1", 2), 0u);
    EXPECT_EQ(parse_decimal("12345", 4), 1234);
    EXPECT_EQ(parse_decimal("9a", 4), 9);
    // Bytes from 0x80 up must not pass for digits through sign extension.
    for (int c = 0x80; c <= 0xFF; ++c) {
        EXPECT_FALSE(is_hex_digit((char)c)) << c;
        EXPECT_EQ(hex_value((char)c), 0) << c;
    }
    EXPECT_EQ(parse_decimal("\xB1", 4), 0);
}

TEST(Scan, FindAndSkip) {
    EXPECT_EQ(find_char("ab:c:", ':'), 2);
    // With nothing found the result is the text's length, here 3, rather than a negative value.
    EXPECT_EQ(find_char("abc", ':'), 3);
    EXPECT_EQ(skip_spaces("  \tx"), 2);
    EXPECT_EQ(bit_is_set(0x80, 7), 1);
    EXPECT_EQ(bit_is_set(0x7F, 7), 0);
}

}  // namespace
