#include "extract/matcher.h"

#include "table/lookup.h"

bool decode_window(Decoder& decoder) {
    if (decoder.bytes_left < 1) return false;
    int front = decoder.image.read_byte();
    if (front < 0) return false;
    decoder.bytes_left -= 1;
    int next = decoder.image.read_byte();
    bool at_last_byte = next < 0 || decoder.bytes_left < 1;
    std::optional<uint8_t> ahead;
    if (next >= 0) ahead = (uint8_t)next;
    WindowMatch match = match_window(decoder.table, (uint8_t)front, ahead, at_last_byte);
    write_match(decoder.output, match, decoder.table.unmatched_mode, (uint8_t)front, (uint8_t)(next < 0 ? 0 : next));
    decoder.counts.char_count += (uint32_t)match.chars;
    add_to_count(decoder.counts.section_count, match.sections);
    add_to_count(decoder.counts.message_count, match.messages);
    if (match.takes_ahead)
        decoder.bytes_left -= 1;
    else if (next >= 0)
        decoder.image.unread();
    return !at_last_byte;
}
