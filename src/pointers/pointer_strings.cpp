#include "pointers/pointer_strings.h"

#include <algorithm>
#include <map>

#include "table/lookup.h"

namespace {

// A target and the pointers that lead to it, with where its own string ends.
struct Target {
    std::vector<PointerRef> refs;
    int64_t end = 0;
};

std::optional<PlanFailure> read_table(const PointerTableSpec& spec, int number, FileReader& image, int64_t image_size,
                                      std::vector<Pointer>& pointers,
                                      const std::function<void(const Pointer&)>& on_unmapped) {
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
        if (pointer.target)
            any_mapped = true;
        else
            on_unmapped(pointer);
        pointers.push_back(pointer);
    }
    if (!any_mapped)
        return PlanFailure{full_form(spec), "nessun puntatore porta dentro l'immagine: la mappa dei valori e' sbagliata", {}};
    return std::nullopt;
}

}  // namespace

bool operator<(const PointerRef& a, const PointerRef& b) {
    return a.table != b.table ? a.table < b.table : a.index < b.index;
}

bool operator==(const PointerRef& a, const PointerRef& b) { return a.table == b.table && a.index == b.index; }

std::string ref_text(const PointerRef& ref) { return std::to_string(ref.table) + ":" + std::to_string(ref.index); }

int64_t message_end(const PreparedTable& table, FileReader& image, int64_t start, int64_t limit) {
    if (!image.seek(start)) return start;
    int64_t offset = start;
    int64_t bytes_left = limit - start;
    while (bytes_left >= 1) {
        int front = image.read_byte();
        if (front < 0) break;
        bytes_left -= 1;
        int next = image.read_byte();
        bool at_last_byte = next < 0 || bytes_left < 1;
        std::optional<uint8_t> ahead;
        if (next >= 0) ahead = (uint8_t)next;
        WindowMatch match = match_window(table, (uint8_t)front, ahead, at_last_byte);
        if (match.takes_ahead) {
            bytes_left -= 1;
            offset += 2;
        } else {
            if (next >= 0) image.unread();
            offset += 1;
        }
        if (match.messages > 0) break;
    }
    return offset;
}

PlanResult plan_pointer_strings(const std::vector<PointerTableSpec>& specs, const PreparedTable& table,
                                FileReader& image, int64_t image_size,
                                const std::function<void(const Pointer&)>& on_unmapped) {
    PlanResult result;
    PointerPlan plan;
    plan.tables.resize(specs.size());
    for (size_t number = 0; number < specs.size(); ++number) {
        std::optional<PlanFailure> failure =
            read_table(specs[number], (int)number, image, image_size, plan.tables[number], on_unmapped);
        if (failure) {
            result.failure = *failure;
            return result;
        }
        if (specs[number].end == StringEnd::Message && !(table.control_codes.cc_flags & CC_MESSAGE)) {
            result.failure = {full_form(specs[number]), "until=message vuole il codice di messaggio nella tabella (M:XX)", {}};
            return result;
        }
    }
    std::map<int64_t, Target> targets;
    for (const std::vector<Pointer>& pointers : plan.tables)
        for (const Pointer& pointer : pointers)
            if (pointer.target) targets[*pointer.target].refs.push_back(pointer.ref);
    // Each target's own end, by the rule of each table that leads to it: the farthest.
    for (auto at = targets.begin(); at != targets.end(); ++at) {
        int64_t start = at->first;
        auto next = std::next(at);
        for (const PointerRef& ref : at->second.refs) {
            const PointerTableSpec& spec = specs[(size_t)ref.table];
            int64_t limit = spec.max_length ? std::min(image_size, start + *spec.max_length) : image_size;
            int64_t end = limit;
            if (spec.end == StringEnd::Fixed) end = std::min(limit, start + spec.fixed_length);
            else if (spec.end == StringEnd::Next && next != targets.end()) end = std::min(limit, next->first);
            else if (table.control_codes.cc_flags & CC_MESSAGE) end = message_end(table, image, start, limit);
            at->second.end = std::max(at->second.end, end);
        }
        std::sort(at->second.refs.begin(), at->second.refs.end());
    }
    // Strings that overlap are one; a target inside another string marks a place in it.
    for (auto at = targets.begin(); at != targets.end();) {
        PlannedString string;
        string.start = at->first;
        string.refs = at->second.refs;
        string.first = string.refs.front();
        int64_t end = at->second.end;
        for (++at; at != targets.end() && at->first < end; ++at) {
            string.interior.push_back({at->first, at->second.refs});
            string.first = std::min(string.first, at->second.refs.front());
            end = std::max(end, at->second.end);
        }
        string.length = end - string.start;
        plan.strings.push_back(std::move(string));
    }
    std::sort(plan.strings.begin(), plan.strings.end(),
              [](const PlannedString& a, const PlannedString& b) { return a.first < b.first; });
    result.plan = std::move(plan);
    return result;
}
