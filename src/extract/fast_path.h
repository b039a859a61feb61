// The fast path of the extraction: whole windows of 64 positions decoded by their steps (see
// StepTable), wherever no position of a window is the block's last or lacks its look-ahead
// byte.
#pragma once

#include <cstdint>

#include "extract/matcher.h"
#include "table/table_prep.h"

// How the fast path finds the classes of a window's bytes: with AVX2 where the processor
// has it, or byte by byte. Both give the same bytes.
enum class DecodeMethod { Best, Portable };

// What the processor can do, of what the AVX2 windows need.
struct ProcessorFeatures {
    bool avx2 = false;
    bool bmi1 = false;
    bool bmi2 = false;
};

// True when the AVX2 windows may run: only where the build has them and the processor has
// all three features, or they would stop the program on an unknown instruction.
bool uses_avx2_windows(DecodeMethod method, const ProcessorFeatures& features);

class FastWindows {
public:
    FastWindows(const StepTable& steps, DecodeMethod method);

    // Decodes whole windows from the image reader's position for as long as its buffer and
    // the budget each hold a window and the byte after it, and the output has room for one.
    // Stops before a step that the table's rules must decode.
    void decode(Decoder& decoder) const;

    // What the SIMD way reads. For each class, the rows of its 16 x 16 bit matrix by low
    // nibble: a byte for the high nibbles 0 to 7, and one for 8 to 15; each row twice, for
    // both halves of a 256-bit register. In order: usually takes low and high, short singles
    // low and high, plain low and high. Then the plain bytes' translation by high nibble.
    struct SimdTables {
        alignas(32) uint8_t rows[6][32];
        alignas(32) uint8_t offsets[32];          // added to a plain byte of each group, twice
        alignas(32) uint8_t group_texts[16][32];  // by low nibble, twice, for the groups below
        uint8_t groups[16];                       // the groups that need looking up
        unsigned group_count;
    };

private:
    SimdTables tables_;
    bool use_simd_ = false;
};
