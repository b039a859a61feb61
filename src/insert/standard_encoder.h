// How an edited text becomes bytes again through a standard table: its texts (line breaks
// left out, as the editable script leaves them out), a linked entry's text and its <$XX>
// bytes, <line> for a line break, <message> for an end token without text, <$XX> bytes and
// <@T:I> markers; in the fewest bytes among the encodings that the decoder, taking the longest
// code at each place, reads back as the same pieces; and checked by decoding them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "extract/standard_decoder.h"
#include "insert/encoder.h"

// One way to write a text of the first table: an entry's code, and for a linked entry the
// <$XX> tokens that stand for its parameter bytes after the text.
struct StandardOption {
    int32_t entry = -1;
    std::array<uint8_t, STANDARD_CODE_MAX> code{};
    uint8_t length = 0;
    uint32_t parameters = 0;
    bool ends = false;  // an end token: it counts as a message
};

// What the encoder knows of the first table of a set, made once for a run.
struct StandardEncoder {
    const StandardSet& set;
    // The texts as a tree of their bytes (node 0 the root); each node's options, the
    // preferred first: fewer bytes, then the lower bytes.
    TextTreeEdges edges;
    std::vector<std::vector<StandardOption>> options;
    std::vector<StandardOption> line_options;     // <line>: the line breaks
    std::vector<StandardOption> message_options;  // <message>: the end tokens without text
    std::vector<std::string> linked_texts;        // of the linked entries that take bytes
};

StandardEncoder standard_encoder(const StandardSet& set);

// Encodes text. following: the byte that will come after the bytes where the decoder reads on
// (a block's fill), or nothing when the decoding stops with them.
Encoding encode_standard_text(const StandardEncoder& encoder, std::string_view text, std::optional<uint8_t> following);
