// The encoding of a stretch in one pass, for the texts of most tables: where no piece leaves
// the decoder holding a byte, it holds nothing at every place, and the fewest bytes from a
// place on are one number rather than one for each thing the decoder could hold. Where some
// piece could, the same pass is tried, and kept where what the decoder holds along it never
// joins two pieces.
#include "insert/encoder_pieces.h"

#include <algorithm>
#include <cstring>

#include "table/lookup.h"

namespace {

// No encoding from a place on; a cost plus a code's bytes stays above it.
constexpr uint32_t NONE = 0x7FFFFFFF;

// The fewest bytes from each place of text to its end, from the end back, and the piece that
// starts each place on the way: the same choice as the search over the decoder's states (the
// fewest bytes, then the longest text, then the preferred code), as long as what the decoder
// holds after a piece is not minded; careful: some piece that could stand in the stretch is
// not plain. False when nothing encodes the stretch.
bool find_costs(const EncoderTable& encoder, std::string_view text, EncodeWork& work, bool& careful) {
    careful = false;
    size_t size = text.size();
    if (work.cost.size() < size + 1) {
        work.cost.resize(size + 1);
        work.steps.resize(size + 1);
    }
    uint32_t* cost = work.cost.data();
    PlainStep* steps = work.steps.data();
    cost[size] = 0;
    for (size_t at = size; at-- > 0;) {
        uint8_t first = (uint8_t)text[at];
        if (first == '<') {
            EncodeProblem ignored;
            if (std::optional<Candidate> token = token_at(encoder, text.substr(at), ignored)) {
                if (token->kind != PieceKind::Marker && !is_plain(encoder, token->code)) careful = true;
                uint32_t rest = cost[at + token->length];
                cost[at] = std::min(NONE, rest + (token->kind == PieceKind::Marker ? 0 : token->code.length));
                steps[at] = {token->length, 0};
                continue;
            }
            if (ignored.why == EncodeFailure::NoControlCode) {
                cost[at] = NONE;
                continue;
            }
        }
        // The texts that start here, the shortest first: of those as short, the last is the longest.
        uint32_t best = NONE;
        PlainStep chosen;
        auto consider = [&](uint32_t node, uint32_t length) {
            const PlainCode& plain = encoder.plain[node];
            if (plain.kind == PlainCode::Kind::None) return;
            const Code* code = &plain.code;
            if (plain.kind == PlainCode::Kind::Careful) {
                careful = true;
                // Of the text's codes, the first of the fewest bytes.
                const std::vector<Code>& codes = encoder.codes[node];
                code = &codes.front();
                for (const Code& each : codes)
                    if (each.length < code->length) code = &each;
            }
            uint32_t total = cost[at + length] + code->length;
            if (total <= best) {
                best = total;
                chosen = {length, node, code};
            }
        };
        uint32_t node = encoder.first_node[first];
        if (node != 0) {
            consider(node, 1);
            if (at + 1 < size && encoder.plain[node].longer) {
                node = encoder.second_node[first * 256u + (uint8_t)text[at + 1]];
                for (size_t end = at + 2; node != 0; ++end) {
                    consider(node, (uint32_t)(end - at));
                    if (end == size || !encoder.plain[node].longer) break;
                    node = encoder.edges.child(node, (uint8_t)text[end]);
                }
            }
        }
        cost[at] = best;
        steps[at] = chosen;
    }
    return cost[0] < NONE;
}

// The steps find_costs would choose along the pieces it starts from, for a table whose texts
// are of one or two bytes, each written as one byte: from the start on, the pair wherever one
// starts, else the letter. Where that reaches the end, find_costs takes the same: it would
// take the letter where a pair starts only if the text after the letter cost fewer bytes than
// the text after the pair, and that cannot be, as the walk goes on to the end (a letter after
// the pair that has no code of its own starts a pair of the walk, and the same holds from
// there). A '<' is never inside a text, so each starts a token where find_costs looks at it
// too. False where the walk meets a place where no piece starts: find_costs then decides,
// and says why nothing encodes the text.
bool take_longest_texts(const EncoderTable& encoder, std::string_view text, EncodeWork& work, bool& careful) {
    const size_t size = text.size();
    if (work.steps.size() < size + 1) {
        work.cost.resize(size + 1);
        work.steps.resize(size + 1);
    }
    PlainStep* steps = work.steps.data();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const PlainCode* plain = encoder.plain.data();
    auto coded = [&](uint32_t node) { return plain[node].kind == PlainCode::Kind::Plain; };
    // The nodes of the letter and of the pair at a place (0: none; every pair's node has its
    // code here), the pair's only where a byte follows.
    auto letter_at = [&](size_t at) { return encoder.first_node[bytes[at]]; };
    auto pair_at = [&](size_t at) { return at + 1 < size ? encoder.second_node[bytes[at] * 256u + bytes[at + 1]] : 0u; };
    for (size_t at = 0; at < size;) {
        if (bytes[at] == '<') {
            EncodeProblem ignored;
            std::optional<Candidate> token = token_at(encoder, text.substr(at), ignored);
            if (!token || std::memchr(bytes + at + 1, '<', token->length - 1) != nullptr) return false;
            if (token->kind != PieceKind::Marker && !is_plain(encoder, token->code)) careful = true;
            steps[at] = {token->length, 0};
            at += token->length;
            continue;
        }
        // Both looked up whether or not both are needed, so that which is taken is no branch.
        uint32_t letter = letter_at(at), pair = pair_at(at);
        uint32_t node = pair != 0 ? pair : letter;
        if (!coded(node)) return false;
        uint32_t length = pair != 0 ? 2 : 1;
        steps[at] = {length, node, &plain[node].code};
        at += length;
    }
    return true;
}

// The piece that find_costs chose at a place of text, to be written at the end of encoded.
// False for a marker, which then goes to encoded's markers.
inline bool piece_of_step(const EncoderTable& encoder, const PlainStep& step, std::string_view text, size_t at, size_t base,
                   EncodedText& encoded, Piece& piece) {
    piece.offset = encoded.bytes.size();
    piece.text = text.substr(at, step.length);
    if (step.node != 0) {
        piece.code = *step.code;
        piece.kind = PieceKind::Text;
        piece.control = ControlKind::None;
        piece.node = step.node;
        return true;
    }
    EncodeProblem ignored;
    Candidate token = *token_at(encoder, piece.text, ignored);
    if (token.kind == PieceKind::Marker) {
        encoded.markers.push_back({token.ref, (int64_t)encoded.bytes.size(), base + at});
        return false;
    }
    piece.code = token.code;
    piece.kind = token.kind;
    piece.control = token.control;
    return true;
}

// The pieces that find_costs chose, as if none held a byte; then what the decoder holds walked
// along them and the bytes read back. Where that holds, it is the search's encoding too: no
// encoding has fewer bytes, and the search prefers among the fewest as find_costs does. False
// when it does not hold, encoded left with what the caller must take back.
bool take_hopefully(const PreparedTable& table, const EncoderTable& encoder, std::string_view text, size_t base,
                    bool at_text_end, std::optional<uint8_t> following, EncodeWork& work, EncodedText& encoded) {
    const size_t from = encoded.bytes.size();
    work.pieces.clear();
    State state = NOTHING_HELD;
    for (size_t at = 0; at < text.size();) {
        const PlainStep& step = work.steps[at];
        // Made where it is kept: a piece put together field by field and then copied whole
        // would wait on its own stores.
        Piece& piece = work.pieces.emplace_back();
        if (!piece_of_step(encoder, step, text, at, base, encoded, piece)) {
            work.pieces.pop_back();
            at += step.length;
            continue;
        }
        int after = state_after(encoder, state, piece.kind, piece.code);
        if (after == FORBIDDEN) return false;
        state = (State)after;
        encoded.bytes.push_back(piece.code.bytes[0]);
        if (piece.code.length == 2) encoded.bytes.push_back(piece.code.bytes[1]);
        at += step.length;
    }
    if (at_text_end && !may_end_with(encoder, state, following)) return false;
    // Before the next stretch the decoder ends a position whatever follows (0 stands for it).
    std::optional<uint8_t> ahead = at_text_end ? following : std::optional<uint8_t>(0);
    return work.pieces.empty() || !reads_back(table, encoder, encoded, from, work.pieces, ahead);
}

}  // namespace

bool is_plain(const EncoderTable& encoder, const Code& code) {
    return code.length == 2 || (!encoder.ever_takes[code.bytes[0]] && encoder.steady[code.bytes[0]]);
}

PlainResult encode_plainly(const PreparedTable& table, const EncoderTable& encoder, std::string_view text, size_t base,
                           bool at_text_end, std::optional<uint8_t> following, EncodeWork& work, EncodedText& encoded,
                           EncodeProblem& problem) {
    bool careful = false;
    bool found = encoder.texts_of_one_or_two_bytes && take_longest_texts(encoder, text, work, careful);
    if (!found) {
        careful = false;
        if (!find_costs(encoder, text, work, careful)) return PlainResult::NotPlain;
    }
    if (careful) {
        size_t bytes = encoded.bytes.size(), markers = encoded.markers.size(), messages = encoded.messages;
        int64_t first_message_end = encoded.first_message_end;
        if (take_hopefully(table, encoder, text, base, at_text_end, following, work, encoded)) return PlainResult::Encoded;
        encoded.bytes.resize(bytes);
        encoded.markers.resize(markers);
        encoded.messages = messages;
        encoded.first_message_end = first_message_end;
        return PlainResult::NotPlain;
    }
    // The bytes, each piece read back as it is written: one position of its own, as no piece
    // here takes the byte after it or reads otherwise for it.
    Piece piece;
    for (size_t at = 0; at < text.size();) {
        const PlainStep& step = work.steps[at];
        if (step.node != 0) {
            // Here every text's code is its node's plain one, whose reading back is known.
            const PlainCode& plain = encoder.plain[step.node];
            if (!plain.reads_back) {
                problem = {base + at, EncodeFailure::DoesNotReadBack, std::string(text.substr(at, step.length))};
                return PlainResult::DoesNotReadBack;
            }
            size_t offset = encoded.bytes.size();
            // A byte or two: pushed, as an insert would call memmove for them.
            encoded.bytes.push_back(plain.code.bytes[0]);
            if (plain.code.length == 2) encoded.bytes.push_back(plain.code.bytes[1]);
            if (plain.ends_message && encoded.messages++ == 0) encoded.first_message_end = (int64_t)(offset + plain.code.length);
            at += step.length;
            continue;
        }
        if (!piece_of_step(encoder, step, text, at, base, encoded, piece)) {
            at += step.length;
            continue;
        }
        size_t offset = encoded.bytes.size();
        const Code& code = piece.code;
        encoded.bytes.push_back(code.bytes[0]);
        std::optional<WindowMatch> asked;
        if (code.length == 2) {
            encoded.bytes.push_back(code.bytes[1]);
            asked = match_window(table, code.bytes[0], code.bytes[1], false);
        }
        const WindowMatch& match = asked ? *asked : encoder.steady_match[code.bytes[0]];
        bool one_position = (match.takes_ahead ? 2 : 1) == code.length;
        if (!one_position || (piece.kind != PieceKind::Byte && !reads_as(match, piece, code.bytes[1]))) {
            problem = {base + at, EncodeFailure::DoesNotReadBack, std::string(piece.text)};
            return PlainResult::DoesNotReadBack;
        }
        if (match.messages > 0 && encoded.messages++ == 0) encoded.first_message_end = (int64_t)(offset + code.length);
        at += step.length;
    }
    return PlainResult::Encoded;
}
