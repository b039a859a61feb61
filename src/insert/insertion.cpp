#include "insert/insertion.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "extract/fast_path.h"
#include "insert/dumped_strings.h"
#include "insert/encode_lanes.h"
#include "insert/encoder.h"
#include "insert/problem_text.h"
#include "insert/standard_encoder.h"
#include "insert/offset_order.h"
#include "insert/placement.h"
#include "insert/script_parts.h"
#include "insert/side_by_side.h"
#include "insert/text_comparison.h"
#include "pointers/pointer_table.h"
#include "script/crc32.h"
#include "script/editable_script.h"
#include "script/text_lines.h"

namespace {

// Both marks are negative, so they cannot be mistaken for an offset in the image, which is 0 or
// more.
constexpr int64_t NOT_ASSIGNED = -1;
constexpr int64_t LEFT_AS_IT_IS = -2;

// The pointers of the script's tables in the image, and the offsets they are given.
struct PointerState {
    // The vectors here are indexed by table and then by pointer. A PointerRef's table number is
    // used directly as the first index, so the numbers must match the order of the script's
    // tables.
    std::vector<std::vector<uint32_t>> values;   // as the image holds them
    // Kept sorted by target, which leads_inside needs for its binary searches.
    LargeArray<Lead> leads;                      // those that lead into it, by target
    std::vector<std::vector<int64_t>> targets;   // the new ones, or NOT_ASSIGNED, LEFT_AS_IT_IS
    std::vector<std::vector<uint32_t>> lines;    // the script's line that gave each
};

// A target at or past the image's end counts as none. Reading the pointers and deciding later
// whether one has moved both go through here, so they agree on what a value led to.
std::optional<int64_t> old_target(const PointerTableLayout& layout, uint32_t value, int64_t at, int64_t image_size) {
    std::optional<int64_t> target = target_of(layout, value, at);
    if (target && *target >= image_size) target.reset();
    return target;
}

// Reads from the image without checking bounds, so check_tables must have passed first.
PointerState read_pointers(const std::vector<ScriptPointers>& tables, std::span<const uint8_t> image) {
    PointerState state;
    int64_t all = 0;
    for (const ScriptPointers& table : tables) all += table.layout.count;
    state.leads.reserve((size_t)all);
    for (const ScriptPointers& table : tables) {
        const PointerTableLayout& layout = table.layout;
        std::vector<uint32_t>& values = state.values.emplace_back((size_t)layout.count);
        for (int64_t index = 0; index < layout.count; ++index) {
            int64_t at = layout.pointer_at(index);
            values[(size_t)index] = pointer_value(layout, image.data() + at);
            if (std::optional<int64_t> target = old_target(layout, values[(size_t)index], at, (int64_t)image.size()))
                state.leads.push_back({*target, table.number, (uint32_t)index});
        }
        // Every pointer starts without a target. One that is still so after assign_pointers is
        // reported by write_pointers as missing from the script.
        state.targets.emplace_back((size_t)layout.count, NOT_ASSIGNED);
        state.lines.emplace_back((size_t)layout.count, 0);
    }
    sort_by_target(state.leads);  // read table by table, each in its order
    return state;
}

// The leads come sorted by target, so those to one offset are neighbours and share a marker. If
// pointers 0:3 and 1:7 both lead to 0x105, that offset gets the single text "<@0:3><@1:7>".
std::vector<TextMarker> dump_markers(std::span<const Lead> inside) {
    std::vector<TextMarker> markers;
    for (const Lead& lead : inside) {
        if (markers.empty() || markers.back().offset != lead.target) markers.push_back({lead.target, ""});
        markers.back().tokens += "<@" + ref_text(lead.ref()) + ">";
    }
    return markers;
}

// What looks like a token at text[at]: a "<" and the ">" not far after it, with no "<" or
// line between. Nothing when none does.
std::optional<std::string_view> token_like(std::string_view text, size_t at) {
    constexpr size_t TOKEN_LIKE_MAX = 40;
    if (at >= text.size() || text[at] != '<') return std::nullopt;
    for (size_t end = at + 1; end < text.size() && end - at < TOKEN_LIKE_MAX; ++end) {
        if (text[end] == '<' || text[end] == '\n' || text[end] == ' ') return std::nullopt;
        if (text[end] == '>') return text.substr(at, end - at + 1);
    }
    return std::nullopt;
}

std::string encode_problem_text(const EncodeProblem& problem, std::string_view text) {
    switch (problem.why) {
    case EncodeFailure::NoCode:
        // A token misspelt ("<lin>", "<$GG>") is named as the token it is not.
        if (std::optional<std::string_view> token = token_like(text, problem.index))
            return "token sconosciuto " + quoted_value(*token) +
                   " (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)";
        return "il carattere \"" + problem.text + "\" non ha un codice nella tabella";
    case EncodeFailure::NoControlCode: return problem.text + " vuole un codice di controllo che la tabella non ha";
    case EncodeFailure::JoinsNext:
        return "da \"" + problem.text +
               "\" nessuna codifica si rilegge uguale: il decodificatore unirebbe un codice al byte che lo segue";
    default: return "la codifica di \"" + problem.text + "\" non si rilegge uguale";
    }
}

// The Italian article is part of the name because the messages put it straight into a sentence.
// The end shown is exclusive: 0x20 bytes from 0x100 give "0x100-0x120".
std::string part_name(const PartRecord& part) {
    if (part.kind == PartKind::Block) return "il #block " + hex(part.start) + "-" + hex(part.start + part.length);
    return "lo #string " + hex(part.start);
}

constexpr uint32_t MARKERS_FROM_IMAGE = UINT32_MAX;

// Every change writes the image's own bytes where they were: no text was encoded anew, no
// string moved, no pointer or fill changed.
bool leaves_image_as_it_is(std::span<const uint8_t> image, std::span<const NewBytes> changes) {
    return std::all_of(changes.begin(), changes.end(), [&](const NewBytes& change) {
        return change.from == NewBytes::From::Source && change.source == image.data() + change.at;
    });
}

// A stretch of the new image and the change that writes it.
struct WrittenStretch {
    // from and to are image offsets, to exclusive. change is an index into Planner::changes, so it
    // holds only while that list is neither sorted again nor altered.
    int64_t from = 0;
    int64_t to = 0;
    size_t change = 0;
};

// A string of the script, with its new bytes, waiting for its place.
struct StringToPlace {
    uint32_t part = 0;
    uint32_t markers = MARKERS_FROM_IMAGE;  // an encoded text's markers, or the image's leads inside it
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    int64_t room = 0;  // what it takes of the space: its size, or a fixed length
    int64_t new_start = -1;
    bool pinned = false;  // it stays where it is: a string that no end code ends
    bool chained = false;  // it ends where the next string begins
    bool last = false;     // no pointer leads past it: the message code ends it
};

// How the strings of a part's tables end, as far as its insertion must know.
struct StringRule {
    bool fixed = false;     // a table gives it a fixed length
    bool by_next = false;   // a table ends it where the next string begins
    // The longest the string may be: the largest max= of the tables that lead to its start,
    // as the dump reads on to the farthest of their ends; nothing when one of them has none,
    // or when pointers lead inside it too (their ends count from where they lead).
    std::optional<int64_t> max_length;
};

// Readers of a lane's own over the script and the image, both held whole.
struct HeldReaders {
    HeldReaders(std::span<const uint8_t> script_bytes, std::span<const uint8_t> image_bytes)
        : script_reader(script_bytes, FileReader::SameBytes{}), script(script_reader), image(image_bytes, FileReader::SameBytes{}) {}

    FileReader script_reader;
    ScriptReader script;
    FileReader image;
};

// What one lane needs to compare parts with the dumps of their bytes, to read their texts and
// to keep the bytes it encodes them into.
struct LookingLane {
    LookingLane(ScriptReader& script_reader, FileReader& image_reader, const TextTable& table)
        : script(script_reader), image(image_reader), comparison(script), out(comparison, COMPARED_AT_A_TIME), text_writer(table) {}

    // A copy of bytes among the lane's encoded bytes, in pieces of 256 KiB or more that
    // never move: each text's own array goes back at once, for the lane's next text.
    std::span<const uint8_t> keep(const std::vector<uint8_t>& bytes) {
        constexpr size_t PIECE = 256 * 1024;
        if (pieces.empty() || pieces.back().capacity() - pieces.back().size() < bytes.size())
            pieces.emplace_back().reserve(std::max(PIECE, bytes.size()));
        LargeArray<uint8_t>& piece = pieces.back();
        size_t at = piece.size();
        piece.insert(piece.end(), bytes.begin(), bytes.end());
        return std::span<const uint8_t>(piece.data() + at, bytes.size());
    }

    ScriptReader& script;
    FileReader& image;
    TextComparison comparison;
    FileWriter out;
    TextWriter text_writer;
    std::vector<LargeArray<uint8_t>> pieces;
};

struct Planner {
    Planner(const TextTable& text_table, ScriptReader& script_reader, std::span<const uint8_t> script_held,
            FileReader& image_held, std::span<const uint8_t> image_bytes, const InsertOptions& insert_options,
            std::vector<std::unique_ptr<TaskWorker>>& workers, InsertPlan& insert_plan)
        : table(text_table),
          script(script_reader),
          script_bytes(script_held),
          image_reader(image_held),
          image(image_bytes),
          options(insert_options),
          looking_workers(workers),
          plan(insert_plan),
          lanes(text_table),
          finder(text_table) {}

    TextTable table;
    ScriptReader& script;
    std::span<const uint8_t> script_bytes;  // the whole script, which script reads; or none
    FileReader& image_reader;
    std::span<const uint8_t> image;
    const InsertOptions& options;
    std::vector<std::unique_ptr<TaskWorker>>& looking_workers;  // the caller's, kept after the plan
    InsertPlan& plan;

    // The large arrays are on large pages, where the system has them: their pages' faults
    // would otherwise take much of an insertion's time.
    LargeArray<PartRecord> parts;
    LargeArray<PointerRef> part_refs;
    PointerState pointers;
    EncodeLanes lanes;
    LargeArray<StringToPlace> strings;
    // The markers of the encoded texts that have some, where each stands in the script: an
    // encoded text without any has the empty first ones.
    LargeArray<std::vector<EncodedMarker>> encoded_markers{1};
    LargeArray<std::vector<ScriptPlace>> marker_places{1};
    UnfilledArray<NewBytes> changes;
    // Bytes written as the image already holds them, where it holds them: changes only where
    // others are, to be checked against those.
    struct KeptStretch {
        int64_t at = 0;
        int64_t length = 0;
        uint32_t line = 0;
        size_t after = 0;  // the changes made before it, for its place among them
    };
    LargeArray<KeptStretch> kept;
    // The strings that stay with the image's own bytes where they stand, when all stay, are
    // kept stretches made after so many changes; listed only once changes are checked.
    bool strings_kept_unlisted = false;
    size_t strings_kept_after = 0;
    size_t missing_pointers = 0;
    MessageFinder finder;
    int64_t space_bound = 0;   // the most bytes a string could be given: all strings' and --space's
    size_t longest_text = 0;   // the longest text one code writes, a token's included
    std::vector<std::pair<int64_t, int64_t>> space_ranges;  // the --space ranges that may be used
    size_t strings_regions = 0;  // plan.space: the regions of old strings, then space_ranges

    // The leads inside each string part, after its first byte: found for all of them at
    // once, in the order of their offsets, rather than by a search of all leads for each.
    LargeArray<std::pair<uint32_t, uint32_t>> inside_ranges;
    // The lanes that compare parts side by side: the first through the planner's readers, the
    // others through their own.
    std::vector<std::unique_ptr<HeldReaders>> held_readers;
    std::vector<std::unique_ptr<LookingLane>> looking;

    std::vector<uint32_t> strings_by_start;  // the string parts by offset
    std::vector<uint32_t> string_order;      // the same, as their numbers among the string parts

    void order_strings_by_start() {
        std::vector<uint32_t> string_parts;
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].kind == PartKind::String) string_parts.push_back((uint32_t)i);
        string_order = order_by_offset(string_parts.size(), [&](size_t i) { return parts[string_parts[i]].start; });
        strings_by_start.resize(string_order.size());
        for (size_t k = 0; k < string_order.size(); ++k) strings_by_start[k] = string_parts[string_order[k]];
    }

    void find_leads_inside() {
        const std::vector<uint32_t>& order = strings_by_start;
        inside_ranges.assign(parts.size(), {0, 0});
        const Lead* leads = pointers.leads.data();
        const size_t count = pointers.leads.size();
        // From where the last search ended, in steps that double, then by halves.
        auto first_at_or_after = [&](size_t from, int64_t target) {
            size_t step = 1, low = from, high = from;
            while (high < count && leads[high].target < target) {
                low = high + 1;
                high = std::min(count, high + step);
                step *= 2;
            }
            return (size_t)(std::lower_bound(leads + low, leads + high, target,
                                             [](const Lead& lead, int64_t t) { return lead.target < t; }) - leads);
        };
        size_t cursor = 0;
        for (uint32_t i : order) {
            size_t first = first_at_or_after(cursor, parts[i].start + 1);
            size_t last = first_at_or_after(first, parts[i].start + parts[i].length);
            inside_ranges[i] = {(uint32_t)first, (uint32_t)last};
            cursor = first;
        }
    }

    std::span<const Lead> inside_of(size_t part) const {
        auto [first, last] = inside_ranges[part];
        return std::span<const Lead>(pointers.leads).subspan(first, last - first);
    }

    // The span points into part_refs, so it is good only once read_parts has stopped adding to
    // that list.
    std::span<const PointerRef> refs_of(const PartRecord& part) const {
        return std::span<const PointerRef>(part_refs).subspan(part.first_ref, part.ref_count);
    }

    void problem(size_t line, size_t column, std::string what) { plan.problems.push_back({line, column, std::move(what), {}}); }

    bool read_parts() {
        ScriptProblem read;
        if (read_script_parts(script, script_bytes, looking_workers, parts, part_refs, read)) return true;
        if (read.file.error != FileError::None) plan.problems.push_back({read.line, 0, "", read.file});
        else problem(read.line, 0, read.what);
        return false;
    }

    bool check_tables() {
        int64_t all = 0;
        for (const ScriptPointers& pointers_table : script.tables()) {
            const PointerTableLayout& layout = pointers_table.layout;
            if (!layout.fits_in((int64_t)image.size()))
                problem(pointers_table.line, 0, "i puntatori della tabella " + std::to_string(pointers_table.number) +
                                                    " vanno oltre la fine dell'immagine (" +
                                                    std::to_string(image.size()) + " byte)");
            // A lead numbers its pointer in 32 bits, as the dump does.
            all += layout.count;
            if (all > UINT32_MAX && all - layout.count <= UINT32_MAX)
                problem(pointers_table.line, 0, "piu' di " + std::to_string(UINT32_MAX) + " puntatori in una volta");
        }
        return plan.problems.empty();
    }

    // Guards each index into targets and lines made from a reference that the script's author
    // typed, negative values included.
    bool valid_ref(const PointerRef& ref) const {
        return ref.table >= 0 && (size_t)ref.table < pointers.targets.size() && ref.index >= 0 &&
               ref.index < (int64_t)pointers.targets[(size_t)ref.table].size();
    }

    // The pointer leads, in the image, inside the part after its first byte.
    bool leads_into(const PointerRef& ref, const PartRecord& part) const {
        if (!valid_ref(ref)) return false;
        const PointerTableLayout& layout = script.tables()[(size_t)ref.table].layout;
        std::optional<int64_t> target = old_target(layout, pointers.values[(size_t)ref.table][(size_t)ref.index],
                                                   layout.pointer_at(ref.index), (int64_t)image.size());
        return target && *target > part.start && *target < part.start + part.length;
    }

    // Gives a pointer its new target once. A slot that is already filled is reported even if the
    // target would be the same, since one pointer may stand in only one place of the script.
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

    // Same as the dump writes it for the image as it is: first as the bytes the dump writes
    // (with the original above it as comments, when the script has them), then as text.
    bool unchanged(LookingLane& lane, const PartRecord& part, const std::vector<TextMarker>& markers) const {
        if (!lane.script.rewind_to(text_of(part))) return false;
        std::span<const uint8_t> ahead = lane.script.raw_ahead();
        bool commented = ahead.size() >= 2 && ahead[0] == '/' && ahead[1] == '/';
        TextComparison::Verdict verdict = compare_dump(lane, part, markers, true, commented);
        if (verdict == TextComparison::Verdict::CompareLines) {
            if (!lane.script.rewind_to(text_of(part))) return false;
            // A dump without the original as comments is the same for the lines: it is kept.
            std::optional<TextComparison::Verdict> kept;
            if (!commented) kept = lane.comparison.compare_kept_as_lines();
            verdict = kept ? *kept : compare_dump(lane, part, markers, false, false);
        }
        return verdict == TextComparison::Verdict::Same;
    }

    static TextComparison::Verdict compare_dump(LookingLane& lane, const PartRecord& part,
                                                const std::vector<TextMarker>& markers, bool raw, bool keep_original) {
        lane.comparison.begin(raw);
        ScriptCounts counts;
        (void)write_text(lane.out, lane.text_writer, lane.image, part.start, part.length, markers, keep_original, counts);
        (void)lane.out.flush();
        return lane.comparison.verdict();
    }

    // No pointer leads past the part: a string that ends where the next begins ends, as the
    // last, with the message code.
    bool no_target_after(const PartRecord& part) const {
        auto after = std::lower_bound(pointers.leads.begin(), pointers.leads.end(), part.start + part.length,
                                      [](const Lead& lead, int64_t target) { return lead.target < target; });
        return after == pointers.leads.end();
    }

    // The rule of every table that leads to the part's string or into it (inside: the leads
    // after its first byte).
    StringRule rule_of(const PartRecord& part, std::span<const Lead> inside) const {
        const std::vector<ScriptPointers>& tables = script.tables();
        StringRule rule;
        bool unbounded = false;
        auto add = [&](int number, bool to_start) {
            if (number < 0 || (size_t)number >= tables.size()) return;
            const PointerTableLayout& layout = tables[(size_t)number].layout;
            rule.fixed = rule.fixed || layout.end == StringEnd::Fixed;
            rule.by_next = rule.by_next || layout.end == StringEnd::Next;
            if (!to_start) return;
            if (!layout.max_length) unbounded = true;
            else rule.max_length = std::max(rule.max_length.value_or(0), *layout.max_length);
        };
        add(part.table, false);
        for (const PointerRef& ref : refs_of(part)) add(ref.table, true);
        for (const Lead& lead : inside) add(lead.table, false);
        if (unbounded || !inside.empty()) rule.max_length.reset();
        return rule;
    }

    // Each #string is a string of the image as its dump finds it, and each of its pointers
    // leads there: a script whose directives were changed would write over other bytes.
    // dumped: the image's strings as its dump finds them, or nothing and why in failure. On a
    // lane of its own while the parts are taken, so its problems go to problems, and it reads
    // nothing that taking the parts changes.
    void check_against_dump(const std::optional<DumpedStrings>& dumped, const PlanFailure& failure,
                            std::vector<InsertProblem>& problems) const {
        auto problem = [&](size_t line, std::string what) { problems.push_back({line, 0, std::move(what), {}}); };
        if (script.tables().empty()) return;
        if (!dumped) {
            problem(table_line(script.tables(), failure.what), failure.what + ": " + failure.reason);
            return;
        }
        // The dump's string that begins where each string part does.
        std::vector<const PlannedString*> found =
            dumped->at_each(parts.size(), strings_by_start, [&](size_t i) { return parts[i].start; });
        for (const PartRecord& part : parts) {
            if (part.kind != PartKind::String) continue;
            const PlannedString* string = found[(size_t)(&part - parts.data())];
            if (string == nullptr) {
                problem(part.line, part_name(part) + " non e' l'inizio di una stringa dell'immagine: nessun puntatore "
                                                     "delle tabelle ci porta, se non dentro un'altra");
                continue;
            }
            if (string->length != part.length)
                problem(part.line, part_name(part) + " e' lungo " + std::to_string(string->length) +
                                       " byte nell'immagine, non " + std::to_string(part.length));
            for (const PointerRef& ref : refs_of(part)) {
                if (!valid_ref(ref)) continue;  // said when the pointers are given their places
                const PointerTableLayout& layout = script.tables()[(size_t)ref.table].layout;
                std::optional<int64_t> target = old_target(layout, pointers.values[(size_t)ref.table][(size_t)ref.index],
                                                           layout.pointer_at(ref.index), (int64_t)image.size());
                if (target != part.start)
                    problem(part.line, "il puntatore " + ref_text(ref) + " porta " +
                                           (target ? "a " + hex(*target) : std::string("fuori dall'immagine")) +
                                           ", non a " + hex(part.start));
            }
        }
    }

    // A part on its way through take_parts: what its comparison with the dump and its tables
    // decided; for an edited one, its text and then its encoding.
    struct TakenPart {
        size_t number = 0;
        std::optional<InsertProblem> refused;  // found before its encoding
        std::optional<FileFailure> unread;     // the script could not be read to compare it
        bool same = false;
        bool fixed = false;   // it keeps its length, the fill after its bytes
        bool pinned = false;
        bool ended = false;   // by the message code, which an edit must keep at its end
        StringRule rule;
        StringToPlace string;
        PartText text;
        Encoding encoding;  // an edited one's
        std::span<const uint8_t> encoded;  // its bytes, where its lane keeps them

        bool edited() const { return !same && !refused; }
        // Ready for the next part: all but the room its text had, which stays for the next.
        void reset() {
            refused.reset();
            unread.reset();
            same = fixed = pinned = ended = false;
            rule = StringRule{};
            string = StringToPlace{};
            encoding = Encoding{};
            encoded = {};
        }
    };

    // Parts are compared with their dumps and edited texts encoded a batch at a time, on
    // several lanes; a batch small enough to stay in the caches when none is edited.
    static constexpr int64_t BYTES_AT_A_TIME = 1 << 20;
    static constexpr size_t PARTS_AT_A_TIME = 4096;
    // Below this many bytes of parts a batch is compared on the calling lane alone.
    static constexpr size_t BYTES_FOR_LANES = 64 * 1024;
    static constexpr int64_t PART_PREFETCHED = 512;
    static constexpr size_t RUNS_A_LANE = 4;
    static constexpr size_t CHANGES_GATHERED_A_LANE = 16 * 1024;
    static constexpr size_t POINTERS_LOOKED_AT_A_LANE = 16 * 1024;
    static constexpr size_t STRINGS_ASSIGNED_A_LANE = 8 * 1024;

    void take_parts() {
        for (const PartRecord& part : parts)
            if (part.kind == PartKind::String) space_bound += part.length;
        for (const auto& [start, end] : options.space) space_bound += std::max<int64_t>(end - start, 0);
        longest_text = longest_text_written();
        strings.reserve(parts.size());
        // Two batches' places, used in turn and again, with the room their texts had: each
        // batch is taken while the lanes look at the next.
        size_t batch_places = std::min(parts.size(), PARTS_AT_A_TIME);
        std::vector<TakenPart> places(2 * batch_places);
        std::span<TakenPart> looked;  // the batch looked at last, not yet taken
        bool ended = false;           // a part could not be read: nothing after it is taken
        auto take_looked = [&] {
            if (ended) return;
            // The first part whose comparison could not read the script ends the insertion.
            auto unread = std::find_if(looked.begin(), looked.end(), [](const TakenPart& taken) { return taken.unread.has_value(); });
            if (unread != looked.end()) {
                InsertProblem failure{parts[unread->number].line, 0, "", *unread->unread};
                take_batch(looked.first((size_t)(unread - looked.begin())));
                plan.problems.push_back(failure);
                ended = true;
                return;
            }
            take_batch(looked);
        };
        for (size_t first = 0, turn = 0; first < parts.size() && !ended; turn ^= 1) {
            size_t end = first;
            for (int64_t bytes = 0; end < parts.size() && end - first < PARTS_AT_A_TIME && bytes < BYTES_AT_A_TIME; ++end)
                bytes += parts[end].length;
            std::span<TakenPart> batch(places.data() + turn * batch_places, end - first);
            look_at_batch(first, batch, ended, take_looked);
            looked = batch;
            first = end;
        }
        take_looked();
        // The encoded bytes stay with the plan, for the new image.
        for (const std::unique_ptr<LookingLane>& lane : looking)
            for (LargeArray<uint8_t>& piece : lane->pieces) plan.encoded.push_back(std::move(piece));
    }

    // Looks at the parts from first on, as many as the batch holds, in runs side by side, and
    // encodes the edited ones' texts; meanwhile the calling lane first runs take_before, and
    // looks at none of them once ended is set.
    void look_at_batch(size_t first, std::span<TakenPart> batch, const bool& ended, const std::function<void()>& take_before) {
        std::vector<size_t> weights(batch.size());
        size_t total = 0;
        for (size_t i = 0; i < batch.size(); ++i) {
            // A part's heading and line ends cost about as much as a few bytes of its text.
            weights[i] = (size_t)parts[first + i].length + 16;
            total += weights[i];
        }
        // A script not held whole is read as it streams, on one lane.
        bool one_lane = total < BYTES_FOR_LANES || script_bytes.empty();
        // The lanes take runs of the batch as they come free: an edited part costs more than
        // its bytes tell.
        std::vector<size_t> runs = runs_of_equal_weight(weights, one_lane ? 1 : worker_lanes() * RUNS_A_LANE);
        size_t lane_count = one_lane ? 1 : std::min(worker_lanes(), runs.size() - 1);
        if (looking.empty()) looking.push_back(std::make_unique<LookingLane>(script, image_reader, table));
        lanes.prepare(lane_count);
        while (looking.size() < lane_count) {
            HeldReaders& readers = *held_readers.emplace_back(std::make_unique<HeldReaders>(script_bytes, image));
            looking.push_back(std::make_unique<LookingLane>(readers.script, readers.image, table));
        }
        std::atomic<size_t> next_run = 0;
        size_t caller = lane_count - 1;
        run_side_by_side(looking_workers, lane_count, [&](size_t lane_number) {
            // What the lanes look at once the batch before ended the insertion is of no use.
            if (lane_number == caller && ended) return;
            LookingLane& lane = *looking[lane_number];
            for (size_t run; (run = next_run.fetch_add(1, std::memory_order_relaxed)) + 1 < runs.size();)
                for (size_t i = runs[run]; i < runs[run + 1]; ++i) {
                    // The script's order jumps about the image: the next part's bytes and
                    // text are asked for while this one is compared.
                    if (i + 1 < runs[run + 1]) {
                        const PartRecord& next = parts[first + i + 1];
                        lane.image.prefetch(next.start, std::min<int64_t>(next.length, PART_PREFETCHED));
                        lane.script.prefetch(next.text_offset, std::min<int64_t>(next.length, PART_PREFETCHED));
                    }
                    look_and_encode(first + i, lane_number, lane, batch[i]);
                }
        }, take_before);
    }

    // Looks at the part on the lane, and encodes it there when it is edited.
    void look_and_encode(size_t number, size_t lane_number, LookingLane& lane, TakenPart& taken) {
        look_at_part(number, lane, taken);
        if (!taken.edited()) return;
        std::optional<uint8_t> following;
        if (taken.fixed) following = options.fill;
        taken.encoding = lanes.encode(lane_number, taken.text.text, following);
        // A string that ends where the next begins may be the last of such strings and get
        // room to fill after it: where the fill would be read with its last byte, it is
        // encoded for the fill to follow, which holds also where nothing follows.
        if (taken.encoding.encoded && taken.string.chained && !reads_alone_before_fill(taken.encoding.encoded->bytes)) {
            Encoding before_fill = lanes.encode(lane_number, taken.text.text, options.fill);
            if (before_fill.encoded) taken.encoding = std::move(before_fill);
        }
        if (taken.encoding.encoded) {
            taken.encoded = lane.keep(taken.encoding.encoded->bytes);
            std::vector<uint8_t>().swap(taken.encoding.encoded->bytes);
        }
    }

    // Compares the part with the dump of its bytes, and reads an edited one's text; on a lane
    // of its own, with the planner only read but for the lane's encoding work.
    void look_at_part(size_t number, LookingLane& lane, TakenPart& taken) const {
        const PartRecord& part = parts[number];
        taken.reset();
        taken.number = number;
        if (part.start + part.length > (int64_t)image.size()) {
            taken.refused = InsertProblem{part.line, 0,
                                          part_name(part) + " va oltre la fine dell'immagine (" +
                                              std::to_string(image.size()) + " byte)",
                                          {}};
            return;
        }
        std::span<const Lead> inside;
        if (part.kind == PartKind::String) inside = inside_of(number);
        taken.same = unchanged(lane, part, dump_markers(inside));
        if (lane.script.read_failed()) {
            taken.unread = lane.script.failure();
            return;
        }
        bool chained = false, last = false;
        if (part.kind == PartKind::String) {
            taken.rule = rule_of(part, inside);
            chained = taken.rule.by_next && !taken.rule.fixed;
            last = chained && no_target_after(part);
            // Whether the message code ends it matters to an edited text, which must keep it,
            // and to a chain's last string; one left as it is stays as it is either way, and
            // its bytes are not read again for it.
            taken.ended = !taken.rule.fixed && (!taken.rule.by_next || last) && (!taken.same || last) &&
                          ends_with_message(table, finder, lane.image, image, part.start, part.length);
        }
        // A string that no end code ends runs on to its limit: it keeps its place and its
        // length, as a block does (and so does one left as it is).
        taken.pinned = part.kind == PartKind::String && !taken.rule.fixed && !taken.rule.by_next && !taken.ended;
        taken.fixed = part.kind == PartKind::Block || taken.rule.fixed || taken.pinned;
        StringToPlace& string = taken.string;
        string.part = (uint32_t)number;
        string.pinned = taken.pinned;
        string.chained = chained;
        string.last = last && taken.ended;
        if (taken.same) {
            string.bytes = image.data() + part.start;
            string.size = part.length;
            return;
        }
        int64_t room = taken.fixed ? part.length : space_bound;
        if (!lane.script.whole_text(text_of(part), taken.text, text_bound(part, room))) {
            taken.refused = InsertProblem{part.line, 0, "", lane.script.failure()};
            return;
        }
        if (taken.text.cut)
            taken.refused = InsertProblem{part.line, 0,
                                          part_name(part) + " non entra: il suo testo e' piu' lungo di quanto " +
                                              std::to_string(room) + " byte possano scrivere",
                                          {}};
    }

    // Takes the batch's parts in their order.
    void take_batch(std::span<TakenPart> batch) {
        for (TakenPart& taken : batch) take_part(taken, taken.edited() ? &taken.encoding : nullptr);
    }

    void take_part(TakenPart& taken, Encoding* encoding) {
        const PartRecord& part = parts[taken.number];
        if (taken.refused) {
            plan.problems.push_back(*taken.refused);
            return;
        }
        StringToPlace& string = taken.string;
        if (encoding && (!take_encoding(taken, *encoding) ||
                         (taken.ended && !keeps_its_end(part, string, *encoding->encoded, taken.text))))
            return;
        string.room = taken.fixed ? part.length : string.size;
        if (taken.fixed && string.size > part.length) {
            problem(part.line, 0, part_name(part) + " supera la sua lunghezza di " +
                                      std::to_string(string.size - part.length) + " byte (ne vuole " +
                                      std::to_string(string.size) + ", ne ha " + std::to_string(part.length) + ")" +
                                      (taken.pinned ? ": non ha un codice di fine, resta com'e' e dov'e'" : ""));
            return;
        }
        if (!taken.same && taken.rule.max_length && string.size > *taken.rule.max_length) {
            problem(part.line, 0, part_name(part) + " supera il max=" + std::to_string(*taken.rule.max_length) +
                                      " delle sue tabelle (ne vuole " + std::to_string(string.size) + " byte)");
            return;
        }
        plan.text_bytes += string.size;
        if (part.kind == PartKind::Block) {
            ++plan.blocks;
            if (string.markers != MARKERS_FROM_IMAGE && !encoded_markers[string.markers].empty())
                problem(part.line, 0, "<@T:I> vale solo in uno #string, non in un #block");
            put_at(part.start, string, part.line);
        } else {
            ++plan.strings;
            strings.push_back(string);
        }
    }

    // An edited string that the dump ended with the message code ends with it, once: without
    // it the game reads on into the next string, and after it nothing is ever read.
    bool keeps_its_end(const PartRecord& part, const StringToPlace& string, const EncodedText& encoded,
                       const PartText& text) {
        if (encoded.messages > 0 && encoded.first_message_end == string.size) return true;
        size_t message = text.text.find(MESSAGE_TOKEN);
        if (string.size == 0) {
            problem(part.line, 0, part_name(part) + " e' vuoto: deve tenere almeno il suo <message>");
        } else if (encoded.messages == 0) {
            ScriptPlace place = text.place_of(text.text.empty() ? 0 : text.text.size() - 1);
            problem(place.line, 0, part_name(part) + " non finisce con <message>: il gioco leggerebbe avanti nella stringa dopo");
        } else {
            ScriptPlace place = text.place_of(message == std::string::npos ? 0 : message + MESSAGE_TOKEN.size());
            problem(place.line, place.column, part_name(part) +
                                                  " ha del testo dopo il suo primo <message>, che il gioco non leggerebbe");
        }
        return false;
    }

    // The most bytes of script text that could encode into room bytes: each byte from a table
    // text or a token, the markers of the pointers inside the part for nothing. A text longer
    // than that is refused before it is read whole.
    size_t text_bound(const PartRecord& part, int64_t room) const {
        constexpr size_t MARKER_MAX = 32;
        size_t markers = inside_of((size_t)(&part - parts.data())).size();
        return (size_t)(room + 1) * longest_text + markers * MARKER_MAX + 64;
    }

    // The longest text that one code writes, a token's included.
    size_t longest_text_written() const {
        size_t longest = MESSAGE_TOKEN.size() + SECTION_TOKEN.size();
        if (table.own) {
            for (const auto& [text, code] : table.own->editable->best) longest = std::max(longest, text.size());
        } else {
            // A linked entry's bytes come after its text, as tokens.
            constexpr size_t TOKEN_SIZE = 5;
            for (const StandardEntry& entry : table.standard->tables[0].entries)
                longest = std::max(longest, entry.text.size() + entry.parameters * TOKEN_SIZE);
        }
        return longest;
    }

    // The encoded text's bytes become the string's, and its markers wait for their places.
    bool take_encoding(TakenPart& taken, Encoding& encoding) {
        if (!encoding.encoded) {
            ScriptPlace place = taken.text.place_of(encoding.problem.index);
            problem(place.line, place.column, encode_problem_text(encoding.problem, taken.text.text));
            return false;
        }
        StringToPlace& string = taken.string;
        ++plan.edited;
        string.bytes = taken.encoded.data();
        string.size = (int64_t)taken.encoded.size();
        string.markers = 0;
        if (encoding.encoded->markers.empty()) return true;
        string.markers = (uint32_t)encoded_markers.size();
        std::vector<ScriptPlace>& places = marker_places.emplace_back();
        for (const EncodedMarker& marker : encoding.encoded->markers) places.push_back(taken.text.place_of(marker.index));
        encoded_markers.push_back(std::move(encoding.encoded->markers));
        return true;
    }

    // Room for every change still to come at once: grown as it goes, the array would be made
    // anew and copied each time it doubled. freed: the stretches to fill.
    void reserve_changes(size_t freed) {
        size_t pointer_count = 0;
        for (const ScriptPointers& table : script.tables()) pointer_count += (size_t)table.layout.count;
        // Each string its bytes and a fill after them.
        changes.reserve(changes.size() + 2 * strings.size() + freed + pointer_count);
    }

    // The positions of bytes end where they end with the fill after them: it is not read with them.
    bool reads_alone_before_fill(std::span<const uint8_t> bytes) const {
        return bytes.empty() || message_positions(table, bytes, options.fill).last_end == (int64_t)bytes.size();
    }

    // The string's bytes, put at an offset, are the image's own there: they are kept, not changed.
    bool kept_as_it_is(const StringToPlace& string, int64_t at) const {
        return string.size > 0 && string.bytes == image.data() + at;
    }

    // The string's bytes at an offset, and the fill after them up to its room.
    void put_at(int64_t at, const StringToPlace& string, size_t line) {
        NewBytes bytes;
        bytes.at = at;
        bytes.length = string.size;
        bytes.source = string.bytes;
        bytes.line = (uint32_t)line;
        if (kept_as_it_is(string, at)) kept.push_back({at, bytes.length, bytes.line, changes.size()});
        else if (bytes.length > 0) changes.push_back(bytes);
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
        // Every string part gave a string, or the plan stopped before.
        for (uint32_t i : strings_by_start) {
            const PartRecord& part = parts[i];
            int64_t start = part.start;
            int64_t end = part.start + part.length;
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
            for (const PartRecord& part : parts)
                if (part.kind == PartKind::Block && overlaps(part.start, part.start + part.length)) {
                    problem(0, 0, name + " e " + part_name(part) + " si sovrappongono");
                    clash = true;
                    break;
                }
            if (!clash) {
                plan.space.push_back({start, end, 0});
                space_ranges.push_back(range);
            }
        }
        strings_regions = plan.space.size() - space_ranges.size();
    }

    // Where a string's bytes may lie, as the pointers to it and inside it reach.
    Reach reach_of_string(const StringToPlace& string) const {
        const PartRecord& part = parts[string.part];
        Reach reach;
        auto limit = [&](const PointerRef& ref, int64_t offset) {
            if (!valid_ref(ref)) return;
            const PointerTableLayout& layout = script.tables()[(size_t)ref.table].layout;
            Reach one = reach_of(layout, layout.pointer_at(ref.index));
            reach.first = std::max(reach.first, one.first - offset);
            // A pointer inside leads to one of the string's bytes; one to its start, to all.
            int64_t end = offset == 0 ? one.end : one.end == INT64_MAX ? INT64_MAX : one.end - offset + string.room - 1;
            reach.end = std::min(reach.end, end);
        };
        for (const PointerRef& ref : refs_of(part)) limit(ref, 0);
        for_each_marker(string, [&](const PointerRef& ref, int64_t offset) { limit(ref, offset); });
        return reach;
    }

    // Each pointer that leads inside the string, and where in it.
    template <typename Use>
    void for_each_marker(const StringToPlace& string, Use use) const {
        const PartRecord& part = parts[string.part];
        if (string.markers == MARKERS_FROM_IMAGE) {
            for (const Lead& lead : inside_of(string.part)) use(lead.ref(), lead.target - part.start);
        } else {
            for (const EncodedMarker& marker : encoded_markers[string.markers]) use(marker.ref, marker.offset);
        }
    }

    // The pointer can hold the value that leads to offset.
    bool can_lead_to(const PointerRef& ref, int64_t offset) const {
        if (!valid_ref(ref)) return true;  // said when the pointers are given their places
        const PointerTableLayout& layout = script.tables()[(size_t)ref.table].layout;
        return value_for(layout, offset, pointers.values[(size_t)ref.table][(size_t)ref.index],
                         layout.pointer_at(ref.index))
            .has_value();
    }

    // A string whose new bytes fit where it stands stays there; the others go where all their
    // pointers reach, to the freed bytes first, then to --space.
    void place_strings() {
        // Where every string keeps its length and none ends where the next begins, each stays,
        // none frees bytes, and there is nothing to search.
        bool all_stay = std::all_of(strings.begin(), strings.end(), [&](const StringToPlace& string) {
            return !string.chained && string.room == parts[string.part].length;
        });
        if (all_stay) {
            reserve_changes(0);
            // By start, so that the changes need no ordering unless blocks or pointers are among
            // them. A string left as it is stays kept, listed only where changes come to be
            // checked: an unchanged script has none.
            strings_kept_after = changes.size();
            for (uint32_t i : string_order) {
                StringToPlace& string = strings[i];
                string.new_start = parts[string.part].start;
                if (!kept_as_it_is(string, string.new_start)) put_at(string.new_start, string, parts[string.part].line);
            }
            strings_kept_unlisted = true;
            for (size_t r = 0; r < strings_regions; ++r) plan.space[r].used = plan.space[r].end - plan.space[r].start;
            return;
        }
        LargeArray<StringToFit> fits;
        fits.reserve(strings.size());
        for (const StringToPlace& string : strings) {
            const PartRecord& part = parts[string.part];
            // Only a string that no longer fits where it stands needs to know its reach.
            bool moves = !string.pinned && !string.chained && string.room > part.length;
            fits.push_back({part.start, part.length, string.room, string.pinned, moves ? reach_of_string(string) : Reach{},
                            string.chained, string.last});
        }
        // Every string part gave a string, in their order, or the plan stopped before.
        Placement placement = ::place_strings(fits, string_order, space_ranges, [&](size_t i, int64_t start) {
            const StringToPlace& string = strings[i];
            bool all = true;
            for (const PointerRef& ref : refs_of(parts[string.part])) all = all && can_lead_to(ref, start);
            for_each_marker(string, [&](const PointerRef& ref, int64_t offset) { all = all && can_lead_to(ref, start + offset); });
            return all;
        });
        reserve_changes(placement.freed.size());
        for (size_t i = 0; i < strings.size(); ++i) {
            StringToPlace& string = strings[i];
            const PartRecord& part = parts[string.part];
            string.new_start = placement.new_starts[i];
            string.room = placement.rooms[i];
            if (string.new_start >= 0) {
                // The last of strings that end where the next begins reaches to what follows
                // them: the fill there must not be read with its last byte.
                if (string.chained && string.room > string.size && !reads_alone_before_fill({string.bytes, (size_t)string.size})) {
                    char fill[3];
                    std::snprintf(fill, sizeof fill, "%02X", options.fill);
                    problem(part.line, 0, part_name(part) + " finisce con un codice che il riempimento dopo di esso (" + fill +
                                              ") leggerebbe insieme, cambiandone il testo: scegli un altro --fill");
                }
                put_at(string.new_start, string, part.line);
                continue;
            }
            if (string.chained) {
                if (!placement.missing.empty() && placement.missing[i] > 0)
                    problem(part.line, 0, "le stringhe che finiscono dove comincia la successiva (until=next), da " +
                                              part_name(part) + ", non entrano dove stavano: mancano " +
                                              std::to_string(placement.missing[i]) + " byte");
                continue;
            }
            RoomLeft left = room_left(placement, fits[i].reach);
            std::string reach = fits[i].reach.end == INT64_MAX ? std::string()
                                                               : " dove i suoi puntatori arrivano (" +
                                                                     hex(std::max<int64_t>(fits[i].reach.first, 0)) + "-" +
                                                                     hex(fits[i].reach.end) + ")";
            problem(part.line, 0, part_name(part) + " non entra" + reach + ": vuole " + std::to_string(string.room) +
                                      " byte, ne restano " + std::to_string(left.bytes) + " (al piu' " +
                                      std::to_string(left.widest) + " di seguito); --space ne da' altro");
        }
        // The old strings' bytes that no string took are filled; --space is left where unused.
        // The freed stretches come by offset: the region of each is the last's or one after.
        int32_t region = 0;
        for (const FreeStretch& freed : placement.freed) {
            if (freed.used == freed.end - freed.start) continue;
            NewBytes fill;
            fill.at = freed.start + freed.used;
            fill.length = freed.end - fill.at;
            fill.from = NewBytes::From::Fill;
            fill.fill = options.fill;
            while ((size_t)region + 1 < strings_regions && plan.space[(size_t)region + 1].start <= fill.at) ++region;
            fill.space = region;
            plan.space[(size_t)fill.space].used -= fill.length;
            changes.push_back(fill);
        }
        // The summary: each region of old strings used but for what was filled; each --space
        // range as far as strings took it.
        for (size_t r = 0; r < strings_regions; ++r) plan.space[r].used += plan.space[r].end - plan.space[r].start;
        for (size_t r = 0; r < placement.space.size(); ++r) plan.space[strings_regions + r].used = placement.space[r].used;
    }

    void assign_pointers() {
        assign_unmapped();
        if (assign_side_by_side()) return;
        // Something to tell: in turn, from the start, so that it is told as it comes.
        for (size_t t = 0; t < pointers.targets.size(); ++t) {
            std::fill(pointers.targets[t].begin(), pointers.targets[t].end(), NOT_ASSIGNED);
            std::fill(pointers.lines[t].begin(), pointers.lines[t].end(), 0);
        }
        assign_unmapped();
        for (const StringToPlace& string : strings) {
            if (string.new_start < 0) continue;
            const PartRecord& part = parts[string.part];
            auto give = [&](const PointerRef& ref, int64_t target) { assign(ref, target, part.line); };
            if (!give_targets(string, give)) {
                const std::vector<EncodedMarker>& markers = encoded_markers[string.markers];
                for (size_t m = 0; m < markers.size(); ++m) {
                    const ScriptPlace& place = marker_places[string.markers][m];
                    // Before the first byte or after the last, a pointer leads to another string.
                    if (markers[m].offset == 0 || markers[m].offset >= string.size)
                        problem(place.line, place.column, "il marcatore <@" + ref_text(markers[m].ref) +
                                                              "> sta prima del primo byte di " + part_name(part) +
                                                              " o dopo l'ultimo: un marcatore sta dentro la stringa");
                    else if (leads_into(markers[m].ref, part))
                        assign(markers[m].ref, string.new_start + markers[m].offset, place.line);
                    else if (valid_ref(markers[m].ref))
                        problem(place.line, place.column, "il marcatore <@" + ref_text(markers[m].ref) +
                                                              "> porta nell'immagine fuori da " + part_name(part) +
                                                              ": un marcatore resta nella stringa in cui il puntatore porta");
                    else
                        assign(markers[m].ref, 0, place.line);  // says that there is no such pointer
                }
            }
        }
    }

    // Gives the string's pointers, and those inside it that the image holds, their targets
    // where it was put. False when its text was encoded with markers, which the caller gives.
    template <typename Give>
    bool give_targets(const StringToPlace& string, Give give) const {
        const PartRecord& part = parts[string.part];
        for (const PointerRef& ref : refs_of(part)) give(ref, string.new_start);
        if (string.markers == MARKERS_FROM_IMAGE) {
            for (const Lead& lead : inside_of(string.part)) give(lead.ref(), string.new_start + lead.target - part.start);
            return true;
        }
        return encoded_markers[string.markers].empty();
    }

    void assign_unmapped() {
        for (const ScriptUnmapped& unmapped : script.unmapped()) {
            if (!valid_ref(unmapped.ref)) continue;
            int64_t& slot = pointers.targets[(size_t)unmapped.ref.table][(size_t)unmapped.ref.index];
            if (slot == NOT_ASSIGNED) slot = LEFT_AS_IT_IS;
        }
    }

    // Each string's pointers given their targets, a share of the strings a lane: each slot
    // taken once, by whichever lane comes first. False when anything is to be told (a pointer
    // given twice or not in the tables, a marker in an encoded text): the targets are then
    // given again in turn.
    bool assign_side_by_side() {
        std::atomic<bool> trouble = false;
        auto take = [&](const PointerRef& ref, int64_t target, size_t line) {
            if (!valid_ref(ref)) {
                trouble.store(true, std::memory_order_relaxed);
                return;
            }
            int64_t free = NOT_ASSIGNED;
            int64_t& slot = pointers.targets[(size_t)ref.table][(size_t)ref.index];
            if (!std::atomic_ref<int64_t>(slot).compare_exchange_strong(free, target, std::memory_order_relaxed)) {
                trouble.store(true, std::memory_order_relaxed);
                return;
            }
            pointers.lines[(size_t)ref.table][(size_t)ref.index] = (uint32_t)line;
        };
        size_t shares = std::clamp<size_t>(strings.size() / STRINGS_ASSIGNED_A_LANE, 1, worker_lanes());
        run_side_by_side(looking_workers, shares, [&](size_t k) {
            for (size_t i = share_start(strings.size(), shares, k); i < share_start(strings.size(), shares, k + 1); ++i) {
                const StringToPlace& string = strings[i];
                if (string.new_start < 0) continue;
                size_t line = parts[string.part].line;
                if (!give_targets(string, [&](const PointerRef& ref, int64_t target) { take(ref, target, line); }))
                    trouble.store(true, std::memory_order_relaxed);
            }
        });
        return !trouble.load();
    }

    // Unmapped, or its string has not moved: its bytes stay as they are, and are no change.
    bool keeps_its_value(size_t table, int64_t index) const {
        // Meaningful only once assign_pointers has run. A pointer whose old value led nowhere has
        // no old target, which equals no offset, so it keeps its value only if it is left
        // unmapped.
        const PointerTableLayout& layout = script.tables()[table].layout;
        int64_t target = pointers.targets[table][(size_t)index];
        return target == LEFT_AS_IT_IS ||
               target == old_target(layout, pointers.values[table][(size_t)index], layout.pointer_at(index), (int64_t)image.size());
    }

    // The new bytes of every pointer whose string has moved.
    void write_pointers() {
        const std::vector<ScriptPointers>& tables = script.tables();
        // Room for them all at once: the changes point into it.
        size_t room = 0;
        for (const ScriptPointers& table : tables) room += (size_t)table.layout.count * (size_t)table.layout.size;
        plan.pointer_bytes.reserve(room);
        // First, side by side, the pointers with something to tell or to write: mostly few.
        struct Share {
            size_t table = 0;
            int64_t from = 0, to = 0;
            std::vector<int64_t> indexes;
        };
        std::vector<Share> shares;
        for (size_t t = 0; t < tables.size(); ++t) {
            size_t count = (size_t)tables[t].layout.count;
            size_t pieces = std::clamp<size_t>(count / POINTERS_LOOKED_AT_A_LANE, 1, worker_lanes());
            for (size_t k = 0; k < pieces; ++k)
                shares.push_back({t, (int64_t)share_start(count, pieces, k), (int64_t)share_start(count, pieces, k + 1), {}});
        }
        run_side_by_side(looking_workers, shares.size(), [&](size_t k) {
            Share& share = shares[k];
            for (int64_t index = share.from; index < share.to; ++index)
                if (pointers.targets[share.table][(size_t)index] == NOT_ASSIGNED || !keeps_its_value(share.table, index))
                    share.indexes.push_back(index);
        });
        for (const Share& share : shares) {
            const size_t t = share.table;
            const PointerTableLayout& layout = tables[t].layout;
            for (int64_t index : share.indexes) {
                int64_t target = pointers.targets[t][(size_t)index];
                PointerRef ref{tables[t].number, index};
                if (target == NOT_ASSIGNED) {
                    if (missing_pointers++ < PROBLEMS_LISTED)
                        problem(tables[t].line, 0, "il puntatore " + ref_text(ref) +
                                                       " non compare nello script (ne' in uno #string, ne' come <@" +
                                                       ref_text(ref) + ">, ne' in #unmapped)");
                    continue;
                }
                int64_t at = layout.pointer_at(index);
                uint32_t value = pointers.values[t][(size_t)index];
                if (keeps_its_value(t, index)) continue;
                std::optional<uint32_t> new_value = value_for(layout, target, value, at);
                if (!new_value) {
                    problem(tables[t].line, 0, "il puntatore " + ref_text(ref) + " non puo' portare al nuovo posto " +
                                                   hex(target) + " della sua stringa (valore ora " + hex(value) + ")");
                    continue;
                }
                value = *new_value;
                ++plan.pointers_changed;
                size_t held = plan.pointer_bytes.size();
                plan.pointer_bytes.resize(held + (size_t)layout.size);
                put_pointer_value(layout, value, plan.pointer_bytes.data() + held);
                NewBytes bytes;
                bytes.at = at;
                bytes.length = layout.size;
                bytes.from = NewBytes::From::Own;
                bytes.source = plan.pointer_bytes.data() + held;
                bytes.line = (uint32_t)tables[t].line;
                bytes.table = (int32_t)t;
                changes.push_back(bytes);
            }
        }
        if (missing_pointers > PROBLEMS_LISTED)
            problem(0, 0, "e altri " + std::to_string(missing_pointers - PROBLEMS_LISTED) + " puntatori non compaiono nello script");
    }

    void conflict(const NewBytes& a, const NewBytes& b, int64_t differs) {
        const NewBytes& pointer = b.from == NewBytes::From::Own ? b : a;
        const NewBytes& other = &pointer == &b ? a : b;
        std::string who = pointer.from == NewBytes::From::Own ? "il puntatore " + ref_text(ref_of(pointer)) : "un testo";
        problem(pointer.line, 0, who + " e " + writer_of(other) + " vogliono byte diversi a " + hex(differs));
    }

    // The pointer whose new bytes a change writes.
    PointerRef ref_of(const NewBytes& pointer) const {
        const ScriptPointers& table = script.tables()[(size_t)pointer.table];
        return {table.number, (pointer.at - table.layout.start) / table.layout.step()};
    }

    std::string writer_of(const NewBytes& change) const {
        if (change.line > 0) return "quello che scrive la riga " + std::to_string(change.line);
        if (change.space >= 0) {
            const SpaceUse& range = plan.space[(size_t)change.space];
            return "il riempimento dello spazio " + hex(range.start) + "-" + hex(range.end);
        }
        return "il riempimento";
    }

    // The kept stretches as changes, each where it was made among the others: where two
    // disagree, the one made first is named first. Merged in place from the end back, each
    // change moved once: the room for them was made with the others'.
    void take_kept_among_changes() {
        if (strings_kept_unlisted) {
            // Each where put_at would have listed it, after the changes of the strings before
            // it: the changes then stay by offset, as the strings were put.
            kept.reserve(kept.size() + strings.size());
            size_t after = strings_kept_after;
            for (uint32_t i : string_order) {
                const StringToPlace& string = strings[i];
                if (kept_as_it_is(string, string.new_start))
                    kept.push_back({string.new_start, string.size, (uint32_t)parts[string.part].line, after});
                else
                    after += (string.size > 0 ? 1 : 0) + (string.room > string.size ? 1 : 0);
            }
        }
        if (kept.empty()) return;
        size_t count = changes.size();
        changes.resize(count + kept.size());
        size_t to = changes.size();
        size_t k = kept.size();
        for (size_t i = count;; --i) {
            // Those made after i changes come before the change made then.
            if (i < count) changes[--to] = changes[i];
            for (; k > 0 && kept[k - 1].after == i; --k) {
                NewBytes& bytes = changes[--to];
                bytes = NewBytes{};
                bytes.at = kept[k - 1].at;
                bytes.length = kept[k - 1].length;
                bytes.source = image.data() + kept[k - 1].at;
                bytes.line = kept[k - 1].line;
            }
            if (i == 0) break;
        }
        kept = {};
    }

    // The changes by offset, those of one offset in the order they were made.
    void sort_changes() {
        if (std::is_sorted(changes.begin(), changes.end(), [](const NewBytes& a, const NewBytes& b) { return a.at < b.at; }))
            return;
        std::vector<uint32_t> from = order_by_offset(changes.size(), [&](size_t i) { return changes[i].at; });
        // Gathered into a new array on the lanes, each a share of it: moved a cycle at a time
        // in place, they would be read and written all over, in turn.
        UnfilledArray<NewBytes> sorted(changes.size());
        size_t shares = std::clamp<size_t>(changes.size() / CHANGES_GATHERED_A_LANE, 1, worker_lanes());
        run_side_by_side(looking_workers, shares, [&](size_t k) {
            for (size_t i = share_start(changes.size(), shares, k); i < share_start(changes.size(), shares, k + 1); ++i)
                sorted[i] = changes[from[i]];
        });
        changes.swap(sorted);
    }

    // Changes that overlap must agree on every byte they share: a pointer inside the space of
    // the strings, a block over another. The plan keeps them by offset.
    void check_overlaps() {
        // Where nothing but the image's own bytes is written where they are, nothing can
        // disagree; else those bytes are changes too, to be checked against the others.
        if (changes.empty()) return;
        take_kept_among_changes();
        sort_changes();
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
                if (differs >= 0 && conflicts++ < PROBLEMS_LISTED) conflict(a, b, differs);
            }
        }
        if (conflicts == 0) check_kept_pointers(conflicts);
        if (conflicts > PROBLEMS_LISTED)
            problem(0, 0, "e altri " + std::to_string(conflicts - PROBLEMS_LISTED) +
                              " punti in cui due parti dello script vogliono byte diversi");
    }

    // A pointer that keeps its bytes must not lie under a change that writes others there.
    // The changes, which agree where they overlap, are walked as the new image is written:
    // each byte from the first change that covers it.
    void check_kept_pointers(size_t& conflicts) {
        std::vector<WrittenStretch> written;
        written.reserve(changes.size());
        int64_t end_so_far = 0;
        for (size_t i = 0; i < changes.size(); ++i) {
            int64_t end = changes[i].at + changes[i].length;
            if (end <= end_so_far) continue;
            written.push_back({std::max(end_so_far, changes[i].at), end, i});
            end_so_far = end;
        }
        const std::vector<ScriptPointers>& tables = script.tables();
        for (size_t t = 0; t < tables.size(); ++t) {
            // A table's pointers mostly go up the image: the first stretch that ends after
            // each is looked for from the last one's on.
            auto first = written.begin();
            int64_t last_at = -1;
            for (int64_t index = 0; index < tables[t].layout.count; ++index) {
                if (!keeps_its_value(t, index)) continue;
                int64_t at = tables[t].layout.pointer_at(index);
                if (at < last_at) first = written.begin();
                last_at = at;
                // In steps that double, then by halves.
                auto ends_before = [&](const WrittenStretch& stretch) { return stretch.to <= at; };
                size_t step = 1;
                while ((size_t)(written.end() - first) > step && ends_before(first[(std::ptrdiff_t)step])) step *= 2;
                auto bound = first + (std::ptrdiff_t)std::min(step + 1, (size_t)(written.end() - first));
                first = std::partition_point(first, bound, ends_before);
                check_kept_pointer(written, first, t, index, conflicts);
            }
        }
    }

    // first: the first stretch that ends after the pointer's first byte.
    void check_kept_pointer(const std::vector<WrittenStretch>& written, std::vector<WrittenStretch>::const_iterator first,
                            size_t t, int64_t index, size_t& conflicts) {
        const ScriptPointers& table = script.tables()[t];
        NewBytes pointer;
        pointer.at = table.layout.pointer_at(index);
        pointer.length = table.layout.size;
        pointer.from = NewBytes::From::Own;
        pointer.source = image.data() + pointer.at;
        pointer.line = (uint32_t)table.line;
        pointer.table = (int32_t)t;
        int64_t end = pointer.at + pointer.length;
        for (auto stretch = first; stretch != written.end() && stretch->from < end; ++stretch) {
            const NewBytes& change = changes[stretch->change];
            for (int64_t offset = std::max(stretch->from, pointer.at); offset < std::min(stretch->to, end); ++offset)
                if (change.byte_at(offset) != pointer.byte_at(offset)) {
                    if (conflicts++ < PROBLEMS_LISTED) conflict(change, pointer, offset);
                    break;
                }
        }
    }
};

// The image and the table are those the script was dumped from, as far as their sizes and
// CRC-32s tell: else a problem, or with --force a note. Result: false when the insertion stops.
bool are_the_scripts(const ScriptHeading& heading, std::span<const uint8_t> image, uint32_t crc,
                     const InsertOptions& options, InsertPlan& plan) {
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
            return false;
        }
        plan.notes.push_back({false, what + ": si inserisce lo stesso (--force)"});
    }
    // A table changed since the dump reads the script's texts as other bytes.
    if (heading.table_crc32 && *heading.table_crc32 != options.table_crc32) {
        char crcs[64];
        std::snprintf(crcs, sizeof crcs, "ha CRC-32 %08X, lo script dice %08X", (unsigned)options.table_crc32,
                      (unsigned)*heading.table_crc32);
        std::string what = std::string("la tabella non e' quella con cui e' stato estratto lo script (") + crcs + ")";
        if (!options.force) {
            plan.problems.push_back({0, 0, what + "; con --force si inserisce lo stesso", {}});
            return false;
        }
        plan.notes.push_back({true, what + ": si inserisce lo stesso (--force)"});
    }
    return true;
}

}  // namespace

InsertPlan plan_insertion(const TextTable& table, ScriptReader& script, std::span<const uint8_t> script_bytes,
                          const ScriptHeading& heading, FileReader& image_reader, std::span<const uint8_t> image,
                          const InsertOptions& options, std::vector<std::unique_ptr<TaskWorker>>& workers) {
    InsertPlan plan;
    if (!are_the_scripts(heading, image, options.image_crc32, options, plan)) return plan;
    Planner planner(table, script, script_bytes, image_reader, image, options, workers, plan);
    if (!planner.read_parts() || !planner.check_tables()) return plan;
    // The image's strings are found as its dump finds them, and the script's directives
    // checked against them, on a lane of their own while the parts are compared with the
    // dumps of their bytes.
    std::vector<PointerTableLayout> layouts;
    for (const ScriptPointers& each : script.tables()) layouts.push_back(each.layout);
    planner.pointers = read_pointers(script.tables(), image);
    planner.order_strings_by_start();
    std::vector<InsertProblem> dump_problems;
    TaskWorker dump_lane;
    if (!layouts.empty())
        dump_lane.start([&] {
            PlanFailure failure;
            std::optional<DumpedStrings> dumped = dumped_strings(layouts, table, image, failure);
            planner.check_against_dump(dumped, failure, dump_problems);
        });
    planner.find_leads_inside();
    planner.take_parts();
    dump_lane.finish();
    // A script whose directives do not agree with the image is refused for that alone.
    if (!dump_problems.empty()) {
        plan.problems = std::move(dump_problems);
        return plan;
    }
    if (!plan.problems.empty()) return plan;
    planner.make_space();
    if (!plan.problems.empty()) return plan;
    planner.place_strings();
    planner.assign_pointers();
    if (!plan.problems.empty()) return plan;
    planner.write_pointers();
    if (!plan.problems.empty()) return plan;
    planner.check_overlaps();
    if (!plan.problems.empty()) return plan;
    plan.changes = std::move(planner.changes);
    // An image that the plan leaves as it was dumps as the script was checked to.
    if (!leaves_image_as_it_is(image, plan.changes)) {
        plan.changes_image = true;
        // Each string where it was put, for the check of the new image.
        plan.placed.reserve(planner.strings.size());
        for (const StringToPlace& string : planner.strings) {
            const PartRecord& part = planner.parts[string.part];
            plan.placed.push_back({part.start, string.new_start, string.room, part.line});
        }
    }
    if (!plan.problems.empty()) {
        plan.changes.clear();
        plan.changes_image = false;
    }
    return plan;
}
