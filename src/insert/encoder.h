// How an edited text becomes bytes again: through the table's texts, the control tokens, the
// <$XX> bytes and the <@T:I> markers, with the fewest bytes among the encodings that the
// decoder reads back as the same text, and checked by decoding them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pointers/pointer_strings.h"
#include "table/editable_form.h"
#include "table/table_prep.h"

// The edges of a tree of texts: from a node, by a byte, to a child; in one array addressed
// by a hash of both, each looked for from its hash on (so no edge costs an allocation or a
// pointer to follow).
class TextTreeEdges {
public:
    // The child of node by byte, or 0 (the root is no one's child).
    uint32_t child(uint32_t node, uint8_t byte) const {
        if (slots_.empty()) return 0;
        uint64_t key = (uint64_t)node << 8 | byte;
        for (size_t at = slot_of(key);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.child == 0) return 0;
            if (slot.key == key) return slot.child;
        }
    }
    // The child of node by byte, made as next when there is none. Result: the child.
    uint32_t add(uint32_t node, uint8_t byte, uint32_t next);
    // Calls f with the parent of each edge.
    template <typename F> void each_parent(F f) const {
        for (const Slot& slot : slots_)
            if (slot.child != 0) f((uint32_t)(slot.key >> 8));
    }

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t child = 0;  // 0: a free slot
    };
    size_t slot_of(uint64_t key) const { return (size_t)((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1); }
    void grow();

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// What a node of the tree writes when the decoder holds nothing before it: its fewest-byte
// code, the preferred of those, when every code of the node is plain: it leaves the decoder
// holding nothing after it and reads the same whatever follows (so that the text around it
// is encoded in one pass, without the decoder's states). Careful: some code is not plain.
struct PlainCode {
    enum class Kind : uint8_t { None, Plain, Careful } kind = Kind::None;  // None: no text ends here
    Code code;
    bool longer = false;  // some longer text goes on from the node
    // Plain: how the decoder reads the code back, the same wherever it stands: as one position
    // of the node's own text, and with a message code among its counts.
    bool reads_back = false;
    bool ends_message = false;
};

// What the encoder knows of a table, made once for a run.
struct EncoderTable {
    // The texts of the table that a line of the script can hold, as a tree of their bytes:
    // node 0 is the root; a node where a text ends holds its codes, the preferred first.
    TextTreeEdges edges;
    std::vector<std::vector<Code>> codes;          // by node
    std::vector<PlainCode> plain;                  // by node
    // The nodes one and two bytes down, looked up directly (0: none).
    std::array<uint32_t, 256> first_node{};
    std::vector<uint32_t> second_node;             // by first byte * 256 + second
    // takes[front * 256 + ahead]: the decoder reads the two bytes as one position.
    std::vector<bool> takes;
    std::vector<bool> ever_takes;                  // by front: some byte after it is taken
    std::array<std::optional<Code>, 3> control;   // <line>, <section>, <message>
    // What a byte decodes to when that does not depend on the byte after it, as the check of
    // an encoding reads it back.
    std::array<bool, 256> steady{};
    std::array<WindowMatch, 256> steady_match{};
    // Every text is of one or two bytes, none holds '<', and each is written as one plain byte:
    // a letter table with DTE pairs, where the fewest bytes mostly follow the longest texts.
    bool texts_of_one_or_two_bytes = false;
};

EncoderTable encoder_table(const PreparedTable& table);

// A pointer whose marker stood in the text, and the offset in the bytes where it leads.
struct EncodedMarker {
    PointerRef ref;
    int64_t offset = 0;
    size_t index = 0;  // where it stands in the text
};

struct EncodedText {
    std::vector<uint8_t> bytes;
    std::vector<EncodedMarker> markers;
    // The positions of the message code among the bytes, as they read back: how many, and
    // where the first ends (-1: none).
    size_t messages = 0;
    int64_t first_message_end = -1;
};

enum class EncodeFailure {
    NoCode,           // a character that no text of the table holds
    NoControlCode,    // a control token of a code that the table does not define
    JoinsNext,        // every code there would be read together with the byte after it
    DoesNotReadBack,  // the decoder reads the bytes otherwise (a break whose code another kind shares)
};

// Why a text has no encoding: at which of its bytes, and what stands there (the character, in
// its UTF-8 bytes, or the token).
struct EncodeProblem {
    size_t index = 0;
    EncodeFailure why = EncodeFailure::NoCode;
    std::string text;
};

struct Encoding {
    std::optional<EncodedText> encoded;
    EncodeProblem problem;
};

enum class EncodePieceKind : uint8_t { Text, Control, Byte, Marker };

// A piece of an encoding, for the check that it reads back.
struct EncodedPiece {
    size_t offset = 0;  // in the bytes
    Code code;
    EncodePieceKind kind = EncodePieceKind::Text;
    std::string_view text;  // the text's, for a Text piece
    ControlKind control = ControlKind::None;
    uint32_t node = 0;  // a Text piece's node in the encoder's tree, where known (0: not known)
};

// What the one-pass encoding chose at a place: the piece that starts there.
struct PlainStep {
    uint32_t length = 0;        // of the text it covers
    uint32_t node = 0;          // the text's node in the tree; 0: a token
    const Code* code = nullptr;  // the text's code
};

// What encode_text keeps from one text to the next, so that it allocates only for a text
// longer than those before.
struct EncodeWork {
    std::vector<uint32_t> cost;
    std::vector<PlainStep> steps;
    std::vector<EncodedPiece> pieces;
};

// Best: one pass over each stretch of the text where every code that can stand in it is plain
// (PlainCode), the search over the decoder's states elsewhere; Careful: that search
// everywhere. Both give the same encoding.
enum class EncodeMethod { Best, Careful };

// Encodes text. following: the byte that will come after the bytes where the decoder reads on
// (a block's fill), or nothing when the decoding stops with them. The result reads back,
// position by position, as the text: each table text as that text, each control token as its
// code, each <$XX> as its byte, whatever the table makes of it.
Encoding encode_text(const PreparedTable& table, const EncoderTable& encoder, std::string_view text,
                     std::optional<uint8_t> following, EncodeWork& work, EncodeMethod method = EncodeMethod::Best);
