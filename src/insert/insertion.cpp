#include "insert/insertion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "extract/fast_path.h"
#include "insert/encoder.h"
#include "pointers/pointer_table.h"
#include "script/crc32.h"
#include "script/editable_script.h"
#include "script/text_lines.h"

namespace {

// The bytes of a dump written at a time while it is compared with the script.
constexpr size_t COMPARED_AT_A_TIME = 64 * 1024;

// More problems of one kind than this are counted, not listed.
constexpr size_t PROBLEMS_LISTED = 20;

std::string hex(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    return text;
}

// Compares the text of a dump, as the dump writes it, with the text of a part of the script,
// as they stream: both through the same reading of lines.
class TextComparison : public ByteSink {
public:
    explicit TextComparison(ScriptReader& script) : script_(script), dumped_(COMPARED_AT_A_TIME + 1) {}

    void begin() {
        lines_.start(1);
        have_ = at_ = 0;
        same_ = true;
    }

    void take(const uint8_t* bytes, size_t count) override {
        while (count > 0 && same_) {
            size_t now = std::min(count, COMPARED_AT_A_TIME);
            TextLines::Step step = lines_.feed({bytes, now}, dumped_.data());
            if (step.at_directive) same_ = false;
            compare(dumped_.data(), step.given);
            bytes += now;
            count -= now;
        }
    }

    // After the whole dump: true when the script's text was the same, to its end.
    bool same() {
        char tail[2];
        compare(tail, lines_.finish(tail));
        if (!same_ || at_ < have_) return false;
        return script_.read_text(theirs_, sizeof theirs_) == 0;
    }

private:
    void compare(const char* text, size_t count) {
        while (count > 0 && same_) {
            if (at_ == have_) {
                have_ = script_.read_text(theirs_, sizeof theirs_);
                at_ = 0;
                if (have_ == 0) {
                    same_ = false;
                    return;
                }
            }
            size_t now = std::min(count, have_ - at_);
            if (std::memcmp(text, theirs_ + at_, now) != 0) same_ = false;
            text += now;
            count -= now;
            at_ += now;
        }
    }

    ScriptReader& script_;
    TextLines lines_;
    std::vector<char> dumped_;
    char theirs_[COMPARED_AT_A_TIME];
    size_t have_ = 0;
    size_t at_ = 0;
    bool same_ = true;
};

constexpr int64_t NOT_ASSIGNED = -1;
constexpr int64_t LEFT_AS_IT_IS = -2;

// The pointers of the script's tables in the image, and the offsets they are given.
struct PointerState {
    std::vector<std::vector<uint32_t>> values;   // as the image holds them
    std::vector<Lead> leads;                     // those that lead into it, by target
    std::vector<std::vector<int64_t>> targets;   // the new ones, or NOT_ASSIGNED, LEFT_AS_IT_IS
    std::vector<std::vector<uint32_t>> lines;    // the script's line that gave each
};

std::optional<int64_t> old_target(const PointerTableSpec& spec, uint32_t value, int64_t at, int64_t image_size) {
    std::optional<int64_t> target = target_of(spec, value, at);
    if (target && *target >= image_size) target.reset();
    return target;
}

PointerState read_pointers(const std::vector<ScriptPointers>& tables, std::span<const uint8_t> image) {
    PointerState state;
    for (const ScriptPointers& table : tables) {
        const PointerTableSpec& spec = table.spec;
        std::vector<uint32_t>& values = state.values.emplace_back((size_t)spec.count);
        for (int64_t index = 0; index < spec.count; ++index) {
            int64_t at = spec.pointer_at(index);
            values[(size_t)index] = pointer_value(spec, image.data() + at);
            if (std::optional<int64_t> target = old_target(spec, values[(size_t)index], at, (int64_t)image.size()))
                state.leads.push_back({*target, {table.number, index}});
        }
        state.targets.emplace_back((size_t)spec.count, NOT_ASSIGNED);
        state.lines.emplace_back((size_t)spec.count, 0);
    }
    std::sort(state.leads.begin(), state.leads.end(), [](const Lead& a, const Lead& b) {
        return a.target != b.target ? a.target < b.target : a.ref < b.ref;
    });
    return state;
}

// The leads inside a stretch, after its first byte.
std::span<const Lead> leads_inside(const PointerState& pointers, int64_t start, int64_t length) {
    auto by_target = [](const Lead& lead, int64_t target) { return lead.target < target; };
    auto first = std::lower_bound(pointers.leads.begin(), pointers.leads.end(), start + 1, by_target);
    auto last = std::lower_bound(first, pointers.leads.end(), start + length, by_target);
    return {first, last};
}

std::vector<TextMarker> dump_markers(std::span<const Lead> inside) {
    std::vector<TextMarker> markers;
    for (const Lead& lead : inside) {
        if (markers.empty() || markers.back().offset != lead.target) markers.push_back({lead.target, ""});
        markers.back().tokens += "<@" + ref_text(lead.ref) + ">";
    }
    return markers;
}

std::string encode_problem_text(const EncodeProblem& problem) {
    switch (problem.why) {
    case EncodeFailure::NoCode: return "il carattere \"" + problem.text + "\" non ha un codice nella tabella";
    case EncodeFailure::NoControlCode: return problem.text + " vuole un codice di controllo che la tabella non ha";
    case EncodeFailure::JoinsNext:
        return "da \"" + problem.text +
               "\" nessuna codifica si rilegge uguale: il decodificatore unirebbe un codice al byte che lo segue";
    default: return "la codifica di \"" + problem.text + "\" non si rilegge uguale";
    }
}

std::string part_name(const ScriptPart& part) {
    if (part.kind == PartKind::Block) return "il #block " + hex(part.start) + "-" + hex(part.start + part.length);
    return "lo #string " + hex(part.start);
}

// A string of the script, with its new bytes, waiting for its place.
struct StringToPlace {
    size_t part = 0;
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    int64_t room = 0;  // what it takes of the space: its size, or a fixed length
    std::vector<EncodedMarker> markers;
    int64_t new_start = -1;
};

struct Planner {
    const PreparedTable& table;
    ScriptReader& script;
    FileReader& image_reader;
    std::span<const uint8_t> image;
    const InsertOptions& options;
    InsertPlan& plan;

    std::vector<ScriptPart> parts;
    PointerState pointers;
    std::optional<EncoderTable> encoder;
    std::vector<StringToPlace> strings;
    std::vector<NewBytes> changes;
    size_t missing_pointers = 0;

    void problem(size_t line, size_t column, std::string what) { plan.problems.push_back({line, column, std::move(what), {}}); }

    void read_failure(size_t line) { plan.problems.push_back({line, 0, "", script.failure()}); }

    bool read_parts() {
        ScriptProblem read;
        while (std::optional<ScriptPart> part = script.next_part(read)) parts.push_back(std::move(*part));
        if (read.file.error != FileError::None) {
            plan.problems.push_back({read.line, 0, "", read.file});
            return false;
        }
        if (!read.what.empty()) {
            problem(read.line, 0, read.what);
            return false;
        }
        return true;
    }

    bool check_tables() {
        for (const ScriptPointers& pointers_table : script.tables()) {
            const PointerTableSpec& spec = pointers_table.spec;
            if (spec.count > 0 && spec.pointer_at(spec.count - 1) + spec.size > (int64_t)image.size())
                problem(pointers_table.line, 0, "i puntatori della tabella " + std::to_string(pointers_table.number) +
                                                    " vanno oltre la fine dell'immagine (" +
                                                    std::to_string(image.size()) + " byte)");
        }
        return plan.problems.empty();
    }

    bool valid_ref(const PointerRef& ref) const {
        return ref.table >= 0 && (size_t)ref.table < pointers.targets.size() && ref.index >= 0 &&
               ref.index < (int64_t)pointers.targets[(size_t)ref.table].size();
    }

    void assign(const PointerRef& ref, int64_t target, size_t line) {
        if (!valid_ref(ref)) {
            problem(line, 0, "il puntatore " + ref_text(ref) + " non c'e' nelle tabelle dello script");
            return;
        }
        int64_t& slot = pointers.targets[(size_t)ref.table][(size_t)ref.index];
        uint32_t& given_on = pointers.lines[(size_t)ref.table][(size_t)ref.index];
        if (slot != NOT_ASSIGNED) {
            problem(line, 0, "il puntatore " + ref_text(ref) + " compare due volte (anche alla riga " +
                                 std::to_string(given_on) + ")");
            return;
        }
        slot = target;
        given_on = (uint32_t)line;
    }

    // Same as the dump writes it for the image as it is.
    bool unchanged(FileWriter& out, TextComparison& comparison, FastWindows& windows, const ScriptPart& part,
                   const std::vector<TextMarker>& markers) {
        if (!script.rewind_to(part)) return false;
        comparison.begin();
        ScriptCounts counts;
        (void)write_text(out, table, windows, image_reader, part.start, part.length, markers, false, counts);
        (void)out.flush();
        return comparison.same();
    }

    bool is_fixed(const ScriptPart& part) const {
        const std::vector<ScriptPointers>& tables = script.tables();
        auto fixed = [&](int number) {
            return number >= 0 && (size_t)number < tables.size() && tables[(size_t)number].spec.end == StringEnd::Fixed;
        };
        if (fixed(part.table)) return true;
        return std::any_of(part.refs.begin(), part.refs.end(), [&](const PointerRef& ref) { return fixed(ref.table); });
    }

    void take_parts() {
        TextComparison comparison(script);
        FileWriter out(comparison, COMPARED_AT_A_TIME);
        FastWindows windows(table.steps, DecodeMethod::Best);
        for (size_t number = 0; number < parts.size(); ++number) {
            const ScriptPart& part = parts[number];
            if (part.start + part.length > (int64_t)image.size()) {
                problem(part.line, 0, part_name(part) + " va oltre la fine dell'immagine (" + std::to_string(image.size()) +
                                          " byte)");
                continue;
            }
            std::span<const Lead> inside;
            if (part.kind == PartKind::String) inside = leads_inside(pointers, part.start, part.length);
            bool same = unchanged(out, comparison, windows, part, dump_markers(inside));
            if (script.read_failed()) {
                read_failure(part.line);
                return;
            }
            bool fixed = part.kind == PartKind::Block || is_fixed(part);
            StringToPlace string;
            string.part = number;
            if (same) {
                string.bytes = image.data() + part.start;
                string.size = part.length;
                for (const Lead& lead : inside) string.markers.push_back({lead.ref, lead.target - part.start});
            } else if (!encode_part(part, fixed, string)) {
                continue;
            }
            string.room = fixed ? part.length : string.size;
            if (fixed && string.size > part.length) {
                problem(part.line, 0, part_name(part) + " supera la sua lunghezza di " +
                                          std::to_string(string.size - part.length) + " byte (ne vuole " +
                                          std::to_string(string.size) + ", ne ha " + std::to_string(part.length) + ")");
                continue;
            }
            plan.text_bytes += string.size;
            if (part.kind == PartKind::Block) {
                ++plan.blocks;
                if (!string.markers.empty()) problem(part.line, 0, "<@T:I> vale solo in uno #string, non in un #block");
                put_at(part.start, string, part.line);
            } else {
                ++plan.strings;
                strings.push_back(std::move(string));
            }
        }
    }

    bool encode_part(const ScriptPart& part, bool padded, StringToPlace& string) {
        PartText text;
        if (!script.whole_text(part, text)) {
            read_failure(part.line);
            return false;
        }
        if (!encoder) encoder = encoder_table(table);
        std::optional<uint8_t> following;
        if (padded) following = options.fill;
        Encoding encoding = encode_text(table, *encoder, text.text, following);
        if (!encoding.encoded) {
            ScriptPlace place = text.place_of(encoding.problem.index);
            problem(place.line, place.column, encode_problem_text(encoding.problem));
            return false;
        }
        ++plan.edited;
        plan.encoded.push_back(std::move(encoding.encoded->bytes));
        string.bytes = plan.encoded.back().data();
        string.size = (int64_t)plan.encoded.back().size();
        string.markers = std::move(encoding.encoded->markers);
        return true;
    }

    // The string's bytes at an offset, and the fill after them up to its room.
    void put_at(int64_t at, const StringToPlace& string, size_t line) {
        NewBytes bytes;
        bytes.at = at;
        bytes.length = string.size;
        bytes.source = string.bytes;
        bytes.line = (uint32_t)line;
        if (bytes.length > 0) changes.push_back(bytes);
        if (string.room > string.size) {
            NewBytes fill;
            fill.at = at + string.size;
            fill.length = string.room - string.size;
            fill.from = NewBytes::From::Fill;
            fill.fill = options.fill;
            fill.line = (uint32_t)line;
            changes.push_back(fill);
        }
    }

    // The ranges the strings took, merged where they meet, then those of --space.
    void make_space() {
        std::vector<std::pair<int64_t, int64_t>> taken;
        for (const StringToPlace& string : strings) {
            const ScriptPart& part = parts[string.part];
            taken.push_back({part.start, part.start + part.length});
        }
        std::sort(taken.begin(), taken.end());
        for (const auto& [start, end] : taken) {
            if (!plan.space.empty() && start <= plan.space.back().end)
                plan.space.back().end = std::max(plan.space.back().end, end);
            else
                plan.space.push_back({start, end, 0});
        }
        for (const std::pair<int64_t, int64_t>& range : options.space) {
            int64_t start = range.first;
            int64_t end = range.second;
            std::string name = "lo spazio " + hex(start) + "-" + hex(end);
            if (end > (int64_t)image.size()) {
                problem(0, 0, name + " va oltre la fine dell'immagine (" + std::to_string(image.size()) + " byte)");
                continue;
            }
            auto overlaps = [&](int64_t from, int64_t to) { return start < to && from < end; };
            bool clash = std::any_of(plan.space.begin(), plan.space.end(),
                                     [&](const SpaceUse& taken) { return overlaps(taken.start, taken.end); });
            if (clash) {
                problem(0, 0, name + " si sovrappone a quello delle stringhe o a un altro --space");
                continue;
            }
            for (const ScriptPart& part : parts)
                if (part.kind == PartKind::Block && overlaps(part.start, part.start + part.length)) {
                    problem(0, 0, name + " e " + part_name(part) + " si sovrappongono");
                    clash = true;
                    break;
                }
            if (!clash) plan.space.push_back({start, end, 0});
        }
    }

    // Each string, in the order of its old offset, at the next free byte of the first range
    // that still holds it whole.
    void place_strings() {
        std::vector<size_t> order(strings.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return parts[strings[a].part].start < parts[strings[b].part].start; });
        for (size_t i : order) {
            StringToPlace& string = strings[i];
            for (SpaceUse& range : plan.space)
                if (range.end - range.start - range.used >= string.room) {
                    string.new_start = range.start + range.used;
                    range.used += string.room;
                    break;
                }
            if (string.new_start < 0) {
                const ScriptPart& part = parts[string.part];
                int64_t left = 0;
                int64_t widest = 0;
                for (const SpaceUse& range : plan.space) {
                    left += range.end - range.start - range.used;
                    widest = std::max(widest, range.end - range.start - range.used);
                }
                problem(part.line, 0, part_name(part) + " non entra nello spazio: vuole " + std::to_string(string.room) +
                                          " byte, ne restano " + std::to_string(left) + " (al piu' " +
                                          std::to_string(widest) + " di seguito); --space ne da' altro");
                continue;
            }
            put_at(string.new_start, string, parts[string.part].line);
        }
        for (const SpaceUse& range : plan.space)
            if (range.used < range.end - range.start) {
                NewBytes fill;
                fill.at = range.start + range.used;
                fill.length = range.end - range.start - range.used;
                fill.from = NewBytes::From::Fill;
                fill.fill = options.fill;
                changes.push_back(fill);
            }
    }

    void assign_pointers() {
        for (const ScriptUnmapped& unmapped : script.unmapped()) {
            if (!valid_ref(unmapped.ref)) continue;
            int64_t& slot = pointers.targets[(size_t)unmapped.ref.table][(size_t)unmapped.ref.index];
            if (slot == NOT_ASSIGNED) slot = LEFT_AS_IT_IS;
        }
        for (const StringToPlace& string : strings) {
            if (string.new_start < 0) continue;
            const ScriptPart& part = parts[string.part];
            for (const PointerRef& ref : part.refs) assign(ref, string.new_start, part.line);
            for (const EncodedMarker& marker : string.markers) assign(marker.ref, string.new_start + marker.offset, part.line);
        }
    }

    // Every pointer's bytes as the new image holds them: a new value for a new target.
    void write_pointers() {
        const std::vector<ScriptPointers>& tables = script.tables();
        for (size_t t = 0; t < tables.size(); ++t) {
            const PointerTableSpec& spec = tables[t].spec;
            for (int64_t index = 0; index < spec.count; ++index) {
                int64_t target = pointers.targets[t][(size_t)index];
                PointerRef ref{tables[t].number, index};
                if (target == NOT_ASSIGNED) {
                    if (missing_pointers++ < PROBLEMS_LISTED)
                        problem(tables[t].line, 0, "il puntatore " + ref_text(ref) +
                                                       " non compare nello script (ne' in uno #string, ne' come <@" +
                                                       ref_text(ref) + ">, ne' in #unmapped)");
                    continue;
                }
                int64_t at = spec.pointer_at(index);
                uint32_t value = pointers.values[t][(size_t)index];
                if (target != LEFT_AS_IT_IS && target != old_target(spec, value, at, (int64_t)image.size())) {
                    std::optional<uint32_t> new_value = value_for(spec, target, value, at);
                    if (!new_value) {
                        problem(tables[t].line, 0, "il puntatore " + ref_text(ref) + " non puo' portare al nuovo posto " +
                                                       hex(target) + " della sua stringa (valore ora " + hex(value) + ")");
                        continue;
                    }
                    value = *new_value;
                    ++plan.pointers_changed;
                }
                NewBytes bytes;
                bytes.at = at;
                bytes.length = spec.size;
                bytes.from = NewBytes::From::Own;
                put_pointer_value(spec, value, bytes.own);
                bytes.line = (uint32_t)tables[t].line;
                bytes.ref = ref;
                changes.push_back(bytes);
            }
        }
        if (missing_pointers > PROBLEMS_LISTED)
            problem(0, 0, "e altri " + std::to_string(missing_pointers - PROBLEMS_LISTED) + " puntatori non compaiono nello script");
    }

    // Changes that overlap must agree on every byte they share: a pointer inside the space of
    // the strings, a block over another. The plan keeps them by offset.
    void check_overlaps() {
        std::sort(changes.begin(), changes.end(), [](const NewBytes& a, const NewBytes& b) { return a.at < b.at; });
        size_t conflicts = 0;
        for (size_t i = 0; i < changes.size(); ++i) {
            int64_t end = changes[i].at + changes[i].length;
            for (size_t j = i + 1; j < changes.size() && changes[j].at < end; ++j) {
                const NewBytes& a = changes[i];
                const NewBytes& b = changes[j];
                int64_t last = std::min(end, b.at + b.length);
                int64_t differs = -1;
                for (int64_t offset = b.at; offset < last && differs < 0; ++offset)
                    if (a.byte_at(offset) != b.byte_at(offset)) differs = offset;
                if (differs < 0 || conflicts++ >= PROBLEMS_LISTED) continue;
                const NewBytes& pointer = b.from == NewBytes::From::Own ? b : a;
                const NewBytes& other = &pointer == &b ? a : b;
                std::string who = pointer.from == NewBytes::From::Own ? "il puntatore " + ref_text(pointer.ref) : "un testo";
                problem(pointer.line, 0, who + " e quello che scrive la riga " + std::to_string(other.line) +
                                             " vogliono byte diversi a " + hex(differs));
            }
        }
    }
};

}  // namespace

uint8_t NewBytes::byte_at(int64_t offset) const {
    if (from == From::Fill) return fill;
    if (from == From::Own) return own[offset - at];
    return source[offset - at];
}

InsertPlan plan_insertion(const PreparedTable& table, ScriptReader& script, const ScriptHeading& heading,
                          FileReader& image_reader, std::span<const uint8_t> image, const InsertOptions& options) {
    InsertPlan plan;
    uint32_t crc = crc32(image, 0);
    if (heading.image_size != (int64_t)image.size() || crc != heading.image_crc32) {
        char found[64];
        std::snprintf(found, sizeof found, "%lld byte, CRC-32 %08X", (long long)image.size(), (unsigned)crc);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%lld byte, CRC-32 %08X", (long long)heading.image_size,
                      (unsigned)heading.image_crc32);
        std::string what = std::string("l'immagine non e' quella da cui e' stato estratto lo script (ha ") + found +
                           ", lo script dice " + expected + ")";
        if (!options.force) {
            plan.problems.push_back({0, 0, what + "; con --force si inserisce lo stesso", {}});
            return plan;
        }
        plan.notes.push_back(what + ": si inserisce lo stesso (--force)");
    }
    Planner planner{table, script, image_reader, image, options, plan, {}, {}, {}, {}, {}, 0};
    if (!planner.read_parts() || !planner.check_tables()) return plan;
    planner.pointers = read_pointers(script.tables(), image);
    planner.take_parts();
    if (!plan.problems.empty()) return plan;
    planner.make_space();
    if (!plan.problems.empty()) return plan;
    planner.place_strings();
    planner.assign_pointers();
    if (!plan.problems.empty()) return plan;
    planner.write_pointers();
    if (!plan.problems.empty()) return plan;
    planner.check_overlaps();
    if (plan.problems.empty()) plan.changes = std::move(planner.changes);
    return plan;
}

void write_new_image(FileWriter& out, std::span<const uint8_t> image, const InsertPlan& plan) {
    int64_t written = 0;
    uint8_t filled[4096];
    for (const NewBytes& change : plan.changes) {
        int64_t end = change.at + change.length;
        if (end <= written) continue;
        if (change.at > written) out.write(image.data() + written, (size_t)(change.at - written));
        // What an earlier change wrote of it agrees with it.
        int64_t from = std::max(written, change.at);
        if (change.from == NewBytes::From::Source) {
            out.write(change.source + (from - change.at), (size_t)(end - from));
        } else if (change.from == NewBytes::From::Own) {
            out.write(change.own + (from - change.at), (size_t)(end - from));
        } else {
            std::memset(filled, change.fill, sizeof filled);
            for (int64_t at = from; at < end; at += (int64_t)sizeof filled)
                out.write(filled, (size_t)std::min<int64_t>((int64_t)sizeof filled, end - at));
        }
        written = end;
    }
    if ((int64_t)image.size() > written) out.write(image.data() + written, image.size() - (size_t)written);
}
