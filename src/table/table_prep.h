// Readies a loaded table for the extraction: the control strings, the lookup order, and an
// index that lets the matcher find what a byte decodes to without a search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "table/table_model.h"

// Where the entries of one code stand in lookup order: the two-byte entries first, by code2,
// then the others. Indexes are -1 where there is no such entry.
struct CodeRun {
    int32_t first;       // the run's first entry
    int32_t single;      // its first entry without a second byte
    int32_t pair_block;  // its 256 slots in LookupIndex.pair_entries, when it has two-byte entries
};

// Every position that is not the block's last and has its look-ahead byte decodes the same
// way for the same two bytes. The preparation runs the table's rules once for each pair and
// keeps what comes out as a step: its output and its length and counts in one 16-byte copy,
// so that a step is a copy and two additions.
//
// Bytes come in four classes. A byte that depends on the next one starts a control code
// with a second byte, or has two-byte or parameter entries: its step is the rules' answer
// for the pair, taking one byte or two. Any other byte decodes the same whatever follows it.
// A plain byte decodes to one byte that counts one character, as most letters do; of the
// others, one whose output is short is a short single. A short single or plain byte followed
// by another decodes both in one step, taking two bytes; the rest take one byte each. Where
// most of a window's bytes are plain, the fast path copies runs of them from a translation
// of the window instead of stepping through them.
//
// Where the steps start in a window follows from which positions take their next byte. For
// a byte that depends, the table says whether it usually does (for most next bytes); the
// fast path assumes so, and each step whose pair says otherwise is marked, so that the
// window is decoded again the exact way when one of them is met.
constexpr size_t STEP_TEXT_MAX = 12;
constexpr size_t SHORT_SINGLE_MAX = STEP_TEXT_MAX / 2;

// A step's word. The counts stand in the low bits, in fields wide enough that the sum of a
// window's 64 steps cannot carry from one into the next; the marks and the length stand
// at the top, where their sums fall off the word unread.
constexpr unsigned STEP_CHARS_SHIFT = 0;      // 11 bits: what it adds to char_count
constexpr unsigned STEP_SECTIONS_SHIFT = 11;  // 8 bits
constexpr unsigned STEP_MESSAGES_SHIFT = 19;  // 7 bits
constexpr unsigned STEP_LENGTH_SHIFT = 28;    // output bytes, 0 to STEP_TEXT_MAX
constexpr uint32_t STEP_CHARS_MASK = 0x7FF;
constexpr uint32_t STEP_SECTIONS_MASK = 0xFF;
constexpr uint32_t STEP_MESSAGES_MASK = 0x7F;
// The step takes the next byte, or does not, against what its front byte usually does.
constexpr uint32_t STEP_UNUSUAL = 1u << 26;
// A copy cannot write the step (a longer output, or a count that goes down): its text holds
// a SlowStep instead, and its length and counts are 0.
constexpr uint32_t STEP_SLOW = 1u << 27;

// What a slow step holds in place of its text: where its text stands in
// StepTable::slow_bytes, and what the position adds to char_count.
struct SlowStep {
    uint32_t offset;
    uint32_t length_and_flags;  // the text's length in the low 24 bits, SLOW_ flags above
    int32_t chars;
};
constexpr uint32_t SLOW_LENGTH_MASK = 0xFFFFFF;
// After its text it writes the next byte in hexadecimal and ">": a parameter entry's form.
constexpr uint32_t SLOW_HEX_AFTER = 1u << 24;
// The editable form's self-check wrote the position's bytes as tokens: they are counted.
constexpr uint32_t SLOW_ESCAPED = 1u << 25;
// The editable form: at the start of a line, the position's bytes are written as tokens
// instead of its text, and counted.
constexpr uint32_t SLOW_AT_LINE_START = 1u << 26;
// Slow texts are copied 16 bytes at a time: slow_bytes holds that many more after the last.
constexpr size_t SLOW_COPY = 16;

// A step: its output, padded, and its word, in 16 bytes that are copied whole.
struct alignas(16) Step {
    char text[STEP_TEXT_MAX];
    uint32_t word;
};

// The two bytes of a position as they stand in memory, read as a little-endian number.
constexpr uint32_t byte_pair(uint8_t front, uint8_t ahead) { return front | (uint32_t)ahead << 8; }

// Steps stand in rows, one per look-ahead byte, each a cache line longer than its 256 steps:
// rows a page apart would put the steps that a script uses together on the same few cache
// sets, the first bytes of its two-byte characters above all.
constexpr size_t STEP_ROW = 260;
constexpr size_t step_slot(uint32_t pair) { return pair + (pair >> 8) * (STEP_ROW - 256); }

enum : uint8_t {
    BYTE_DEPENDS = 0x01,        // the step depends on the next byte
    BYTE_SHORT_SINGLE = 0x02,   // decodes alone, to at most SHORT_SINGLE_MAX bytes; not plain
    BYTE_USUALLY_TAKES = 0x04,  // depends, and takes the next byte for most next bytes
    BYTE_PLAIN = 0x08,          // decodes alone to one byte, one character; not a short single
};

// What the windows' vector way reads. For each class, the rows of its 16 x 16 bit matrix by
// low nibble: a byte for the high nibbles 0 to 7, and one for 8 to 15; each row twice, for
// both halves of a 256-bit register. In order: usually takes low and high, short singles
// low and high, plain low and high, depends low and high. Then the plain bytes' translation
// by high nibble.
struct WindowTables {
    alignas(32) uint8_t rows[8][32];
    alignas(32) uint8_t offsets[32];          // added to a plain byte of each group, twice
    alignas(32) uint8_t group_texts[16][32];  // by low nibble, twice, for the groups below
    uint8_t groups[16];                       // the groups that need looking up
    unsigned group_count;
};

struct StepTable {
    // 256 rows of STEP_ROW, by step_slot. Every slot that step_slot names is written; the
    // rows' padding is never read.
    std::unique_ptr<Step[]> steps;
    uint64_t takes[1024];     // bit byte_pair(front, ahead), for a front that depends: it takes ahead
    uint8_t classes[256];     // BYTE_ bits of each byte
    uint8_t plain_text[256];  // the byte that each plain byte decodes to; 0 for the others
    std::string slow_bytes;   // what the slow steps write, each text once, and SLOW_COPY more
    WindowTables windows;
    Step singles[256];        // a byte that does not depend: its step alone, the block's last too
};

struct LookupIndex {
    CodeRun runs[256];
    bool starts_code[256];  // a defined control code starts with the byte
    // For each code with two-byte entries, slot code2 names the entry that the pair selects, or -1.
    std::vector<int32_t> pair_entries;
};

// A table as the extraction reads it; nothing changes it after the preparation.
// How a script shows what it decodes: as the table writes it, or so that it can be read back
// (the editable script).
enum class ScriptForm { Readable, Editable };

struct EditableTexts;

struct PreparedTable {
    ScriptForm form = ScriptForm::Readable;
    std::vector<TableEntry> entries;  // in lookup order
    ControlCodeSet control_codes;
    ControlStrings control_strings;
    UnmatchedMode unmatched_mode = UnmatchedMode::Bracketed;
    LookupIndex index;
    StepTable steps;
    std::shared_ptr<const EditableTexts> editable;  // for the editable form
};

// Builds the control strings that the break style chooses for the defined codes, and puts
// the entries in lookup order: by code ascending; within a code two-byte entries, then
// parameter entries, then one-byte entries; two-byte entries of one code by code2; equal
// entries with the latest line first. Then indexes each code's entries, and builds the steps.
// The steps write what form says.
PreparedTable prepare_table(EntryTable table, const TableSettings& settings, ScriptForm form = ScriptForm::Readable);

// True when what the byte decodes to can depend on the byte after it: it starts a control
// code with a second byte, its run has two-byte entries, or it is a parameter entry's code.
// For any other byte, the table's rules never take the byte after it.
bool depends_on_ahead(const PreparedTable& table, uint8_t front);
