#include "insert/placement.h"

#include <algorithm>
#include <cstdint>
#include <optional>


namespace {

// The first stretch from a given one on with room for some bytes, found in logarithmic time:
// a tree whose every node holds the most free bytes of a stretch below it. Only the stretches
// with room for the least bytes ever asked for are in it (mostly few of those freed), each at
// a position of its own, in their order.
class FreeTree {
public:
    FreeTree(const std::vector<FreeStretch>& stretches, int64_t least) {
        for (size_t i = 0; i < stretches.size(); ++i)
            if (free_of(stretches[i]) >= least) {
                in_tree_.push_back(i);
                ends_.push_back(stretches[i].end);
            }
        while (leaves_ < in_tree_.size()) leaves_ *= 2;
        most_.assign(2 * leaves_, 0);
        for (size_t k = 0; k < in_tree_.size(); ++k) most_[leaves_ + k] = free_of(stretches[in_tree_[k]]);
        for (size_t node = leaves_ - 1; node > 0; --node) most_[node] = std::max(most_[2 * node], most_[2 * node + 1]);
    }

    // The most free bytes of any stretch.
    int64_t widest() const { return most_[1]; }

    // The position of the first stretch that ends after offset.
    size_t position_after(int64_t offset) const {
        return (size_t)(std::upper_bound(ends_.begin(), ends_.end(), offset) - ends_.begin());
    }

    // The first position from a given one on whose stretch has at least bytes free.
    std::optional<size_t> first_from(size_t position, int64_t bytes) const {
        if (position >= in_tree_.size()) return std::nullopt;
        return find(1, 0, leaves_, position, bytes);
    }

    // The stretch at a position, by its number among all.
    size_t stretch_at(size_t position) const { return in_tree_[position]; }

    void take(size_t position, int64_t bytes) {
        size_t node = leaves_ + position;
        most_[node] -= bytes;
        for (node /= 2; node > 0; node /= 2) most_[node] = std::max(most_[2 * node], most_[2 * node + 1]);
    }

private:
    static int64_t free_of(const FreeStretch& stretch) { return stretch.end - stretch.start - stretch.used; }

    std::optional<size_t> find(size_t node, size_t low, size_t high, size_t from, int64_t bytes) const {
        if (high <= from || most_[node] < bytes) return std::nullopt;
        if (high - low == 1) return low;
        size_t middle = (low + high) / 2;
        if (std::optional<size_t> left = find(2 * node, low, middle, from, bytes)) return left;
        return find(2 * node + 1, middle, high, from, bytes);
    }

    std::vector<size_t> in_tree_;  // the stretches in the tree, by position
    std::vector<int64_t> ends_;    // where each ends, by position
    size_t leaves_ = 1;
    std::vector<int64_t> most_;
};

// Chains of strings that end where the next begins, each back to back from its first
// string's start: the strings, and their old stretch.
struct Chain {
    std::vector<size_t> strings;
    int64_t start = 0;
    int64_t end = 0;
};

std::vector<Chain> chains_of(std::span<const StringToFit> strings) {
    std::vector<size_t> chained;
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i].chained) chained.push_back(i);
    std::stable_sort(chained.begin(), chained.end(),
                     [&](size_t a, size_t b) { return strings[a].old_start < strings[b].old_start; });
    std::vector<Chain> chains;
    for (size_t i : chained) {
        const StringToFit& string = strings[i];
        if (chains.empty() || chains.back().end != string.old_start) chains.push_back({{}, string.old_start, string.old_start});
        chains.back().strings.push_back(i);
        chains.back().end = string.old_start + string.old_length;
    }
    return chains;
}

// Packs a chain, from its start: its last string reaches to the string after it, or, when
// the message code ends it, may go on into a --space that begins where the chain ends.
// Result: the bytes the chain now takes; or the bytes it lacks, as a negative number.
int64_t pack_chain(const Chain& chain, std::span<const StringToFit> strings, Placement& placement) {
    int64_t total = 0;
    for (size_t i : chain.strings) total += strings[i].room;
    size_t last = chain.strings.back();
    int64_t end = chain.end;
    FreeStretch* following = nullptr;
    if (strings[last].ended)
        for (FreeStretch& range : placement.space)
            if (range.start == chain.end && range.used == 0) following = &range;
    if (following != nullptr) end = following->end;
    if (total > end - chain.start) return end - chain.start - total;
    int64_t at = chain.start;
    for (size_t i : chain.strings) {
        placement.new_starts[i] = at;
        at += strings[i].room;
    }
    if (!strings[last].ended && at < chain.end) placement.rooms[last] += chain.end - at;
    if (following != nullptr && at > chain.end) following->used = at - chain.end;
    return std::max(at, chain.end) - chain.start;
}

// The bytes of each old string that the strings staying there do not keep, by offset, those
// that meet as one; and those that chains left. by_start: the strings by old start. unplaced:
// gets the strings outside chains that have no place yet, by old start.
std::vector<FreeStretch> freed_bytes(std::span<const StringToFit> strings, std::span<const uint32_t> by_start,
                                     const std::vector<int64_t>& new_starts, const std::vector<FreeStretch>& left_by_chains,
                                     std::vector<uint32_t>& unplaced) {
    struct Range {
        int64_t start, length, kept;
    };
    // Where every string keeps all its bytes and the chains all theirs, none are freed.
    bool all_kept = left_by_chains.empty() && std::all_of(strings.begin(), strings.end(), [&](const StringToFit& string) {
        return string.chained || (new_starts[(size_t)(&string - strings.data())] == string.old_start &&
                                  string.room >= string.old_length);
    });
    if (all_kept) return {};
    // The stretches the chains left and the strings outside chains, each in the order of
    // their starts: merged, the first a chain's where they begin alike.
    size_t next_string = 0, next_left = 0;
    auto next_range = [&]() -> std::optional<Range> {
        while (next_string < by_start.size() && strings[by_start[next_string]].chained) ++next_string;
        bool strings_left = next_string < by_start.size();
        if (next_left < left_by_chains.size() &&
            (!strings_left || left_by_chains[next_left].start <= strings[by_start[next_string]].old_start)) {
            const FreeStretch& left = left_by_chains[next_left++];
            return Range{left.start, left.end - left.start, 0};
        }
        if (!strings_left) return std::nullopt;
        size_t i = by_start[next_string++];
        if (new_starts[i] < 0) unplaced.push_back((uint32_t)i);
        bool stays = new_starts[i] == strings[i].old_start;
        return Range{strings[i].old_start, strings[i].old_length, stays ? std::min(strings[i].room, strings[i].old_length) : 0};
    };
    std::vector<FreeStretch> freed;
    freed.reserve(by_start.size() + left_by_chains.size());  // at most one a string or a chain's stretch
    for (std::optional<Range> range = next_range(); range;) {
        // The strings of one old start: the longest length, the most bytes kept.
        Range same = *range;
        for (range = next_range(); range && range->start == same.start; range = next_range()) {
            same.length = std::max(same.length, range->length);
            same.kept = std::max(same.kept, range->kept);
        }
        if (same.kept >= same.length) continue;
        FreeStretch stretch{same.start + same.kept, same.start + same.length, 0};
        if (!freed.empty() && stretch.start <= freed.back().end)
            freed.back().end = std::max(freed.back().end, stretch.end);
        else
            freed.push_back(stretch);
    }
    return freed;
}

// Takes the first place of the tree's stretches, from the first that ends within the string's
// reach on, where the string fits within its reach and its pointers reach it. Result: the
// place, or nothing.
std::optional<int64_t> take_first_fit(std::vector<FreeStretch>& stretches, FreeTree& tree, const StringToFit& string,
                                      size_t number, const std::function<bool(size_t, int64_t)>& reaches) {
    size_t from = tree.position_after(string.reach.first);
    for (std::optional<size_t> found; (found = tree.first_from(from, string.room));) {
        FreeStretch& stretch = stretches[tree.stretch_at(*found)];
        int64_t start = stretch.start + stretch.used;
        if (start + string.room > string.reach.end) return std::nullopt;  // the stretches after it begin later
        if (start >= string.reach.first && reaches(number, start)) {
            stretch.used += string.room;
            tree.take(*found, string.room);
            return start;
        }
        from = *found + 1;
    }
    return std::nullopt;
}

}  // namespace

Placement place_strings(std::span<const StringToFit> strings, std::span<const uint32_t> by_start,
                        const std::vector<std::pair<int64_t, int64_t>>& space,
                        const std::function<bool(size_t, int64_t)>& reaches) {
    Placement placement;
    placement.new_starts.assign(strings.size(), -1);

    placement.rooms.reserve(strings.size());
    for (const StringToFit& string : strings) placement.rooms.push_back(string.room);
    for (const auto& [start, end] : space) placement.space.push_back({start, end, 0});
    std::vector<FreeStretch> left_by_chains;
    for (const Chain& chain : chains_of(strings)) {
        int64_t taken = pack_chain(chain, strings, placement);
        if (taken < 0) {
            if (placement.missing.empty()) placement.missing.assign(strings.size(), 0);
            placement.missing[chain.strings.front()] = -taken;
        }
        else if (chain.start + taken < chain.end) left_by_chains.push_back({chain.start + taken, chain.end, 0});
    }
    for (size_t i = 0; i < strings.size(); ++i)
        if (!strings[i].chained && (strings[i].stays || strings[i].room <= strings[i].old_length))
            placement.new_starts[i] = strings[i].old_start;
    std::vector<uint32_t> unplaced;
    placement.freed = freed_bytes(strings, by_start, placement.new_starts, left_by_chains, unplaced);
    if (unplaced.empty()) return placement;

    int64_t least = INT64_MAX;
    for (uint32_t i : unplaced) least = std::min(least, strings[i].room);
    FreeTree freed_tree(placement.freed, least);
    // The strings still without a place, by their old starts.
    for (uint32_t i : unplaced) {
        const StringToFit& string = strings[i];
        // The freed stretches, where one is wide enough.
        std::optional<int64_t> start;
        if (freed_tree.widest() >= string.room) start = take_first_fit(placement.freed, freed_tree, string, i, reaches);
        // The --space ranges in the order given.
        for (size_t r = 0; !start && r < placement.space.size(); ++r) {
            FreeStretch& range = placement.space[r];
            int64_t at = range.start + range.used;
            if (range.end - at >= string.room && at >= string.reach.first && at + string.room <= string.reach.end &&
                reaches(i, at)) {
                range.used += string.room;
                start = at;
            }
        }
        if (start) placement.new_starts[i] = *start;
    }
    return placement;
}

RoomLeft room_left(const Placement& placement, const Reach& reach) {
    RoomLeft left;
    for (const std::vector<FreeStretch>* stretches : {&placement.freed, &placement.space})
        for (const FreeStretch& stretch : *stretches) {
            int64_t from = std::max(stretch.start + stretch.used, reach.first);
            int64_t to = std::min(stretch.end, reach.end);
            if (to <= from) continue;
            left.bytes += to - from;
            left.widest = std::max(left.widest, to - from);
        }
    return left;
}
