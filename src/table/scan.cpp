/*
 * Scans from the start of a string and stops at the first character that does not fit, which the
 * terminating NUL also does.
 */
#include "table/scan.h"

int32_t find_char(const char* s, char ch) {
    int32_t i = 0;
    while (s[i] != '\0' && s[i] != ch) ++i;
    return i;
}

int32_t skip_spaces(const char* s) {
    int32_t i = 0;
    while (s[i] == ' ') ++i;
    return i;
}

int32_t parse_decimal(const char* s, int32_t max_digits) {
    int32_t value = 0;
    // Nine digits are the most that surely fit; ten can overflow int32_t.
    for (int32_t i = 0; i < max_digits && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    return value;
}

uint32_t parse_hex(const char* s, int32_t max_digits) {
    uint32_t value = 0;
    for (int32_t i = 0; i < max_digits && is_hex_digit(s[i]); ++i) value = value * 16 + (uint32_t)hex_value(s[i]);
    return value;
}

int32_t hex_value(char ch) {
    unsigned char c = (unsigned char)ch;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// hex_value gives 0 both for '0' and for a non-digit, so '0' is tested by itself.
bool is_hex_digit(char ch) { return hex_value(ch) > 0 || ch == '0'; }

bool bit_is_set(uint8_t value, int32_t n) { return (value >> n) & 1; }
