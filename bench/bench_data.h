// Generated tables and images for measuring the tool: deterministic for a given seed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A typical script table: printable one-byte entries, about 1,500 two-byte entries, the
// three control codes, parameter entries, and unmatched bytes written as <HH>.
std::string typical_table();

// Kinds of image streams. Script is a typical script: words of one-byte letters, some two-byte
// characters, line, section and message codes, parameters, a few unmatched bytes. Dense is
// the same script with 70 % of its letters two-byte characters, as a Japanese script is.
enum class Stream { Script, Dense, OneByte, TwoByte, Parameter, Unmatched };

// size bytes of the given stream, decodable through typical_table().
std::string stream_image(Stream kind, size_t size, unsigned seed = 1);

// 65,536 two-byte entries (every pair of bytes), in lookup order or in its reverse.
std::string all_pairs_table(bool reverse);

// The inputs on which the decoder has the most to do for each byte, by name:
//   letters12, letters13   every byte a text of 12 or 13 letters
//   pairs13                65,536 pairs with texts of 13 bytes, a random image
//   long_parameter         a parameter entry whose output is longer than 12 bytes, throughout
//   counting_down          a parameter text that begins with A4 (a count that goes down)
//   lead_never_takes       a lead byte followed by bytes that never form a pair with it
//   lead_with_pairs        a lead byte with a text of its own and few pairs, always in a pair
struct WorstCase {
    std::string table;
    std::string image;
};
extern const char* const WORST_CASE_NAMES[7];
WorstCase worst_case(const std::string& name, size_t size);

// size bytes of a game's text bank for typical_table(): a table of pointers of 3 bytes at
// offset 0, then messages of 20 to 300 bytes, each ended by the message code. The pointers
// lead to the messages out of their order, some two or three to one message.
std::string pointer_image(size_t size, size_t pointers);

// The tables of the editable set, by name, and a text bank of size bytes for each: 3-byte
// pointers at offset 0, then messages of 20 to 300 letters and spaces ended by the message
// code, each place spelt by a code chosen at random among those that fit (a game's encoder
// need not take the longest match), led to out of order and some shared; for all but the
// typical table, its last eighth free (FF), for the strings that grow.
//   letters   single letters, a space and punctuation
//   dte       the same and 120 texts of two letters
//   mte       the same and 120 texts of 2 to 8 letters
//   pairs     the typical table: letters, two-byte characters, parameters, its script
extern const char* const EDITABLE_SET_NAMES[4];
std::string editable_set_table(const std::string& name);
std::string editable_set_bank(const std::string& name, size_t size, size_t pointers);
// The texts of about size bytes that an edited script of the set's banks holds: messages of
// 20 to 300 letters and spaces, some broken by <line>, each ended by <message>.
std::vector<std::string> editable_set_texts(size_t size);
