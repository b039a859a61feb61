#include "insert/standard_encoder.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "insert/encoder_pieces.h"
#include "table/editable_form.h"

namespace {

constexpr uint32_t NO_WAY = std::numeric_limits<uint32_t>::max();

bool option_precedes(const StandardOption& a, const StandardOption& b) {
    if (a.length + a.parameters != b.length + b.parameters) return a.length + a.parameters < b.length + b.parameters;
    return std::lexicographical_compare(a.code.begin(), a.code.begin() + a.length, b.code.begin(), b.code.begin() + b.length);
}

StandardOption option_of(const StandardTable& table, size_t e) {
    const StandardEntry& entry = table.entries[e];
    StandardOption option;
    option.entry = (int32_t)e;
    option.code = entry.code;
    option.length = entry.length;
    option.parameters = entry.kind == StandardKind::Linked ? entry.parameters : 0;
    option.ends = entry.kind == StandardKind::End;
    return option;
}

// The decoder, as far as an encoding has told it, at a place: the walks along the tree of
// codes from the places where it begins positions, that later bytes could still take further.
// A walk from a piece's code (or one that has left the run of <$XX> bytes it began in) must
// not come to another code: the decoder would read the longer one.
struct Walk {
    uint32_t node = 0;
    bool past_run = true;
    // Inside its run, the last code it came to takes bytes after it or switches tables: a
    // longer code must follow before the run ends, or the decoder would take that one.
    bool holds_taking = false;
    // Past its run, it came to a linked code: the decoder takes that code once this many bytes
    // more have come for its parameters, and not where the text ends before them.
    uint8_t waiting = 0;
    bool alive() const { return node != 0 || waiting > 0; }
    auto key() const { return std::tuple(node, past_run, holds_taking, waiting); }
    bool operator==(const Walk& other) const { return key() == other.key(); }
    bool operator<(const Walk& other) const { return key() < other.key(); }
};
using Walks = std::vector<Walk>;

// What can stand at one place of the text.
enum class PieceKind2 : uint8_t { Entry, Byte, Marker };

struct Candidate2 {
    uint32_t length = 0;  // of the text
    PieceKind2 kind = PieceKind2::Entry;
    StandardOption option;                      // Entry
    std::array<uint8_t, STANDARD_PARAMETERS_MAX> parameters{};  // Entry: a linked entry's bytes
    uint8_t byte = 0;                           // Byte
    PointerRef ref;                             // Marker
};

struct Tables {
    const StandardCodes& codes;
    const StandardTable& table;

    uint32_t child(uint32_t node, uint8_t byte) const { return codes.child(node, byte); }
    const StandardEntry* entry_at(uint32_t node) const {
        int32_t entry = codes.nodes[node].entry;
        return entry < 0 ? nullptr : &table.entries[(size_t)entry];
    }
    bool goes_on(uint32_t node) const { return codes.nodes[node].children > 0; }
};

// Takes walk along byte. Result: false where it comes to a code it may not come to, or ends
// with a code the decoder may not take; walk's node 0 when it has ended.
bool step(const Tables& tables, Walk& walk, uint8_t byte) {
    if (walk.waiting > 0) {
        if (--walk.waiting == 0) return false;
        if (walk.node == 0) return true;
    }
    walk.node = tables.child(walk.node, byte);
    if (walk.node == 0) return !walk.holds_taking;
    const StandardEntry* entry = tables.entry_at(walk.node);
    if (entry == nullptr) return true;
    if (walk.past_run) {
        if (entry->kind != StandardKind::Linked || entry->parameters == 0 || walk.waiting > 0) return false;
        walk.waiting = (uint8_t)entry->parameters;
        return true;
    }
    // Inside its run a walk may end a position at a code of its own; one that takes bytes
    // after it or switches tables only where a longer code follows in the run.
    walk.holds_taking = entry->kind == StandardKind::Switch || (entry->kind == StandardKind::Linked && entry->parameters > 0);
    return true;
}

// A walk goes on past the run it began in.
bool leave_run(Walk& walk) {
    walk.past_run = true;
    return !walk.holds_taking;
}

// The walks after a piece. fresh: the decoder may begin a position at the piece, a <$XX>
// byte (where the places of a run of them cannot be told from its bytes). Result: nothing
// where the decoder would misread it.
std::optional<Walks> walks_after(const Tables& tables, const Walks& before, const Candidate2& piece, bool fresh) {
    Walks after;
    auto carry = [&](Walk walk, const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count && walk.alive(); ++i)
            if (!step(tables, walk, bytes[i])) return false;
        if ((walk.node != 0 && tables.goes_on(walk.node)) || walk.waiting > 0) after.push_back(walk);
        return true;
    };
    if (piece.kind == PieceKind2::Marker) return before;
    if (piece.kind == PieceKind2::Byte) {
        for (const Walk& walk : before)
            if (!carry(walk, &piece.byte, 1)) return std::nullopt;
        if (fresh) {
            Walk walk{0, false};
            if (!step(tables, walk, piece.byte)) return std::nullopt;
            if (walk.node != 0 && tables.goes_on(walk.node)) after.push_back(walk);
        }
    } else {
        const StandardOption& option = piece.option;
        for (Walk walk : before) {
            if (!leave_run(walk)) return std::nullopt;
            bool fine = true;
            for (size_t i = 0; i < option.length && walk.alive() && fine; ++i) fine = step(tables, walk, option.code[i]);
            for (size_t i = 0; i < option.parameters && walk.alive() && fine; ++i)
                fine = step(tables, walk, piece.parameters[i]);
            if (!fine) return std::nullopt;
            if ((walk.node != 0 && tables.goes_on(walk.node)) || walk.waiting > 0) after.push_back(walk);
        }
        // The piece's own walk: the shorter codes on its way do not count, the decoder takes
        // the longest; past its code no other code may go on with the bytes after it.
        Walk own{0, true};
        for (size_t i = 0; i < option.length; ++i) own.node = tables.child(own.node, option.code[i]);
        for (size_t i = 0; i < option.parameters && own.alive(); ++i)
            if (!step(tables, own, piece.parameters[i])) return std::nullopt;
        if ((own.node != 0 && tables.goes_on(own.node)) || own.waiting > 0) after.push_back(own);
    }
    std::sort(after.begin(), after.end());
    after.erase(std::unique(after.begin(), after.end()), after.end());
    return after;
}

// Whether the walks may end the text: the fill after it takes none of them to a code.
bool may_end(const Tables& tables, const Walks& walks, std::optional<uint8_t> following) {
    if (!following) return true;
    for (Walk walk : walks) {
        if (!leave_run(walk)) return false;
        for (size_t i = 0; i < STANDARD_CODE_MAX + STANDARD_PARAMETERS_MAX && walk.alive(); ++i)
            if (!step(tables, walk, *following)) return false;
    }
    return true;
}

int hex_value_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "<$XX>" at the start of text: its byte.
std::optional<uint8_t> byte_token_at(std::string_view text) {
    if (text.size() < 5 || text[0] != '<' || text[1] != '$' || text[4] != '>') return std::nullopt;
    int high = hex_value_of(text[2]);
    int low = hex_value_of(text[3]);
    if (high < 0 || low < 0) return std::nullopt;
    return (uint8_t)(high << 4 | low);
}

struct Search {
    const StandardEncoder& encoder;
    const Tables tables;
    std::string_view text;
    std::optional<uint8_t> following;

    std::vector<std::vector<Candidate2>> candidates;  // by place
    std::vector<std::vector<Walks>> states;           // by place: the walks the decoder may be in
    std::vector<std::vector<uint32_t>> costs;         // by place and state: the fewest bytes to the end
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> choices;  // candidate, next state
    std::vector<bool> fresh;  // by place: a position may begin there (see find_run_starts)

    // Every piece that may stand at a place; a token, when one stands there, is the only one.
    void find_candidates(size_t at, EncodeProblem& problem, std::vector<Candidate2>& found) const {
        std::string_view rest = text.substr(at);
        if (rest[0] == '<') {
            auto options_token = [&](std::string_view token, const std::vector<StandardOption>& options) {
                if (!rest.starts_with(token)) return false;
                if (options.empty()) problem = {at, EncodeFailure::NoControlCode, std::string(token)};
                for (const StandardOption& option : options) found.push_back({(uint32_t)token.size(), PieceKind2::Entry, option, {}, 0, {}});
                return true;
            };
            if (options_token(LINE_TOKEN, encoder.line_options) || options_token(MESSAGE_TOKEN, encoder.message_options))
                return;
            if (rest.starts_with(SECTION_TOKEN)) {
                problem = {at, EncodeFailure::NoControlCode, std::string(SECTION_TOKEN)};
                return;
            }
            if (std::optional<uint8_t> byte = byte_token_at(rest)) {
                found.push_back({5, PieceKind2::Byte, {}, {}, *byte, {}});
                return;
            }
            if (auto marker = marker_at(rest)) {
                found.push_back({(uint32_t)marker->second, PieceKind2::Marker, {}, {}, 0, marker->first});
                return;
            }
        }
        uint32_t node = 0;
        for (size_t length = 1; length <= rest.size(); ++length) {
            node = encoder.edges.child(node, (uint8_t)rest[length - 1]);
            if (node == 0) break;
            for (const StandardOption& option : encoder.options[node]) {
                // The dump writes such an entry as bytes at the start of a text.
                if (at == 0 && encoder.set.editable[0][(size_t)option.entry].begins_line) continue;
                Candidate2 candidate{(uint32_t)length, PieceKind2::Entry, option, {}, 0, {}};
                bool complete = true;
                for (uint32_t p = 0; p < option.parameters && complete; ++p) {
                    std::optional<uint8_t> byte = byte_token_at(rest.substr(candidate.length));
                    if (byte) {
                        candidate.parameters[p] = *byte;
                        candidate.length += 5;
                    }
                    complete = byte.has_value();
                }
                if (complete) found.push_back(candidate);
            }
        }
        // The longest text first, as the choice below prefers it; options in their order.
        std::stable_sort(found.begin(), found.end(),
                         [](const Candidate2& a, const Candidate2& b) { return a.length > b.length; });
    }

    static size_t index_of(std::vector<Walks>& at, const Walks& walks, bool add) {
        // A place has few states: a walk goes on only while a longer code shares its bytes.
        auto found = std::find(at.begin(), at.end(), walks);
        if (found != at.end()) return (size_t)(found - at.begin());
        if (!add) return SIZE_MAX;
        at.push_back(walks);
        return at.size() - 1;
    }

    static uint32_t bytes_of(const Candidate2& candidate) {
        if (candidate.kind == PieceKind2::Marker) return 0;
        if (candidate.kind == PieceKind2::Byte) return 1;
        return candidate.option.length + candidate.option.parameters;
    }

    // Where the decoder may begin a position inside a run of <$XX> bytes. A run begins one
    // (a code before it that went on into it would be misread); from there the decoder's
    // places follow from the run's bytes. A place whose walk may go on past the run's end is
    // walked on by the search, which refuses a longer code there: so it ends with the longest
    // code inside the run, where the next place begins. After a marker, which may stand
    // inside a place, and past a place that reaches out of the run, a position may begin at
    // any byte.
    void find_run_starts() {
        fresh.assign(text.size() + 1, true);
        bool after_markers = false;  // the run goes on from one before the markers
        for (size_t at = 0; at < text.size();) {
            std::vector<uint8_t> run;
            size_t end = at;
            while (end < text.size()) {
                std::optional<uint8_t> byte = byte_token_at(text.substr(end));
                if (!byte) break;
                run.push_back(*byte);
                end += 5;
            }
            if (run.empty()) {
                if (auto marker = marker_at(text.substr(at))) {
                    at += marker->second;
                    continue;
                }
                after_markers = false;
                ++at;
                continue;
            }
            // After a linked entry's text its first bytes may be its parameters.
            bool begins_place = !after_markers && !after_linked_text(at);
            after_markers = true;
            at = end;
            for (size_t place = 0; begins_place && place < run.size();) {
                RunPlace found = place_in_run(run, place);
                if (found.reaches_out) break;
                for (size_t i = place + (found.walked_on ? 1 : 0); i < place + found.length; ++i)
                    fresh[end - 5 * (run.size() - i)] = false;
                place += found.length;
            }
        }
    }

    // The text before at ends with a linked entry's text whose parameters could follow.
    bool after_linked_text(size_t at) const {
        std::string_view before = text.substr(0, at);
        return std::any_of(encoder.linked_texts.begin(), encoder.linked_texts.end(),
                           [&](const std::string& linked) { return before.ends_with(linked); });
    }

    // The decoder's place at a run's place, as far as the run's bytes tell it.
    struct RunPlace {
        size_t length = 1;
        bool walked_on = false;    // its walk may go on past the run (the length: inside it)
        bool reaches_out = false;  // its code's bytes, or a switch, go past the run
    };
    RunPlace place_in_run(const std::vector<uint8_t>& run, size_t place) const {
        RunPlace found;
        uint32_t node = 0;
        for (size_t depth = 0;; ++depth) {
            if (place + depth == run.size()) {
                found.walked_on = true;
                break;
            }
            node = tables.child(node, run[place + depth]);
            if (node == 0) break;
            // The longest code so far; a longer one takes its place.
            if (const StandardEntry* entry = tables.entry_at(node)) {
                found.length = depth + 1 + (entry->kind == StandardKind::Linked ? entry->parameters : 0);
                found.reaches_out = entry->kind == StandardKind::Switch || place + found.length > run.size();
            }
            if (!tables.goes_on(node)) break;
        }
        return found;
    }

    // The states reached from the start.
    void find_reach() {
        find_run_starts();
        candidates.assign(text.size() + 1, {});
        states.assign(text.size() + 1, {});
        states[0].push_back({});
        for (size_t at = 0; at < text.size(); ++at) {
            if (states[at].empty()) continue;
            EncodeProblem ignored;
            find_candidates(at, ignored, candidates[at]);
            for (const Candidate2& candidate : candidates[at])
                for (size_t s = 0; s < states[at].size(); ++s)
                    if (std::optional<Walks> after = walks_after(tables, states[at][s], candidate, fresh[at]))
                        index_of(states[at + candidate.length], *after, true);
        }
    }

    // Why no encoding reads back: the farthest place that nothing encodes, whatever the
    // decoder would make of the bytes before it ("due" passes over a "u" without a code of its
    // own), or else the farthest place an encoding that reads back reaches.
    EncodeProblem problem() {
        std::vector<bool> reached(text.size() + 1, false);
        reached[0] = true;
        std::optional<EncodeProblem> blocked;
        for (size_t at = 0; at < text.size(); ++at) {
            if (!reached[at]) continue;
            EncodeProblem here{at, EncodeFailure::NoCode, ""};
            std::vector<Candidate2> found;
            find_candidates(at, here, found);
            for (const Candidate2& candidate : found) reached[at + candidate.length] = true;
            if (found.empty()) {
                if (here.why != EncodeFailure::NoControlCode) here.text = character_at(at);
                blocked = here;
            }
        }
        if (!reached[text.size()] && blocked) return *blocked;
        size_t farthest = 0;
        for (size_t at = 0; at <= text.size(); ++at)
            if (!states[at].empty()) farthest = at;
        size_t at = std::min(farthest, text.size() - 1);
        return {at, EncodeFailure::JoinsNext, character_at(at)};
    }

    // The fewest bytes from each state to the end, the longest text first, then the option.
    void find_costs() {
        costs.assign(text.size() + 1, {});
        choices.assign(text.size() + 1, {});
        for (const Walks& walks : states[text.size()])
            costs[text.size()].push_back(may_end(tables, walks, following) ? 0 : NO_WAY);
        for (size_t at = text.size(); at-- > 0;) {
            costs[at].assign(states[at].size(), NO_WAY);
            choices[at].assign(states[at].size(), {0, 0});
            for (size_t s = 0; s < states[at].size(); ++s)
                for (size_t c = 0; c < candidates[at].size(); ++c) {
                    const Candidate2& candidate = candidates[at][c];
                    std::optional<Walks> after = walks_after(tables, states[at][s], candidate, fresh[at]);
                    if (!after) continue;
                    size_t next = index_of(states[at + candidate.length], *after, false);
                    uint32_t rest = costs[at + candidate.length][next];
                    if (rest == NO_WAY) continue;
                    if (rest + bytes_of(candidate) < costs[at][s]) {
                        costs[at][s] = rest + bytes_of(candidate);
                        choices[at][s] = {(uint32_t)c, (uint32_t)next};
                    }
                }
        }
    }

    std::string character_at(size_t at) const {
        uint8_t first = (uint8_t)text[at];
        size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return std::string(text.substr(at, length));
    }
};

// A piece as it was written, for the check that the bytes read back as it.
struct Written {
    size_t offset = 0;   // in the bytes
    size_t length = 0;   // its bytes
    size_t text_at = 0;  // in the text
    bool byte = false;   // a <$XX>
    int32_t entry = -1;
};

}  // namespace

StandardEncoder standard_encoder(const StandardSet& set) {
    StandardEncoder encoder{set, {}, {}, {}, {}, {}};
    encoder.options.emplace_back();
    const StandardTable& table = set.tables[0];
    for (size_t e = 0; e < table.entries.size(); ++e) {
        const StandardEntry& entry = table.entries[e];
        StandardOption option = option_of(table, e);
        bool no_text = without_line_breaks(entry.text).empty();
        if (entry.kind == StandardKind::Break || (entry.kind == StandardKind::Text && no_text)) {
            encoder.line_options.push_back(option);
            continue;
        }
        if (entry.kind == StandardKind::End && no_text) {
            encoder.message_options.push_back(option);
            continue;
        }
        std::optional<std::string> text = standard_editable_text(entry);
        if (!text) continue;
        if (entry.kind == StandardKind::Linked && entry.parameters > 0) encoder.linked_texts.push_back(*text);
        uint32_t node = 0;
        for (char c : *text) {
            uint32_t child = encoder.edges.add(node, (uint8_t)c, (uint32_t)encoder.options.size());
            if (child == encoder.options.size()) encoder.options.emplace_back();
            node = child;
        }
        encoder.options[node].push_back(option);
    }
    for (std::vector<StandardOption>& options : encoder.options) std::sort(options.begin(), options.end(), option_precedes);
    std::sort(encoder.line_options.begin(), encoder.line_options.end(), option_precedes);
    std::sort(encoder.message_options.begin(), encoder.message_options.end(), option_precedes);
    return encoder;
}

Encoding encode_standard_text(const StandardEncoder& encoder, std::string_view text, std::optional<uint8_t> following) {
    Encoding result;
    Search search{encoder, Tables{encoder.set.codes[0], encoder.set.tables[0]}, text, following, {}, {}, {}, {}, {}};
    if (text.empty()) {
        result.encoded = EncodedText{};
        return result;
    }
    search.find_reach();
    if (!search.states[text.size()].empty()) search.find_costs();
    if (search.states[text.size()].empty() || search.costs[0][0] == NO_WAY) {
        result.problem = search.problem();
        return result;
    }
    EncodedText encoded;
    std::vector<Written> written;
    size_t state = 0;
    for (size_t at = 0; at < text.size();) {
        auto [c, next] = search.choices[at][state];
        const Candidate2& chosen = search.candidates[at][c];
        if (chosen.kind == PieceKind2::Marker) {
            encoded.markers.push_back({chosen.ref, (int64_t)encoded.bytes.size(), at});
        } else if (chosen.kind == PieceKind2::Byte) {
            written.push_back({encoded.bytes.size(), 1, at, true, -1});
            encoded.bytes.push_back(chosen.byte);
        } else {
            const StandardOption& option = chosen.option;
            written.push_back({encoded.bytes.size(), (size_t)option.length + option.parameters, at, false, option.entry});
            encoded.bytes.insert(encoded.bytes.end(), option.code.begin(), option.code.begin() + option.length);
            encoded.bytes.insert(encoded.bytes.end(), chosen.parameters.begin(), chosen.parameters.begin() + option.parameters);
        }
        state = next;
        at += chosen.length;
    }
    // The check: the decoder, from the first table, reads each piece as one position of its
    // entry, and <$XX> bytes in positions of their own.
    std::vector<uint8_t> read = encoded.bytes;
    if (following)
        for (size_t i = 0; i < STANDARD_CODE_MAX + STANDARD_PARAMETERS_MAX; ++i) read.push_back(*following);
    StandardState decoder;
    size_t piece = 0;
    for (size_t offset = 0; offset < encoded.bytes.size();) {
        StandardPosition position = read_standard_position(encoder.set, decoder, std::span<const uint8_t>(read).subspan(offset));
        while (piece + 1 < written.size() && written[piece + 1].offset <= offset) ++piece;
        const Written& at = written[piece];
        bool fine = at.byte ? offset + position.length <= at.offset + at.length ||
                                  std::all_of(written.begin() + (long)piece, written.end(), [&](const Written& w) {
                                      return w.offset >= offset + position.length || w.byte;
                                  })
                            : at.offset == offset && position.table == 0 && position.entry == at.entry &&
                                  position.length == at.length;
        if (!fine) {
            result.problem = {at.text_at, EncodeFailure::DoesNotReadBack, search.character_at(at.text_at)};
            return result;
        }
        if (position.entry >= 0 && encoder.set.tables[(size_t)position.table].entries[(size_t)position.entry].kind ==
                                       StandardKind::End &&
            encoded.messages++ == 0)
            encoded.first_message_end = (int64_t)(offset + position.length);
        offset += position.length;
    }
    result.encoded = std::move(encoded);
    return result;
}
