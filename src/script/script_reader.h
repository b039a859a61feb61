// Reads an editable script back, a part at a time: its heading, its pointer tables, and each
// block's and string's place and text. A text is read as it streams, so that a script as
// large as its image costs a buffer; a part's text can be read again whole, with the place
// of each byte, for the one that must be encoded anew.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "pointers/pointer_strings.h"
#include "pointers/pointer_table.h"
#include "script/text_lines.h"
#include "table/standard_table.h"

// A place in the script, in bytes from 1.
struct ScriptPlace {
    size_t line = 0;
    size_t column = 0;
};

// What is wrong with a script, and where.
struct ScriptProblem {
    size_t line = 0;   // 0: the script as a whole
    std::string what;  // may hold the script's own bytes
    FileFailure file;  // when the script could not be read
};

struct ScriptHeading {
    int version = 0;
    std::string table_name;
    std::optional<uint32_t> table_crc32;  // from version 2 on
    TableFormat table_format = TableFormat::Tblextract;  // from version 3 on, #table-format
    std::string image_name;
    int64_t image_size = -1;
    uint32_t image_crc32 = 0;
};

// A value of the script as a message quotes it: cut after about 200 bytes, between UTF-8
// characters, with "...".
std::string quoted_value(std::string_view value);

struct ScriptPointers {
    int number = 0;
    PointerTableLayout layout;
    size_t line = 0;
};

struct ScriptUnmapped {
    PointerRef ref;
    uint32_t value = 0;
};

enum class PartKind { Block, String };

// A block or a string, and where its text begins in the script.
struct ScriptPart {
    PartKind kind = PartKind::Block;
    int64_t start = 0;
    int64_t length = 0;
    std::vector<PointerRef> refs;  // a string's pointers to its first byte
    int table = -1;                // the #pointers a string stands under
    size_t line = 0;               // its directive's line
    int64_t text_offset = 0;       // the script's byte after that line
};

// A part's text read whole, and where its lines begin in it.
struct PartText {
    std::string text;
    std::vector<std::pair<size_t, size_t>> lines;  // (index in text, line of the script)
    size_t first_column = 1;
    bool cut = false;  // the text was longer than asked for: only its first bytes are here

    // Where the text's byte at index stands in the script.
    ScriptPlace place_of(size_t index) const;
};

class ScriptReader {
public:
    explicit ScriptReader(FileReader& script) : in_(script) {}

    // The first lines: the format and version, the names, the image's size and CRC-32.
    // Result: false, with the problem, when they are not those of this format.
    bool read_heading(ScriptHeading& heading, ScriptProblem& problem);

    // Reads the next part into part, the room of its pointers kept; the text of the one before
    // it is passed over if it was not read. The #pointers and #unmapped lines on the way are
    // kept. Result: false at the script's end, or on a problem, which is then set.
    bool next_part(ScriptPart& part, ScriptProblem& problem);

    // The current part's text, from where it was left: up to max bytes, max at least 2.
    // Result: 0 at its end.
    size_t read_text(char* into, size_t max);

    // Goes back to the beginning of a part's text, for read_text. Result: false when the
    // script could not be read there again.
    bool rewind_to(const ScriptPart& part);

    // A part's text again, whole, with the place of each byte; up to max_bytes of it, and cut
    // set when there are more. Result: false when the script could not be read again.
    bool whole_text(const ScriptPart& part, PartText& text, size_t max_bytes = SIZE_MAX);

    // The script's bytes from where the reading stands, as they are, for a caller that
    // compares them with the bytes they should be: at least one unless at the script's end.
    std::span<const uint8_t> raw_ahead();
    void pass_raw(size_t count) { in_.consume(count); }
    // After bytes passed raw that ended a line: the part's text goes on at a line's start
    // (whose number is not kept: a text read whole again begins at its part's line).
    void resume_text_at_line_start();

    // For readers that read runs of the same script side by side: where the next byte is and
    // its line; reading on from a directive's line at offset, which is line, the tables before
    // it given; no part read whose directive begins at stop or after (next_part ends there as
    // at the script's end); and the directives that such readers found taken as this one's.
    int64_t position() const { return in_.position(); }
    size_t next_line() const { return lines_.line(); }
    bool start_at(int64_t offset, size_t line, std::vector<ScriptPointers> tables_before);
    void stop_at(int64_t offset) { stop_ = offset; }
    void take_directives(std::vector<ScriptPointers> tables, std::vector<ScriptUnmapped> unmapped);

    // Asks for count of the script's bytes from offset to be brought near, where they are held.
    void prefetch(int64_t offset, int64_t count) const { in_.prefetch(offset, count); }

    const std::vector<ScriptPointers>& tables() const { return tables_; }
    const std::vector<ScriptUnmapped>& unmapped() const { return unmapped_; }
    bool read_failed() const { return in_.failed(); }
    const FileFailure& failure() const { return in_.failure(); }

private:
    bool read_line(std::string& line);
    void skip_text();
    // Where no part has begun: true when no text follows up to the next directive.
    bool only_comments_follow(ScriptProblem& problem);
    // is_part: the line began a part, now in part.
    bool directive(const std::string& line, size_t line_number, ScriptPart& part, bool& is_part, ScriptProblem& problem);

    FileReader& in_;
    TextLines lines_;
    size_t line_ = 0;            // the last line that read_line read
    bool text_ended_ = true;     // the current text met a directive or the script's end
    bool script_ended_ = false;
    std::vector<ScriptPointers> tables_;
    std::vector<ScriptUnmapped> unmapped_;
    int64_t stop_ = -1;                        // see stop_at
    std::string directive_line_;               // kept from one directive to the next,
    std::vector<std::string_view> words_;      // with its words, to be read without allocating
};
