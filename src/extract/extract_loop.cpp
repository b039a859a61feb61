#include "extract/extract_loop.h"

#include <cstring>

namespace {

static_assert(SHORT_TEXT_MAX == FileWriter::WRITE_PAD, "a short text is written as one padded copy");

struct BracketedBytes {
    char forms[256][4];
};

// "<00>" to "<FF>", made by the compiler, so that an unmatched byte is one copy of four bytes.
constexpr BracketedBytes make_bracketed_bytes() {
    BracketedBytes table = {};
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        table.forms[b][0] = '<';
        table.forms[b][1] = digits[b >> 4];
        table.forms[b][2] = digits[b & 0x0F];
        table.forms[b][3] = '>';
    }
    return table;
}

constexpr BracketedBytes bracketed = make_bracketed_bytes();

void write_unmatched(Decoder& decoder, uint8_t byte) {
    switch (decoder.table.unmatched_mode) {
    case UnmatchedMode::Bracketed: decoder.output.write(bracketed.forms[byte], 4); break;
    case UnmatchedMode::Copied: decoder.output.write(&byte, 1); break;
    case UnmatchedMode::Dropped: break;
    }
}

// Decodes the bytes buffered ahead in the image for as long as each has a fixed decode and
// the budget lasts. Such a byte does not look ahead, so the run is a tight loop over the
// reader's and the writer's buffers with the counters in registers: most of a script goes
// this way.
void decode_fixed_run(Decoder& decoder) {
    std::span<const uint8_t> in = decoder.image.buffered();
    std::span<uint8_t> out = decoder.output.room();
    const FixedDecode* fixed_decodes = decoder.table.index.fixed;
    const uint8_t* from = in.data();
    const uint8_t* from_end = from + in.size();
    uint8_t* to = out.data();
    uint8_t* to_end = to + out.size();
    int32_t budget = decoder.bytes_left;
    uint32_t chars = 0;
    uint32_t sections = 0;
    uint32_t messages = 0;
    while (from < from_end && budget > 0 && (size_t)(to_end - to) >= SHORT_TEXT_MAX) {
        const FixedDecode& fixed = fixed_decodes[*from];
        if (fixed.text.length == 0) break;
        std::memcpy(to, fixed.text.text, SHORT_TEXT_MAX);
        to += fixed.text.length;
        chars += fixed.text.chars;
        sections += fixed.sections;
        messages += fixed.messages;
        ++from;
        --budget;
    }
    decoder.image.consume((size_t)(from - in.data()));
    decoder.output.commit((size_t)(to - out.data()));
    decoder.bytes_left = budget;
    decoder.counts.char_count += chars;
    add_to_count(decoder.counts.section_count, sections);
    add_to_count(decoder.counts.message_count, messages);
}

// The block's positions, each decoded once: the window is the front byte and the byte after
// it. bytes_left counts the front byte's position and those after it.
void decode_block(Decoder& decoder) {
    int b = decoder.image.read_byte();
    if (b < 0) return;
    uint8_t front = (uint8_t)b;
    for (;;) {
        // The front byte lies beyond the block when the matcher used up the budget.
        if (decoder.bytes_left < 1) return;
        const FixedDecode& fixed = decoder.table.index.fixed[front];
        if (fixed.text.length != 0) {
            write_fixed_decode(decoder, fixed);
            decoder.bytes_left -= 1;
            decode_fixed_run(decoder);
            if (decoder.bytes_left < 1) return;
            b = decoder.image.read_byte();
            if (b < 0) return;
            front = (uint8_t)b;
            continue;
        }
        decoder.bytes_left -= 1;
        b = decoder.image.read_byte();
        Window window = {{front, (uint8_t)(b < 0 ? 0 : b)}, b < 0};
        // The front byte is the block's last when the image or the budget ends behind it.
        if (b < 0 || decoder.bytes_left < 1) decoder.at_last_byte = true;
        if (!decode_window(decoder, window)) write_unmatched(decoder, window.bytes[0]);
        // After the last position, or when the matcher took the image's last byte.
        if (decoder.at_last_byte || window.image_ended) return;
        front = window.bytes[1];
    }
}

}  // namespace

ScriptCounts extract_block(const PreparedTable& table, FileReader& image, FileWriter& output, int32_t budget,
                           ScriptCounts counts) {
    // A budget of 0 or less is an empty block. Testing it first also keeps the budget from
    // wrapping around when it starts at the smallest 32-bit value.
    if (budget < 1) return counts;
    Decoder decoder{table, image, output, budget, false, counts};
    decode_block(decoder);
    return decoder.counts;
}
