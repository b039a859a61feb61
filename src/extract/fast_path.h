// The fast path of the extraction: whole windows of 64 positions decoded by their steps (see
// StepTable), wherever no position of a window is the block's last or lacks its look-ahead
// byte.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

#include "extract/matcher.h"
#include "table/table_prep.h"

// How the fast path finds the classes of a window's bytes: with AVX2 where the processor
// has it, or byte by byte; or no fast path at all, every position decoded carefully by the
// table's rules (for measuring and testing the others). All give the same bytes.
enum class DecodeMethod { Best, Portable, Careful };

// What the processor can do, of what the AVX2 windows need.
struct ProcessorFeatures {
    bool avx2 = false;
    bool bmi1 = false;
    bool bmi2 = false;
};

// What this processor has, where the build has the AVX2 windows; nothing elsewhere.
ProcessorFeatures this_processor();

// True when the AVX2 windows may run: only where the build has them and the processor has
// all three features, or they would stop the program on an unknown instruction.
bool uses_avx2_windows(DecodeMethod method, const ProcessorFeatures& features);

// How the windows go. By default they guess which positions take their next byte from what
// their bytes usually do, and copy every step without a branch; a window where a step says
// otherwise is decoded again. Once that has happened, the windows that follow look the
// positions up, or write the slow steps' texts themselves, or both, straight away, until a
// run of windows has not needed it. It carries on from one block to the next.
struct WindowPace {
    bool looking_up = false;  // the positions that take their next byte are looked up
    bool careful = false;     // slow steps are met: their texts are written whole
    int looked_up_for_nothing = 0;   // windows in a row whose guess would have been right
    int careful_for_nothing = 0;     // windows in a row without a slow step
};

// How far the positions of a stretch run to the first that is the table's message code.
struct MessageScan {
    std::optional<size_t> end;  // the bytes up to and including the message code, when found
    size_t scanned;             // the bytes whose positions were looked at, when not
};

// The bytes that take the table's message code as their second byte when they start a
// position: after any other byte, a message code byte starts a position, and so ends a
// message with the byte after it. Nothing when the code has two bytes, or when its position
// may take the byte after it (a line or section code of two bytes begins with it).
std::optional<std::bitset<256>> fronts_taking_message_code(const PreparedTable& table);

class FastWindows {
public:
    FastWindows(const StepTable& steps, DecodeMethod method);

    // Decodes from the image reader's position every position that its buffer holds with the
    // byte after it and that is not the block's last: whole windows where they fit, and
    // position by position through the steps where they do not or where a step is slow.
    // Leaves the rest, and a step too large for the output's buffer, to the table's rules.
    void decode(Decoder& decoder);

    // Looks at the positions of bytes, from their first, in whole windows for as long as
    // bytes hold a window and the byte after it (so that no position is a block's last), for
    // the first that is the table's message code.
    MessageScan scan_for_message(const PreparedTable& table, std::span<const uint8_t> bytes) const;

    WindowPace& pace() { return pace_; }

private:
    const WindowTables& tables_;
    bool use_simd_ = false;
    WindowPace pace_;
};
