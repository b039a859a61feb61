#include "script/standard_script.h"

#include "table/editable_form.h"

namespace {

struct Writer {
    ScriptCounts& counts;
    std::string out;

    void add_text(const std::string& text) { out += text; }
    // A text that would begin a line with # or / goes on the line before: the line ends are
    // not part of the text. Result: false at the start of the text, where there is none.
    bool join_line() {
        if (out.empty()) return false;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return true;
    }
    // escaped: the bytes stand as tokens so that they read back (not a linked entry's own).
    void add_bytes(std::span<const uint8_t> bytes, bool escaped = true) {
        for (uint8_t byte : bytes) out += byte_token(byte);
        if (escaped) counts.escaped_bytes += (uint32_t)bytes.size();
    }
};

}  // namespace

std::string standard_script_text(const StandardSet& set, FileReader& image, int64_t start, int64_t length,
                                 const std::vector<TextMarker>& markers, ScriptCounts& counts) {
    Writer writer{counts, {}};
    StandardFeed feed(image, length);
    StandardState state;
    size_t next_marker = 0;
    int64_t offset = start;
    for (std::span<const uint8_t> rest = feed.rest(); !rest.empty(); rest = feed.rest()) {
        while (next_marker < markers.size() && markers[next_marker].offset <= offset) {
            if (markers[next_marker].offset == offset) writer.add_text(markers[next_marker].tokens);
            ++next_marker;
        }
        StandardPosition place = read_standard_position(set, state, rest);
        std::span<const uint8_t> bytes = rest.first(place.length);
        feed.take(place.length);
        const StandardEntry* entry = nullptr;
        if (place.entry >= 0) {
            entry = &set.tables[(size_t)place.table].entries[(size_t)place.entry];
            counts.char_count += set.chars[(size_t)place.table][(size_t)place.entry];
            if (entry->kind == StandardKind::End) {
                add_to_count(counts.section_count, 1);
                add_to_count(counts.message_count, 1);
            }
        }
        int64_t end = offset + (int64_t)place.length;
        if (next_marker < markers.size() && markers[next_marker].offset < end) {
            // Pointers lead inside the place: its bytes, each marker where it leads.
            for (size_t i = 0; i < bytes.size(); ++i) {
                while (next_marker < markers.size() && markers[next_marker].offset == offset + (int64_t)i) {
                    if (i > 0) writer.add_text(markers[next_marker].tokens);
                    ++next_marker;
                }
                writer.add_bytes(bytes.subspan(i, 1));
            }
        } else if (entry == nullptr) {
            writer.add_bytes(bytes);
        } else {
            const StandardEditable& form = set.editable[(size_t)place.table][(size_t)place.entry];
            if (form.as_bytes || (form.begins_line && !writer.join_line())) {
                writer.add_bytes(bytes);
            } else {
                writer.add_text(form.text);
                if (entry->kind == StandardKind::Linked) writer.add_bytes(bytes.subspan(entry->length), false);
            }
        }
        offset = end;
    }
    return std::move(writer.out);
}
