/*
 * Writes the parts of an editable script: the lines about its sources, the headings of blocks and
 * pointer tables, and the strings themselves. write_strings goes through a range of the plan, and
 * for each string writes a heading with its address, length and leads before write_text turns its
 * bytes into text. write_text either extracts straight into the output or first builds the text in
 * memory, depending on the table's format and on the leads inside the string. The counts travel as
 * a value, handed in and returned by each call, while one TextWriter serves string after string.
 */
#include "script/editable_script.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "extract/extract_loop.h"
#include "script/standard_script.h"

namespace {

void write_line(FileWriter& out, const std::string& line) {
    out.write(line.data(), line.size());
    out.write("\n", 1);
}

// A negative value would come out as its 64-bit two's complement. The longest result, 0x and 16
// digits, fits with its closing zero.
std::string hex_number(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    return text;
}

// Numbers for the strings' headings are written without a formatter, two digits at a time: a
// dump writes one heading for each of its strings.

constexpr std::array<uint64_t, 20> POWERS_OF_TEN = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t power = 1;
    for (uint64_t& p : powers) {
        p = power;
        // After the last entry, 10^19, this product wraps round, which unsigned arithmetic allows,
        // and is not stored.
        power *= 10;
    }
    return powers;
}();

// "00" to "99", two digits a number.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int n = 0; n < 100; ++n) {
        pairs[(size_t)(2 * n)] = (char)('0' + n / 10);
        pairs[(size_t)(2 * n + 1)] = (char)('0' + n % 10);
    }
    return pairs;
}();

// Writes at most 20 bytes at to and gives the end.
char* put_decimal(char* to, uint64_t value) {
    if (value < 10) {  // a table's number, most often
        *to = (char)('0' + value);
        return to + 1;
    }
    // 1233 / 4096 is just above log10(2): the guess is the count of digits or one more.
    int guess = (int)((uint32_t)std::bit_width(value | 1) * 1233 >> 12);
    // The guess is either right or one too low, and the power of ten settles it: 99 and 100 both
    // have 7 bits and a guess of 2, but only 100 reaches POWERS_OF_TEN[2] and gets a third digit.
    // The widest value guesses 19, the last index of the array.
    int count = guess + ((value | 1) >= POWERS_OF_TEN[(size_t)guess] ? 1 : 0);
    // Digits are filled in from the end, lowest first, so the count must be exact beforehand.
    // 12345 puts down 45, then 23, then the single 1; 1234 puts down 34, then 12.
    char* at = to + count;
    for (; value >= 100; value /= 100) {
        at -= 2;
        std::memcpy(at, &DIGIT_PAIRS[(size_t)(value % 100 * 2)], 2);
    }
    if (value >= 10) {
        at -= 2;
        std::memcpy(at, &DIGIT_PAIRS[(size_t)(value * 2)], 2);
    } else {
        *--at = (char)('0' + value);
    }
    return to + count;
}

// "00" to "FF", two upper-case hexadecimal digits a byte.
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr std::array<char, 512> HEX_PAIRS = [] {
    std::array<char, 512> pairs{};
    for (int n = 0; n < 256; ++n) {
        pairs[(size_t)(2 * n)] = HEX_DIGITS[n >> 4];
        pairs[(size_t)(2 * n + 1)] = HEX_DIGITS[n & 15];
    }
    return pairs;
}();

// 0x and upper-case digits; at most 18 bytes.
char* put_hexadecimal(char* to, uint64_t value) {
    *to++ = '0';
    *to++ = 'x';
    // Four bits a digit, rounded up; the | 1 gives zero its one digit. 0x1A3 has 9 bits and so 3
    // digits: the loop writes A3 and leaves the 1 for the line after it.
    int count = (std::bit_width(value | 1) + 3) / 4;
    char* at = to + count;
    for (; at - to >= 2; value >>= 8) {
        at -= 2;
        std::memcpy(at, &HEX_PAIRS[(size_t)(value & 0xFF) * 2], 2);
    }
    if (at > to) *to = HEX_DIGITS[value & 15];  // an odd count: the first digit alone
    return to + count;
}

// How much of a string is brought near the processor before it is written.
constexpr int64_t STRING_PREFETCHED = 512;

}  // namespace

// The windows exist only for a table in the program's own format; write_text relies on this when
// it dereferences them after testing table.own.
TextWriter::TextWriter(const TextTable& text_table) : table(text_table) {
    if (table.own) windows.emplace(table.own->steps, DecodeMethod::Best);
}

// Takes the strings from first up to end, not included, in the plan's order.
ScriptCounts write_strings(FileWriter& out, TextWriter& writer, FileReader& image, const PointerPlan& plan,
                           size_t first, size_t end, bool keep_original, ScriptCounts counts) {
    // Shared by the strings with no leads inside, which then need no list of their own.
    const std::vector<TextMarker> no_markers;
    for (size_t at = first; at < end; ++at) {
        const PlannedString& string = plan.strings[at];
        // The game's order jumps about the image: the next string's bytes and leads are asked
        // for while this one is written.
        if (at + 1 < end) {
            const PlannedString& next = plan.strings[at + 1];
            image.prefetch(next.start, std::min<int64_t>(next.length, STRING_PREFETCHED));
            __builtin_prefetch(&plan.leads[next.first_lead]);
        }
        write_string_heading(out, plan, string);
        // The leads to the string's start come first, lead_count of them from first_lead; an
        // interior_end beyond those means that more lead into its middle and need markers.
        bool inside = string.interior_end > string.first_lead + string.lead_count;  // leads inside the string
        counts = write_text(out, writer, image, string.start, string.length,
                            inside ? markers_of(plan, string) : no_markers, keep_original, counts);
    }
    return counts;
}

// Keeps a name on one directive line and reversible: a line feed becomes \x0A, and doubling the
// backslash tells that from a name that really contains those four characters. Bytes from 0x80 up
// pass unchanged.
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

std::string_view table_format_name(TableFormat format) {
    return format == TableFormat::Standard ? "standard" : "tblextract";
}

void write_script_heading(FileWriter& out, const ScriptSource& source) {
    // Padded to eight digits: 0x1F is written 0000001F.
    auto crc_text = [](uint32_t crc) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", (unsigned)crc);
        return std::string(text);
    };
    bool standard = source.table_format == TableFormat::Standard;
    write_line(out, std::string(standard ? STANDARD_SCRIPT_FORMAT_LINE : SCRIPT_FORMAT_LINE));
    write_line(out, "#table " + directive_name(source.table_name));
    write_line(out, "#table-crc32 " + crc_text(source.table_crc32));
    if (standard) write_line(out, "#table-format " + std::string(table_format_name(source.table_format)));
    write_line(out, "#image " + directive_name(source.image_name));
    write_line(out, "#image-size " + std::to_string(source.image_size));
    write_line(out, "#image-crc32 " + crc_text(source.image_crc32));
}

void write_block_heading(FileWriter& out, int64_t start, int64_t end) {
    write_line(out, "#block " + hex_number(start) + "-" + hex_number(end));
}

void write_pointers_heading(FileWriter& out, int number, const PointerTableLayout& layout) {
    write_line(out, "#pointers " + std::to_string(number) + " " + full_form(layout));
}

void write_unmapped(FileWriter& out, const Pointer& pointer) {
    write_line(out, "#unmapped " + ref_text(pointer.ref) + " " + hex_number(pointer.value));
}

// Gives a line such as "#string 0x1F40 12 0:3 0:7": the offset, the length, then table:index for
// each lead. A string without leads ends after its length. Everything before the leads takes at
// most 47 bytes, so only the leads need a check for room.
void write_string_heading(FileWriter& out, const PointerPlan& plan, const PlannedString& string) {
    // Written straight into the writer's room, a few leads at a time; into a line of its own
    // when the writer's buffer is smaller than that. A number and the separator before it
    // take at most 21 bytes.
    constexpr size_t NUMBER_ROOM = 21;
    constexpr size_t ROOM = 256;
    char line[ROOM];
    auto gather_at = [&] {
        out.make_room(ROOM);
        std::span<uint8_t> room = out.room();
        return room.size() >= ROOM ? (char*)room.data() : line;
    };
    // The address tells where the bytes were gathered: those in the local line still have to be
    // copied to the writer, those in its room only have to be counted as written.
    auto keep = [&](char* begin, char* to) {
        if (begin == line)
            out.write(line, (size_t)(to - line));
        else
            out.commit((size_t)(to - begin));
    };
    char* begin = gather_at();
    char* to = std::copy_n("#string ", 8, begin);
    to = put_hexadecimal(to, (uint64_t)string.start);
    *to++ = ' ';
    to = put_decimal(to, (uint64_t)string.length);
    for (const Lead& lead : plan.leads_to(string)) {
        // A lead takes two numbers with their separators, 42 bytes at most; the one more keeps a
        // place for the line feed after the last lead.
        if ((size_t)(begin + ROOM - to) < 2 * NUMBER_ROOM + 1) {
            // The gathered bytes must be handed over before asking for room again, or the next
            // leads would be written over them.
            keep(begin, to);
            to = begin = gather_at();
        }
        *to++ = ' ';
        to = put_decimal(to, (uint64_t)lead.table);
        *to++ = ':';
        to = put_decimal(to, lead.index);
    }
    *to++ = '\n';
    keep(begin, to);
}

// Each lead is compared only with the last marker, so leads to one target must come one after
// another to share it. Two leads to 0x120 and then one to 0x130 give two markers, the first with
// two tokens.
std::vector<TextMarker> markers_of(const PointerPlan& plan, const PlannedString& string) {
    std::vector<TextMarker> markers;
    for (const Lead& lead : plan.leads_inside(string)) {
        if (markers.empty() || markers.back().offset != lead.target) markers.push_back({lead.target, ""});
        markers.back().tokens += "<@" + ref_text(lead.ref()) + ">";
    }
    return markers;
}

// With keep_original the string is written twice: first as lines behind "//", then as the text to
// edit. Each pass seeks to start for itself, since the first has already read the bytes.
ScriptCounts write_text(FileWriter& out, TextWriter& writer, FileReader& image, int64_t start, int64_t length,
                        const std::vector<TextMarker>& markers, bool keep_original, ScriptCounts counts) {
    auto text_of = [&](ScriptCounts& text_counts) {
        return writer.table.standard
                   ? standard_script_text(*writer.table.standard, image, start, length, markers, text_counts)
                   : editable_text(*writer.table.own, image, start, length, markers, text_counts);
    };
    if (keep_original) {
        // The commented copy counts into this throwaway, so that the string is not counted twice.
        ScriptCounts ignored;
        if (image.seek(start)) {
            std::string text = text_of(ignored);
            // A line feed at the end of the text starts no further line: "A\nB\n" gives //A and
            // //B. An empty line in the middle stays as a bare "//".
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                write_line(out, "//" + line);
                at = end == std::string::npos ? text.size() : end + 1;
            }
        }
    }
    // If the seek fails the heading is already out; the string then has no text and the counts
    // return as they came.
    if (!image.seek(start)) return counts;
    // The direct way takes no markers and needs the windows, so a string with leads inside, or a
    // standard table, is built in memory instead.
    if (markers.empty() && writer.table.own) {
        counts = extract_block_with(*writer.windows, *writer.table.own, image, out, (int32_t)length, counts);
    } else {
        std::string text = text_of(counts);
        out.write(text.data(), text.size());
    }
    // Ends the string's last line, so that the next heading starts on a line of its own.
    out.write("\n", 1);
    return counts;
}
