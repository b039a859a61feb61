#include "insert/encode_lanes.h"

#include <algorithm>
#include <exception>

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
    size_t total = 0;
    for (const TextToEncode& each : texts) total += each.text.size();
    size_t lanes = total < TEXT_FOR_LANES ? 1 : std::min(worker_lanes(), texts.size());
    if (work_.size() < lanes) work_.resize(lanes);
    while (workers_.size() + 1 < lanes) workers_.push_back(std::make_unique<TaskWorker>());
    // Runs of texts of about as many bytes each, one run a lane; the last on this one. Every
    // lane has ended before what it works on may go, whatever one of them threw (a lane
    // without a thread of its own throws as it is started).
    std::exception_ptr failure;
    size_t from = 0;
    size_t done = 0;
    size_t started = 0;
    for (size_t lane = 0; lane + 1 < lanes && !failure; ++lane) {
        size_t to = from;
        size_t share = 0;
        size_t wanted = (total - done) / (lanes - lane);
        while (to < texts.size() && share < wanted) share += texts[to++].text.size();
        std::span<TextToEncode> run = texts.subspan(from, to - from);
        EncodeWork& work = work_[lane + 1];
        try {
            workers_[lane]->start([this, run, &work] { encode_some(run, work); });
            ++started;
        } catch (...) {
            failure = std::current_exception();
        }
        done += share;
        from = to;
    }
    try {
        if (!failure) encode_some(texts.subspan(from), work_[0]);
    } catch (...) {
        failure = std::current_exception();
    }
    for (size_t lane = 0; lane < started; ++lane) {
        try {
            workers_[lane]->finish();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
