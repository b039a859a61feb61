// The whole decode on an arbitrary table, image, offset and budget. After every run: the table
// stands in lookup order, the output and counters are those of the straightforward decoder,
// and no byte beyond the block (but the one right after it) changes the output.
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/extract_loop.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "support/reference_decoder.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

namespace {

uint32_t order_key(int32_t i) {
    uint8_t kind = entry_table.kinds[i];
    uint32_t rank = kind & KIND_TWO_BYTE ? 0 : kind & KIND_PARAM ? 1 : 2;
    return (uint32_t)entry_table.codes[i] << 16 | rank << 8 | (kind & KIND_TWO_BYTE ? entry_table.code2s[i] : 0);
}

ReferenceResult extract(const std::string& image, int32_t offset, int32_t budget) {
    run_state.image_file = memory_file(image);
    run_state.output_file = memory_file("");
    run_state.at_last_byte = 0;
    run_state.char_count = 0;
    run_state.section_count = 1;
    run_state.message_count = 1;
    file_seek_from_start(run_state.image_file, offset);
    run_state.bytes_left = budget;
    extract_block();
    FUZZ_CHECK(file_close(run_state.output_file) == 0);
    FUZZ_CHECK(file_close(run_state.image_file) == 0);
    return {memory_file_contents(run_state.output_file), run_state.char_count, run_state.section_count,
            run_state.message_count};
}

}  // namespace

// Input: budget (4 bytes, little-endian), offset (1 byte), table length (2 bytes), the table,
// then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    int32_t budget;
    std::memcpy(&budget, data, 4);
    int32_t offset = data[4];
    size_t table_length = (size_t)(data[5] | data[6] << 8);
    if (table_length > size - 7) table_length = size - 7;
    std::string table(reinterpret_cast<const char*>(data + 7), table_length);
    std::string image(reinterpret_cast<const char*>(data + 7 + table_length), size - 7 - table_length);

    reset_run();
    run_state.tbl_file = memory_file(table);
    load_table();
    check_table_model();
    if (entry_table.count == 0) return 0;
    prepare_table();
    for (int32_t i = 0; i + 1 < entry_table.count; ++i) FUZZ_CHECK(order_key(i) <= order_key(i + 1));

    ReferenceResult got = extract(image, offset, budget);
    ReferenceResult expected = reference_decode(image, (size_t)offset, budget);
    FUZZ_CHECK(got.output == expected.output);
    FUZZ_CHECK(got.chars == expected.chars);
    FUZZ_CHECK(got.sections == expected.sections && got.messages == expected.messages);
    FUZZ_CHECK(got.sections >= got.messages);

    // Bytes from the second after the block on are never decoded.
    int64_t block_end = (int64_t)offset + (budget > 0 ? budget : 0);
    if (block_end + 1 < (int64_t)image.size()) {
        std::string changed = image;
        for (size_t i = (size_t)block_end + 1; i < changed.size(); ++i) changed[i] = (char)(changed[i] ^ 0x5A);
        ReferenceResult again = extract(changed, offset, budget);
        FUZZ_CHECK(again.output == got.output);
        FUZZ_CHECK(again.chars == got.chars && again.sections == got.sections && again.messages == got.messages);
    }
    return 0;
}
