#include "insert/dumped_strings.h"

#include <cstdint>

#include "extract/matcher.h"

std::optional<DumpedStrings> dumped_strings(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                            std::span<const uint8_t> image, PlanFailure& failure) {
    FileReader reader(image, FileReader::SameBytes{});
    PlanResult planned =
        plan_pointer_strings(layouts, table, reader, (int64_t)image.size(), [](const Pointer&) {}, StringOrder::Starts);
    if (!planned.plan) {
        failure = planned.failure;
        return std::nullopt;
    }
    return DumpedStrings{std::move(*planned.plan)};
}

MessagePositions message_positions(const TextTable& text_table, std::span<const uint8_t> bytes,
                                   std::optional<uint8_t> following) {
    if (text_table.standard) {
        StandardEnds ends = standard_ends(*text_table.standard, bytes, following);
        return {ends.count, ends.first_end, ends.last_end};
    }
    const PreparedTable& table = *text_table.own;
    MessagePositions positions;
    for (size_t at = 0; at < bytes.size();) {
        bool last = at + 1 == bytes.size();
        std::optional<uint8_t> ahead = last ? following : std::optional<uint8_t>(bytes[at + 1]);
        // The last byte is read alone only where nothing follows.
        WindowMatch match = match_window(table, bytes[at], ahead, last && !following);
        at += match.takes_ahead ? 2 : 1;
        if (match.messages > 0 && positions.count++ == 0) positions.first_end = (int64_t)at;
        positions.last_end = (int64_t)at;
    }
    return positions;
}

bool ends_with_message(const TextTable& table, const MessageFinder& finder, FileReader& image,
                       std::span<const uint8_t> bytes, int64_t start, int64_t length) {
    int64_t end = start + length;
    const int64_t size = (int64_t)bytes.size();
    if (end < size) {
        // One byte more than the string: its first message ends it exactly when the message
        // ends there, and not at the limit.
        return message_end(table, finder, image, start, end + 1) == end;
    }
    // At the image's end the limit cannot tell a message from none: the positions can.
    MessagePositions positions = message_positions(table, bytes.subspan((size_t)start, (size_t)length), std::nullopt);
    return positions.count > 0 && positions.first_end == length;
}
