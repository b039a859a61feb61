// What the program was asked to do by its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pointers/pointer_table.h"
#include "table/standard_table.h"

enum class ProgramAction {
    Dialogue,  // no arguments: lead the user through the prompts
    Help,      // print the usage text
    Version,   // print the name and version
    Batch,     // dump the blocks and pointer tables that the arguments name (see BatchRequest)
    Insert,    // put an edited script back into the image (--insert)
    Refused,   // arguments the program cannot take: see CommandLine::error
};

// One block of the image: count bytes from start, as the dialogue would be given them.
struct BlockRange {
    int32_t start;
    int32_t count;
    std::string as_given;  // the argument, for messages
};

// One thing to dump: a block, or the strings that a pointer table leads to.
struct BatchItem {
    std::optional<BlockRange> block;
    std::optional<PointerTableLayout> pointers;
};

// tblextract [OPTIONS] IMAGE BLOCK...: names are used exactly as given.
struct BatchRequest {
    std::string table;           // -t, --table: the first
    std::vector<std::string> more_tables;  // -t again: tables a standard table switches to
    TableFormat table_format = TableFormat::Auto;  // --table-format
    std::string image;
    std::string output;          // -o, --output; empty for standard output
    bool append = false;         // -a, --append
    bool quiet = false;          // -q, --quiet
    bool editable = false;       // -e, --editable, and always with a pointer table
    bool keep_original = false;  // --keep-original
    std::vector<BatchItem> items;
    // The insertion: --insert SCRIPT, the image its one operand, output the new image.
    std::string insert_script;
    std::vector<std::pair<int64_t, int64_t>> space;  // --space START-END, END not included
    std::optional<uint8_t> fill;                     // --fill XX
    bool force = false;                              // --force
};

struct CommandLine {
    ProgramAction action = ProgramAction::Dialogue;
    std::string error;  // the line for standard error, for Refused
    BatchRequest batch;
};

// Reads the arguments after the program's name. Options take the usual forms: short ones
// alone or together (-qa), a value joined to its short option (-tgame.tbl) or apart, long
// ones with "=" or their value apart, and "--" ends them.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// True when the argument asks for the usage text; windows_rules: as the Windows program
// reads it, where /? does too.
bool is_help_argument(const std::string& argument, bool windows_rules);

// A block as START:COUNT or START-END (END not included), each number in decimal, with a 0x
// prefix, or with the dialogue's h suffix. Result: nothing when the text is not a block.
std::optional<BlockRange> parse_block(const std::string& text);

// A range of --space: START-END, END not included and past START, each number as a block's.
std::optional<std::pair<int64_t, int64_t>> parse_space_range(const std::string& text);

// The text that --help prints.
std::string usage_text();
