#include "extract/extract_loop.h"

#include "extract/fast_path.h"

ScriptCounts extract_block(const PreparedTable& table, FileReader& image, FileWriter& output, int32_t budget,
                           ScriptCounts counts, DecodeMethod method) {
    Decoder decoder{table, image, output, budget, counts};
    // The block's bytes and the two after it that a last position may read.
    if (budget > 0) image.expect((int64_t)budget + 2);
    if (method == DecodeMethod::Careful) {
        while (decode_window(decoder)) {
        }
        return decoder.counts;
    }
    FastWindows windows(table.steps, method);
    return extract_block_with(windows, table, image, output, budget, counts);
}

ScriptCounts extract_block_with(FastWindows& windows, const PreparedTable& table, FileReader& image, FileWriter& output,
                                int32_t budget, ScriptCounts counts) {
    Decoder decoder{table, image, output, budget, counts};
    if (budget > 0) image.expect((int64_t)budget + 2);
    // The steps where they can go, one position by the table's rules where they cannot: at
    // the end of the block and of the image reader's buffers.
    do windows.decode(decoder);
    while (decode_window(decoder));
    return decoder.counts;
}
