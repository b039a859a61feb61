// The reading of a part's raw lines into its text, fed at once as a reader with a large
// buffer feeds it: line ends go wherever they stand in a long line.
#include <gtest/gtest.h>

#include <string>

#include "script/text_lines.h"

namespace {

std::string text_of(const std::string& raw) {
    TextLines lines;
    lines.start(1);
    std::string out(raw.size() + 1, '\0');
    TextLines::Step step = lines.feed({(const uint8_t*)raw.data(), raw.size()}, out.data());
    size_t given = step.given + lines.finish(out.data() + step.given);
    return out.substr(0, given);
}

TEST(TextLines, LineEndsAnywhereInALongLine) {
    struct Case {
        std::string raw, text;
    };
    const Case cases[] = {
        {"1234567\r\n89\n", "123456789"},                      // CR LF across the end of eight bytes
        {"12345678\r\nAB", "12345678AB"},                      // CR LF right after eight bytes
        {"longer than a word\r, and more\n", "longer than a word\r, and more"},  // a CR alone is text
        {"0123456789ABCDEF\n//a comment longer than a word\nxyz", "0123456789ABCDEFxyz"},
        {"0123456789abcdefg\n#block 0-1\n", "0123456789abcdefg"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.raw), c.text) << c.raw;
}

}  // namespace
