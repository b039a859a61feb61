// Where each string of an insertion goes. A string whose new bytes fit where it stands stays
// there; the others go, in the order of their old offsets, to the first free stretch that all
// their pointers reach: the bytes the strings freed first, then the --space ranges. Bytes of
// old strings that no string takes are filled; a --space range is left as it is where no
// string goes. Strings that end where the next begins stay back to back, in their order,
// within the stretch they took: a longer one shifts those after it, and the last reaches to
// the string after them (or, when the message code ends it, into a --space that follows).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pointers/pointer_table.h"

struct StringToFit {
    int64_t old_start = 0;
    int64_t old_length = 0;
    int64_t room = 0;            // the bytes it takes: its new size, or its fixed length
    bool stays = false;          // it stays where it stands whatever its size (a fixed length)
    Reach reach;                 // where its bytes may lie, as its pointers reach: start to end
    bool chained = false;        // it ends where the next string begins (until=next)
    bool ended = false;          // chained, and the message code ends it: no string follows it
};

// A stretch of bytes strings may take, and how much of it they took (from its start).
struct FreeStretch {
    int64_t start = 0;
    int64_t end = 0;
    int64_t used = 0;
};

struct Placement {
    std::vector<int64_t> new_starts;  // by string; -1 where it found no place
    std::vector<int64_t> rooms;       // by string: its room, a chain's last one's up to the next string
    std::vector<int64_t> missing;     // by string: for the first of a chain that does not fit, the bytes it lacks; empty when all fit
    std::vector<FreeStretch> freed;   // the old strings' bytes no string kept, by offset
    std::vector<FreeStretch> space;   // the --space ranges, as given
};

// by_start: the strings' numbers by old start, those of one start in their order.
// reaches(string, start): every pointer to the string, and to a place inside it, can hold the
// value for it at start (the exact test, within its reach).
Placement place_strings(std::span<const StringToFit> strings, std::span<const uint32_t> by_start,
                        const std::vector<std::pair<int64_t, int64_t>>& space,
                        const std::function<bool(size_t, int64_t)>& reaches);

// What a string that found no place could have had: the free bytes within its reach, and
// the most of them in one stretch.
struct RoomLeft {
    int64_t bytes = 0;
    int64_t widest = 0;
};
RoomLeft room_left(const Placement& placement, const Reach& reach);
