// The decoder of tables in the community standard: at each place the longest code of the
// table in force, a linked entry with its parameter bytes, and the switches between tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/extract_loop.h"
#include "platform/files.h"
#include "table/standard_table.h"

// A standard table's codes as a tree of their bytes, made once for a run.
struct StandardCodes {
    std::array<uint32_t, 256> first{};  // the node of each first byte; 0: no code begins with it
    struct Node {
        int32_t entry = -1;  // the entry whose code ends here
        uint32_t first_child = 0;
        uint16_t children = 0;
    };
    std::vector<Node> nodes;          // node 0 is the root
    std::vector<uint8_t> child_bytes;  // by node's first_child on, in order
    std::vector<uint32_t> child_nodes;

    // The node after node by byte; 0 when no code goes on so.
    uint32_t child(uint32_t node, uint8_t byte) const;
};

// How an entry stands in the editable script, as far as it alone decides.
struct StandardEditable {
    std::string text;  // as written: a line end for each line break (but before a # or a /); a
                       // token and a line end for a line break alone or an end token without text
    bool as_bytes = false;     // its bytes are written as <$XX> tokens instead
    bool begins_line = false;  // it begins with # or /: it goes on the line before, and stands
                               // as bytes at the start of a text
};

// The tables of a run: the first is where every block and string starts; a switch leads to
// another by its name.
struct StandardSet {
    std::vector<StandardTable> tables;
    std::vector<StandardCodes> codes;  // by table
    // A switch's table, by table and entry (-1 for entries that are not switches).
    std::vector<std::vector<int32_t>> switch_targets;
    // What the readable script writes for each entry, by table and entry, and the characters
    // it counts.
    std::vector<std::vector<std::string>> readable;
    std::vector<std::vector<uint32_t>> chars;
    std::vector<std::vector<StandardEditable>> editable;  // the editable script's, by table and entry
};

// Text without its line breaks.
std::string without_line_breaks(const std::string& text);

// The text an entry of a standard table stands as in the editable script, as the insertion
// reads it back: its text without its line breaks (a linked entry's, before its bytes);
// nothing for a line break, a text of line breaks alone, an end token without text, a switch,
// or a text that could not stand as it is (one that holds a "<" that could begin a token).
std::optional<std::string> standard_editable_text(const StandardEntry& entry);

// Why a set of tables cannot be used: a switch to a table that no file names.
struct StandardSetProblem {
    size_t table = 0;
    size_t line = 0;
    std::string id;
};

// Prepares the tables for decoding. Result: the set, or the first switch that leads nowhere.
struct StandardSetResult {
    std::optional<StandardSet> set;
    StandardSetProblem problem;
};
StandardSetResult prepare_standard_set(std::vector<StandardTable> tables);

// One place of the bytes as the tables read it.
struct StandardPosition {
    int32_t table = 0;   // the table in force
    int32_t entry = -1;  // the entry read; -1: a byte the table does not decode
    size_t length = 1;   // the bytes it takes: its code and its parameter bytes
};

// The tables in force: the first, and those that switches lead to, with the entries each has
// left (0: until an end token or a byte it does not decode).
struct StandardState {
    struct Switched {
        int32_t table;
        uint32_t left;
    };
    std::vector<Switched> switched;
    int32_t table() const { return switched.empty() ? 0 : switched.back().table; }
};

// Reads the place at bytes' start (bytes: the rest of the block, at least one byte) and moves
// state past it.
StandardPosition read_standard_position(const StandardSet& set, StandardState& state, std::span<const uint8_t> bytes);

// The bytes of a stretch of the image as places are read in it: held so that each place sees
// the longest place's bytes ahead of it, or all that is left of the stretch.
class StandardFeed {
public:
    // budget: the stretch's bytes from the reader's position on; chunk: how many bytes are
    // held at most, which a long stretch is read by.
    StandardFeed(FileReader& image, int64_t budget, size_t chunk = size_t{1} << 20);
    // The stretch's bytes from the next place on; empty at its end.
    std::span<const uint8_t> rest();
    void take(size_t count) { at_ += count; }

private:
    FileReader& image_;
    int64_t left_;
    size_t chunk_;
    std::vector<uint8_t> pending_;
    size_t at_ = 0;
    bool final_;
};

// Where the string from start ends as an end token ends it: just after the first place that
// is one, or at limit (or where the image could be read no further). start < limit.
int64_t standard_message_end(const StandardSet& set, FileReader& image, int64_t start, int64_t limit);

// The end tokens of bytes, read as a dump reads them from their start; following: the byte
// after them, repeated as far as a place could look, when there is one.
struct StandardEnds {
    size_t count = 0;
    int64_t first_end = -1;  // the bytes up to the end of the first of them
    int64_t last_end = 0;    // up to the end of the last position: past them where it took following
};
StandardEnds standard_ends(const StandardSet& set, std::span<const uint8_t> bytes, std::optional<uint8_t> following);

// True when the first table or one a switch leads to has an end token.
bool has_end_tokens(const StandardSet& set);

// Decodes budget bytes of the image from its reader's position on into the readable script:
// texts with CR LF for each line break, a linked entry's text and then each of its bytes as
// <$XX>, an end token's text, <$XX> for a byte the table in force does not decode. Result:
// counts, with this block's added: characters as UTF-8 characters of the texts written,
// messages (and sections) by end tokens.
ScriptCounts extract_standard_block(const StandardSet& set, FileReader& image, FileWriter& output, int32_t budget,
                                    ScriptCounts counts = {});
