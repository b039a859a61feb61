// Putting an edited script back into its image: every block and string that the script holds
// as the dump wrote it keeps the image's bytes; the others are encoded anew, the strings
// placed in their space and every pointer to them written. Nothing is written until all of
// it has worked: the plan says what the new image holds, or why there is none.
#pragma once

#include <cstdint>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/io_worker.h"
#include "platform/large_memory.h"
#include "script/script_reader.h"
#include "table/table_prep.h"

struct InsertOptions {
    std::vector<std::pair<int64_t, int64_t>> space;  // --space START-END, END not included
    uint8_t fill = 0;
    bool force = false;  // an image or a table other than the script's is a note, not an error
    uint32_t table_crc32 = 0;  // of the table file given, for a script that names its own
    uint32_t image_crc32 = 0;  // of the image given
};

// What is wrong, and where: a place in the script (line 0: none), or a pointer.
struct InsertProblem {
    size_t line = 0;
    size_t column = 0;
    std::string what;  // may hold the script's own bytes
    FileFailure file;  // the script could not be read
};

// Bytes of the new image that may differ from the old one's.
// There are hundreds of thousands of them in a large insertion, each written once and sorted
// by offset: they are kept small.
struct NewBytes {
    enum class From : uint8_t { Source, Fill, Own };
    int64_t at = 0;
    int64_t length = 0;
    const uint8_t* source = nullptr;  // Source: the bytes (the image's own, or encoded); Own: a pointer's
    uint32_t line = 0;                // the script's line it comes from, for a conflict
    int32_t space = -1;               // Fill of the space's free bytes: the range's number
    int32_t table = -1;               // Own: the pointer's table among the script's; at tells which pointer
    From from = From::Source;
    uint8_t fill = 0;                 // Fill

    uint8_t byte_at(int64_t offset) const;
};

// A range of the strings' space and how much of it they took.
struct SpaceUse {
    int64_t start = 0;
    int64_t end = 0;
    int64_t used = 0;
};

// A string where the plan put it, for the check of the new image.
struct PlacedString {
    int64_t old_start = 0;
    int64_t new_start = -1;
    int64_t room = 0;
    size_t line = 0;  // of its #string
};

// A note for the user, about the image or the table given.
struct InsertNote {
    bool about_table = false;
    std::string what;
};

struct InsertPlan {
    std::vector<InsertProblem> problems;  // any: there is no new image
    std::vector<InsertNote> notes;
    UnfilledArray<NewBytes> changes;      // by offset, none overlapping
    LargeArray<uint8_t> pointer_bytes;    // the new bytes of the pointers that changes write
    std::vector<LargeArray<uint8_t>> encoded;  // the bytes of the texts encoded anew, many a piece
    bool changes_image = false;           // some change writes other bytes than the image holds
    std::vector<PlacedString> placed;     // the strings of the new image, where it changes
    std::vector<SpaceUse> space;
    int64_t strings = 0;
    int64_t blocks = 0;
    int64_t edited = 0;      // blocks and strings encoded anew
    int64_t text_bytes = 0;  // the bytes of every block's and string's text
    int64_t pointers_changed = 0;
};

// Reads the script after its heading and plans the new image. script_bytes: the whole script,
// when script reads it held whole, for the lanes that compare its parts side by side; else
// none, and its parts are compared on one lane. image: the whole image, which image_reader
// holds, for the dump that each text is compared with. workers: the lanes', kept for the
// caller's next work side by side.
InsertPlan plan_insertion(const TextTable& table, ScriptReader& script, std::span<const uint8_t> script_bytes,
                          const ScriptHeading& heading, FileReader& image_reader, std::span<const uint8_t> image,
                          const InsertOptions& options, std::vector<std::unique_ptr<TaskWorker>>& workers);

// The last word before the new image is made the output, once it is made whole: its dump
// through the script's tables finds each string where the plan put it. new_image: none when
// the plan leaves the image as it is. Result: where it does not, nothing when it does.
std::vector<InsertProblem> check_new_image(const TextTable& table, const std::vector<ScriptPointers>& tables,
                                           const InsertPlan& plan, std::span<const uint8_t> new_image);

// Writes the new image: new_image, made whole; or, where none was made, the old one with the
// plan's changes.
void write_new_image(FileWriter& out, std::span<const uint8_t> image, const InsertPlan& plan,
                     std::span<const uint8_t> new_image);
