#include "extract/extract_loop.h"

#include "extract/fast_path.h"

ScriptCounts extract_block(const PreparedTable& table, FileReader& image, FileWriter& output, int32_t budget,
                           ScriptCounts counts, DecodeMethod method) {
    Decoder decoder{table, image, output, budget, counts};
    FastWindows windows(table.steps, method);
    // Whole windows where they fit, one position by the table's rules where they do not: at
    // the ends of the block and of the buffers, and at a step too long for a window.
    do windows.decode(decoder);
    while (decode_window(decoder));
    return decoder.counts;
}
