// The editable script's strings made on several lanes: each lane makes the text of a run of
// strings at a time, in memory of its own, and the calling lane writes the runs in their
// order as they are made, making some itself while it waits.
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "script/editable_script.h"

namespace {

// Below this many strings they are written in turn; above, in runs of about this many bytes
// of the image, few enough under way at once that their texts stay small.
constexpr size_t STRINGS_FOR_LANES = 2048;
constexpr int64_t RUN_BYTES = 64 * 1024;
constexpr size_t RUNS_UNDER_WAY_A_LANE = 2;
constexpr size_t MADE_AT_A_TIME = 64 * 1024;

// The text of one run, as its lane made it.
struct MadeText : ByteSink {
    void take(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
    std::vector<uint8_t> bytes;
};

struct Runs {
    struct Slot {
        MadeText text;
        ScriptCounts counts;
        std::atomic<size_t> made = 0;  // the run made in it, plus one
    };
    std::vector<size_t> starts;  // where each run begins, and after the last where it ends
    std::vector<Slot> slots;
    std::atomic<size_t> next = 0;     // the next run for a lane to make
    std::atomic<size_t> written = 0;  // the runs written, all those before
    std::atomic<bool> stop = false;   // a lane failed

    size_t count() const { return starts.size() - 1; }
    Slot& slot_of(size_t run) { return slots[run % slots.size()]; }
};

std::vector<size_t> runs_of(const PointerPlan& plan, size_t first, size_t end) {
    std::vector<size_t> starts{first};
    int64_t bytes = 0;
    for (size_t at = first; at < end; ++at) {
        // A string's heading costs about as much as a few bytes of its text.
        bytes += plan.strings[at].length + 16;
        if (bytes >= RUN_BYTES && at + 1 < end) {
            starts.push_back(at + 1);
            bytes = 0;
        }
    }
    starts.push_back(end);
    return starts;
}

// What one lane makes the runs' texts with.
struct MakingLane {
    MakingLane(const TextTable& table, std::span<const uint8_t> image) : writer(table), reader(image, FileReader::SameBytes{}) {}
    TextWriter writer;
    FileReader reader;
};

void make_run(Runs& runs, size_t run, MakingLane& lane, const PointerPlan& plan, bool keep_original) {
    Runs::Slot& slot = runs.slot_of(run);
    slot.text.bytes.clear();
    {
        FileWriter out(slot.text, MADE_AT_A_TIME);
        slot.counts = write_strings(out, lane.writer, lane.reader, plan, runs.starts[run], runs.starts[run + 1],
                                    keep_original, ScriptCounts{0, 0, 0, 0});
    }
    slot.made.store(run + 1, std::memory_order_release);
}

// A lane's turns: the next run each time, once its slot is free: the run that had it is
// written, which never waits on this one, as it came before.
void make_runs(Runs& runs, MakingLane& lane, const PointerPlan& plan, bool keep_original) {
    for (;;) {
        size_t run = runs.next.fetch_add(1, std::memory_order_relaxed);
        if (run >= runs.count()) return;
        while (run >= runs.written.load(std::memory_order_acquire) + runs.slots.size()) {
            if (runs.stop.load(std::memory_order_acquire)) return;
            std::this_thread::yield();
        }
        make_run(runs, run, lane, plan, keep_original);
    }
}

// The next run for the calling lane to make while the run it writes next is being made, when
// that run's slot is free: it would wait on itself otherwise.
std::optional<size_t> claim_free_run(Runs& runs, size_t writing) {
    size_t run = runs.next.load(std::memory_order_relaxed);
    while (run < runs.count() && run < writing + runs.slots.size())
        if (runs.next.compare_exchange_weak(run, run + 1, std::memory_order_relaxed)) return run;
    return std::nullopt;
}

void add_counts(ScriptCounts& counts, const ScriptCounts& more) {
    counts.char_count += more.char_count;
    add_to_count(counts.section_count, (uint32_t)more.section_count);
    add_to_count(counts.message_count, (uint32_t)more.message_count);
    counts.escaped_bytes += more.escaped_bytes;
}

}  // namespace

ScriptCounts write_strings_side_by_side(FileWriter& out, const TextTable& table, std::span<const uint8_t> image,
                                        const PointerPlan& plan, size_t first, size_t end, bool keep_original,
                                        ScriptCounts counts, std::vector<std::unique_ptr<TaskWorker>>& workers) {
    size_t lanes = std::min(worker_lanes(), (end - first) / STRINGS_FOR_LANES + 1);
    if (lanes < 2) {
        TextWriter writer(table);
        FileReader reader(image, FileReader::SameBytes{});
        return write_strings(out, writer, reader, plan, first, end, keep_original, counts);
    }
    Runs runs;
    runs.starts = runs_of(plan, first, end);
    runs.slots = std::vector<Runs::Slot>(RUNS_UNDER_WAY_A_LANE * lanes);
    while (workers.size() + 1 < lanes) workers.push_back(std::make_unique<TaskWorker>());
    // Each lane makes its own writer and reader, side by side with the others'.
    std::vector<std::unique_ptr<MakingLane>> making(lanes);
    size_t started = 0;
    std::exception_ptr failure;
    for (size_t lane = 0; lane + 1 < lanes; ++lane) {
        try {
            workers[lane]->start([&, lane] {
                try {
                    making[lane] = std::make_unique<MakingLane>(table, image);
                    make_runs(runs, *making[lane], plan, keep_original);
                } catch (...) {
                    // The calling lane waits for no run of this one's; finish() throws it again.
                    runs.stop.store(true, std::memory_order_release);
                    throw;
                }
            });
            ++started;
        } catch (...) {
            failure = std::current_exception();
            runs.stop.store(true, std::memory_order_release);
            break;
        }
    }
    try {
        making.back() = std::make_unique<MakingLane>(table, image);
        for (size_t run = 0; run < runs.count() && !runs.stop.load(std::memory_order_acquire); ++run) {
            Runs::Slot& slot = runs.slot_of(run);
            while (slot.made.load(std::memory_order_acquire) != run + 1 && !runs.stop.load(std::memory_order_acquire)) {
                if (std::optional<size_t> own = claim_free_run(runs, run)) make_run(runs, *own, *making.back(), plan, keep_original);
                else std::this_thread::yield();
            }
            if (slot.made.load(std::memory_order_acquire) != run + 1) break;
            out.write(slot.text.bytes.data(), slot.text.bytes.size());
            add_counts(counts, slot.counts);
            runs.written.store(run + 1, std::memory_order_release);
        }
    } catch (...) {
        if (!failure) failure = std::current_exception();
        runs.stop.store(true, std::memory_order_release);
    }
    for (size_t lane = 0; lane < started; ++lane) {
        try {
            workers[lane]->finish();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return counts;
}
