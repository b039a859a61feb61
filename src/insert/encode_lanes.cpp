#include "insert/encode_lanes.h"

namespace {

// Below this much text a batch is encoded on the calling lane alone: starting lanes would
// cost more than they save.
constexpr size_t TEXT_FOR_LANES = 64 * 1024;

}  // namespace

void EncodeLanes::encode_some(std::span<TextToEncode> texts, EncodeWork& work) const {
    for (TextToEncode& each : texts) {
        if (table_.standard)
            each.encoding = encode_standard_text(*standard_, each.text, each.following);
        else
            each.encoding = encode_text(*table_.own, *own_, each.text, each.following, work);
    }
}

void EncodeLanes::encode(std::span<TextToEncode> texts) {
    if (texts.empty()) return;
    // Made for the first batch that has texts, and only read afterwards.
    if (table_.standard && !standard_) standard_.emplace(standard_encoder(*table_.standard));
    if (!table_.standard && !own_) own_ = encoder_table(*table_.own);
    std::vector<size_t> sizes;
    sizes.reserve(texts.size());
    size_t total = 0;
    for (const TextToEncode& each : texts) {
        sizes.push_back(each.text.size());
        total += each.text.size();
    }
    // Runs of texts of about as many bytes each, one run a lane.
    std::vector<size_t> runs = runs_of_equal_weight(sizes, total < TEXT_FOR_LANES ? 1 : worker_lanes());
    if (work_.size() < runs.size() - 1) work_.resize(runs.size() - 1);
    run_side_by_side(workers_, runs.size() - 1, [&](size_t run) {
        encode_some(texts.subspan(runs[run], runs[run + 1] - runs[run]), work_[run]);
    });
}
