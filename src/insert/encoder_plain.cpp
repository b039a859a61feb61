// The encoding of a stretch in one pass, for the texts of most tables: where no piece leaves
// the decoder holding a byte, it holds nothing at every place, and the fewest bytes from a
// place on are one number rather than one for each thing the decoder could hold.
#include "insert/encoder_pieces.h"

#include <algorithm>

#include "table/lookup.h"

namespace {

// No encoding from a place on; a cost plus a code's bytes stays above it.
constexpr uint32_t NONE = 0x7FFFFFFF;

// The fewest bytes from each place of text to its end, from the end back, and the piece that
// starts each place on the way: the same choice as the search over the decoder's states (the
// fewest bytes, then the longest text, then the preferred code). False when a piece that
// could stand in the stretch is not plain.
bool find_costs(const EncoderTable& encoder, std::string_view text, EncodeWork& work) {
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
                if (token->kind != PieceKind::Marker && !is_plain(encoder, token->code)) return false;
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
            if (plain.kind == PlainCode::Kind::Careful) return false;
            if (plain.kind == PlainCode::Kind::None) return true;
            uint32_t total = cost[at + length] + plain.code.length;
            if (total <= best) {
                best = total;
                chosen = {length, node};
            }
            return true;
        };
        uint32_t node = encoder.first_node[first];
        if (node != 0) {
            if (!consider(node, 1)) return false;
            if (at + 1 < size && encoder.plain[node].longer) {
                node = encoder.second_node[first * 256u + (uint8_t)text[at + 1]];
                for (size_t end = at + 2; node != 0; ++end) {
                    if (!consider(node, (uint32_t)(end - at))) return false;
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

}  // namespace

bool is_plain(const EncoderTable& encoder, const Code& code) {
    return code.length == 2 || (!encoder.ever_takes[code.bytes[0]] && encoder.steady[code.bytes[0]]);
}

PlainResult encode_plainly(const PreparedTable& table, const EncoderTable& encoder, std::string_view text, size_t base,
                           EncodeWork& work, EncodedText& encoded, EncodeProblem& problem) {
    if (!find_costs(encoder, text, work)) return PlainResult::NotPlain;
    // The bytes, each piece read back as it is written: one position of its own, as no piece
    // here takes the byte after it or reads otherwise for it.
    Piece piece;
    for (size_t at = 0; at < text.size();) {
        const PlainStep& step = work.steps[at];
        piece.text = text.substr(at, step.length);
        piece.kind = PieceKind::Text;
        piece.control = ControlKind::None;
        if (step.node != 0) {
            piece.code = encoder.plain[step.node].code;
        } else {
            EncodeProblem ignored;
            Candidate token = *token_at(encoder, piece.text, ignored);
            if (token.kind == PieceKind::Marker) {
                encoded.markers.push_back({token.ref, (int64_t)encoded.bytes.size(), base + at});
                at += step.length;
                continue;
            }
            piece.code = token.code;
            piece.kind = token.kind;
            piece.control = token.control;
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
