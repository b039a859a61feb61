/*
 * Turns a stretch of image bytes into script text, choosing for each position between its plain
 * text and byte tokens. editable_text reads the positions in order and hands them, with the
 * markers that fall among them, to a Writer as pieces. The Writer queues them because the choice
 * for one may depend on the text after it, and it decides strictly from the front, so that
 * line_start describes what has really been written. finish must come after the last piece, or
 * those still waiting would be lost.
 */
#include "script/editable_text.h"

#include <algorithm>
#include <deque>

#include "extract/matcher.h"
#include "table/editable_form.h"
#include "table/lookup.h"

namespace {

// A position's text, or a marker's, waiting for what follows it to be known.
struct Piece {
    std::string text;
    std::string tokens;        // the position's bytes as tokens
    uint8_t byte_count = 0;    // its bytes; 0 for a marker
    bool escaped = false;
    bool at_line_start = false;
    // True only for a text that extensions holds: the lookups use at(), which throws on a missing
    // key.
    bool extendable = false;
};

Piece position_piece(const PreparedTable& table, const WindowMatch& match, uint8_t front, uint8_t ahead) {
    EditablePosition position = editable_position(table, match, front, ahead);
    Piece piece;
    piece.text = std::move(position.text);
    piece.tokens = escaped_bytes(match, front, ahead);
    piece.byte_count = match.takes_ahead ? 2 : 1;
    piece.escaped = position.escaped;
    piece.at_line_start = position.at_line_start;
    piece.extendable = position.extendable;
    return piece;
}

// Text and tokens are the same here, so nothing that follows changes what is written. A marker,
// with 0 bytes, stays out of escaped_bytes.
Piece token_piece(std::string tokens, uint8_t byte_count) {
    Piece piece;
    piece.text = tokens;
    piece.tokens = std::move(tokens);
    piece.byte_count = byte_count;
    piece.escaped = byte_count > 0;
    return piece;
}

struct Writer {
    const EditableTexts& texts;
    ScriptCounts& counts;
    std::string out;
    std::deque<Piece> pending;
    bool line_start = true;

    // The longest text that could complete the first piece's.
    size_t lookahead(const Piece& piece) const {
        size_t longest = 0;
        for (const std::string& extension : texts.extensions.at(piece.text)) longest = std::max(longest, extension.size());
        return longest;
    }

    // An extension is a whole text, the first piece's included. With "a" and the extension "abc",
    // lookahead gives 3: "a" still waits when "b" arrives (2 bytes) and is decided when "c" does
    // (3).
    bool can_decide(bool ended) const {
        const Piece& first = pending.front();
        if (ended || !first.extendable || first.escaped) return true;
        size_t following = 0;
        for (size_t i = 1; i < pending.size(); ++i) following += pending[i].text.size();
        return first.text.size() + following >= lookahead(first);
    }

    bool completed_by_what_follows(const Piece& first) const {
        std::string following = first.text;
        // What follows counts in its text form, its own choice not yet made.
        for (size_t i = 1; i < pending.size() && following.size() < lookahead(first); ++i) following += pending[i].text;
        for (const std::string& extension : texts.extensions.at(first.text))
            if (following.starts_with(extension)) return true;
        return false;
    }

    void decide_first() {
        Piece& first = pending.front();
        if (!first.escaped && first.extendable && completed_by_what_follows(first)) first.escaped = true;
        if (!first.escaped && first.at_line_start && line_start) first.escaped = true;
        const std::string& text = first.escaped ? first.tokens : first.text;
        if (first.escaped) counts.escaped_bytes += first.byte_count;
        out += text;
        // Judged by the form written, not by the text it replaced; an empty text leaves the line
        // start as it was.
        if (!text.empty()) line_start = text.back() == '\n';
        pending.pop_front();
    }

    void add(Piece piece) {
        pending.push_back(std::move(piece));
        while (!pending.empty() && can_decide(false)) decide_first();
    }

    void finish() {
        while (!pending.empty()) decide_first();
    }
};

}  // namespace

bool needs_positions_one_by_one(const PreparedTable& table) { return !table.editable->extensions.empty(); }

std::string editable_text(const PreparedTable& table, FileReader& image, int64_t start, int64_t length,
                          const std::vector<TextMarker>& markers, ScriptCounts& counts) {
    Writer writer{*table.editable, counts, {}, {}, true};
    size_t next_marker = 0;
    int64_t offset = start;
    int64_t bytes_left = length;
    while (bytes_left >= 1) {
        // Needs the markers in ascending order of offset: one that lies before the current
        // position is passed over unwritten.
        while (next_marker < markers.size() && markers[next_marker].offset <= offset) {
            if (markers[next_marker].offset == offset) writer.add(token_piece(markers[next_marker].tokens, 0));
            ++next_marker;
        }
        std::optional<PositionRead> read = read_position(table, image, bytes_left);
        if (!read) break;
        const WindowMatch& match = read->match;
        counts.char_count += (uint32_t)match.chars;
        add_to_count(counts.section_count, match.sections);
        add_to_count(counts.message_count, match.messages);
        bool marker_inside = match.takes_ahead && next_marker < markers.size() && markers[next_marker].offset == offset + 1;
        if (marker_inside) {
            // A two-byte position at 0x100 with a marker at 0x101 becomes the first byte's token,
            // the marker, then the second byte's token; the offset moves on to 0x102.
            writer.add(token_piece(byte_token(read->front), 1));
            writer.add(token_piece(markers[next_marker++].tokens, 0));
            writer.add(token_piece(byte_token(read->ahead), 1));
        } else {
            writer.add(position_piece(table, match, read->front, read->ahead));
        }
        bytes_left -= bytes_taken(*read);
        offset += bytes_taken(*read);
    }
    // Also reached when a read ends early, so the pieces already read are still written.
    writer.finish();
    return std::move(writer.out);
}
