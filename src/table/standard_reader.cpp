// The community's table file standard: lines ended by LF or CR LF, each of one kind by its
// first character.
#include "table/standard_table.h"

#include <set>

#include "table/scan.h"

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Splits bytes, given one at a time, into lines: a line ends with LF, a CR before the LF is
// not part of it, a last line without LF counts, and a byte-order mark before the first is
// passed over. A line's content stops at a NUL, as in the program's own format; a line over
// TABLE_LINE_MAX bytes is kept only that far.
template <typename OnLine>
class LineSplitter {
public:
    explicit LineSplitter(OnLine on_line) : on_line_(on_line) {}

    void add(uint8_t byte) {
        if (byte == '\n') return end_line();
        // Room for a line of TABLE_LINE_MAX bytes and its CR.
        if (line_.size() <= TABLE_LINE_MAX)
            line_ += (char)byte;
        else
            cut_ = true;
    }

    // The bytes have ended.
    void finish() {
        if (!line_.empty()) end_line();
    }

private:
    void end_line() {
        ++number_;
        std::string_view line = line_;
        if (number_ == 1 && line.starts_with(UTF8_BYTE_ORDER_MARK)) line.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
        if (!cut_ && line.ends_with('\r')) line.remove_suffix(1);
        bool too_long = cut_ || line.size() > TABLE_LINE_MAX;
        if (too_long) line = line.substr(0, TABLE_LINE_MAX);
        if (size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
        on_line_(TableLine{number_, line, too_long});
        line_.clear();
        cut_ = false;
    }

    OnLine on_line_;
    std::string line_;
    bool cut_ = false;
    size_t number_ = 0;
};

template <typename OnLine>
void each_line(std::string_view bytes, OnLine on_line) {
    LineSplitter<OnLine> lines(on_line);
    for (char c : bytes) lines.add((uint8_t)c);
    lines.finish();
}

bool all_hex_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_hex_digit(c)) return false;
    return true;
}

// The code written in hex: an even number of digits, two to sixteen, first byte first.
std::optional<StandardRefusal> read_code(std::string_view hex, StandardEntry& entry) {
    if (!all_hex_digits(hex)) return StandardRefusal::Unreadable;
    if (hex.size() % 2 != 0 || hex.size() > 2 * STANDARD_CODE_MAX) return StandardRefusal::OddCode;
    entry.length = (uint8_t)(hex.size() / 2);
    for (size_t i = 0; i < entry.length; ++i)
        entry.code[i] = (uint8_t)(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
    return std::nullopt;
}

// A text with each "\n" made a line break.
std::string read_text(std::string_view text) {
    std::string read;
    read.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            read += STANDARD_LINE_BREAK;
            ++i;
        } else {
            read += text[i];
        }
    }
    return read;
}

// The N after the last comma of text, at most most; text is left with what stands before it.
std::optional<uint32_t> read_count(std::string_view& text, uint32_t most) {
    size_t comma = text.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view digits = text.substr(comma + 1);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    uint32_t count = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (uint32_t)(c - '0');
    }
    if (count > most) return std::nullopt;
    text = text.substr(0, comma);
    return count;
}

// The most entries a switch may last.
constexpr uint32_t SWITCH_COUNT_MAX = 65535;

// Reads one line that is not empty and not a comment into entry, or into table's name.
// Result: why it was refused, or nothing when it was read.
std::optional<StandardRefusal> read_line(std::string_view line, StandardTable& table, StandardEntry& entry) {
    char first = line[0];
    if (first == '@') {
        if (line.size() < 2) return StandardRefusal::Unreadable;
        if (!table.id.empty()) return StandardRefusal::SecondId;
        table.id = std::string(line.substr(1));
        return std::nullopt;
    }
    if (first == '*') {
        entry.kind = StandardKind::Break;
        entry.text = std::string(1, STANDARD_LINE_BREAK);
        return read_code(line.substr(1), entry);
    }
    bool marked = first == '/' || first == '$' || first == '!';
    std::string_view rest = marked ? line.substr(1) : line;
    size_t equals = rest.find('=');
    std::string_view hex = rest.substr(0, equals);
    std::string_view text = equals == std::string_view::npos ? std::string_view() : rest.substr(equals + 1);
    if (!marked && !is_hex_digit(first)) return StandardRefusal::Unreadable;
    if (std::optional<StandardRefusal> refusal = read_code(hex, entry)) return refusal;
    switch (first) {
    case '/':
        entry.kind = StandardKind::End;
        entry.text = read_text(text);
        return std::nullopt;
    case '$': {
        entry.kind = StandardKind::Linked;
        if (equals == std::string_view::npos) return StandardRefusal::Unreadable;
        std::optional<uint32_t> count = read_count(text, STANDARD_PARAMETERS_MAX);
        if (!count) return StandardRefusal::BadCount;
        if (text.empty()) return StandardRefusal::EmptyText;
        entry.parameters = *count;
        entry.text = read_text(text);
        return std::nullopt;
    }
    case '!': {
        entry.kind = StandardKind::Switch;
        if (equals == std::string_view::npos) return StandardRefusal::Unreadable;
        std::optional<uint32_t> count = read_count(text, SWITCH_COUNT_MAX);
        if (!count) return StandardRefusal::BadCount;
        if (text.empty()) return StandardRefusal::Unreadable;
        entry.parameters = *count;
        entry.table_id = std::string(text);
        return std::nullopt;
    }
    default:
        if (equals == std::string_view::npos) return StandardRefusal::Unreadable;
        if (text.empty()) return StandardRefusal::EmptyText;
        entry.text = read_text(text);
        return std::nullopt;
    }
}

}  // namespace

StandardLoad load_standard_table(std::string_view bytes, const StandardListener& listener, int64_t size_max) {
    StandardLoad load;
    if ((int64_t)bytes.size() > size_max) {
        load.end = TableLoadEnd::TooLarge;
        return load;
    }
    std::set<std::string> defined;  // the codes so far, as bytes
    auto refuse = [&](const TableLine& line, StandardRefusal why) {
        if (listener.rejected) listener.rejected(line, why);
    };
    each_line(bytes, [&](const TableLine& line) {
        if (line.too_long) return refuse(line, StandardRefusal::Unreadable);
        if (line.content.empty() || line.content[0] == '#') return;
        StandardEntry entry;
        entry.line = line.number;
        if (std::optional<StandardRefusal> refusal = read_line(line.content, load.table, entry)) return refuse(line, *refusal);
        if (line.content[0] == '@') return;
        if (!defined.insert(std::string(entry.code_bytes())).second) return refuse(line, StandardRefusal::DefinedBefore);
        load.table.entries.push_back(std::move(entry));
    });
    return load;
}

namespace {

// Whether the standard reads the line, and the program's own format does not or reads it
// otherwise.
bool only_standard_reads(std::string_view line) {
    if (line.empty()) return false;
    StandardTable table;
    StandardEntry entry;
    if (read_line(line, table, entry)) return false;
    char first = line[0];
    return first == '@' || first == '$' || first == '!' || entry.length > 2 ||
           (first == '/' && (entry.length > 1 || line.find('=') != std::string_view::npos)) ||
           (first == '*' && entry.length > 1);
}

}  // namespace

StandardLineSearch first_standard_only_line(FileReader& tbl, int64_t size_max) {
    StandardLineSearch search;
    auto on_line = [&](const TableLine& line) {
        if (!search.number && !line.too_long && only_standard_reads(line.content)) {
            search.number = line.number;
            search.content = std::string(line.content);
        }
    };
    LineSplitter<decltype(on_line)> lines(on_line);
    int64_t read = 0;
    for (int byte; (byte = tbl.read_byte()) >= 0;) {
        if (++read > size_max) {
            search.end = TableLoadEnd::TooLarge;
            return search;
        }
        lines.add((uint8_t)byte);
    }
    if (tbl.failed()) {
        search.end = TableLoadEnd::ReadFailed;
        search.failure = tbl.failure();
        return search;
    }
    lines.finish();
    return search;
}
