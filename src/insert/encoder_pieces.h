// What the encoder's two ways of finding an encoding share: the pieces that can stand at a
// place of a text (table texts and tokens), what the decoder holds after each, and the check
// that bytes read back as the pieces they were made from.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "insert/encoder.h"

using PieceKind = EncodePieceKind;
using Piece = EncodedPiece;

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
inline constexpr State NOTHING_HELD = 0;
inline constexpr int FORBIDDEN = -1;
inline constexpr uint32_t NO_ENCODING = std::numeric_limits<uint32_t>::max();

inline constexpr std::array<std::string_view, 3> CONTROL_TOKENS = {LINE_TOKEN, SECTION_TOKEN, MESSAGE_TOKEN};

// "<@T:I>" at the start of text, and its length.
std::optional<std::pair<PointerRef, size_t>> marker_at(std::string_view text);

// The token at the start of text, if one stands there. problem: NoControlCode, when it is the
// token of a control code that the table does not define.
std::optional<Candidate> token_at(const EncoderTable& encoder, std::string_view text, EncodeProblem& problem);

// The state after a piece with this code, or FORBIDDEN where the decoder would read the byte
// held together with the piece's first byte and so misread a text.
inline int state_after(const EncoderTable& encoder, State held, PieceKind kind, const Code& code) {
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

// Whether the decoder may hold this when the text ends, before the following byte.
bool may_end_with(const EncoderTable& encoder, State held, std::optional<uint8_t> following);

// Whether a position the decoder read (match, of a code whose second byte is ahead) reads as
// the piece: a table text as one position of the same text, a control code as one of its kind.
bool reads_as(const WindowMatch& match, const Piece& piece, uint8_t ahead);

// Decodes encoded.bytes from `from` on as the dump does, counting the message codes into
// encoded, and checks that every piece reads back as itself; <$XX> bytes in positions of their
// own, among themselves. following: the byte after them, or nothing when the decoding stops
// with them. Result: the index of the first piece that does not, or nothing.
std::optional<size_t> reads_back(const PreparedTable& table, const EncoderTable& encoder, EncodedText& encoded,
                                 size_t from, std::span<const Piece> pieces, std::optional<uint8_t> following);

// Whether the code leaves the decoder holding nothing after it, and reads the same whatever
// byte follows: a code of two bytes, or one whose byte never takes the next.
bool is_plain(const EncoderTable& encoder, const Code& code);

enum class PlainResult { Encoded, NotPlain, DoesNotReadBack };

// Encodes a stretch of the text (its index in the whole text: base) in one pass, its fewest
// bytes found as if no piece left the decoder holding a byte, and appends its bytes and
// markers to encoded. Where no piece that can stand in it does, each is checked as it is
// written. Where some could, what the decoder holds is walked along the pieces and the bytes
// read back: NotPlain when that does not hold, or when the stretch has no encoding, encoded
// then as it was and the search over the decoder's states to decide.
PlainResult encode_plainly(const PreparedTable& table, const EncoderTable& encoder, std::string_view text, size_t base,
                           bool at_text_end, std::optional<uint8_t> following, EncodeWork& work, EncodedText& encoded,
                           EncodeProblem& problem);
