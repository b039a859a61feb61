#include <gtest/gtest.h>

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
