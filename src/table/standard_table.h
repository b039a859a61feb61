// Tables in the community's table file standard, as most hex editors and inserters read them:
// codes of one to eight bytes, end tokens with texts, line breaks, entries followed by
// parameter bytes, and switches to other tables.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/table_reader.h"

// Which reader reads a table file: the program's own, the standard, or (the default of batch
// mode) the standard when the file has a line that only the standard reads.
enum class TableFormat { Auto, Tblextract, Standard };

// The longest code of an entry, in bytes, and the most parameter bytes after one.
constexpr size_t STANDARD_CODE_MAX = 8;
constexpr uint32_t STANDARD_PARAMETERS_MAX = 8;

enum class StandardKind : uint8_t {
    Text,    // HEX=text
    End,     // /HEX or /HEX=text: ends a string
    Break,   // *HEX: a line break
    Linked,  // $HEX=text,N: the code, then N parameter bytes
    Switch,  // !HEX=ID,N: the next N entries (0: until an end token or a byte it does not
             // decode) through table ID
};

// A line break in a text: the table's "\n", held as this byte (no text of a table holds it).
constexpr char STANDARD_LINE_BREAK = '\n';

struct StandardEntry {
    std::array<uint8_t, STANDARD_CODE_MAX> code{};
    uint8_t length = 0;  // of the code, 1 to STANDARD_CODE_MAX
    StandardKind kind = StandardKind::Text;
    std::string text;         // UTF-8, each "\n" as STANDARD_LINE_BREAK; a Break's is one
    uint32_t parameters = 0;  // Linked: the bytes after the code; Switch: the entries it lasts
    std::string table_id;     // Switch: the table it switches to
    size_t line = 0;          // its line in the file, from 1

    std::string_view code_bytes() const { return {reinterpret_cast<const char*>(code.data()), length}; }
};

struct StandardTable {
    std::string id;  // from its @ID line; empty when it has none
    std::vector<StandardEntry> entries;
};

// Why a line of a standard table was not read.
enum class StandardRefusal {
    Unreadable,      // fits no form
    OddCode,         // its code has an odd number of hex digits, or more than sixteen
    EmptyText,       // HEX= with nothing after the "="
    BadCount,        // the ",N" of a linked entry or a switch is missing or too large
    SecondId,        // a second @ID line
    DefinedBefore,   // its code is an earlier line's
};

struct StandardListener {
    std::function<void(const TableLine& line, StandardRefusal why)> rejected;
};

struct StandardLoad {
    StandardTable table;
    TableLoadEnd end = TableLoadEnd::Complete;
};

// Reads a table file held whole. Lines end with LF or CR LF; a UTF-8 byte-order mark at the
// start is passed over; empty lines and lines that begin with "#" are skipped. A line that
// fits no form, or is refused, goes to the listener and adds nothing.
StandardLoad load_standard_table(std::string_view bytes, const StandardListener& listener,
                                 int64_t size_max = TABLE_SIZE_MAX);

// The first line of a table file that the standard reads and the program's own format does
// not, or reads otherwise with a note: an entry of more than two bytes, an end token or a line
// break with more than a byte or with a text, a linked entry, a table's name, a switch. Read
// from the reader's position to the end.
struct StandardLineSearch {
    std::optional<size_t> number;  // the line's, from 1; nothing when every line reads alike
    std::string content;
    TableLoadEnd end = TableLoadEnd::Complete;
    FileFailure failure;  // when the read failed
};
StandardLineSearch first_standard_only_line(FileReader& tbl, int64_t size_max = TABLE_SIZE_MAX);
