// Names and table lines on standard error: printable text and valid UTF-8 as they are, every
// other byte as \xHH, so that nothing a file holds can steer a terminal.
#include <gtest/gtest.h>

#include <string>

#include "reports/reports.h"

namespace {

TEST(Escaping, ValidCharactersStayAndTheRestIsEscaped) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"A\x03" "B\x7F", "A\\x03B\\x7F"},
        {"\xC3\xA8", "\xC3\xA8"},                                   // at the very end
        {"\xC2\xA0\xC2\x85", "\xC2\xA0\\xC2\\x85"},                 // a control of the second set
        {"\xC0\x80", "\\xC0\\x80"},                                 // overlong
        {"\xE0\xA0\x80\xE0\x80\x80", "\xE0\xA0\x80\\xE0\\x80\\x80"},  // the first three-byte one, an overlong one
        {"\xED\x9F\xBF\xED\xA0\x80", "\xED\x9F\xBF\\xED\\xA0\\x80"},  // the last before the UTF-16 halves, a half
        {"\xF0\x90\x80\x80\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80\\xF0\\x8F\\xBF\\xBF"},
        {"\xF4\x8F\xBF\xBF\xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF\\xF4\\x90\\x80\\x80"},  // the last character, past it
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"a\xE2\x82", "a\\xE2\\x82"},  // cut short
        {"\xC3" "b", "\\xC3b"},          // a first byte with no second
    };
    for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
}

TEST(Escaping, ALongTextIsCutBetweenCharacters) {
    std::string text = std::string(199, 'a') + "\xC3\xA8" + "zzz";
    EXPECT_EQ(shown(text), std::string(199, 'a') + "...");
    EXPECT_EQ(shown(std::string(200, 'b')), std::string(200, 'b'));
}

}  // namespace
