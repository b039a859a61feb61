// Tables and images shaped like those of real games, for tests that compare the decoders with
// the straightforward one and for the fuzz target that explores table shapes: most bytes
// single letters in runs, pairs of letters and longer texts, two-byte characters under a few
// lead bytes, parameter entries and control codes; images of text runs with other bytes
// between, and text banks reached through pointer tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

// A number the generated tests take from the environment (how many cases, the first seed),
// or otherwise when it is not set.
uint64_t generated_setting(const char* name, uint64_t otherwise);

// Where a generator's choices come from: a seeded engine, or a fuzzer's input, which gives
// zeros once it is used up.
class Choices {
public:
    explicit Choices(uint64_t seed) : engine_(seed) {}
    Choices(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    // A number from 0 to bound - 1 (0 when bound is 0 or 1).
    uint32_t below(uint32_t bound);
    // A number from low to high, both included.
    uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
    // True once in n times.
    bool one_in(uint32_t n) { return below(n) == 0; }
    // A number from low to high spread evenly over its orders of magnitude, as sizes are.
    size_t spread(size_t low, size_t high);
    uint8_t byte() { return (uint8_t)below(256); }

private:
    std::optional<std::mt19937_64> engine_;
    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
};

// A lead byte of two-byte characters and the second bytes it has entries for.
struct PairLead {
    uint8_t lead = 0;
    std::vector<uint8_t> seconds;
};

// A generated table: its TBL file and what the image generator needs to know of it.
struct GameTable {
    std::string lines;                 // the TBL file, every line ended by CR LF
    std::vector<uint8_t> letters;      // bytes whose text is one letter: runs of them are words
    std::vector<uint8_t> words;        // bytes with texts of several letters, or long ones
    std::vector<uint8_t> marks;        // a space, punctuation, and texts holding < # / =
    std::vector<PairLead> leads;
    std::vector<uint8_t> parameters;   // parameter entries' codes
    std::vector<std::string> breaks;   // the line and section codes' bytes, one or two
    std::string message;               // the message code's bytes; empty when there is none
};

// A table as translators write them, every line kind and option in turn.
GameTable game_table(Choices& choices);

// An image of size bytes: messages of words, breaks and codes, mostly of the table's letters,
// with runs of other bytes between them now and then.
std::string game_image(Choices& choices, const GameTable& table, size_t size);

// A text bank of a banked game: pointer tables, strings ended by the message code (or cut
// by a fixed length) that the pointers lead to, starts or inside, shared and out of order,
// and other bytes around. The image, and the pointer-table operands that read it.
struct PointerGame {
    std::string image;
    std::vector<std::string> tables;  // "ptr:..." operands
};
PointerGame pointer_game(Choices& choices, const GameTable& table, size_t text_bytes);
