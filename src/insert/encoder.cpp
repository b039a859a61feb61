#include "insert/encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "table/lookup.h"

namespace {

enum class PieceKind : uint8_t { Text, Control, Byte, Marker };

// What can stand at one place of the text.
struct Candidate {
    uint32_t length = 0;  // bytes of the text it covers
    PieceKind kind = PieceKind::Text;
    const std::vector<Code>* codes = nullptr;  // Text: the codes of its text, preferred first
    Code code;                                  // Control and Byte
    ControlKind control = ControlKind::None;
    PointerRef ref;                             // Marker
};

// What the decoder has in hand after a piece: nothing, or a byte that the next one could be
// read together with, and whether that byte was a <$XX>. 0 is nothing; else 1 + byte * 2 +
// (1 for a <$XX>).
using State = uint16_t;
constexpr State NOTHING_HELD = 0;
constexpr int FORBIDDEN = -1;
constexpr uint32_t NO_ENCODING = std::numeric_limits<uint32_t>::max();

const std::array<std::string_view, 3> CONTROL_TOKENS = {LINE_TOKEN, SECTION_TOKEN, MESSAGE_TOKEN};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "<@T:I>" at the start of text, and its length.
std::optional<std::pair<PointerRef, size_t>> marker_at(std::string_view text) {
    if (!text.starts_with("<@")) return std::nullopt;
    size_t at = 2;
    int64_t numbers[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12) {
            numbers[part] = numbers[part] * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        char expected = part == 0 ? ':' : '>';
        if (digits == 0 || at >= text.size() || text[at] != expected) return std::nullopt;
        ++at;
    }
    if (numbers[0] > (1 << 20)) return std::nullopt;
    return std::make_pair(PointerRef{(int)numbers[0], numbers[1]}, at);
}

// The token at the start of text, if one stands there.
std::optional<Candidate> token_at(const EncoderTable& encoder, std::string_view text, EncodeProblem& problem) {
    for (int kind = 0; kind < 3; ++kind) {
        if (!text.starts_with(CONTROL_TOKENS[kind])) continue;
        if (!encoder.control[kind]) {
            problem.why = EncodeFailure::NoControlCode;
            problem.text = std::string(CONTROL_TOKENS[kind]);
            return std::nullopt;
        }
        Candidate token;
        token.length = (uint32_t)CONTROL_TOKENS[kind].size();
        token.kind = PieceKind::Control;
        token.code = *encoder.control[kind];
        token.control = (ControlKind)(kind + 1);
        return token;
    }
    if (text.size() >= 5 && text[0] == '<' && text[1] == '$' && hex_digit(text[2]) >= 0 && hex_digit(text[3]) >= 0 &&
        text[4] == '>') {
        Candidate token;
        token.length = 5;
        token.kind = PieceKind::Byte;
        token.code.bytes[0] = (uint8_t)(hex_digit(text[2]) << 4 | hex_digit(text[3]));
        token.code.length = 1;
        return token;
    }
    if (auto marker = marker_at(text)) {
        Candidate token;
        token.length = (uint32_t)marker->second;
        token.kind = PieceKind::Marker;
        token.ref = marker->first;
        return token;
    }
    return std::nullopt;
}

// Every piece that can stand at the start of text, the longest first, added to found. A
// token, when one stands there, is the only one.
void add_candidates_at(const EncoderTable& encoder, std::string_view text, EncodeProblem& problem,
                       std::vector<Candidate>& found) {
    if (text[0] == '<') {
        if (std::optional<Candidate> token = token_at(encoder, text, problem)) {
            found.push_back(*token);
            return;
        }
        if (problem.why == EncodeFailure::NoControlCode) return;
    }
    size_t first = found.size();
    uint32_t node = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        node = encoder.edges.child(node, (uint8_t)text[at]);
        if (node == 0) break;
        if (!encoder.codes[node].empty()) {
            Candidate text_piece;
            text_piece.length = (uint32_t)(at + 1);
            text_piece.codes = &encoder.codes[node];
            found.push_back(text_piece);
        }
    }
    std::reverse(found.begin() + (long)first, found.end());
}

// The states the decoder may be in at a place, in order, and the fewest bytes from there to
// the stretch's end for each: a few held in place, as most places have.
class StateSet {
public:
    std::span<const State> states() const { return more_.empty() ? std::span<const State>(few_.data(), count_) : more_; }
    bool empty() const { return count_ == 0 && more_.empty(); }

    void insert(State state) {
        std::span<const State> now = states();
        auto place = std::lower_bound(now.begin(), now.end(), state);
        if (place != now.end() && *place == state) return;
        size_t index = (size_t)(place - now.begin());
        if (more_.empty() && count_ < FEW) {
            std::copy_backward(few_.begin() + (long)index, few_.begin() + count_, few_.begin() + count_ + 1);
            few_[index] = state;
            ++count_;
            return;
        }
        if (more_.empty()) more_.assign(few_.begin(), few_.begin() + count_);
        more_.insert(more_.begin() + (long)index, state);
    }

    size_t index_of(State state) const {
        std::span<const State> now = states();
        return (size_t)(std::lower_bound(now.begin(), now.end(), state) - now.begin());
    }

    // What is best to write from a state: the candidate, its code, the state after it.
    struct Choice {
        const Candidate* candidate = nullptr;
        const Code* code = nullptr;
        State after = NOTHING_HELD;
    };

    // The costs and choices, by index of the states, once the states are all known.
    void start_costs(uint32_t cost) {
        if (more_.empty()) {
            few_cost_.fill(cost);
        } else {
            more_cost_.assign(more_.size(), cost);
            more_choice_.assign(more_.size(), Choice{});
        }
    }
    uint32_t& cost(size_t index) { return more_.empty() ? few_cost_[index] : more_cost_[index]; }
    uint32_t cost(size_t index) const { return more_.empty() ? few_cost_[index] : more_cost_[index]; }
    Choice& choice(size_t index) { return more_.empty() ? few_choice_[index] : more_choice_[index]; }

private:
    static constexpr uint8_t FEW = 4;
    std::array<State, FEW> few_{};
    std::array<uint32_t, FEW> few_cost_{};
    std::array<Choice, FEW> few_choice_{};
    uint8_t count_ = 0;
    std::vector<State> more_;
    std::vector<uint32_t> more_cost_;
    std::vector<Choice> more_choice_;
};

// The state after a piece with this code, or FORBIDDEN where the decoder would read the byte
// held together with the piece's first byte and so misread a text.
int state_after(const EncoderTable& encoder, State held, PieceKind kind, const Code& code) {
    if (kind == PieceKind::Marker) return held;
    uint8_t first = code.bytes[0];
    if (held != NOTHING_HELD) {
        unsigned front = (unsigned)(held - 1) >> 1;
        bool held_token = (held - 1) & 1;
        if (encoder.takes[front * 256 + first]) {
            // Two <$XX> read as one position are still their two bytes.
            if (held_token && kind == PieceKind::Byte) return NOTHING_HELD;
            return FORBIDDEN;
        }
    }
    if (code.length == 2 || !encoder.ever_takes[first]) return NOTHING_HELD;
    return 1 + first * 2 + (kind == PieceKind::Byte ? 1 : 0);
}

bool may_end_with(const EncoderTable& encoder, State held, std::optional<uint8_t> following) {
    if (held == NOTHING_HELD || !following) return true;
    bool held_token = (held - 1) & 1;
    return held_token || !encoder.takes[((unsigned)(held - 1) >> 1) * 256 + following.value()];
}

// The codes a candidate may take: a text's, or its one code.
std::span<const Code> codes_of(const Candidate& candidate) {
    if (candidate.kind == PieceKind::Text) return *candidate.codes;
    if (candidate.kind == PieceKind::Marker) {
        static const Code none;
        return {&none, 1};
    }
    return {&candidate.code, 1};
}

// A piece of the encoding, for the check.
struct Piece {
    size_t offset = 0;  // in the bytes
    Code code;
    PieceKind kind = PieceKind::Text;
    std::string_view text;  // the text's, for a Text piece
    ControlKind control = ControlKind::None;
};

// One stretch of the text, encoded alone: it ends with a control code after which the decoder
// holds nothing, or at the text's end. Fewest bytes, found from the end back; then, where
// several are as short, the longest text first and the preferred code.
struct Stretch {
    const EncoderTable& encoder;
    std::string_view text;  // the stretch
    size_t base = 0;        // its index in the whole text
    bool at_text_end = false;
    std::optional<uint8_t> following;

    std::vector<StateSet> reach;              // by index: the states the decoder may be in, and their costs
    std::vector<Candidate> candidates;        // of every place reached, in turn
    std::vector<std::pair<uint32_t, uint32_t>> candidates_of;  // by index: its stretch of candidates

    std::span<const Candidate> candidates_at(size_t at) const {
        auto [first, end] = candidates_of[at];
        return std::span<const Candidate>(candidates).subspan(first, end - first);
    }

    uint32_t cost_at(size_t at, State state) const { return reach[at].cost(reach[at].index_of(state)); }

    // Fills reach from the start. A place that nothing encodes ends only the ways through it:
    // a longer text may pass over it ("due" where "u" has no code of its own). When no way
    // reaches the end, gives the problem of the farthest such place.
    bool find_reach(EncodeProblem& problem) {
        reach.assign(text.size() + 1, {});
        candidates_of.assign(text.size() + 1, {0, 0});
        reach[0].insert(NOTHING_HELD);
        std::optional<EncodeProblem> blocked;
        for (size_t at = 0; at < text.size(); ++at) {
            if (reach[at].empty()) continue;
            EncodeProblem here;
            uint32_t first = (uint32_t)candidates.size();
            add_candidates_at(encoder, text.substr(at), here, candidates);
            candidates_of[at] = {first, (uint32_t)candidates.size()};
            if (candidates.size() == first) {
                here.index = base + at;
                if (here.why != EncodeFailure::NoControlCode) here.text = character_at(at);
                blocked = here;
                continue;
            }
            for (const Candidate& candidate : candidates_at(at))
                for (const Code& code : codes_of(candidate))
                    for (State state : reach[at].states()) {
                        int after = state_after(encoder, state, candidate.kind, code);
                        if (after != FORBIDDEN) reach[at + candidate.length].insert((State)after);
                    }
        }
        if (reach[text.size()].empty() && blocked) {
            problem = *blocked;
            return false;
        }
        return true;
    }

    void find_cost() {
        StateSet& end = reach[text.size()];
        end.start_costs(0);
        std::span<const State> end_states = end.states();
        for (size_t s = 0; s < end_states.size(); ++s)
            if (at_text_end && !may_end_with(encoder, end_states[s], following)) end.cost(s) = NO_ENCODING;
        for (size_t at = text.size(); at-- > 0;) {
            StateSet& here = reach[at];
            if (here.empty()) continue;
            std::span<const State> states = here.states();
            here.start_costs(NO_ENCODING);
            for (size_t s = 0; s < states.size(); ++s)
                for (const Candidate& candidate : candidates_at(at))
                    for (const Code& code : codes_of(candidate)) {
                        int after = state_after(encoder, states[s], candidate.kind, code);
                        if (after == FORBIDDEN) continue;
                        uint32_t rest = cost_at(at + candidate.length, (State)after);
                        if (rest == NO_ENCODING) continue;
                        // The first of the fewest: the longest text, the preferred code.
                        uint32_t total = rest + (candidate.kind == PieceKind::Marker ? 0 : code.length);
                        if (total < here.cost(s)) {
                            here.cost(s) = total;
                            here.choice(s) = {&candidate, &code, (State)after};
                        }
                    }
        }
    }

    // The encoding, from the start, into bytes; false when there is none.
    bool take_best(EncodedText& encoded, std::vector<Piece>& pieces, EncodeProblem& problem) {
        if (reach[0].cost(0) == NO_ENCODING) {
            size_t farthest = 0;
            for (size_t at = 0; at <= text.size(); ++at)
                if (!reach[at].empty()) farthest = at;
            size_t at = std::min(farthest, text.size() - 1);
            problem = {base + at, EncodeFailure::JoinsNext, character_at(at)};
            return false;
        }
        State state = NOTHING_HELD;
        for (size_t at = 0; at < text.size();) {
            const StateSet::Choice& best = reach[at].choice(reach[at].index_of(state));
            const Candidate* chosen = best.candidate;
            Code chosen_code = *best.code;
            State chosen_after = best.after;
            if (chosen->kind == PieceKind::Marker) {
                encoded.markers.push_back({chosen->ref, (int64_t)encoded.bytes.size(), base + at});
            } else {
                pieces.push_back({encoded.bytes.size(), chosen_code, chosen->kind, text.substr(at, chosen->length),
                                  chosen->control});
                encoded.bytes.insert(encoded.bytes.end(), chosen_code.bytes, chosen_code.bytes + chosen_code.length);
            }
            state = chosen_after;
            at += chosen->length;
        }
        return true;
    }

    // The character at a place of the stretch: its UTF-8 bytes, as many as its first says.
    std::string character_at(size_t at) const {
        uint8_t first = (uint8_t)text[at];
        size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return std::string(text.substr(at, length));
    }
};

// Where the stretch that begins at start ends: just after the first control token whose code
// leaves the decoder holding nothing, or at the text's end.
size_t stretch_end(const EncoderTable& encoder, std::string_view text, size_t start) {
    for (size_t at = text.find('<', start); at != std::string_view::npos; at = text.find('<', at + 1))
        for (int kind = 0; kind < 3; ++kind)
            if (encoder.control[kind] && text.substr(at).starts_with(CONTROL_TOKENS[kind]) &&
                state_after(encoder, NOTHING_HELD, PieceKind::Control, *encoder.control[kind]) == NOTHING_HELD)
                return at + CONTROL_TOKENS[kind].size();
    return text.size();
}

// Decodes the bytes as the dump does and checks that every piece reads back as itself: a
// table text or a control code as one position of the same text or kind; <$XX> bytes in
// positions of their own, among themselves.
bool reads_back(const PreparedTable& table, EncodedText& encoded, const std::vector<Piece>& pieces,
                std::optional<uint8_t> following, size_t& failing_piece) {
    const std::vector<uint8_t>& bytes = encoded.bytes;
    size_t piece = 0;
    auto piece_of = [&](size_t offset) {
        while (piece + 1 < pieces.size() && pieces[piece + 1].offset <= offset) ++piece;
        return piece;
    };
    for (size_t offset = 0; offset < bytes.size();) {
        std::optional<uint8_t> ahead = offset + 1 < bytes.size() ? std::optional<uint8_t>(bytes[offset + 1]) : following;
        bool at_last_byte = offset + 1 == bytes.size() && !following;
        WindowMatch match = match_window(table, bytes[offset], ahead, at_last_byte);
        size_t length = match.takes_ahead ? 2 : 1;
        if (match.messages > 0 && encoded.messages++ == 0) encoded.first_message_end = (int64_t)(offset + length);
        const Piece& at = pieces[piece_of(offset)];
        failing_piece = piece;
        if (at.kind == PieceKind::Byte) {
            // A position that begins with a <$XX> may take only another <$XX>, or what follows.
            if (length == 2 && offset + 1 < bytes.size() && pieces[piece_of(offset + 1)].kind != PieceKind::Byte)
                return false;
        } else {
            if (at.offset != offset || at.code.length != length) return false;
            if (at.kind == PieceKind::Control && match.control != at.control) return false;
            if (at.kind == PieceKind::Text &&
                (match.control != ControlKind::None || match.entry < 0 ||
                 (match.parameter ? entry_text(match, ahead.value_or(0)) != at.text : match.text != at.text)))
                return false;
        }
        offset += length;
    }
    return true;
}

}  // namespace

uint32_t TextTreeEdges::add(uint32_t node, uint8_t byte, uint32_t next) {
    if (uint32_t found = child(node, byte)) return found;
    if ((used_ + 1) * 2 > slots_.size()) grow();
    uint64_t key = (uint64_t)node << 8 | byte;
    size_t at = slot_of(key);
    while (slots_[at].child != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {key, next};
    ++used_;
    return next;
}

void TextTreeEdges::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    for (const Slot& slot : old) {
        if (slot.child == 0) continue;
        size_t at = slot_of(slot.key);
        while (slots_[at].child != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }
}

EncoderTable encoder_table(const PreparedTable& table) {
    EncoderTable encoder;
    encoder.codes.emplace_back();
    encoder.takes.assign(256 * 256, false);
    encoder.ever_takes.assign(256, false);
    auto add = [&](const std::string& text, const Code& code) {
        if (text.empty() || !can_stand_as_it_is(text)) return;
        uint32_t node = 0;
        for (char c : text) {
            uint32_t child = encoder.edges.add(node, (uint8_t)c, (uint32_t)encoder.codes.size());
            if (child == encoder.codes.size()) encoder.codes.emplace_back();
            node = child;
        }
        encoder.codes[node].push_back(code);
    };
    for (unsigned front = 0; front < 256; ++front) {
        WindowMatch alone = match_window(table, (uint8_t)front, std::nullopt, true);
        if (alone.entry >= 0 && alone.control == ControlKind::None) add(entry_text(alone, 0), Code{{(uint8_t)front, 0}, 1});
        for (unsigned ahead = 0; ahead < 256; ++ahead) {
            WindowMatch pair = match_window(table, (uint8_t)front, (uint8_t)ahead, false);
            if (!pair.takes_ahead) continue;
            encoder.takes[front * 256 + ahead] = true;
            encoder.ever_takes[front] = true;
            if (pair.entry >= 0 && pair.control == ControlKind::None)
                add(entry_text(pair, (uint8_t)ahead), Code{{(uint8_t)front, (uint8_t)ahead}, 2});
        }
    }
    for (std::vector<Code>& codes : encoder.codes) std::sort(codes.begin(), codes.end(), precedes);
    for (int kind = 0; kind < 3; ++kind) encoder.control[kind] = control_code(table.control_codes, (ControlKind)(kind + 1));
    return encoder;
}

Encoding encode_text(const PreparedTable& table, const EncoderTable& encoder, std::string_view text,
                     std::optional<uint8_t> following) {
    Encoding result;
    EncodedText encoded;
    std::vector<Piece> pieces;
    for (size_t start = 0; start < text.size();) {
        size_t end = stretch_end(encoder, text, start);
        Stretch stretch{encoder, text.substr(start, end - start), start, end == text.size(), following, {}, {}, {}};
        if (!stretch.find_reach(result.problem)) return result;
        stretch.find_cost();
        if (!stretch.take_best(encoded, pieces, result.problem)) return result;
        start = end;
    }
    size_t failing = 0;
    if (!pieces.empty() && !reads_back(table, encoded, pieces, following, failing)) {
        size_t at = (size_t)(pieces[failing].text.data() - text.data());
        result.problem = {at, EncodeFailure::DoesNotReadBack, std::string(pieces[failing].text)};
        return result;
    }
    result.encoded = std::move(encoded);
    return result;
}
