// The order of many things by their offsets in the image, as a radix sort finds it: strings,
// parts and changes by where they begin, without comparing them with one another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pointers/radix_sort.h"

// The numbers from 0 to count - 1, by offset_of(number), those of one offset in their own
// order. Offsets are at least 0.
template <typename OffsetOf>
std::vector<uint32_t> order_by_offset(size_t count, OffsetOf offset_of) {
    std::vector<uint64_t> keyed(count);
    uint64_t highest = 0;
    for (size_t i = 0; i < count; ++i) {
        keyed[i] = (uint64_t)offset_of(i);
        highest = std::max(highest, keyed[i]);
    }
    std::vector<uint32_t> order(count);
    if (highest <= UINT32_MAX) {
        // An offset below 4 GiB, as nearly all are, goes in one word with its number: half
        // the bytes for each pass to move.
        for (size_t i = 0; i < count; ++i) keyed[i] = keyed[i] << 32 | i;
        radix_sort_by(keyed, [](uint64_t each) { return each >> 32; });
        for (size_t i = 0; i < count; ++i) order[i] = (uint32_t)keyed[i];
        return order;
    }
    std::vector<std::pair<uint64_t, uint32_t>> pairs(count);
    for (size_t i = 0; i < count; ++i) pairs[i] = {keyed[i], (uint32_t)i};
    radix_sort_by(pairs, [](const std::pair<uint64_t, uint32_t>& each) { return each.first; });
    for (size_t i = 0; i < count; ++i) order[i] = pairs[i].second;
    return order;
}
