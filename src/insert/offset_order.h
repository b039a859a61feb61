// The order of many things by their offsets in the image, as a radix sort finds it: strings,
// parts and changes by where they begin, without comparing them with one another.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The numbers from 0 to count - 1, by offset_of(number), those of one offset in their own
// order: a few bits at a time from the lowest, each pass stable, as few passes as digits of
// up to twelve bits take. Offsets are at least 0.
template <typename OffsetOf>
std::vector<uint32_t> order_by_offset(size_t count, OffsetOf offset_of) {
    std::vector<std::pair<uint64_t, uint32_t>> keyed(count);
    uint64_t highest = 0;
    for (size_t i = 0; i < count; ++i) {
        keyed[i] = {(uint64_t)offset_of(i), (uint32_t)i};
        highest = std::max(highest, keyed[i].first);
    }
    constexpr int DIGIT_BITS_MAX = 12;
    const int bits = (int)std::bit_width(highest);
    if (bits > 0 && count > 1) {
        const int passes = (bits + DIGIT_BITS_MAX - 1) / DIGIT_BITS_MAX;
        const int digit_bits = (bits + passes - 1) / passes;
        const uint64_t digit_mask = (uint64_t{1} << digit_bits) - 1;
        std::vector<std::pair<uint64_t, uint32_t>> sorted(count);
        std::vector<size_t> firsts((size_t)digit_mask + 1);
        for (int shift = 0; shift < bits; shift += digit_bits) {
            auto digit = [&](const std::pair<uint64_t, uint32_t>& each) { return (size_t)(each.first >> shift & digit_mask); };
            std::fill(firsts.begin(), firsts.end(), 0);
            for (const auto& each : keyed) ++firsts[digit(each)];
            size_t at = 0;
            for (size_t& first : firsts) at += std::exchange(first, at);
            for (const auto& each : keyed) sorted[firsts[digit(each)]++] = each;
            keyed.swap(sorted);
        }
    }
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = keyed[i].second;
    return order;
}
