#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/files.h"

namespace {

// A vector that grows from a few bytes past a large page's worth, allocations and releases
// of both kinds on the way, keeps every value; what holds a large page or more starts on one.
TEST(LargeMemory, AGrowingArrayKeepsItsValuesAndLargeOnesStartOnALargePage) {
    LargeArray<uint64_t> values;
    const size_t count = 3 * LARGE_PAGE_SIZE / sizeof(uint64_t);
    for (size_t i = 0; i < count; ++i) {
        values.push_back(i * 0x9E3779B97F4A7C15u);
        if (values.capacity() * sizeof(uint64_t) >= LARGE_PAGE_SIZE) {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(values.data()) % LARGE_PAGE_SIZE, 0u) << values.capacity();
        }
    }
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i * 0x9E3779B97F4A7C15u) << i;
    LargeArray<uint64_t> copy = values;
    values.clear();
    values.shrink_to_fit();
    EXPECT_EQ(copy.size(), count);
    EXPECT_EQ(copy.back(), (count - 1) * 0x9E3779B97F4A7C15u);
}

}  // namespace
