/*
 * Turns a stretch of the image into text, one position at a time. editable_text reads a position,
 * adds what it counts to the caller's counts and hands it to a Writer, which appends either its
 * text or its byte tokens. The Writer remembers whether the output stands at a line's start, so
 * positions must reach it in order.
 */
#include "script/editable_text.h"

#include "extract/matcher.h"
#include "table/editable_form.h"
#include "table/lookup.h"

namespace {

// Writes the positions' texts, each as it is unless its bytes must stand as tokens: it would
// not read back as the same text alone, or it would begin a line with # or /.
struct Writer {
    ScriptCounts& counts;
    std::string out;
    bool line_start = true;

    // A text that is unfit for a line's start is turned into tokens when the output is empty or
    // ends in a line feed; in mid-line it stays as it is.
    void add(const std::string& text, const std::string& tokens, uint8_t byte_count, bool escaped, bool at_line_start) {
        if (!escaped && at_line_start && line_start) escaped = true;
        const std::string& written = escaped ? tokens : text;
        if (escaped) counts.escaped_bytes += byte_count;
        out += written;
        if (!written.empty()) line_start = written.back() == '\n';
    }

    void add_position(const PreparedTable& table, const WindowMatch& match, uint8_t front, uint8_t ahead) {
        EditablePosition position = editable_position(table, match, front, ahead);
        add(position.text, escaped_bytes(match, front, ahead), match.takes_ahead ? 2 : 1, position.escaped,
            position.at_line_start);
    }

    void add_tokens(const std::string& tokens, uint8_t byte_count) { add(tokens, tokens, byte_count, byte_count > 0, false); }
};

}  // namespace

std::string editable_text(const PreparedTable& table, FileReader& image, int64_t start, int64_t length,
                          const std::vector<TextMarker>& markers, ScriptCounts& counts) {
    Writer writer{counts, {}, true};
    size_t next_marker = 0;
    int64_t offset = start;
    int64_t bytes_left = length;
    while (bytes_left >= 1) {
        // Relies on markers being sorted by offset: those already behind are dropped, and the one
        // that leads here is written before the position's text.
        while (next_marker < markers.size() && markers[next_marker].offset <= offset) {
            if (markers[next_marker].offset == offset) writer.add_tokens(markers[next_marker].tokens, 0);
            ++next_marker;
        }
        std::optional<PositionRead> read = read_position(table, image, bytes_left);
        if (!read) break;
        const WindowMatch& match = read->match;
        counts.char_count += (uint32_t)match.chars;
        add_to_count(counts.section_count, match.sections);
        add_to_count(counts.message_count, match.messages);
        // With a two-byte position at 0x100 and a marker at 0x101, the output is the first byte's
        // token, the marker's tokens, then the second byte's token.
        bool marker_inside = match.takes_ahead && next_marker < markers.size() && markers[next_marker].offset == offset + 1;
        if (marker_inside) {
            writer.add_tokens(byte_token(read->front), 1);
            writer.add_tokens(markers[next_marker++].tokens, 0);
            writer.add_tokens(byte_token(read->ahead), 1);
        } else {
            writer.add_position(table, match, read->front, read->ahead);
        }
        bytes_left -= bytes_taken(*read);
        offset += bytes_taken(*read);
    }
    return std::move(writer.out);
}
