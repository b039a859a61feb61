#include "pointers/pointer_strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "extract/fast_path.h"
#include "extract/matcher.h"
#include "table/lookup.h"

namespace {

// Reads a table's pointers: a lead for each that leads into the image, on_unmapped for the
// others.
std::optional<PlanFailure> read_table(const PointerTableLayout& layout, int number, FileReader& image, int64_t image_size,
                                      std::vector<Lead>& leads, const std::function<void(const Pointer&)>& on_unmapped) {
    bool any_mapped = false;
    for (int64_t index = 0; index < layout.count; ++index) {
        Pointer pointer;
        pointer.ref = {number, index};
        pointer.at = layout.pointer_at(index);
        if (pointer.at + layout.size > image_size)
            return PlanFailure{full_form(layout), "i puntatori vanno oltre la fine dell'immagine (" +
                                                    std::to_string(image_size) + " byte)", {}};
        if (!image.seek(pointer.at)) return PlanFailure{full_form(layout), "", image.failure()};
        std::array<uint8_t, 4> bytes{};
        for (int i = 0; i < layout.size; ++i) {
            int byte = image.read_byte();
            if (byte < 0) return PlanFailure{full_form(layout), "", image.failure()};
            bytes[(size_t)i] = (uint8_t)byte;
        }
        pointer.value = pointer_value(layout, bytes.data());
        pointer.target = target_of(layout, pointer.value, pointer.at);
        if (pointer.target && *pointer.target >= image_size) pointer.target.reset();
        if (pointer.target) {
            any_mapped = true;
            leads.push_back({*pointer.target, pointer.ref});
        } else {
            on_unmapped(pointer);
        }
    }
    if (!any_mapped)
        return PlanFailure{full_form(layout), "nessun puntatore porta dentro l'immagine: la mappa dei valori e' sbagliata", {}};
    return std::nullopt;
}

// By target, the leads of one target in the order they were read: a radix sort, eleven bits
// of the target at a time from the lowest, each pass stable.
void sort_by_target(std::vector<Lead>& leads) {
    constexpr int DIGIT_BITS = 11;
    constexpr size_t BUCKETS = size_t{1} << DIGIT_BITS;
    int64_t highest = 0;
    for (const Lead& lead : leads) highest = std::max(highest, lead.target);
    std::vector<Lead> sorted(leads.size());
    std::vector<size_t> firsts(BUCKETS);
    for (int shift = 0; shift < 64 && (highest >> shift) > 0; shift += DIGIT_BITS) {
        std::fill(firsts.begin(), firsts.end(), 0);
        for (const Lead& lead : leads) ++firsts[(size_t)(lead.target >> shift) & (BUCKETS - 1)];
        size_t at = 0;
        for (size_t& first : firsts) at += std::exchange(first, at);
        for (const Lead& lead : leads) sorted[firsts[(size_t)(lead.target >> shift) & (BUCKETS - 1)]++] = lead;
        leads.swap(sorted);
    }
}

}  // namespace

bool operator<(const PointerRef& a, const PointerRef& b) {
    return a.table != b.table ? a.table < b.table : a.index < b.index;
}

bool operator==(const PointerRef& a, const PointerRef& b) { return a.table == b.table && a.index == b.index; }

std::string ref_text(const PointerRef& ref) { return std::to_string(ref.table) + ":" + std::to_string(ref.index); }

int64_t message_end(const PreparedTable& table, FileReader& image, int64_t start, int64_t limit) {
    if (!image.seek(start)) return start;
    // Whole windows over the bytes the reader holds, then position by position to the limit.
    std::span<const uint8_t> held = image.buffered();
    held = held.first((size_t)std::min<int64_t>((int64_t)held.size(), limit - start));
    MessageScan scan = FastWindows(table.steps, DecodeMethod::Best).scan_for_message(table, held);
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

PlanResult plan_pointer_strings(const std::vector<PointerTableLayout>& layouts, const PreparedTable& table,
                                FileReader& image, int64_t image_size,
                                const std::function<void(const Pointer&)>& on_unmapped) {
    PlanResult result;
    PointerPlan plan;
    int64_t pointer_count = 0;
    for (const PointerTableLayout& layout : layouts) pointer_count += layout.count;
    // A string's place is numbered in 32 bits.
    if (pointer_count > UINT32_MAX) {
        result.failure = {full_form(layouts.back()), "piu' di " + std::to_string(UINT32_MAX) + " puntatori in una volta", {}};
        return result;
    }
    plan.leads.reserve((size_t)pointer_count);
    for (size_t number = 0; number < layouts.size(); ++number) {
        std::optional<PlanFailure> failure = read_table(layouts[number], (int)number, image, image_size, plan.leads, on_unmapped);
        if (failure) {
            result.failure = *failure;
            return result;
        }
        if (layouts[number].end == StringEnd::Message && !(table.control_codes.cc_flags & CC_MESSAGE)) {
            result.failure = {full_form(layouts[number]), "until=message vuole il codice di messaggio nella tabella (M:XX)", {}};
            return result;
        }
    }
    // By target, each target's pointers in order: they were read in order.
    sort_by_target(plan.leads);
    const std::vector<Lead>& leads = plan.leads;
    // Where each target's leads begin.
    std::vector<size_t> firsts;
    for (size_t i = 0; i < leads.size(); ++i)
        if (i == 0 || leads[i].target != leads[i - 1].target) firsts.push_back(i);
    auto leads_end = [&](size_t t) { return t + 1 < firsts.size() ? firsts[t + 1] : leads.size(); };
    // Each target's own end, by the rule of each table that leads to it: the farthest.
    std::vector<int64_t> ends(firsts.size());
    for (size_t t = 0; t < firsts.size(); ++t) {
        int64_t start = leads[firsts[t]].target;
        int64_t end = start;
        for (size_t i = firsts[t]; i < leads_end(t); ++i) {
            const PointerTableLayout& layout = layouts[(size_t)leads[i].ref.table];
            int64_t limit = layout.max_length ? std::min(image_size, start + *layout.max_length) : image_size;
            int64_t own = limit;
            if (layout.end == StringEnd::Fixed)
                own = std::min(limit, start + layout.fixed_length);
            else if (layout.end == StringEnd::Next && t + 1 < firsts.size())
                own = std::min(limit, leads[firsts[t + 1]].target);
            else if (table.control_codes.cc_flags & CC_MESSAGE)
                own = message_end(table, image, start, limit);
            end = std::max(end, own);
        }
        ends[t] = end;
    }
    // Strings that overlap are one; a target inside another string marks a place in it.
    auto for_each_string = [&](auto&& take) {
        for (size_t t = 0; t < firsts.size();) {
            PlannedString string;
            string.start = leads[firsts[t]].target;
            string.first_lead = firsts[t];
            string.lead_count = leads_end(t) - firsts[t];
            string.first = leads[firsts[t]].ref;
            int64_t end = ends[t];
            for (++t; t < firsts.size() && leads[firsts[t]].target < end; ++t) {
                string.first = std::min(string.first, leads[firsts[t]].ref);
                end = std::max(end, ends[t]);
            }
            string.interior_end = t < firsts.size() ? firsts[t] : leads.size();
            string.length = end - string.start;
            take(string);
        }
    };
    // Each string's lowest pointer is its own: the strings go where those pointers stand among
    // all the tables' pointers, in the order of the tables and their indexes. The places are
    // counted first, so that each string is written once, straight to its place.
    std::vector<int64_t> table_first(layouts.size() + 1, 0);
    for (size_t t = 0; t < layouts.size(); ++t) table_first[t + 1] = table_first[t] + layouts[t].count;
    auto number_of = [&](const PointerRef& ref) { return (size_t)(table_first[(size_t)ref.table] + ref.index); };
    std::vector<uint32_t> place((size_t)table_first.back(), 0);  // by pointer: 1 when a string's own, then its place
    size_t string_count = 0;
    for_each_string([&](const PlannedString& string) {
        place[number_of(string.first)] = 1;
        ++string_count;
    });
    uint32_t next_place = 0;
    for (uint32_t& p : place) p = p ? next_place++ : 0;
    plan.strings.resize(string_count);
    for_each_string([&](const PlannedString& string) { plan.strings[place[number_of(string.first)]] = string; });
    result.plan = std::move(plan);
    return result;
}
