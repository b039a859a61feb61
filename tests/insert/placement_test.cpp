#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "insert/offset_order.h"
#include "insert/placement.h"

namespace {

bool reaches_anywhere(size_t, int64_t) { return true; }

std::vector<uint32_t> by_start(const std::vector<StringToFit>& strings) {
    return order_by_offset(strings.size(), [&](size_t i) { return strings[i].old_start; });
}

StringToFit string_at(int64_t start, int64_t length, int64_t room) {
    StringToFit string;
    string.old_start = start;
    string.old_length = length;
    string.room = room;
    return string;
}

}  // namespace

// Strings that outgrew their places take the first stretch of freed bytes that holds them,
// one after the other, however many smaller stretches come before it.
TEST(Placement, GrownStringsFindTheOnlyStretchThatHoldsThem) {
    for (int grown = 1; grown <= 3; ++grown)
        for (int small = 1; small <= 9; ++small) {
            SCOPED_TRACE(std::to_string(grown) + " grown, stretches too small before: " + std::to_string(small));
            std::vector<StringToFit> strings;
            // Each grows from 4 bytes to 6: it must move, and frees its 4.
            for (int i = 0; i < grown; ++i) strings.push_back(string_at(10 * i, 4, 6));
            // Each shrinks to 2 bytes where it stands and frees 3, too few.
            for (int i = 1; i < small; ++i) strings.push_back(string_at(100 * i, 5, 2));
            int64_t last = 100 * small;
            strings.push_back(string_at(last, 30, 2));  // frees 28
            Placement placement = place_strings(strings, by_start(strings), {}, reaches_anywhere);
            for (int i = 0; i < grown; ++i) EXPECT_EQ(placement.new_starts[(size_t)i], last + 2 + 6 * i) << i;
            for (size_t i = (size_t)grown; i < strings.size(); ++i) EXPECT_EQ(placement.new_starts[i], strings[i].old_start);
        }
}

// A stretch of exactly the bytes a string needs holds it, its reach no wider.
TEST(Placement, AStretchOfExactlyItsSizeHoldsAString) {
    std::vector<StringToFit> strings = {string_at(0, 4, 6), string_at(100, 10, 4)};  // frees 104-110
    strings[0].reach = {104, 110};
    Placement placement = place_strings(strings, by_start(strings), {}, reaches_anywhere);
    EXPECT_EQ(placement.new_starts[0], 104);
    EXPECT_EQ(placement.new_starts[1], 100);
}

namespace {

// The placement as the rules say it, straightforwardly: strings that fit stay where they
// stand; the bytes they do not keep, and those of the strings that move, are freed (merged
// where they meet); the strings that move, by old start, take the first freed stretch that
// holds them within their reach, from its first free byte (none after one that would end past
// the reach), and else the first --space range that does.
std::vector<int64_t> placed_as_the_rules_say(const std::vector<StringToFit>& strings,
                                             const std::vector<std::pair<int64_t, int64_t>>& space) {
    std::vector<int64_t> starts(strings.size(), -1);
    std::vector<FreeStretch> freed;
    auto free_bytes = [&](int64_t from, int64_t to) {
        if (from >= to) return;
        if (!freed.empty() && from <= freed.back().end)
            freed.back().end = std::max(freed.back().end, to);
        else
            freed.push_back({from, to, 0});
    };
    // The strings come by old start, none overlapping.
    for (size_t i = 0; i < strings.size(); ++i) {
        const StringToFit& string = strings[i];
        if (string.room <= string.old_length) {
            starts[i] = string.old_start;
            free_bytes(string.old_start + string.room, string.old_start + string.old_length);
        } else {
            free_bytes(string.old_start, string.old_start + string.old_length);
        }
    }
    std::vector<FreeStretch> ranges;
    for (const auto& [start, end] : space) ranges.push_back({start, end, 0});
    for (size_t i = 0; i < strings.size(); ++i) {
        if (starts[i] >= 0) continue;
        const StringToFit& string = strings[i];
        for (FreeStretch& stretch : freed) {
            int64_t start = stretch.start + stretch.used;
            if (stretch.end <= string.reach.first || stretch.end - start < string.room) continue;
            if (start + string.room > string.reach.end) break;
            if (start < string.reach.first) continue;
            starts[i] = start;
            stretch.used += string.room;
            break;
        }
        for (FreeStretch& range : ranges) {
            int64_t start = range.start + range.used;
            if (starts[i] >= 0 || range.end - start < string.room || start < string.reach.first ||
                start + string.room > string.reach.end)
                continue;
            starts[i] = start;
            range.used += string.room;
        }
    }
    return starts;
}

}  // namespace

// Many strings of many sizes, some growing, some shrinking, some as they were, some whose
// pointers reach only part of the bytes, among freed stretches of every size: each goes where
// the rules put it (a tree that led the search astray would send a string past the first
// stretch that holds it, before its reach, or nowhere).
TEST(Placement, EachStringGoesWhereTheRulesPutIt) {
    std::mt19937 random(31);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<StringToFit> strings;
        int64_t at = 0;
        const int count = 1 + (int)(random() % 60);
        for (int i = 0; i < count; ++i) {
            at += random() % 3 == 0 ? (int64_t)(random() % 8) : 0;
            int64_t length = 1 + (int64_t)(random() % 40);
            int64_t room = random() % 3 == 0 ? length : 1 + (int64_t)(random() % 60);
            strings.push_back(string_at(at, length, room));
            // Now and then pointers that reach only part of the bytes, as a bank's do.
            if (random() % 4 == 0) strings.back().reach.first = (int64_t)(random() % 800);
            if (random() % 4 == 0) strings.back().reach.end = strings.back().reach.first + (int64_t)(random() % 1200);
            at += length;
        }
        std::vector<std::pair<int64_t, int64_t>> space;
        if (random() % 2 == 0) space.push_back({at + 16, at + 16 + (int64_t)(random() % 400)});
        Placement placement = place_strings(strings, by_start(strings), space, reaches_anywhere);
        ASSERT_EQ(placement.new_starts, placed_as_the_rules_say(strings, space)) << "trial " << trial;
    }
}
