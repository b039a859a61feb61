#include "pointers/pointer_strings.h"

#include <algorithm>

#include "extract/fast_path.h"
#include "extract/matcher.h"
#include "table/lookup.h"

namespace {

// Reads a table's pointers: a lead for each that leads into the image, on_unmapped for the
// others.
std::optional<PlanFailure> read_table(const PointerTableSpec& spec, int number, FileReader& image, int64_t image_size,
                                      std::vector<Lead>& leads, const std::function<void(const Pointer&)>& on_unmapped) {
    bool any_mapped = false;
    for (int64_t index = 0; index < spec.count; ++index) {
        Pointer pointer;
        pointer.ref = {number, index};
        pointer.at = spec.pointer_at(index);
        if (pointer.at + spec.size > image_size)
            return PlanFailure{full_form(spec), "i puntatori vanno oltre la fine dell'immagine (" +
                                                    std::to_string(image_size) + " byte)", {}};
        if (!image.seek(pointer.at)) return PlanFailure{full_form(spec), "", image.failure()};
        uint8_t bytes[4];
        for (int i = 0; i < spec.size; ++i) {
            int byte = image.read_byte();
            if (byte < 0) return PlanFailure{full_form(spec), "", image.failure()};
            bytes[i] = (uint8_t)byte;
        }
        pointer.value = pointer_value(spec, bytes);
        pointer.target = target_of(spec, pointer.value, pointer.at);
        if (pointer.target && *pointer.target >= image_size) pointer.target.reset();
        if (pointer.target) {
            any_mapped = true;
            leads.push_back({*pointer.target, pointer.ref});
        } else {
            on_unmapped(pointer);
        }
    }
    if (!any_mapped)
        return PlanFailure{full_form(spec), "nessun puntatore porta dentro l'immagine: la mappa dei valori e' sbagliata", {}};
    return std::nullopt;
}

// Each string's lowest pointer is its own: the strings go where those pointers stand among
// all the tables' pointers, in the order of the tables and their indexes. In place, so that
// the strings are not held twice.
void put_in_game_order(std::vector<PlannedString>& strings, const std::vector<PointerTableSpec>& specs) {
    std::vector<size_t> order;  // the strings' indexes, in the game's order
    {
        std::vector<int64_t> table_first(specs.size() + 1, 0);
        for (size_t t = 0; t < specs.size(); ++t) table_first[t + 1] = table_first[t] + specs[t].count;
        constexpr size_t NONE = SIZE_MAX;
        std::vector<size_t> string_at((size_t)table_first.back(), NONE);
        for (size_t i = 0; i < strings.size(); ++i)
            string_at[(size_t)(table_first[(size_t)strings[i].first.table] + strings[i].first.index)] = i;
        order.reserve(strings.size());
        for (size_t i : string_at)
            if (i != NONE) order.push_back(i);
    }
    // Each cycle of the permutation in turn; a place done points to itself.
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k] == k) continue;
        PlannedString first = strings[k];
        size_t at = k;
        while (order[at] != k) {
            size_t from = order[at];
            strings[at] = strings[from];
            order[at] = at;
            at = from;
        }
        strings[at] = first;
        order[at] = at;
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

PlanResult plan_pointer_strings(const std::vector<PointerTableSpec>& specs, const PreparedTable& table,
                                FileReader& image, int64_t image_size,
                                const std::function<void(const Pointer&)>& on_unmapped) {
    PlanResult result;
    PointerPlan plan;
    int64_t pointer_count = 0;
    for (const PointerTableSpec& spec : specs) pointer_count += spec.count;
    plan.leads.reserve((size_t)pointer_count);
    for (size_t number = 0; number < specs.size(); ++number) {
        std::optional<PlanFailure> failure = read_table(specs[number], (int)number, image, image_size, plan.leads, on_unmapped);
        if (failure) {
            result.failure = *failure;
            return result;
        }
        if (specs[number].end == StringEnd::Message && !(table.control_codes.cc_flags & CC_MESSAGE)) {
            result.failure = {full_form(specs[number]), "until=message vuole il codice di messaggio nella tabella (M:XX)", {}};
            return result;
        }
    }
    // By target, each target's pointers in order: they were read in order.
    std::stable_sort(plan.leads.begin(), plan.leads.end(), [](const Lead& a, const Lead& b) { return a.target < b.target; });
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
            const PointerTableSpec& spec = specs[(size_t)leads[i].ref.table];
            int64_t limit = spec.max_length ? std::min(image_size, start + *spec.max_length) : image_size;
            int64_t own = limit;
            if (spec.end == StringEnd::Fixed)
                own = std::min(limit, start + spec.fixed_length);
            else if (spec.end == StringEnd::Next && t + 1 < firsts.size())
                own = std::min(limit, leads[firsts[t + 1]].target);
            else if (table.control_codes.cc_flags & CC_MESSAGE)
                own = message_end(table, image, start, limit);
            end = std::max(end, own);
        }
        ends[t] = end;
    }
    // Strings that overlap are one; a target inside another string marks a place in it.
    plan.strings.reserve(firsts.size());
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
        plan.strings.push_back(string);
    }
    put_in_game_order(plan.strings, specs);
    result.plan = std::move(plan);
    return result;
}
