// What a dump of an image finds through the script's pointer tables: for checking a script
// against the image it came from, and the new image against the script, so that an insertion
// never writes an image whose dump is not the script.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pointers/pointer_strings.h"
#include "table/table_prep.h"

struct DumpedStrings {
    PointerPlan plan;  // its strings by start

    // The string that begins at offset_of(i) for each i of order, the numbers from 0 to
    // count - 1 by their offsets (those left out have none): both walked at once.
    template <typename OffsetOf>
    std::vector<const PlannedString*> at_each(size_t count, std::span<const uint32_t> order, OffsetOf offset_of) const {
        std::vector<const PlannedString*> found(count, nullptr);
        const LargeArray<PlannedString>& strings = plan.strings;
        size_t next = 0;
        for (uint32_t i : order) {
            int64_t offset = offset_of(i);
            while (next < strings.size() && strings[next].start < offset) ++next;
            if (next < strings.size() && strings[next].start == offset) found[i] = &strings[next];
        }
        return found;
    }
};

// The strings of image as a dump through the tables finds them. Result: nothing, and why in
// failure, when no plan can be made (a table none of whose pointers lead into the image).
std::optional<DumpedStrings> dumped_strings(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                            std::span<const uint8_t> image, PlanFailure& failure);

// How the table's message code stands in bytes read as the dump reads a string of them,
// position by position; following: the byte after them, when there is one.
struct MessagePositions {
    size_t count = 0;
    int64_t first_end = -1;  // the bytes up to the end of the first message position
    int64_t last_end = 0;    // up to the end of the last position: past them where it took following
};
MessagePositions message_positions(const TextTable& table, std::span<const uint8_t> bytes,
                                   std::optional<uint8_t> following);

// True when the string of length bytes from start ends with its first message position, as
// a dump that ends strings with the message code found it. finder: the table's.
bool ends_with_message(const TextTable& table, const MessageFinder& finder, FileReader& image,
                       std::span<const uint8_t> bytes, int64_t start, int64_t length);
