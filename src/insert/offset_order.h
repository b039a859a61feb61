// The order of many things by their offsets in the image, as a radix sort finds it: strings,
// parts and changes by where they begin, without comparing them with one another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pointers/radix_sort.h"

// The numbers from 0 to count - 1, by offset_of(number), those of one offset in their own
// order. Offsets are at least 0.
template <typename OffsetOf>
std::vector<uint32_t> order_by_offset(size_t count, OffsetOf offset_of) {
    std::vector<std::pair<uint64_t, uint32_t>> keyed(count);
    for (size_t i = 0; i < count; ++i) keyed[i] = {(uint64_t)offset_of(i), (uint32_t)i};
    radix_sort_by(keyed, [](const std::pair<uint64_t, uint32_t>& each) { return each.first; });
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = keyed[i].second;
    return order;
}
