// The encoder: each text cut into stretches after the plain control codes, each stretch in one
// pass where it can be, otherwise by the search over the decoder's states.
#include "insert/encoder.h"

#include <algorithm>

#include "insert/encoder_pieces.h"
#include "table/lookup.h"

namespace {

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

// The codes a candidate may take: a text's, or its one code.
std::span<const Code> codes_of(const Candidate& candidate) {
    if (candidate.kind == PieceKind::Text) return *candidate.codes;
    if (candidate.kind == PieceKind::Marker) {
        static const Code none;
        return {&none, 1};
    }
    return {&candidate.code, 1};
}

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
                                  chosen->control, 0});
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
// is plain, or at the text's end. The decoder starts a position afresh after it, whatever
// comes next, so that each stretch is encoded and checked alone.
size_t stretch_end(const EncoderTable& encoder, std::string_view text, size_t start) {
    for (size_t at = text.find('<', start); at != std::string_view::npos; at = text.find('<', at + 1))
        for (int kind = 0; kind < 3; ++kind)
            if (encoder.control[kind] && text.substr(at).starts_with(CONTROL_TOKENS[kind]) &&
                is_plain(encoder, *encoder.control[kind]))
                return at + CONTROL_TOKENS[kind].size();
    return text.size();
}

}  // namespace

Encoding encode_text(const PreparedTable& table, const EncoderTable& encoder, std::string_view text,
                     std::optional<uint8_t> following, EncodeWork& work, EncodeMethod method) {
    Encoding result;
    EncodedText encoded;
    encoded.bytes.reserve(text.size());
    for (size_t start = 0; start < text.size();) {
        size_t end = stretch_end(encoder, text, start);
        std::string_view part = text.substr(start, end - start);
        size_t base = start;
        bool last = end == text.size();
        start = end;
        if (method == EncodeMethod::Best) {
            PlainResult plain = encode_plainly(table, encoder, part, base, last, following, work, encoded, result.problem);
            if (plain == PlainResult::DoesNotReadBack) return result;
            if (plain == PlainResult::Encoded) continue;
        }
        Stretch stretch{encoder, part, base, last, following, {}, {}, {}};
        if (!stretch.find_reach(result.problem)) return result;
        stretch.find_cost();
        size_t from = encoded.bytes.size();
        work.pieces.clear();
        if (!stretch.take_best(encoded, work.pieces, result.problem)) return result;
        // Before the next stretch the decoder ends a position whatever follows (0 stands for it).
        std::optional<uint8_t> after = last ? following : std::optional<uint8_t>(0);
        if (work.pieces.empty()) continue;
        if (std::optional<size_t> failing = reads_back(table, encoder, encoded, from, work.pieces, after)) {
            const Piece& piece = work.pieces[*failing];
            result.problem = {(size_t)(piece.text.data() - text.data()), EncodeFailure::DoesNotReadBack,
                              std::string(piece.text)};
            return result;
        }
    }
    result.encoded = std::move(encoded);
    return result;
}
