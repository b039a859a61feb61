/*
 * Parses the script forward over a FileReader, with in_, lines_ and the two ended flags as shared
 * state. read_heading or start_at must come first; then next_part passes over what is left of the
 * current text, parses directive lines and stops at a block or string, whose text read_text
 * streams through lines_. Pointer tables and unmapped pointers met on the way gather in tables_
 * and unmapped_. rewind_to and whole_text seek back to a part's text_offset, and so move the
 * reading position for the calls that follow.
 */
#include "script/script_reader.h"

#include <algorithm>
#include <cstring>

#include "script/editable_script.h"

namespace {

// Bounds the offsets, lengths and pointer indexes read from the script, far enough below the
// int64_t limit that adding two of them cannot overflow.
constexpr int64_t NUMBER_MAX = (int64_t)1 << 40;

// The words are views into text, so they hold only while text is neither changed nor freed.
// Several spaces in a row give no empty words.
void words_of(std::string_view text, std::vector<std::string_view>& words) {
    words.clear();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
}

// "0:5" gives table 0, index 5; both halves must parse. The table's bound keeps the cast to int
// from losing anything.
std::optional<PointerRef> ref_of(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::optional<int64_t> table = parse_offset_number(text.substr(0, colon), 1 << 20);
    std::optional<int64_t> index = parse_offset_number(text.substr(colon + 1), NUMBER_MAX);
    if (!table || !index) return std::nullopt;
    return PointerRef{(int)*table, *index};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name as a directive writes it, its escapes undone.
std::string name_of(std::string_view text) {
    std::string name;
    for (size_t at = 0; at < text.size(); ++at) {
        // The doubled backslash is tried first, so \\x41 reads back as the four characters \x41,
        // while \x41 alone gives the byte 0x41. A backslash that begins neither form is kept as it
        // stands.
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
            name += '\\';
            ++at;
        } else if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x' && hex_digit(text[at + 2]) >= 0 &&
                   hex_digit(text[at + 3]) >= 0) {
            name += (char)(hex_digit(text[at + 2]) << 4 | hex_digit(text[at + 3]));
            at += 3;
        } else {
            name += text[at];
        }
    }
    return name;
}

}  // namespace

ScriptPlace PartText::place_of(size_t index) const {
    auto after = std::upper_bound(lines.begin(), lines.end(), index,
                                  [](size_t i, const std::pair<size_t, size_t>& line) { return i < line.first; });
    if (after == lines.begin()) return {0, 0};
    --after;
    return {after->second, index - after->first + 1};
}

// False means that no byte was left to read. An empty line is true with line empty, and a last
// line without a line feed is still returned.
bool ScriptReader::read_line(std::string& line) {
    line.clear();
    if (in_.buffered().empty()) {
        // Reading one byte makes the reader fill its buffer, and unread puts the byte back, so
        // that buffered() can show it. The same pair is used wherever the buffer runs out.
        if (in_.read_byte() < 0) return false;
        in_.unread();
    }
    ++line_;
    for (;;) {
        std::span<const uint8_t> raw = in_.buffered();
        if (raw.empty()) {
            if (in_.read_byte() < 0) break;
            in_.unread();
            continue;
        }
        const void* line_end = std::memchr(raw.data(), '\n', raw.size());
        size_t count = line_end ? (size_t)(static_cast<const uint8_t*>(line_end) - raw.data()) : raw.size();
        line.append(reinterpret_cast<const char*>(raw.data()), count);
        in_.consume(line_end ? count + 1 : count);
        if (line_end) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string quoted_value(std::string_view value) {
    constexpr size_t SHOWN_MAX = 200;
    if (value.size() <= SHOWN_MAX) return std::string(value);
    // Steps back from the middle of a UTF-8 character to its first byte. If a three-byte character
    // begins at byte 199, byte 200 is a continuation byte, so the cut moves to 199 and the
    // character is left out whole.
    size_t cut = SHOWN_MAX;
    while (cut > 0 && ((uint8_t)value[cut] & 0xC0) == 0x80) --cut;
    return std::string(value.substr(0, cut)) + "...";
}

namespace {

// A part of the kind given, its pointers' room kept for those of its line.
void set_part(ScriptPart& part, PartKind kind, int64_t start, int64_t length, int table, size_t line) {
    part.kind = kind;
    part.start = start;
    part.length = length;
    part.refs.clear();
    part.table = table;
    part.line = line;
    // next_part sets the real offset once the directive's line has been read.
    part.text_offset = 0;
}

// The appended h makes the digits read as hexadecimal, so a value such as 12345678 is not taken
// for a decimal number.
std::optional<uint32_t> crc_of(std::string_view value) {
    std::optional<int64_t> crc = value.size() == 8 ? parse_offset_number(std::string(value) + "h", 0xFFFFFFFF) : std::nullopt;
    if (!crc) return std::nullopt;
    return (uint32_t)*crc;
}

}  // namespace

// The heading's lines must follow one another in a fixed order, with no comments or empty lines
// between them. heading is filled as the lines are read, so after a failure it may be partly set.
bool ScriptReader::read_heading(ScriptHeading& heading, ScriptProblem& problem) {
    std::string line;
    bool read = read_line(line);
    // Many editors begin a UTF-8 file with a byte-order mark.
    if (read && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!read || !line.starts_with(SCRIPT_FORMAT_PREFIX)) {
        problem = ScriptProblem{0, "non e' uno script modificabile di tblextract (la prima riga non e' #tblextract-script)", {}};
        return false;
    }
    // read_line splits at line feeds and drops one CR at the end, so a CR still inside means that
    // several lines came as one. Tested before the version, which would otherwise be quoted with
    // those lines in it.
    if (line.find('\r') != std::string::npos) {
        problem = ScriptProblem{1, "le righe finiscono con CR soltanto: lo script le vuole finite con LF o CR LF", {}};
        return false;
    }
    std::string_view version = std::string_view(line).substr(SCRIPT_FORMAT_PREFIX.size());
    if (version != "1" && version != "2" && version != "3") {
        problem = ScriptProblem{1, "e' uno script di un'altra versione (" + quoted_value(version) +
                                       "); questa legge le versioni da 1 a 3", {}};
        return false;
    }
    heading.version = version[0] - '0';
    std::vector<const char*> keys = {"#table ", "#image ", "#image-size ", "#image-crc32 "};
    if (heading.version >= 2) keys.insert(keys.begin() + 1, "#table-crc32 ");
    // Counts on the insertion above having been made: version 3 expects #table, #table-crc32,
    // #table-format, then the image's lines.
    if (heading.version >= 3) keys.insert(keys.begin() + 2, "#table-format ");
    for (const char* key : keys) {
        std::string_view name(key);
        read = read_line(line);
        if (!read || !line.starts_with(name)) {
            // At the script's end read_line does not advance line_, so one is added to name the
            // line where the key was expected.
            problem = ScriptProblem{read ? line_ : line_ + 1, std::string("manca la riga ") + key + "...", {}};
            return false;
        }
        std::string_view value = std::string_view(line).substr(name.size());
        if (name == "#table ") heading.table_name = name_of(value);
        if (name == "#image ") heading.image_name = name_of(value);
        if (name == "#table-format ") {
            if (value != "tblextract" && value != "standard") {
                problem = ScriptProblem{line_, "il formato della tabella (" + quoted_value(value) +
                                                   ") non e' tblextract ne' standard", {}};
                return false;
            }
            heading.table_format = value == "standard" ? TableFormat::Standard : TableFormat::Tblextract;
        }
        if (name == "#image-size ") {
            std::optional<int64_t> size = parse_offset_number(value, NUMBER_MAX);
            if (!size) {
                problem = ScriptProblem{line_, "la grandezza dell'immagine non e' un numero", {}};
                return false;
            }
            heading.image_size = *size;
        }
        if (name == "#table-crc32 " || name == "#image-crc32 ") {
            std::optional<uint32_t> crc = crc_of(value);
            if (!crc) {
                problem = ScriptProblem{line_, std::string("il CRC-32 ") + (name == "#image-crc32 " ? "dell'immagine" : "della tabella") +
                                                   " vuole otto cifre esadecimali", {}};
                return false;
            }
            if (name == "#image-crc32 ") heading.image_crc32 = *crc;
            else heading.table_crc32 = *crc;
        }
    }
    // Before the first directive only comments and empty lines may stand.
    lines_.start(line_ + 1);
    text_ended_ = false;
    return only_comments_follow(problem);
}

size_t ScriptReader::read_text(char* into, size_t max) {
    size_t count = 0;
    // Going on until text has come or ended is what lets 0 mean the end: with max at least 2, the
    // loop cannot stop on lack of room before a byte was given.
    while (!text_ended_ && max - count >= 2) {
        std::span<const uint8_t> raw = in_.buffered();
        if (raw.empty()) {
            if (in_.read_byte() < 0) {
                count += lines_.finish(into + count);
                text_ended_ = script_ended_ = true;
                break;
            }
            in_.unread();
            raw = in_.buffered();
        }
        // One byte of room is held back because feed may give one byte more than it takes.
        raw = raw.first(std::min(raw.size(), max - count - 1));
        TextLines::Step step = lines_.feed(raw, into + count);
        in_.consume(step.taken);
        count += step.given;
        // The '#' stays for next_part.
        if (step.at_directive) text_ended_ = true;
    }
    return count;
}

std::span<const uint8_t> ScriptReader::raw_ahead() {
    if (in_.buffered().empty()) {
        if (in_.read_byte() < 0) return {};
        in_.unread();
    }
    return in_.buffered();
}

void ScriptReader::resume_text_at_line_start() {
    lines_.start(lines_.line());
    text_ended_ = script_ended_ = false;
}

bool ScriptReader::only_comments_follow(ScriptProblem& problem) {
    char first[2];
    // Two bytes is the least room read_text works with. A result of 0 leaves text_ended_ set, so
    // the next skip_text has nothing to pass over.
    if (read_text(first, sizeof first) == 0) return true;
    problem = ScriptProblem{lines_.line(), "testo fuori da un #block o da uno #string", {}};
    return false;
}

void ScriptReader::skip_text() {
    while (!text_ended_) {
        std::span<const uint8_t> raw = in_.buffered();
        if (raw.empty()) {
            if (in_.read_byte() < 0) {
                char held[2];
                (void)lines_.finish(held);
                text_ended_ = script_ended_ = true;
                break;
            }
            in_.unread();
            raw = in_.buffered();
        }
        TextLines::Step step = lines_.skip(raw);
        in_.consume(step.taken);
        // The '#' stays for next_part.
        if (step.at_directive) text_ended_ = true;
    }
}

bool ScriptReader::rewind_to(const ScriptPart& part) {
    if (!in_.seek(part.text_offset)) return false;
    // text_offset is the byte after the directive's line, hence the line number one higher.
    lines_.start(part.line + 1);
    text_ended_ = script_ended_ = false;
    return true;
}

bool ScriptReader::whole_text(const ScriptPart& part, PartText& text, size_t max_bytes) {
    // The room a text given before had is kept for this one.
    text.text.clear();
    text.lines.clear();
    text.first_column = 1;
    text.cut = false;
    if (!rewind_to(part)) return false;
    // A line at a time: every byte a piece gives comes from the line it began on.
    size_t last_line = 0;
    for (;;) {
        std::span<const uint8_t> raw = in_.buffered();
        if (raw.empty()) {
            if (in_.read_byte() < 0) break;
            in_.unread();
            raw = in_.buffered();
        }
        if (const void* line_end = std::memchr(raw.data(), '\n', raw.size()))
            raw = raw.first((size_t)(static_cast<const uint8_t*>(line_end) - raw.data()) + 1);
        // Taken before feed, which may move lines_ on to the next line.
        size_t line = lines_.line();
        size_t before = text.text.size();
        text.text.resize(before + raw.size() + 1);
        TextLines::Step step = lines_.feed(raw, text.text.data() + before);
        text.text.resize(before + step.given);
        in_.consume(step.taken);
        // A long line can come in several pieces; its first piece that gives text makes the entry.
        // Lines that give nothing, such as comments, get none.
        if (step.given > 0 && line != last_line) {
            text.lines.push_back({before, line});
            last_line = line;
        }
        // The '#' stays for next_part.
        if (step.at_directive) {
            text_ended_ = true;
            break;
        }
        // Tested after a whole piece was added, so a cut text can be somewhat longer than
        // max_bytes. The flags stay unset, and next_part will pass over the rest.
        if (text.text.size() > max_bytes) {
            text.cut = true;
            return !in_.failed();
        }
    }
    if (!text_ended_) {
        char given[2];
        // finish fills given before append copies from it, since arguments are evaluated before
        // the call.
        text.text.append(given, lines_.finish(given));
        text_ended_ = script_ended_ = true;
    }
    return !in_.failed();
}

// The tables before offset are needed because directive checks a new #pointers number against
// their count and puts a #string under the last one. stop_ is reset here, so stop_at must be
// called afterwards.
bool ScriptReader::start_at(int64_t offset, size_t line, std::vector<ScriptPointers> tables_before) {
    if (!in_.seek(offset)) return false;
    lines_.start(line);
    text_ended_ = true;  // at a directive
    script_ended_ = false;
    stop_ = -1;
    tables_ = std::move(tables_before);
    unmapped_.clear();
    return true;
}

// Replaces both lists rather than adding to them, so the caller must pass the complete ones.
void ScriptReader::take_directives(std::vector<ScriptPointers> tables, std::vector<ScriptUnmapped> unmapped) {
    tables_ = std::move(tables);
    unmapped_ = std::move(unmapped);
}

bool ScriptReader::directive(const std::string& line, size_t line_number, ScriptPart& part, bool& is_part,
                             ScriptProblem& problem) {
    is_part = false;
    std::vector<std::string_view>& words = words_;
    // The words point into line, which next_part keeps in directive_line_ until it reads the next
    // directive.
    words_of(line, words);
    std::string_view key = words.empty() ? std::string_view() : words[0];
    auto fail = [&](const std::string& what) {
        problem = ScriptProblem{line_number, what, {}};
        return false;
    };
    if (key == "#pointers") {
        std::string why;
        std::optional<int64_t> number = words.size() == 3 ? parse_offset_number(words[1], 1 << 20) : std::nullopt;
        std::optional<PointerTableLayout> layout = number ? parse_pointer_table(words[2], why) : std::nullopt;
        // The number must equal the count of tables so far, 0 for the first, so that it is also
        // the table's index in tables_.
        if (!layout || *number != (int64_t)tables_.size())
            return fail("#pointers vuole il numero della tabella, nell'ordine, e la tabella ptr:..." +
                        (why.empty() ? "" : ": " + quoted_value(why)));
        tables_.push_back({(int)*number, *layout, line_number});
        return true;
    }
    if (key == "#unmapped") {
        std::optional<PointerRef> ref = words.size() == 3 ? ref_of(words[1]) : std::nullopt;
        std::optional<int64_t> value = ref ? parse_offset_number(words[2], 0xFFFFFFFF) : std::nullopt;
        if (!value) return fail("#unmapped vuole un puntatore T:I e il suo valore");
        unmapped_.push_back({*ref, (uint32_t)*value});
        return true;
    }
    if (key == "#block") {
        size_t dash = words.size() == 2 ? words[1].find('-') : std::string_view::npos;
        // Each step parses only if the one before succeeded, so testing the last value covers them
        // all. 0x7C10-0x7E10 gives a length of 0x200; equal ends give an empty block, which is
        // accepted.
        std::optional<int64_t> start = dash != std::string_view::npos ? parse_offset_number(words[1].substr(0, dash), NUMBER_MAX) : std::nullopt;
        std::optional<int64_t> end = start ? parse_offset_number(words[1].substr(dash + 1), NUMBER_MAX) : std::nullopt;
        if (!end || *end < *start) return fail("#block vuole INIZIO-FINE");
        set_part(part, PartKind::Block, *start, *end - *start, -1, line_number);
        is_part = true;
        return true;
    }
    if (key == "#string") {
        std::optional<int64_t> offset = words.size() >= 4 ? parse_offset_number(words[1], NUMBER_MAX) : std::nullopt;
        std::optional<int64_t> length = offset ? parse_offset_number(words[2], NUMBER_MAX) : std::nullopt;
        // Asking for four words makes sure of at least one pointer, and a table must exist for the
        // index tables_.size() - 1 below.
        if (!length || *length < 1 || tables_.empty())
            return fail("#string vuole, dopo un #pointers, la posizione, la lunghezza e i puntatori T:I");
        set_part(part, PartKind::String, *offset, *length, (int)tables_.size() - 1, line_number);
        for (size_t i = 3; i < words.size(); ++i) {
            std::optional<PointerRef> ref = ref_of(words[i]);
            if (!ref) return fail("#string: puntatore non valido: " + quoted_value(words[i]));
            part.refs.push_back(*ref);
        }
        is_part = true;
        return true;
    }
    return fail("direttiva sconosciuta: " + quoted_value(key));
}

bool ScriptReader::next_part(ScriptPart& part, ScriptProblem& problem) {
    for (;;) {
        skip_text();
        // skip_text treats a failed read like the script's end, so the failure must be tested
        // before script_ended_ or it would pass for a normal end.
        if (in_.failed()) {
            problem = ScriptProblem{lines_.line(), "", in_.failure()};
            return false;
        }
        if (script_ended_) return false;
        // The reading stands at the directive's # here, so a directive that begins exactly at
        // stop_ is left unread. problem is not touched, as at the script's end.
        if (stop_ >= 0 && in_.position() >= stop_) return false;
        // read_line adds one to line_, which brings it to the directive's own line.
        line_ = lines_.line() - 1;
        (void)read_line(directive_line_);
        bool is_part = false;
        if (!directive(directive_line_, line_, part, is_part, problem)) return false;
        lines_.start(line_ + 1);
        text_ended_ = false;
        if (is_part) {
            part.text_offset = in_.position();
            return true;
        }
        // #pointers and #unmapped own no text, so the loop goes on if nothing but comments and
        // empty lines comes before the next directive.
        if (!only_comments_follow(problem)) return false;
    }
}
