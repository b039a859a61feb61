// Edited texts encoded side by side: a batch of them shared out among lanes of their own,
// each with its own work space, the encodings given back in the order of the texts. The
// encoders are made once, before the first batch, and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "insert/encoder.h"
#include "insert/standard_encoder.h"
#include "insert/side_by_side.h"

struct TextToEncode {
    std::string_view text;
    std::optional<uint8_t> following;  // a block's fill, or nothing
    Encoding encoding;                 // the result
};

class EncodeLanes {
public:
    // Through the program's own table, or through the first table of a standard set; the
    // table must outlive the lanes.
    explicit EncodeLanes(const TextTable& table) : table_(table) {}

    void encode(std::span<TextToEncode> texts);

private:
    void encode_some(std::span<TextToEncode> texts, EncodeWork& work) const;

    TextTable table_;
    std::optional<EncoderTable> own_;
    std::optional<StandardEncoder> standard_;
    std::vector<std::unique_ptr<TaskWorker>> workers_;
    std::vector<EncodeWork> work_;  // by run of texts
};
