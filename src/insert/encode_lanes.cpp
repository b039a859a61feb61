/*
 * Encodes each text through the standard set or the table's own encoder; lanes that arrive while
 * it is being made wait in call_once.
 */
#include "insert/encode_lanes.h"

void EncodeLanes::prepare(size_t lanes) {
    // Never shrinks, so buffers grown by earlier texts stay for reuse.
    if (work_.size() < lanes) work_.resize(lanes);
}

Encoding EncodeLanes::encode(size_t lane, std::string_view text, std::optional<uint8_t> following) {
    // Made for the first text, which an unchanged script never has.
    std::call_once(encoders_made_, [this] {
        if (table_.standard)
            standard_.emplace(standard_encoder(*table_.standard));
        else
            own_ = encoder_table(*table_.own);
    });
    if (table_.standard) return encode_standard_text(*standard_, text, following);
    // Only this path uses the lane, unchecked: it must be below the count prepared.
    return encode_text(*table_.own, *own_, text, following, work_[lane]);
}
