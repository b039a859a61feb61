// Loads a TBL file into a table.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/files.h"
#include "table/table_model.h"

// A longer line is rejected without being kept; a larger file is refused.
constexpr size_t TABLE_LINE_MAX = 64 * 1024;
constexpr int64_t TABLE_SIZE_MAX = 64 * 1024 * 1024;

// A line of the file as the reader met it.
struct TableLine {
    size_t number;             // from 1
    std::string_view content;  // its bytes before its line end, up to a NUL; of a line longer
                               // than TABLE_LINE_MAX, the first TABLE_LINE_MAX bytes
    bool too_long;             // longer than TABLE_LINE_MAX, and rejected for that
};

// What a line loaded with, that the user may not expect.
enum class TableNote {
    CodeTooLong,       // an entry's code has more than four hex digits: two bytes are read
    IgnoredAfterCode,  // a short control-code line goes on after its code: the rest is ignored
    CrWithoutLf,       // a CR is followed by a byte other than LF, which is dropped all the same
};

struct TableListener {
    std::function<void(const TableLine& line)> rejected;  // a line that fits no form
    // ignored: what the line holds that was not read (nothing for CrWithoutLf, which is
    // given once, for the first such line).
    std::function<void(const TableLine& line, TableNote note, std::string_view ignored)> note;
};

enum class TableLoadEnd {
    Complete,
    TooLarge,    // the file holds more than size_max bytes
    ReadFailed,  // see TableLoad::failure
};

struct TableLoad {
    EntryTable table;
    TableLoadEnd end = TableLoadEnd::Complete;
    FileFailure failure;
};

// Reads the TBL file to its end. A file with a CR anywhere has lines ended by CR, and the
// byte after each CR is dropped (the LF of CR LF); bytes after the last CR are never read as
// a line. A file with no CR at all has lines ended by LF, its last line read too when it has
// no line end. A UTF-8 byte-order mark at the very start is skipped. Entry lines give the
// entries in the order of the lines; control-code and option lines add to settings, on top
// of what earlier files set. Lines that fit no form go to the listener and change nothing.
// A load that does not end Complete leaves settings as they were and gives no entries.
// size_max: the most bytes a file may hold (smaller in tests).
TableLoad load_table(FileReader& tbl, TableSettings& settings, const TableListener& listener,
                     int64_t size_max = TABLE_SIZE_MAX);
