#include "script/editable_script.h"

#include <cstdio>

#include "extract/extract_loop.h"

namespace {

void write_line(FileWriter& out, const std::string& line) {
    out.write(line.data(), line.size());
    out.write("\n", 1);
}

std::string hex_number(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    return text;
}

}  // namespace

std::string directive_name(const std::string& name) {
    std::string shown;
    for (char c : name) {
        uint8_t byte = (uint8_t)c;
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

void write_script_heading(FileWriter& out, const ScriptSource& source) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", (unsigned)source.image_crc32);
    write_line(out, std::string(SCRIPT_FORMAT_LINE));
    write_line(out, "#table " + directive_name(source.table_name));
    write_line(out, "#image " + directive_name(source.image_name));
    write_line(out, "#image-size " + std::to_string(source.image_size));
    write_line(out, std::string("#image-crc32 ") + crc);
}

void write_block_heading(FileWriter& out, int64_t start, int64_t end) {
    write_line(out, "#block " + hex_number(start) + "-" + hex_number(end));
}

void write_pointers_heading(FileWriter& out, int number, const PointerTableSpec& spec) {
    write_line(out, "#pointers " + std::to_string(number) + " " + full_form(spec));
}

void write_unmapped(FileWriter& out, const Pointer& pointer) {
    write_line(out, "#unmapped " + ref_text(pointer.ref) + " " + hex_number(pointer.value));
}

void write_string_heading(FileWriter& out, const PlannedString& string) {
    std::string line = "#string " + hex_number(string.start) + " " + std::to_string(string.length);
    for (const PointerRef& ref : string.refs) line += " " + ref_text(ref);
    write_line(out, line);
}

std::vector<TextMarker> markers_of(const PlannedString& string) {
    std::vector<TextMarker> markers;
    for (const InteriorTarget& target : string.interior) {
        TextMarker marker{target.offset, ""};
        for (const PointerRef& ref : target.refs) marker.tokens += "<@" + ref_text(ref) + ">";
        markers.push_back(std::move(marker));
    }
    return markers;
}

ScriptCounts write_text(FileWriter& out, const PreparedTable& table, FileReader& image, int64_t start, int64_t length,
                        const std::vector<TextMarker>& markers, bool keep_original, ScriptCounts counts) {
    if (keep_original) {
        ScriptCounts ignored;
        if (image.seek(start)) {
            std::string text = editable_text(table, image, start, length, markers, ignored);
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                write_line(out, "//" + line);
                at = end == std::string::npos ? text.size() : end + 1;
            }
        }
    }
    if (!image.seek(start)) return counts;
    if (markers.empty() && !needs_positions_one_by_one(table)) {
        counts = extract_block(table, image, out, (int32_t)length, counts);
    } else {
        std::string text = editable_text(table, image, start, length, markers, counts);
        out.write(text.data(), text.size());
    }
    out.write("\n", 1);
    return counts;
}
