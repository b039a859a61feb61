#include <gtest/gtest.h>

#include <vector>

#include "insert/placement.h"

namespace {

bool reaches_anywhere(size_t, int64_t) { return true; }

StringToFit string_at(int64_t start, int64_t length, int64_t room) {
    StringToFit string;
    string.old_start = start;
    string.old_length = length;
    string.room = room;
    return string;
}

}  // namespace

// A string that outgrew its place takes the first stretch of freed bytes that holds it,
// however many smaller stretches come before it.
TEST(Placement, AGrownStringFindsTheOnlyStretchThatHoldsIt) {
    for (int small = 1; small <= 9; ++small) {
        SCOPED_TRACE("stretches too small before it: " + std::to_string(small));
        std::vector<StringToFit> strings;
        strings.push_back(string_at(0, 10, 12));  // grows: it must move
        // Each shrinks to 2 bytes where it stands and frees 8, too few.
        for (int i = 1; i < small; ++i) strings.push_back(string_at(100 * i, 10, 2));
        int64_t last = 100 * small;
        strings.push_back(string_at(last, 30, 2));  // frees 28
        Placement placement = place_strings(strings, {}, reaches_anywhere);
        EXPECT_EQ(placement.new_starts[0], last + 2);
        for (size_t i = 1; i < strings.size(); ++i) EXPECT_EQ(placement.new_starts[i], strings[i].old_start);
    }
}
