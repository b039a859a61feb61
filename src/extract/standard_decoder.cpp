/*
 * Turns tables of variable-length byte codes into lookup trees, and walks a block's bytes through
 * them one place at a time. prepare_standard_set builds for each table a tree and, entry by entry,
 * the written texts, character counts and switch targets, all reached later by the same table and
 * entry numbers. Reading then goes through read_standard_position, which takes the longest code of
 * the table in force and updates the stack of switched tables in StandardState. The state carries
 * over from place to place, so places must be read in order from a block's start. StandardFeed
 * supplies the bytes, and the caller must take each place's length before asking for the rest
 * again. The extraction and the search for a message's end both run on that loop, while
 * standard_ends does the same over bytes already in memory.
 */
#include "extract/standard_decoder.h"

#include <algorithm>
#include <map>

#include "table/editable_form.h"

namespace {

// The most tables a run of switches may stack; one more takes the place of the last.
constexpr size_t SWITCHES_MAX = 32;
// The most bytes one place takes: the longest code and its parameter bytes.
constexpr size_t PLACE_MAX = STANDARD_CODE_MAX + STANDARD_PARAMETERS_MAX;

// Nodes are numbered as they are made: the codes 41 and 41 42 give node 1 for 41 and node 2 below
// it for 42. Number 0 is the root, which is no node's child, so it can also mean "no such child".
StandardCodes codes_of(const StandardTable& table) {
    // A tree of maps first, then flattened, each node's children in order of their bytes.
    std::vector<std::map<uint8_t, uint32_t>> children(1);
    // Runs parallel to children: each new node adds one element to both, with -1 until a code ends
    // there.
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
        // Where two entries have the same code, the later one replaces the earlier.
        entries[node] = (int32_t)e;
    }
    StandardCodes codes;
    codes.nodes.resize(children.size());
    for (size_t node = 0; node < children.size(); ++node) {
        StandardCodes::Node& flat = codes.nodes[node];
        flat.entry = entries[node];
        // A node's children lie side by side in child_bytes and child_nodes, from first_child on.
        // The map hands them out in ascending byte order, which the binary search in child relies
        // on.
        flat.first_child = (uint32_t)codes.child_bytes.size();
        // A node can have 256 children, one more than a uint8_t holds.
        flat.children = (uint16_t)children[node].size();
        for (const auto& [byte, child] : children[node]) {
            codes.child_bytes.push_back(byte);
            codes.child_nodes.push_back(child);
        }
    }
    // The root's children are also laid out by byte, so the first step of each lookup needs no
    // search.
    for (const auto& [byte, child] : children[0]) codes.first[byte] = child;
    return codes;
}

// The characters a text counts: its UTF-8 characters, line breaks not among them.
uint32_t characters_of(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): of the two bytes C3 A9 of
    // one character, C3 counts and A9 does not, as A9 & C0 is 80.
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
    // A length of 1 goes with "none", so that a byte without a code is still stepped over.
    std::pair<int32_t, size_t> found{-1, 1};
    uint32_t node = codes.first[bytes[0]];
    // depth is the number of bytes matched so far. The walk goes on after a match, and a deeper
    // one overwrites found.
    for (size_t depth = 1; node != 0; ++depth) {
        int32_t entry = codes.nodes[node].entry;
        if (entry >= 0) {
            const StandardEntry& at = entries[(size_t)entry];
            size_t length = depth + (at.kind == StandardKind::Linked ? at.parameters : 0);
            // A linked code whose parameter bytes run past the end is passed over, and a shorter
            // code found earlier stands. With 2 bytes left, a one-byte code with 2 parameter bytes
            // needs 3 and is not taken.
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

// The order of the cases matters: breaks and end tokens without text get their line forms first,
// since standard_editable_text gives nothing for them and they would otherwise fall to bytes. What
// is left for bytes is switches, linked entries without text, and texts that cannot stand as they
// are.
StandardEditable editable_of(const StandardEntry& entry) {
    StandardEditable form;
    bool no_text = without_line_breaks(entry.text).empty();
    if (entry.kind == StandardKind::Break || (entry.kind == StandardKind::Text && no_text)) {
        form.text = std::string(LINE_TOKEN) + "\n";
        return form;
    }
    if (entry.kind == StandardKind::End && no_text) {
        form.text = std::string(MESSAGE_TOKEN) + "\n";
        return form;
    }
    if (!standard_editable_text(entry)) {
        form.as_bytes = true;
        return form;
    }
    // Its line breaks are the line ends, but for one before a # or a /: that line would be a
    // directive or a comment.
    auto directive_like = [](char c) { return c == '#' || c == '/'; };
    const std::string& text = entry.text;
    for (size_t at = 0; at < text.size(); ++at) {
        // The first character after the run of line breaks at this point, so a whole run before a
        // # or a / is dropped, not just its last break.
        size_t after = text.find_first_not_of(STANDARD_LINE_BREAK, at);
        if (text[at] != STANDARD_LINE_BREAK || after == std::string::npos || !directive_like(text[after])) form.text += text[at];
    }
    form.begins_line = directive_like(form.text[0]);
    return form;
}

}  // namespace

std::string without_line_breaks(const std::string& text) {
    std::string kept;
    for (char c : text)
        if (c != STANDARD_LINE_BREAK) kept += c;
    return kept;
}

std::optional<std::string> standard_editable_text(const StandardEntry& entry) {
    if (entry.kind == StandardKind::Switch || entry.kind == StandardKind::Break) return std::nullopt;
    std::string text = without_line_breaks(entry.text);
    if (text.empty() || !can_stand_as_it_is(text)) return std::nullopt;
    return text;
}

uint32_t StandardCodes::child(uint32_t node, uint8_t byte) const {
    if (node == 0) return first[byte];
    auto from = child_bytes.begin() + nodes[node].first_child;
    auto to = from + nodes[node].children;
    // Searches only this node's slice; the place found there is also the index into child_nodes.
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
        // Targets are kept as table numbers, not pointers, so they stay right when the set is
        // moved into the result.
        std::vector<int32_t>& targets = set.switch_targets.emplace_back(table.entries.size(), -1);
        std::vector<std::string>& readable = set.readable.emplace_back();
        std::vector<uint32_t>& chars = set.chars.emplace_back();
        std::vector<StandardEditable>& editable = set.editable.emplace_back();
        for (size_t e = 0; e < table.entries.size(); ++e) {
            const StandardEntry& entry = table.entries[e];
            readable.push_back(entry.kind == StandardKind::Switch ? std::string() : with_crlf(entry.text));
            chars.push_back(entry.kind == StandardKind::Switch ? 0 : characters_of(entry.text));
            editable.push_back(editable_of(entry));
            if (entry.kind != StandardKind::Switch) continue;
            auto named = std::find_if(set.tables.begin(), set.tables.end(),
                                      [&](const StandardTable& other) { return other.id == entry.table_id; });
            if (named == set.tables.end()) {
                // The set is given up at the first switch without a table, in the order of tables
                // and entries; result.set stays empty, which tells the caller of the failure.
                result.problem = {t, entry.line, entry.table_id};
                return result;
            }
            targets[e] = (int32_t)(named - set.tables.begin());
        }
    }
    result.set = std::move(set);
    return result;
}

// Each pass of the loop either returns or takes one table off the stack, so it ends at the latest
// with the first table, which is never taken off.
StandardPosition read_standard_position(const StandardSet& set, StandardState& state, std::span<const uint8_t> bytes) {
    for (;;) {
        int32_t table = state.table();
        auto [entry, length] = longest_code(set, table, bytes);
        if (entry < 0) {
            // A switched table that does not decode the byte gives it back to the one before.
            if (!state.switched.empty()) {
                // The byte is tried again in the table below, and whatever is read there counts
                // against that table's own entries left.
                state.switched.pop_back();
                continue;
            }
            return {table, -1, 1};
        }
        const StandardEntry& read = set.tables[(size_t)table].entries[(size_t)entry];
        if (!state.switched.empty()) {
            StandardState::Switched& top = state.switched.back();
            // With left at 0 only an end token closes the table. Otherwise each entry read uses
            // one up: with left at 2, the second entry brings it to 0 and the table is closed.
            bool ends = top.left == 0 ? read.kind == StandardKind::End : --top.left == 0;
            if (ends) state.switched.pop_back();
        }
        // Comes after the count above, so a switch is itself an entry of the table it stands in.
        // If it was that table's last, the table is already gone and the new one returns to the
        // table below.
        if (read.kind == StandardKind::Switch) {
            if (state.switched.size() == SWITCHES_MAX) state.switched.pop_back();
            state.switched.push_back({set.switch_targets[(size_t)table][(size_t)entry], read.parameters});
        }
        return {table, entry, length};
    }
}

StandardFeed::StandardFeed(FileReader& image, int64_t budget, size_t chunk)
    : image_(image), left_(std::max<int64_t>(budget, 0)), chunk_(std::max(chunk, PLACE_MAX)), final_(left_ == 0) {}

std::span<const uint8_t> StandardFeed::rest() {
    // Refills as soon as fewer bytes are held than the longest place could take, so a code is not
    // cut short at a chunk's edge. Once final_ is set, what is held is all there is. A refill
    // moves the bytes, so a span from an earlier call must not be used after it.
    if (!final_ && pending_.size() - at_ < PLACE_MAX) {
        pending_.erase(pending_.begin(), pending_.begin() + (long)at_);
        at_ = 0;
        while (!final_ && pending_.size() < chunk_) {
            // Reading a byte and putting it back makes the reader fill its buffer, or shows that
            // the image has ended.
            if (image_.read_byte() < 0) {
                final_ = true;
                break;
            }
            image_.unread();
            std::span<const uint8_t> held = image_.buffered();
            // The least of what the reader holds, what the budget leaves and what the chunk has
            // room for.
            size_t take = (size_t)std::min<int64_t>(std::min<int64_t>((int64_t)held.size(), left_),
                                                    (int64_t)(chunk_ - pending_.size()));
            pending_.insert(pending_.end(), held.begin(), held.begin() + (long)take);
            image_.consume(take);
            left_ -= (int64_t)take;
            if (left_ == 0) final_ = true;
        }
    }
    return std::span<const uint8_t>(pending_).subspan(at_);
}

int64_t standard_message_end(const StandardSet& set, FileReader& image, int64_t start, int64_t limit) {
    if (!image.seek(start)) return start;
    // Most strings end within a few hundred bytes: the bytes are held a little at a time.
    constexpr size_t SCANNED_AT_A_TIME = 1024;
    StandardFeed feed(image, limit - start, SCANNED_AT_A_TIME);
    StandardState state;
    // Counted here from the places' lengths, because the feed reads ahead and the image reader's
    // own position is further on.
    int64_t offset = start;
    for (std::span<const uint8_t> rest = feed.rest(); !rest.empty(); rest = feed.rest()) {
        StandardPosition place = read_standard_position(set, state, rest);
        feed.take(place.length);
        offset += (int64_t)place.length;
        if (place.entry >= 0 && set.tables[(size_t)place.table].entries[(size_t)place.entry].kind == StandardKind::End)
            break;
    }
    return offset;
}

StandardEnds standard_ends(const StandardSet& set, std::span<const uint8_t> bytes, std::optional<uint8_t> following) {
    std::vector<uint8_t> read(bytes.begin(), bytes.end());
    // A place that starts at the last byte can then look as far ahead as the longest place needs.
    if (following) read.insert(read.end(), PLACE_MAX, *following);
    StandardEnds ends;
    StandardState state;
    for (size_t offset = 0; offset < bytes.size();) {
        StandardPosition place = read_standard_position(set, state, std::span<const uint8_t>(read).subspan(offset));
        offset += place.length;
        // The count goes up at each end token, but only the first one, when it was still 0, sets
        // first_end.
        if (place.entry >= 0 && set.tables[(size_t)place.table].entries[(size_t)place.entry].kind == StandardKind::End &&
            ends.count++ == 0)
            ends.first_end = (int64_t)offset;
        // Set at every place, end token or not. With 3 bytes, a two-byte code that starts at the
        // third and is completed by following gives 4.
        ends.last_end = (int64_t)offset;
    }
    return ends;
}

// Looks through every table of the set, without following the switches.
bool has_end_tokens(const StandardSet& set) {
    for (const StandardTable& table : set.tables)
        for (const StandardEntry& entry : table.entries)
            if (entry.kind == StandardKind::End) return true;
    return false;
}

ScriptCounts extract_standard_block(const StandardSet& set, FileReader& image, FileWriter& output, int32_t budget,
                                    ScriptCounts counts) {
    StandardFeed feed(image, budget);
    StandardState state;
    std::string token;
    for (std::span<const uint8_t> rest = feed.rest(); !rest.empty(); rest = feed.rest()) {
        StandardPosition place = read_standard_position(set, state, rest);
        if (place.entry < 0) {
            token.clear();
            append_byte_token(token, rest[0]);
            output.write(token.data(), token.size());
        } else {
            const StandardEntry& entry = set.tables[(size_t)place.table].entries[(size_t)place.entry];
            const std::string& text = set.readable[(size_t)place.table][(size_t)place.entry];
            output.write(text.data(), text.size());
            // Only the entry's text counts: the <$XX> tokens of parameter bytes and of undecoded
            // bytes add no characters.
            counts.char_count += set.chars[(size_t)place.table][(size_t)place.entry];
            if (entry.kind == StandardKind::Linked) {
                token.clear();
                // The parameter bytes follow the code, so they run from entry.length to
                // place.length: a two-byte code with one parameter byte writes rest[2].
                for (size_t i = entry.length; i < place.length; ++i) append_byte_token(token, rest[i]);
                output.write(token.data(), token.size());
            }
            if (entry.kind == StandardKind::End) {
                add_to_count(counts.section_count, 1);
                add_to_count(counts.message_count, 1);
            }
        }
        feed.take(place.length);
    }
    return counts;
}
