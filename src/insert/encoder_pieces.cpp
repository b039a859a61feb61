// The tokens of a text, what the decoder holds after each piece, and the check that bytes
// read back.
#include "insert/encoder_pieces.h"

#include "table/lookup.h"

namespace {

// Gives -1 for any other character, so token_at tests both digits before it shifts them into a
// byte; letters of either case are accepted.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// The length counts the closing '>' too: "<@2:15>" gives table 2, index 15 and length 7, whatever
// text comes after it.
std::optional<std::pair<PointerRef, size_t>> marker_at(std::string_view text) {
    if (!text.starts_with("<@")) return std::nullopt;
    size_t at = 2;
    int64_t numbers[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        size_t digits = 0;
        // Twelve digits at most keep the sum within 64 bits. A thirteenth is left unread and then
        // fails the test for ':' or '>', so an overlong number makes no marker.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12) {
            numbers[part] = numbers[part] * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        char expected = part == 0 ? ':' : '>';
        if (digits == 0 || at >= text.size() || text[at] != expected) return std::nullopt;
        ++at;
    }
    // Tested before the cast below, as twelve digits can exceed an int. 1048576 itself still
    // passes.
    if (numbers[0] > (1 << 20)) return std::nullopt;
    return std::make_pair(PointerRef{(int)numbers[0], numbers[1]}, at);
}

std::optional<Candidate> token_at(const EncoderTable& encoder, std::string_view text, EncodeProblem& problem) {
    // The kinds of token begin differently after the '<': a byte's is the most common.
    if (text.size() < 2 || text[0] != '<') return std::nullopt;
    if (text[1] == '$') {
        if (text.size() >= 5 && hex_digit(text[2]) >= 0 && hex_digit(text[3]) >= 0 && text[4] == '>') {
            Candidate token;
            token.length = 5;
            token.kind = PieceKind::Byte;
            // "<$4F>" gives 4 << 4 | 15, the byte 0x4F.
            token.code.bytes[0] = (uint8_t)(hex_digit(text[2]) << 4 | hex_digit(text[3]));
            token.code.length = 1;
            return token;
        }
        return std::nullopt;
    }
    if (text[1] == '@') {
        auto marker = marker_at(text);
        if (!marker) return std::nullopt;
        Candidate token;
        token.length = (uint32_t)marker->second;
        token.kind = PieceKind::Marker;
        token.ref = marker->first;
        return token;
    }
    // CONTROL_TOKENS, encoder.control and ControlKind must keep one order, the kinds' values
    // starting at 1: index 0 here is kind 1.
    for (int kind = 0; kind < 3; ++kind) {
        if (!text.starts_with(CONTROL_TOKENS[kind])) continue;
        // Nothing is returned here as for text that is no token, so problem.why alone tells the
        // two apart; find_costs relies on it to give the place no encoding instead of trying table
        // texts.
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
    return std::nullopt;
}

bool may_end_with(const EncoderTable& encoder, State held, std::optional<uint8_t> following) {
    if (held == NOTHING_HELD || !following) return true;
    // Undoes the packing of state_after: byte 0x41 from a <$XX> is held as 1 + 65 * 2 + 1 = 132,
    // and 131 gives back the flag 1 and, halved, 65.
    bool held_token = (held - 1) & 1;
    return held_token || !encoder.takes[((unsigned)(held - 1) >> 1) * 256 + following.value()];
}


bool reads_as(const WindowMatch& match, const Piece& piece, uint8_t ahead) {
    if (piece.kind == PieceKind::Control) return match.control == piece.control;
    if (match.control != ControlKind::None || match.entry < 0) return false;
    // With a parameter the text depends on the byte ahead, so it is built for the comparison.
    return match.parameter ? entry_text(match, ahead) == piece.text : match.text == piece.text;
}

std::optional<size_t> reads_back(const PreparedTable& table, const EncoderTable& encoder, EncodedText& encoded,
                                 size_t from, std::span<const Piece> pieces, std::optional<uint8_t> following) {
    const std::vector<uint8_t>& bytes = encoded.bytes;
    size_t piece = 0;
    // The cursor only moves forward, so offsets must be asked for in rising order. They count from
    // the start of encoded.bytes, as the pieces' offsets do, not from `from`.
    auto piece_of = [&](size_t offset) {
        while (piece + 1 < pieces.size() && pieces[piece + 1].offset <= offset) ++piece;
        return piece;
    };
    for (size_t offset = from; offset < bytes.size();) {
        // A piece of a plain code that a position begins with reads as that code always does.
        if (const Piece& at = pieces[piece_of(offset)]; at.offset == offset && at.node != 0) {
            const PlainCode& plain = encoder.plain[at.node];
            // The piece may carry another of its node's codes than the plain one; only an equal
            // code may use the stored result.
            if (plain.kind == PlainCode::Kind::Plain && plain.code.length == at.code.length &&
                plain.code.bytes[0] == at.code.bytes[0] && (at.code.length == 1 || plain.code.bytes[1] == at.code.bytes[1])) {
                if (!plain.reads_back) return piece;
                // The count rises for each message code, but the end is stored for the first
                // alone. Both stay changed when a later piece fails, so encode_plainly restores
                // them.
                if (plain.ends_message && encoded.messages++ == 0) encoded.first_message_end = (int64_t)(offset + at.code.length);
                offset += at.code.length;
                continue;
            }
        }
        std::optional<uint8_t> ahead = offset + 1 < bytes.size() ? std::optional<uint8_t>(bytes[offset + 1]) : following;
        bool at_last_byte = offset + 1 == bytes.size() && !following;
        std::optional<WindowMatch> asked;
        // A steady byte reads the same whatever follows, so its stored match replaces a table
        // lookup.
        if (!encoder.steady[bytes[offset]]) asked = match_window(table, bytes[offset], ahead, at_last_byte);
        const WindowMatch& match = asked ? *asked : encoder.steady_match[bytes[offset]];
        size_t length = match.takes_ahead ? 2 : 1;
        if (match.messages > 0 && encoded.messages++ == 0) encoded.first_message_end = (int64_t)(offset + length);
        // Kept apart from the cursor, which the look at the second byte below may move on to the
        // next piece.
        size_t index = piece_of(offset);
        const Piece& at = pieces[index];
        if (at.kind == PieceKind::Byte) {
            // A position that begins with a <$XX> may take only another <$XX>, or what follows.
            if (length == 2 && offset + 1 < bytes.size() && pieces[piece_of(offset + 1)].kind != PieceKind::Byte)
                return index;
        } else if (at.offset != offset || at.code.length != length || !reads_as(match, at, ahead.value_or(0))) {
            // Texts and control codes must fill exactly one position: a two-byte code read as one
            // byte fails here, as does a position that starts inside a piece.
            return index;
        }
        offset += length;
    }
    return std::nullopt;
}
