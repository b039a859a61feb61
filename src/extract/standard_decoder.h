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
};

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

// Decodes budget bytes of the image from its reader's position on into the readable script:
// texts with CR LF for each line break, a linked entry's text and then each of its bytes as
// <$XX>, an end token's text, <$XX> for a byte the table in force does not decode. Result:
// counts, with this block's added: characters as UTF-8 characters of the texts written,
// messages (and sections) by end tokens.
ScriptCounts extract_standard_block(const StandardSet& set, FileReader& image, FileWriter& output, int32_t budget,
                                    ScriptCounts counts = {});
