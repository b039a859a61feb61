#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/fake_console.h"
#include "support/table_fixture.h"
#include "table/table_model.h"
#include "table/table_prep.h"

namespace {

struct OrderCase {
    std::string lines;
    std::string ordered;
};

const OrderCase order_cases[] = {
    {"41=a", "01 41=a"},
    {"00=a\r\n7F=b\r\n8140=c\r\nFF=d", "01 00=a | 01 7F=b | 81 81 40=c | 01 FF=d"},
    {"FF=c\r\n7F=b\r\n00=a", "01 00=a | 01 7F=b | 01 FF=c"},
    {"41=a\r\n41=b", "01 41=b | 01 41=a"},
    {"41=t\r\np:41=p", "02 41=p | 01 41=t"},
    {"p:41=p\r\n41=t", "02 41=p | 01 41=t"},
    {"80=o\r\n8002=x\r\n8001=y", "81 80 01=y | 81 80 02=x | 01 80=o"},
    {"8140=a\r\n8140=b", "81 81 40=b | 81 81 40=a"},
    {"41=1\r\n41=2\r\n41=3", "01 41=3 | 01 41=2 | 01 41=1"},
};

TEST(TablePrep, EntriesStandInLookupOrder) {
    for (const OrderCase& c : order_cases) {
        prepare_table_lines(c.lines);
        EXPECT_EQ(describe_entries(), c.ordered) << c.lines;
    }
}

// On a random table the order is: code up, kind down, code2 up among two-byte entries, and
// equal entries in reverse file order.
TEST(TablePrep, RandomTableMatchesTheOrderRules) {
    std::mt19937 rng(12345);
    struct Line {
        unsigned code, code2;
        int kind;  // 0 one-byte, 1 two-byte, 2 parameter
        int number;
    };
    std::vector<Line> lines;
    std::string file;
    for (int i = 0; i < 2000; ++i) {
        Line l = {(unsigned)rng() % 24 + 0x70, (unsigned)rng() % 6, (int)(rng() % 3), i};
        lines.push_back(l);
        char text[64];
        if (l.kind == 0) std::snprintf(text, sizeof text, "%02X=t%d", l.code, i);
        if (l.kind == 1) std::snprintf(text, sizeof text, "%02X%02X=t%d", l.code, l.code2, i);
        if (l.kind == 2) std::snprintf(text, sizeof text, "p:%02X=t%d", l.code, i);
        file += text;
        file += "\r\n";
    }
    prepare_table_lines(file.substr(0, file.size() - 2));

    std::reverse(lines.begin(), lines.end());
    auto kind_byte = [](int kind) { return kind == 1 ? 0x81 : kind == 2 ? 0x02 : 0x01; };
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
        if (a.code != b.code) return a.code < b.code;
        if (a.kind != b.kind) return kind_byte(a.kind) > kind_byte(b.kind);
        return a.kind == 1 && a.code2 < b.code2;
    });
    ASSERT_EQ(entry_table.count, 2000);
    for (int32_t i = 0; i < entry_table.count; ++i)
        ASSERT_EQ(entry_table.texts[i], "t" + std::to_string(lines[i].number)) << "position " << i;
}

struct StringsCase {
    std::string lines;
    std::string line_text, section_text, message_text;
};

const StringsCase strings_cases[] = {
    {"L:01\r\nS:02\r\nM:03\r\n41=a", "\r\n", "\r\n\\\r\n", "\r\n\r\n"},
    {"L:01\r\nS:02\r\nM:03\r\n?B:1\r\n41=a", " ", "\r\n\\\r\n", "\r\n\r\n"},
    {"L:01\r\nS:02\r\nM:03\r\n?B:2\r\n41=a", " ", "\\", "\r\n"},
    {"S:02\r\n?B:1\r\n41=a", "", "\r\n\\\r\n", ""},
    {"41=a", "", "", ""},
};

TEST(TablePrep, ControlStringsFollowTheBreakStyle) {
    for (const StringsCase& c : strings_cases) {
        prepare_table_lines(c.lines);
        EXPECT_EQ(control_strings.line_text, c.line_text) << c.lines;
        EXPECT_EQ(control_strings.section_text, c.section_text) << c.lines;
        EXPECT_EQ(control_strings.message_text, c.message_text) << c.lines;
    }
}

}  // namespace
