#include "pointers/pointer_strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "extract/fast_path.h"
#include "extract/matcher.h"
#include "platform/io_worker.h"
#include "pointers/radix_sort.h"
#include "table/lookup.h"

namespace {

// A table's bytes: from its first pointer's first byte to its last pointer's last.
int64_t table_bytes_size(const PointerTableLayout& layout) {
    return layout.count < 1 ? 0 : layout.pointer_at(layout.count - 1) - layout.start + layout.size;
}

// Reads a table's pointers from its bytes: a lead for each that leads into the image,
// on_unmapped for the others.
std::optional<PlanFailure> read_table(const PointerTableLayout& layout, int number, std::span<const uint8_t> bytes,
                                      int64_t image_size, LargeArray<Lead>& leads,
                                      const std::function<void(const Pointer&)>& on_unmapped) {
    if (!layout.fits_in(image_size))
        return PlanFailure{full_form(layout), "i puntatori vanno oltre la fine dell'immagine (" +
                                                std::to_string(image_size) + " byte)", {}};
    bool any_mapped = false;
    for (int64_t index = 0; index < layout.count; ++index) {
        Pointer pointer;
        pointer.ref = {number, index};
        pointer.at = layout.pointer_at(index);
        pointer.value = pointer_value(layout, bytes.data() + (pointer.at - layout.start));
        pointer.target = target_of(layout, pointer.value, pointer.at);
        if (pointer.target && *pointer.target >= image_size) pointer.target.reset();
        if (pointer.target) {
            any_mapped = true;
            leads.push_back({*pointer.target, pointer.ref.table, (uint32_t)pointer.ref.index});
        } else {
            on_unmapped(pointer);
        }
    }
    if (!any_mapped)
        return PlanFailure{full_form(layout), "nessun puntatore porta dentro l'immagine: la mappa dei valori e' sbagliata", {}};
    return std::nullopt;
}

}  // namespace

// By the targets' distances from the lowest, so that the radix sort takes as few passes as
// their spread needs.
void sort_by_target(LargeArray<Lead>& leads) {
    if (leads.size() < 2) return;
    const int64_t base = std::min_element(leads.begin(), leads.end(), [](const Lead& a, const Lead& b) {
                             return a.target < b.target;
                         })->target;
    radix_sort_by(leads, [base](const Lead& lead) { return (uint64_t)(lead.target - base); });
}

bool operator<(const PointerRef& a, const PointerRef& b) {
    return a.table != b.table ? a.table < b.table : a.index < b.index;
}

bool operator==(const PointerRef& a, const PointerRef& b) { return a.table == b.table && a.index == b.index; }

std::string ref_text(const PointerRef& ref) { return std::to_string(ref.table) + ":" + std::to_string(ref.index); }

bool TextTable::ends_messages() const {
    return own ? (own->control_codes.cc_flags & CC_MESSAGE) != 0 : has_end_tokens(*standard);
}

MessageFinder::MessageFinder(const TextTable& table) {
    if (!table.own) return;
    windows.emplace(table.own->steps, DecodeMethod::Best);
    fronts_taking_code = fronts_taking_message_code(*table.own);
}

int64_t message_end(const TextTable& text_table, const MessageFinder& finder, FileReader& image, int64_t start,
                    int64_t limit) {
    if (text_table.standard) return standard_message_end(*text_table.standard, image, start, limit);
    const PreparedTable& table = *text_table.own;
    if (!image.seek(start)) return start;
    std::span<const uint8_t> held = image.buffered();
    held = held.first((size_t)std::min<int64_t>((int64_t)held.size(), limit - start));
    // The first message code byte ends the string when it starts a position, as it does after
    // a byte that cannot take it; and when there is none, no message code ends it.
    if (finder.fronts_taking_code) {
        const auto* code = static_cast<const uint8_t*>(std::memchr(held.data(), table.control_codes.message_code, held.size()));
        if (code != nullptr && (code == held.data() || !(*finder.fronts_taking_code)[code[-1]]))
            return start + (code - held.data()) + 1;
        if (code == nullptr && (int64_t)held.size() == limit - start) return limit;
    }
    // Whole windows over the bytes the reader holds, then position by position to the limit.
    const FastWindows& windows = *finder.windows;
    MessageScan scan = windows.scan_for_message(table, held);
    if (scan.end) return start + (int64_t)*scan.end;
    image.consume(scan.scanned);
    int64_t offset = start + (int64_t)scan.scanned;
    while (offset < limit) {
        std::optional<PositionRead> read = read_position(table, image, limit - offset);
        if (!read) break;
        offset += bytes_taken(*read);
        if (read->match.messages > 0) break;
    }
    return offset;
}

namespace {

// The leads of one target: from first, up to the next target's first.
struct TargetLeads {
    const LargeArray<Lead>& leads;
    std::vector<uint32_t> firsts;  // where each target's leads begin

    size_t count() const { return firsts.size(); }
    int64_t target(size_t t) const { return leads[firsts[t]].target; }
    size_t end(size_t t) const { return t + 1 < firsts.size() ? firsts[t + 1] : leads.size(); }
};

// Where the string of target t ends by the rule of each table that leads to it: the farthest.
// image holds the image's first held bytes, all image_size of them once it is whole. Result:
// nothing when the bytes held cannot tell yet. finder: the table's.
std::optional<int64_t> target_end(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                  const MessageFinder& finder, FileReader& image, int64_t image_size, int64_t held,
                                  const TargetLeads& targets, size_t t) {
    int64_t start = targets.target(t);
    int64_t end = start;
    for (size_t i = targets.firsts[t]; i < targets.end(t); ++i) {
        const PointerTableLayout& layout = layouts[(size_t)targets.leads[i].table];
        int64_t limit = layout.max_length ? std::min(image_size, start + *layout.max_length) : image_size;
        int64_t own = limit;
        if (layout.end == StringEnd::Fixed) {
            own = std::min(limit, start + layout.fixed_length);
        } else if (layout.end == StringEnd::Next && t + 1 < targets.count()) {
            own = std::min(limit, targets.target(t + 1));
        } else if (table.ends_messages()) {
            // The scan reads up to the byte at its limit.
            if (held >= std::min(image_size, limit + 1)) {
                own = message_end(table, finder, image, start, limit);
            } else if (table.standard) {
                // A place that begins as many bytes before the end as the longest place takes
                // reads them as the whole image would.
                constexpr int64_t PLACE_MAX = STANDARD_CODE_MAX + STANDARD_PARAMETERS_MAX;
                if (held - start <= PLACE_MAX) return std::nullopt;
                own = message_end(table, finder, image, start, held);
                if (own > held - PLACE_MAX) return std::nullopt;
            } else {
                // Up to the bytes' end instead: a position two bytes or more before it reads
                // them as the whole image would, so an end there is the same.
                if (held - start < 3) return std::nullopt;
                own = message_end(table, finder, image, start, held);
                if (own > held - 2) return std::nullopt;
            }
        }
        end = std::max(end, own);
    }
    return end;
}

// The ends of the targets from first to last, into ends: image holds the whole image.
void find_target_ends(const std::vector<PointerTableLayout>& layouts, const TextTable& table, FileReader& image,
                      int64_t image_size, const TargetLeads& targets, size_t first, size_t last,
                      std::vector<int64_t>& ends) {
    MessageFinder finder(table);
    for (size_t t = first; t < last; ++t)
        ends[t] = *target_end(layouts, table, finder, image, image_size, image_size, targets, t);
}

// Below this many targets the ends are all found on the caller's lane.
constexpr size_t TARGETS_FOR_TWO_LANES = 4096;

// The most lanes that look for the ends of an image held whole.
constexpr size_t END_LANES_AT_MOST = 4;

// The ends of the targets from first on. Where the reader holds the whole image, the targets
// are shared out among lanes that scan them at the same time, each of at least half of
// TARGETS_FOR_TWO_LANES, the first share on the caller's lane.
void find_ends_from(const std::vector<PointerTableLayout>& layouts, const TextTable& table, FileReader& image,
                    int64_t image_size, const TargetLeads& targets, size_t first, std::vector<int64_t>& ends) {
    size_t count = targets.count();
    if (!image.holds_whole() || count - first < TARGETS_FOR_TWO_LANES) {
        find_target_ends(layouts, table, image, image_size, targets, first, count, ends);
        return;
    }
    size_t lanes = std::clamp<size_t>((count - first) / (TARGETS_FOR_TWO_LANES / 2), 2,
                                      std::max<size_t>(2, std::min(worker_lanes(), END_LANES_AT_MOST)));
    auto start_of = [&](size_t k) { return first + share_start(count - first, lanes, k); };
    std::vector<std::unique_ptr<FileReader>> readers;
    std::vector<std::unique_ptr<TaskWorker>> workers;
    for (size_t k = 1; k < lanes; ++k) {
        readers.push_back(std::make_unique<FileReader>(image, FileReader::SameBytes{}));
        workers.push_back(std::make_unique<TaskWorker>());
        FileReader* reader = readers.back().get();
        workers.back()->start([&, k, reader] {
            find_target_ends(layouts, table, *reader, image_size, targets, start_of(k), start_of(k + 1), ends);
        });
    }
    find_target_ends(layouts, table, image, image_size, targets, first, start_of(1), ends);
    for (std::unique_ptr<TaskWorker>& worker : workers) worker->finish();
    end_together(workers);
}

// How far past a target the image's bytes are waited for before its end is looked for in
// them: most strings end well within it.
constexpr int64_t LOOK_AHEAD = 4096;

// How many targets go by between two looks at whether the image has come whole: from then
// on, no end waits for more bytes.
constexpr size_t TARGETS_BETWEEN_LOOKS = 256;

// The ends of the targets from first to last, found in the image's bytes as they arrive: in
// the targets' order, each as soon as the bytes held tell it, and once the image is whole the
// others. When the image does not arrive whole, the ends are of no use.
void ends_as_arriving_between(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                              const ArrivingBytes& arriving, int64_t image_size, const TargetLeads& targets,
                              size_t first, size_t last, std::vector<int64_t>& ends) {
    std::vector<size_t> untold;
    MessageFinder finder(table);
    std::span<const uint8_t> held;
    std::optional<FileReader> image;
    size_t t = first;
    for (; t < last; ++t) {
        int64_t wanted = std::min(image_size, targets.target(t) + LOOK_AHEAD);
        if ((int64_t)held.size() < wanted || (t - first) % TARGETS_BETWEEN_LOOKS == 0) {
            held = arriving.wait_for((size_t)wanted);
            if ((int64_t)held.size() < wanted || (int64_t)held.size() == image_size) break;
            image.emplace(held, FileReader::SameBytes{});
        }
        std::optional<int64_t> end = target_end(layouts, table, finder, *image, image_size, (int64_t)held.size(), targets, t);
        if (end)
            ends[t] = *end;
        else
            untold.push_back(t);
    }
    if (t == last && untold.empty()) return;
    held = arriving.wait_for((size_t)image_size);
    if ((int64_t)held.size() < image_size) return;
    image.emplace(held, FileReader::SameBytes{});
    for (size_t u : untold) ends[u] = *target_end(layouts, table, finder, *image, image_size, image_size, targets, u);
    find_target_ends(layouts, table, *image, image_size, targets, t, last, ends);
}

// The ends of every target's string as the image arrives. The targets of the image's upper
// half (by count) are looked at on a second lane as their bytes come, so that the ends are
// found at about the pace of the read.
std::vector<int64_t> ends_as_arriving(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                      const ArrivingBytes& arriving, int64_t image_size, const TargetLeads& targets) {
    size_t count = targets.count();
    std::vector<int64_t> ends(count, 0);
    if (count < TARGETS_FOR_TWO_LANES) {
        ends_as_arriving_between(layouts, table, arriving, image_size, targets, 0, count, ends);
        return ends;
    }
    size_t middle = count / 2;
    TaskWorker second_lane;
    second_lane.start(
        [&] { ends_as_arriving_between(layouts, table, arriving, image_size, targets, middle, count, ends); });
    ends_as_arriving_between(layouts, table, arriving, image_size, targets, 0, middle, ends);
    second_lane.finish();
    return ends;
}

}  // namespace

std::optional<FileFailure> read_table_bytes(const std::vector<PointerTableLayout>& layouts, const File& image,
                                            int64_t image_size, TableBytes& bytes) {
    bytes.assign(layouts.size(), {});
    for (size_t t = 0; t < layouts.size(); ++t) {
        if (!layouts[t].fits_in(image_size)) break;  // the leads say so, after the tables before it
        bytes[t].resize((size_t)table_bytes_size(layouts[t]));
        FileFailure failure;
        if (!read_at(image, layouts[t].start, bytes[t], failure)) return failure;
    }
    return std::nullopt;
}

LeadsResult read_leads(const std::vector<PointerTableLayout>& layouts, const TableBytes& bytes, int64_t image_size,
                       const std::function<void(const Pointer&)>& on_unmapped) {
    LeadsResult result;
    int64_t pointer_count = 0;
    for (const PointerTableLayout& layout : layouts) pointer_count += layout.count;
    // A lead and a string's place number a pointer in 32 bits.
    if (pointer_count > UINT32_MAX) {
        result.failure = {full_form(layouts.back()), "piu' di " + std::to_string(UINT32_MAX) + " puntatori in una volta", {}};
        return result;
    }
    LargeArray<Lead> leads;
    leads.reserve((size_t)pointer_count);
    for (size_t number = 0; number < layouts.size(); ++number) {
        std::optional<PlanFailure> failure =
            read_table(layouts[number], (int)number, bytes[number], image_size, leads, on_unmapped);
        if (failure) {
            result.failure = *failure;
            result.failed_table = number;
            return result;
        }
    }
    // By target, each target's pointers in order: they were read in order.
    sort_by_target(leads);
    result.leads = std::move(leads);
    return result;
}

void check_message_codes(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                         LeadsResult& leads) {
    if (table.ends_messages()) return;
    size_t checked = leads.leads ? layouts.size() : leads.failed_table;
    for (size_t number = 0; number < checked; ++number) {
        if (layouts[number].end != StringEnd::Message) continue;
        leads.leads.reset();
        leads.failure = {full_form(layouts[number]),
                         table.standard ? "until=message vuole un codice di fine nella tabella (/XX)"
                                        : "until=message vuole il codice di messaggio nella tabella (M:XX)",
                         {}};
        leads.failed_table = number;
        return;
    }
}

PlanResult plan_pointer_strings(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                FileReader& image, int64_t image_size,
                                const std::function<void(const Pointer&)>& on_unmapped, StringOrder order) {
    PlanResult result;
    TableBytes bytes(layouts.size());
    for (size_t t = 0; t < layouts.size() && layouts[t].fits_in(image_size); ++t) {
        if (!image.seek(layouts[t].start)) {
            result.failure = {full_form(layouts[t]), "", image.failure()};
            return result;
        }
        // The bytes the reader holds at a time, and one read on when it holds none.
        const size_t wanted = (size_t)table_bytes_size(layouts[t]);
        bytes[t].reserve(wanted);
        while (bytes[t].size() < wanted) {
            std::span<const uint8_t> held = image.buffered();
            if (held.empty()) {
                int byte = image.read_byte();
                if (byte < 0) {
                    result.failure = {full_form(layouts[t]), "", image.failure()};
                    return result;
                }
                bytes[t].push_back((uint8_t)byte);
                continue;
            }
            size_t taken = std::min(held.size(), wanted - bytes[t].size());
            bytes[t].insert(bytes[t].end(), held.begin(), held.begin() + (std::ptrdiff_t)taken);
            image.consume(taken);
        }
    }
    LeadsResult read = read_leads(layouts, bytes, image_size, on_unmapped);
    check_message_codes(layouts, table, read);
    if (!read.leads) {
        result.failure = read.failure;
        return result;
    }
    result.plan = plan_strings(layouts, table, image, image_size, std::move(*read.leads), order);
    return result;
}

namespace {

// The plan of the strings that the sorted leads lead to, each target's end found by
// find_ends(targets).
template <typename FindEnds>
PointerPlan plan_by_ends(const std::vector<PointerTableLayout>& layouts, LargeArray<Lead> sorted_leads, PlanRoom room,
                         FindEnds&& find_ends, StringOrder order = StringOrder::Pointers) {
    PointerPlan plan;
    plan.leads = std::move(sorted_leads);
    const LargeArray<Lead>& leads = plan.leads;
    std::vector<int64_t> table_first(layouts.size() + 1, 0);
    for (size_t t = 0; t < layouts.size(); ++t) table_first[t + 1] = table_first[t] + layouts[t].count;
    // The memory for the strings and their places is made first, unless it was: no more
    // strings than targets, nor targets than pointers. Finding the ends may wait for the
    // image, and this need not.
    const size_t pointer_count = (size_t)table_first.back();
    const bool made = room.place.size() == pointer_count;
    TargetLeads targets{leads, std::move(room.firsts)};
    targets.firsts.clear();
    targets.firsts.reserve(leads.size());
    for (size_t i = 0; i < leads.size(); ++i)
        if (i == 0 || leads[i].target != leads[i - 1].target) targets.firsts.push_back((uint32_t)i);
    std::vector<uint32_t> place = std::move(room.place);  // by pointer: 1 when a string's own, then its place
    if (!made && order == StringOrder::Pointers) place.assign(pointer_count, 0);
    plan.strings = std::move(room.strings);
    plan.strings.resize(targets.count());
    std::vector<int64_t> ends = find_ends(targets);
    // Strings that overlap are one; a target inside another string marks a place in it.
    // take(string, its lowest pointer).
    auto for_each_string = [&](auto&& take) {
        for (size_t t = 0; t < targets.count();) {
            PlannedString string;
            string.start = targets.target(t);
            string.first_lead = targets.firsts[t];
            string.lead_count = (uint32_t)(targets.end(t) - targets.firsts[t]);
            PointerRef first = leads[targets.firsts[t]].ref();
            int64_t end = ends[t];
            for (++t; t < targets.count() && targets.target(t) < end; ++t) {
                first = std::min(first, leads[targets.firsts[t]].ref());
                end = std::max(end, ends[t]);
            }
            string.interior_end = t < targets.count() ? targets.firsts[t] : (uint32_t)leads.size();
            string.length = end - string.start;
            string.first_table = first.table;
            take(string, first);
        }
    };
    // By start, they come as they are found.
    if (order == StringOrder::Starts) {
        size_t count = 0;
        for_each_string([&](const PlannedString& string, const PointerRef&) { plan.strings[count++] = string; });
        plan.strings.resize(count);
        return plan;
    }
    // Each string's lowest pointer is its own: the strings go where those pointers stand among
    // all the tables' pointers, in the order of the tables and their indexes. The places are
    // counted first, so that each string is written once, straight to its place, and the
    // writer then reads them in turn.
    auto number_of = [&](const PointerRef& ref) { return (size_t)(table_first[(size_t)ref.table] + ref.index); };
    size_t string_count = 0;
    for_each_string([&](const PlannedString&, const PointerRef& first) {
        place[number_of(first)] = 1;
        ++string_count;
    });
    uint32_t next_place = 0;
    for (uint32_t& p : place) p = p ? next_place++ : 0;
    plan.strings.resize(string_count);
    // The places are all over the strings: each is asked for a few strings before it is written.
    constexpr size_t STORES_AHEAD = 16;
    std::array<std::pair<uint32_t, PlannedString>, STORES_AHEAD> pending;
    size_t taken = 0;
    for_each_string([&](const PlannedString& string, const PointerRef& first) {
        uint32_t at = place[number_of(first)];
        __builtin_prefetch(&plan.strings[at], 1);
        auto& slot = pending[taken++ % STORES_AHEAD];
        if (taken > STORES_AHEAD) plan.strings[slot.first] = slot.second;
        slot = {at, string};
    });
    for (size_t i = taken - std::min(taken, STORES_AHEAD); i < taken; ++i)
        plan.strings[pending[i % STORES_AHEAD].first] = pending[i % STORES_AHEAD].second;
    return plan;
}

}  // namespace

PlanRoom make_plan_room(const std::vector<PointerTableLayout>& layouts, int64_t image_size) {
    int64_t pointer_count = 0;
    PlanRoom room;
    for (const PointerTableLayout& layout : layouts) {
        if (!layout.fits_in(image_size) || layout.count > PLAN_ROOM_POINTERS_MAX) return room;
        pointer_count += layout.count;
    }
    if (pointer_count > PLAN_ROOM_POINTERS_MAX) return room;
    room.strings.resize((size_t)pointer_count);
    room.place.resize((size_t)pointer_count, 0);
    room.firsts.resize((size_t)pointer_count, 0);
    return room;
}

PointerPlan plan_strings(const std::vector<PointerTableLayout>& layouts, const TextTable& table, FileReader& image,
                         int64_t image_size, LargeArray<Lead> sorted_leads, StringOrder order) {
    return plan_by_ends(
        layouts, std::move(sorted_leads), {},
        [&](const TargetLeads& targets) {
            std::vector<int64_t> ends(targets.count());
            find_ends_from(layouts, table, image, image_size, targets, 0, ends);
            return ends;
        },
        order);
}

PointerPlan plan_strings_arriving(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                  const ArrivingBytes& arriving, int64_t image_size, LargeArray<Lead> sorted_leads,
                                  PlanRoom room) {
    return plan_by_ends(layouts, std::move(sorted_leads), std::move(room), [&](const TargetLeads& targets) {
        return ends_as_arriving(layouts, table, arriving, image_size, targets);
    });
}
