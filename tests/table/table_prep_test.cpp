/*
 * Checks what prepare_table makes of a loaded table: the order of the entries, the index of each
 * code's run and the control strings. Small tables have their order written out, while large
 * random ones are compared with a plain insertion sort and with walks over the sorted entries.
 * Entries stand by code, then by kind from high to low, then by second byte, with the latest of
 * equal entries first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/table_fixture.h"
#include "table/table_model.h"
#include "table/table_prep.h"

namespace {

struct OrderCase {
    std::string lines;
    std::string ordered;
};

// Each entry shows its kind first: 01 for one byte, 02 with a parameter, 81 for two bytes. Higher
// kinds lead within a code, so 80=o comes after 8001=y and 8002=x although it was loaded first. Of
// equal entries the last loaded leads, so a search that takes the first one finds the latest.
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
        EXPECT_EQ(describe_entries(prepare_table_lines(c.lines).entries), c.ordered) << c.lines;
    }
}

// The straightforward ordering: a straight insertion sort in which an entry passes every
// equal entry already in place.
bool reference_precedes(const TableEntry& p, const TableEntry& k) {
    if (p.code != k.code) return p.code < k.code;
    if (p.kind != k.kind) return p.kind > k.kind;
    // Equal entries precede each other in neither direction, which is what lets the sort below
    // tell them apart from ordered ones.
    return (p.kind & KIND_TWO_BYTE) && (k.kind & KIND_TWO_BYTE) && p.code2 < k.code2;
}

std::vector<TableEntry> insertion_sorted(std::vector<TableEntry> entries) {
    // Written as i + 1 < size because size() - 1 would wrap around for an empty vector.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        if (reference_precedes(entries[i], entries[i + 1])) continue;
        TableEntry k = entries[i + 1];
        size_t j = i + 1;
        // Equal entries are passed too, which reverses their loading order: 41=1, 41=2, 41=3 end
        // as 3, 2, 1.
        while (j > 0 && !reference_precedes(entries[j - 1], k)) {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = k;
    }
    return entries;
}

// The line number in each text makes it unique, so comparing texts is enough to compare positions,
// even among equal entries.
std::string random_table(unsigned seed, int lines, unsigned codes) {
    std::mt19937 rng(seed);
    std::string file;
    for (int i = 0; i < lines; ++i) {
        // With the largest count used, 140, the code reaches at most 0x70 + 139 = 0xFB and still
        // fits a byte.
        unsigned code = 0x70 + rng() % codes, code2 = rng() % 6;
        char line[64];
        switch (rng() % 3) {
        case 0: std::snprintf(line, sizeof line, "%02X=t%d\r\n", code, i); break;
        case 1: std::snprintf(line, sizeof line, "%02X%02X=t%d\r\n", code, code2, i); break;
        default: std::snprintf(line, sizeof line, "p:%02X=t%d\r\n", code, i); break;
        }
        file += line;
    }
    return file;
}

// Random tables, with many equal entries and few, give exactly the insertion sort's order,
// and the index of each code's run agrees with a walk over the table.
TEST(TablePrep, MatchesTheInsertionSortOnRandomTables) {
    // A code has eight possible keys: plain, parameter and six second bytes. Three codes thus give
    // 24 keys for 3000 lines, so equal entries abound, while 140 codes give 1120 keys. The count
    // also serves as the seed.
    for (unsigned codes : {3u, 24u, 140u}) {
        TableSettings settings;
        EntryTable loaded = load_table_bytes(random_table(codes, 3000, codes), settings).table;
        std::vector<TableEntry> expected = insertion_sorted(loaded.entries);
        PreparedTable prepared = prepare_table(loaded, settings);
        const std::vector<TableEntry>& entries = prepared.entries;
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries[i].text, expected[i].text) << "position " << i << ", codes " << codes;
        for (int byte = 0; byte < 256; ++byte) {
            // The run as a walk from the start of the table finds it.
            int32_t first = -1, single = -1;
            for (int32_t i = 0; i < (int32_t)entries.size(); ++i) {
                if (entries[(size_t)i].code != byte) continue;
                if (first < 0) first = i;
                // Two-byte entries lead their run, so single is where they end and the others
                // begin; it stays -1 when the code has none.
                if (!(entries[(size_t)i].kind & KIND_TWO_BYTE) && single < 0) single = i;
            }
            const CodeRun& run = prepared.index.runs[byte];
            EXPECT_EQ(run.first, first) << byte;
            EXPECT_EQ(run.single, single) << byte;
            // Each second byte selects the run's first two-byte entry for it.
            for (int code2 = 0; code2 < 256; ++code2) {
                int32_t pair = -1;
                // For a code without entries first is -1, so the loop does not run and pair stays
                // -1.
                for (int32_t i = first; i >= 0 && i < (int32_t)entries.size() && entries[(size_t)i].code == byte; ++i)
                    if ((entries[(size_t)i].kind & KIND_TWO_BYTE) && entries[(size_t)i].code2 == code2) {
                        pair = i;
                        break;
                    }
                // A negative pair_block must mean that the run has no two-byte entries. Otherwise
                // each block takes 256 slots, so second byte 5 in block 2 is at slot 517.
                int32_t slot = run.pair_block < 0 ? -1 : prepared.index.pair_entries[(size_t)run.pair_block * 256 + code2];
                ASSERT_EQ(slot, pair) << byte << " " << code2;
            }
        }
    }
}

struct StringsCase {
    std::string lines;
    std::string line_text, section_text, message_text;
};

// Style 1 turns only the line break into a space; style 2 also shortens the section and message
// strings. A code the table does not define has an empty string whatever the style.
const StringsCase strings_cases[] = {
    {"L:01\r\nS:02\r\nM:03\r\n41=a", "\r\n", "\r\n\\\r\n", "\r\n\r\n"},
    {"L:01\r\nS:02\r\nM:03\r\n?B:1\r\n41=a", " ", "\r\n\\\r\n", "\r\n\r\n"},
    {"L:01\r\nS:02\r\nM:03\r\n?B:2\r\n41=a", " ", "\\", "\r\n"},
    {"S:02\r\n?B:1\r\n41=a", "", "\r\n\\\r\n", ""},
    {"41=a", "", "", ""},
};

TEST(TablePrep, ControlStringsFollowTheBreakStyle) {
    for (const StringsCase& c : strings_cases) {
        ControlStrings strings = prepare_table_lines(c.lines).control_strings;
        EXPECT_EQ(strings.line_text, c.line_text) << c.lines;
        EXPECT_EQ(strings.section_text, c.section_text) << c.lines;
        EXPECT_EQ(strings.message_text, c.message_text) << c.lines;
    }
}

}  // namespace
