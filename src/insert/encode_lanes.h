// Edited texts encoded side by side: each lane encodes through a work space of its own, and
// all through the same encoders, made once, by the first lane that needs them, and only read
// afterwards.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "insert/encoder.h"
#include "insert/standard_encoder.h"

class EncodeLanes {
public:
    // Through the program's own table, or through the first table of a standard set; the
    // table must outlive the lanes.
    explicit EncodeLanes(const TextTable& table) : table_(table) {}

    // Work spaces for lanes 0 to lanes - 1; called before they encode, never while they do.
    void prepare(size_t lanes);

    // The text encoded on the lane; lanes encode side by side. following: a block's fill.
    Encoding encode(size_t lane, std::string_view text, std::optional<uint8_t> following);

private:
    TextTable table_;
    std::once_flag encoders_made_;
    std::optional<EncoderTable> own_;
    std::optional<StandardEncoder> standard_;
    std::vector<EncodeWork> work_;  // by lane
};
