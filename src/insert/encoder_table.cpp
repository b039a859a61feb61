// The encoder's view of a table: its texts as a tree, which codes leave the decoder holding a
// byte, and the control codes.
#include <algorithm>
#include <string>
#include <vector>

#include "insert/encoder.h"
#include "insert/encoder_pieces.h"
#include "table/lookup.h"

namespace {

// Whether each node's codes all leave the decoder holding nothing after them, and the first of
// the fewest bytes among them: what a one-pass encoding writes for its text, and how it reads
// back. texts: each node's text.
void find_plain_codes(const PreparedTable& table, EncoderTable& encoder, const std::vector<std::string>& texts) {
    encoder.plain.assign(encoder.codes.size(), PlainCode{});
    encoder.edges.each_parent([&](uint32_t parent) { encoder.plain[parent].longer = true; });
    for (size_t node = 0; node < encoder.codes.size(); ++node) {
        const std::vector<Code>& codes = encoder.codes[node];
        if (codes.empty()) continue;
        PlainCode& plain = encoder.plain[node];
        plain.kind = PlainCode::Kind::Plain;
        plain.code = codes.front();  // the codes are in the order a reader prefers them
        for (const Code& code : codes)
            if (!is_plain(encoder, code)) plain.kind = PlainCode::Kind::Careful;
        if (plain.kind != PlainCode::Kind::Plain) continue;
        // A plain code is read alone, or with its second byte, whatever stands around it.
        const Code& code = plain.code;
        WindowMatch match = code.length == 2 ? match_window(table, code.bytes[0], code.bytes[1], false)
                                             : encoder.steady_match[code.bytes[0]];
        Piece piece;
        piece.code = code;
        piece.text = texts[node];
        plain.reads_back = (match.takes_ahead ? 2u : 1u) == code.length && reads_as(match, piece, code.bytes[1]);
        plain.ends_message = match.messages > 0;
    }
}

void find_near_nodes(EncoderTable& encoder) {
    encoder.second_node.assign(256 * 256, 0);
    for (unsigned first = 0; first < 256; ++first) {
        uint32_t node = encoder.edges.child(0, (uint8_t)first);
        encoder.first_node[first] = node;
        if (node == 0) continue;
        for (unsigned second = 0; second < 256; ++second)
            encoder.second_node[first * 256 + second] = encoder.edges.child(node, (uint8_t)second);
    }
}

// Whether every text is of one or two bytes, none holds '<' (always a token's start), and
// every node with codes has one plain code of one byte.
bool texts_of_one_or_two_bytes(const EncoderTable& encoder) {
    for (size_t node = 1; node < encoder.codes.size(); ++node) {
        if (encoder.codes[node].empty()) continue;
        const PlainCode& plain = encoder.plain[node];
        if (plain.kind != PlainCode::Kind::Plain || plain.code.length != 1) return false;
    }
    if (encoder.first_node['<'] != 0) return false;
    for (unsigned first = 0; first < 256; ++first) {
        if (encoder.first_node[first] == 0) continue;
        for (unsigned second = 0; second < 256; ++second) {
            uint32_t node = encoder.second_node[first * 256 + second];
            if (node != 0 && (second == '<' || encoder.plain[node].longer)) return false;
        }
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
    std::vector<std::string> texts(1);  // by node
    encoder.takes.assign(256 * 256, false);
    encoder.ever_takes.assign(256, false);
    auto add = [&](const std::string& text, const Code& code) {
        if (text.empty() || !can_stand_as_it_is(text)) return;
        uint32_t node = 0;
        for (char c : text) {
            uint32_t child = encoder.edges.add(node, (uint8_t)c, (uint32_t)encoder.codes.size());
            if (child == encoder.codes.size()) {
                encoder.codes.emplace_back();
                texts.emplace_back(text.substr(0, texts[node].size() + 1));
            }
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
    for (unsigned front = 0; front < 256; ++front) {
        if (depends_on_ahead(table, (uint8_t)front)) continue;
        encoder.steady[front] = true;
        encoder.steady_match[front] = match_window(table, (uint8_t)front, 0, false);
    }
    find_plain_codes(table, encoder, texts);
    find_near_nodes(encoder);
    encoder.texts_of_one_or_two_bytes = texts_of_one_or_two_bytes(encoder);
    return encoder;
}

