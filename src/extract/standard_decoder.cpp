#include "extract/standard_decoder.h"

#include <algorithm>
#include <map>

namespace {

// The most tables a run of switches may stack; one more takes the place of the last.
constexpr size_t SWITCHES_MAX = 32;
// The most bytes one place takes: the longest code and its parameter bytes.
constexpr size_t PLACE_MAX = STANDARD_CODE_MAX + STANDARD_PARAMETERS_MAX;

StandardCodes codes_of(const StandardTable& table) {
    // A tree of maps first, then flattened, each node's children in order of their bytes.
    std::vector<std::map<uint8_t, uint32_t>> children(1);
    std::vector<int32_t> entries(1, -1);
    for (size_t e = 0; e < table.entries.size(); ++e) {
        const StandardEntry& entry = table.entries[e];
        uint32_t node = 0;
        for (size_t i = 0; i < entry.length; ++i) {
            auto [found, added] = children[node].try_emplace(entry.code[i], (uint32_t)children.size());
            if (added) {
                children.emplace_back();
                entries.push_back(-1);
            }
            node = found->second;
        }
        entries[node] = (int32_t)e;
    }
    StandardCodes codes;
    codes.nodes.resize(children.size());
    for (size_t node = 0; node < children.size(); ++node) {
        StandardCodes::Node& flat = codes.nodes[node];
        flat.entry = entries[node];
        flat.first_child = (uint32_t)codes.child_bytes.size();
        flat.children = (uint16_t)children[node].size();
        for (const auto& [byte, child] : children[node]) {
            codes.child_bytes.push_back(byte);
            codes.child_nodes.push_back(child);
        }
    }
    for (const auto& [byte, child] : children[0]) codes.first[byte] = child;
    return codes;
}

// The characters a text counts: its UTF-8 characters, line breaks not among them.
uint32_t characters_of(const std::string& text) {
    uint32_t count = 0;
    for (char c : text)
        if (((uint8_t)c & 0xC0) != 0x80 && c != STANDARD_LINE_BREAK) ++count;
    return count;
}

std::string with_crlf(const std::string& text) {
    std::string written;
    for (char c : text) {
        if (c == STANDARD_LINE_BREAK)
            written += "\r\n";
        else
            written += c;
    }
    return written;
}

// The longest code of table at bytes' start, with its parameter bytes within bytes: the entry
// and the bytes it takes; -1 when none.
std::pair<int32_t, size_t> longest_code(const StandardSet& set, int32_t table, std::span<const uint8_t> bytes) {
    const StandardCodes& codes = set.codes[(size_t)table];
    const std::vector<StandardEntry>& entries = set.tables[(size_t)table].entries;
    std::pair<int32_t, size_t> found{-1, 1};
    uint32_t node = codes.first[bytes[0]];
    for (size_t depth = 1; node != 0; ++depth) {
        int32_t entry = codes.nodes[node].entry;
        if (entry >= 0) {
            const StandardEntry& at = entries[(size_t)entry];
            size_t length = depth + (at.kind == StandardKind::Linked ? at.parameters : 0);
            if (length <= bytes.size()) found = {entry, length};
        }
        if (depth == bytes.size()) break;
        node = codes.child(node, bytes[depth]);
    }
    return found;
}

// The hex digits of a byte.
void append_byte_token(std::string& to, uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    to += "<$";
    to += digits[byte >> 4];
    to += digits[byte & 0x0F];
    to += '>';
}

}  // namespace

uint32_t StandardCodes::child(uint32_t node, uint8_t byte) const {
    if (node == 0) return first[byte];
    auto from = child_bytes.begin() + nodes[node].first_child;
    auto to = from + nodes[node].children;
    auto found = std::lower_bound(from, to, byte);
    if (found == to || *found != byte) return 0;
    return child_nodes[(size_t)(found - child_bytes.begin())];
}

StandardSetResult prepare_standard_set(std::vector<StandardTable> tables) {
    StandardSetResult result;
    StandardSet set;
    set.tables = std::move(tables);
    for (size_t t = 0; t < set.tables.size(); ++t) {
        const StandardTable& table = set.tables[t];
        set.codes.push_back(codes_of(table));
        std::vector<int32_t>& targets = set.switch_targets.emplace_back(table.entries.size(), -1);
        std::vector<std::string>& readable = set.readable.emplace_back();
        std::vector<uint32_t>& chars = set.chars.emplace_back();
        for (size_t e = 0; e < table.entries.size(); ++e) {
            const StandardEntry& entry = table.entries[e];
            readable.push_back(entry.kind == StandardKind::Switch ? std::string() : with_crlf(entry.text));
            chars.push_back(entry.kind == StandardKind::Switch ? 0 : characters_of(entry.text));
            if (entry.kind != StandardKind::Switch) continue;
            auto named = std::find_if(set.tables.begin(), set.tables.end(),
                                      [&](const StandardTable& other) { return other.id == entry.table_id; });
            if (named == set.tables.end()) {
                result.problem = {t, entry.line, entry.table_id};
                return result;
            }
            targets[e] = (int32_t)(named - set.tables.begin());
        }
    }
    result.set = std::move(set);
    return result;
}

StandardPosition read_standard_position(const StandardSet& set, StandardState& state, std::span<const uint8_t> bytes) {
    for (;;) {
        int32_t table = state.table();
        auto [entry, length] = longest_code(set, table, bytes);
        if (entry < 0) {
            // A switched table that does not decode the byte gives it back to the one before.
            if (!state.switched.empty()) {
                state.switched.pop_back();
                continue;
            }
            return {table, -1, 1};
        }
        const StandardEntry& read = set.tables[(size_t)table].entries[(size_t)entry];
        if (!state.switched.empty()) {
            StandardState::Switched& top = state.switched.back();
            bool ends = top.left == 0 ? read.kind == StandardKind::End : --top.left == 0;
            if (ends) state.switched.pop_back();
        }
        if (read.kind == StandardKind::Switch) {
            if (state.switched.size() == SWITCHES_MAX) state.switched.pop_back();
            state.switched.push_back({set.switch_targets[(size_t)table][(size_t)entry], read.parameters});
        }
        return {table, entry, length};
    }
}

ScriptCounts extract_standard_block(const StandardSet& set, FileReader& image, FileWriter& output, int32_t budget,
                                    ScriptCounts counts) {
    constexpr size_t CHUNK = 1 << 20;
    std::vector<uint8_t> pending;
    size_t at = 0;
    int64_t left = std::max(budget, 0);
    bool final = left == 0;
    StandardState state;
    std::string token;
    while (at < pending.size() || !final) {
        // Enough bytes ahead for the longest place, unless the block ends before.
        if (!final && pending.size() - at < PLACE_MAX) {
            pending.erase(pending.begin(), pending.begin() + (long)at);
            at = 0;
            while (!final && pending.size() < CHUNK) {
                if (image.read_byte() < 0) {
                    final = true;
                    break;
                }
                image.unread();
                std::span<const uint8_t> held = image.buffered();
                size_t take = (size_t)std::min<int64_t>(std::min<int64_t>((int64_t)held.size(), left),
                                                        (int64_t)(CHUNK - pending.size()));
                pending.insert(pending.end(), held.begin(), held.begin() + (long)take);
                image.consume(take);
                left -= (int64_t)take;
                if (left == 0) final = true;
            }
            continue;
        }
        std::span<const uint8_t> rest(pending.data() + at, pending.size() - at);
        StandardPosition place = read_standard_position(set, state, rest);
        if (place.entry < 0) {
            token.clear();
            append_byte_token(token, rest[0]);
            output.write(token.data(), token.size());
        } else {
            const StandardEntry& entry = set.tables[(size_t)place.table].entries[(size_t)place.entry];
            const std::string& text = set.readable[(size_t)place.table][(size_t)place.entry];
            output.write(text.data(), text.size());
            counts.char_count += set.chars[(size_t)place.table][(size_t)place.entry];
            if (entry.kind == StandardKind::Linked) {
                token.clear();
                for (size_t i = entry.length; i < place.length; ++i) append_byte_token(token, rest[i]);
                output.write(token.data(), token.size());
            }
            if (entry.kind == StandardKind::End) {
                add_to_count(counts.section_count, 1);
                add_to_count(counts.message_count, 1);
            }
        }
        at += place.length;
    }
    return counts;
}
