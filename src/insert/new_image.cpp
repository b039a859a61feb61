// The new image: made whole from the image and the plan's changes, written, and checked by
// dumping it again through the script's tables.
#include "insert/new_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "insert/dumped_strings.h"
#include "insert/offset_order.h"
#include "insert/problem_text.h"
#include "insert/side_by_side.h"

namespace {

// The new image is made in stretches of this many bytes or more side by side.
constexpr int64_t NEW_IMAGE_STRETCH = 256 * 1024;

}  // namespace

std::span<const uint8_t> make_new_image(std::span<uint8_t> image, const InsertPlan& plan,
                                        std::vector<std::unique_ptr<TaskWorker>>& workers) {
    const UnfilledArray<NewBytes>& changes = plan.changes;
    const uint8_t* old_start = image.data();
    // A change whose bytes are the old image's where another change may write (a string
    // moved as it was) takes them from a copy made first.
    auto moves_old_bytes = [&](const NewBytes& change) {
        auto from = reinterpret_cast<uintptr_t>(change.source) - reinterpret_cast<uintptr_t>(old_start);
        return change.from != NewBytes::From::Fill && from < image.size() && (int64_t)from != change.at;
    };
    std::vector<size_t> moved;  // the changes that do, in their order
    std::vector<uint8_t> copies;
    std::vector<size_t> copy_at;
    // How far the changes up to each one reach: the first that reaches past an offset is the
    // first that can fall after it.
    std::vector<int64_t> reach(changes.size());
    int64_t farthest = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        const NewBytes& change = changes[i];
        if (change.at < 0 || change.length > (int64_t)image.size() - change.at)
            throw std::logic_error("a change of the plan falls outside the image");
        farthest = std::max(farthest, change.at + change.length);
        reach[i] = farthest;
        if (moves_old_bytes(change)) {
            moved.push_back(i);
            copy_at.push_back(copies.size());
            copies.insert(copies.end(), change.source, change.source + change.length);
        }
    }
    int64_t size = (int64_t)image.size();
    size_t stretches = (size_t)std::clamp<int64_t>(size / NEW_IMAGE_STRETCH, 1, (int64_t)worker_lanes());
    run_side_by_side(workers, stretches, [&](size_t k) {
        int64_t from = (int64_t)share_start((size_t)size, stretches, k);
        int64_t to = (int64_t)share_start((size_t)size, stretches, k + 1);
        auto first = std::upper_bound(reach.begin(), reach.end(), from);
        for (size_t i = (size_t)(first - reach.begin()); i < changes.size() && changes[i].at < to; ++i) {
            const NewBytes& change = changes[i];
            int64_t start = std::max(change.at, from), end = std::min(change.at + change.length, to);
            // The image's own bytes where they stand are there already.
            if (start >= end || (change.from != NewBytes::From::Fill && change.source == old_start + change.at)) continue;
            uint8_t* into = image.data() + start;
            size_t count = (size_t)(end - start);
            const uint8_t* source = change.source;
            if (change.from == NewBytes::From::Fill) {
                std::memset(into, change.fill, count);
                continue;
            }
            if (moves_old_bytes(change))
                source = copies.data() + copy_at[(size_t)(std::lower_bound(moved.begin(), moved.end(), i) - moved.begin())];
            std::memcpy(into, source + (start - change.at), count);
        }
    });
    return image;
}

uint8_t NewBytes::byte_at(int64_t offset) const {
    if (from == From::Fill) return fill;
    return source[offset - at];
}

void write_new_image(FileWriter& out, std::span<const uint8_t> image, const InsertPlan& plan,
                     std::span<const uint8_t> new_image) {
    if (!new_image.empty()) {
        out.write(new_image.data(), new_image.size());
        return;
    }
    int64_t written = 0;
    uint8_t filled[4096];
    for (const NewBytes& change : plan.changes) {
        int64_t end = change.at + change.length;
        if (end <= written) continue;
        if (change.at > written) out.write(image.data() + written, (size_t)(change.at - written));
        // What an earlier change wrote of it agrees with it.
        int64_t from = std::max(written, change.at);
        if (change.from != NewBytes::From::Fill) {
            out.write(change.source + (from - change.at), (size_t)(end - from));
        } else {
            std::memset(filled, change.fill, sizeof filled);
            for (int64_t at = from; at < end; at += (int64_t)sizeof filled)
                out.write(filled, (size_t)std::min<int64_t>((int64_t)sizeof filled, end - at));
        }
        written = end;
    }
    if ((int64_t)image.size() > written) out.write(image.data() + written, image.size() - (size_t)written);
}

std::vector<InsertProblem> check_new_image(const TextTable& table, const std::vector<ScriptPointers>& tables,
                                           const InsertPlan& plan, std::span<const uint8_t> new_image) {
    std::vector<InsertProblem> problems;
    if (tables.empty() || new_image.empty()) return problems;
    std::vector<PointerTableLayout> layouts;
    for (const ScriptPointers& each : tables) layouts.push_back(each.layout);
    PlanFailure failure;
    std::optional<DumpedStrings> again = dumped_strings(layouts, table, new_image, failure);
    if (!again) {
        problems.push_back({table_line(tables, failure.what), 0, "nella nuova immagine " + failure.what + ": " + failure.reason, {}});
        return problems;
    }
    // The new dump's string that begins where each string was put.
    const std::vector<PlacedString>& placed = plan.placed;
    std::vector<uint32_t> by_start =
        order_by_offset(placed.size(), [&](size_t i) { return std::max<int64_t>(placed[i].new_start, 0); });
    std::vector<const PlannedString*> found_at =
        again->at_each(placed.size(), by_start, [&](size_t i) { return placed[i].new_start; });
    size_t wrong = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const PlacedString& string = placed[i];
        if (string.new_start < 0) continue;
        const PlannedString* found = found_at[i];
        if (found != nullptr && found->length == string.room) continue;
        if (wrong++ >= PROBLEMS_LISTED) continue;
        std::string what = found == nullptr ? "non vi comincerebbe una stringa"
                                            : "si rileggerebbe lunga " + std::to_string(found->length) +
                                                  " byte invece di " + std::to_string(string.room);
        problems.push_back({string.line, 0,
                            "lo #string " + hex(string.old_start) + ", messo a " + hex(string.new_start) +
                                ", nella nuova immagine " + what +
                                " (il codice di fine, o la stringa che segue, non e' dove la tabella lo cerca)",
                            {}});
    }
    if (wrong > PROBLEMS_LISTED)
        problems.push_back({0, 0, "e altre " + std::to_string(wrong - PROBLEMS_LISTED) + " stringhe non si rileggerebbero uguali", {}});
    return problems;
}
