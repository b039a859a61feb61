// Scanning of NUL-terminated byte strings for the table reader. Characters are taken as
// unsigned bytes; bytes from 0x80 up are never digits.
#pragma once

#include <cstdint>

// Index of the first ch in s, or the length of s when ch does not occur.
int32_t find_char(const char* s, char ch);

// Number of blanks (0x20 only) at the start of s.
int32_t skip_spaces(const char* s);

// Value of up to max_digits decimal digits at the start of s; 0 when there are none.
int32_t parse_decimal(const char* s, int32_t max_digits);

// Value of up to max_digits hexadecimal digits at the start of s; 0 when there are none.
uint32_t parse_hex(const char* s, int32_t max_digits);

// 0 to 15 for a hexadecimal digit of either case, 0 for any other character.
int32_t hex_value(char ch);

// True when ch is a hexadecimal digit.
bool is_hex_digit(char ch);

// True when bit n (0 the least significant) of value is set.
bool bit_is_set(uint8_t value, int32_t n);
