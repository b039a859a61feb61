// A stable radix sort of items by a key of up to 64 bits: a few bits at a time from the
// lowest, as few passes as digits of up to twelve bits take for the largest key. For pointers
// sorted by target and the planner's strings, parts and changes by offset.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Sorts items by key_of(item), those of one key staying in their order.
template <typename Items, typename KeyOf>
void radix_sort_by(Items& items, KeyOf key_of) {
    if (items.size() < 2) return;
    uint64_t highest = 0;
    for (const auto& item : items) highest = std::max<uint64_t>(highest, key_of(item));
    constexpr int DIGIT_BITS_MAX = 12;
    const int bits = (int)std::bit_width(highest);
    if (bits == 0) return;
    const int passes = (bits + DIGIT_BITS_MAX - 1) / DIGIT_BITS_MAX;
    const int digit_bits = (bits + passes - 1) / passes;
    const uint64_t digit_mask = (uint64_t{1} << digit_bits) - 1;
    Items sorted(items.size());
    std::vector<size_t> firsts((size_t)digit_mask + 1);
    for (int shift = 0; shift < bits; shift += digit_bits) {
        auto digit = [&](const auto& item) { return (size_t)((uint64_t)key_of(item) >> shift & digit_mask); };
        std::fill(firsts.begin(), firsts.end(), 0);
        for (const auto& item : items) ++firsts[digit(item)];
        size_t at = 0;
        for (size_t& first : firsts) at += std::exchange(first, at);
        for (const auto& item : items) sorted[firsts[digit(item)]++] = item;
        items.swap(sorted);
    }
}
