// The whole decode on an arbitrary table, image, offset and budget. After every run: the table
// stands in lookup order, the output and counters are those of the straightforward decoder,
// and no byte beyond the block (but the one right after it) changes the output.
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/extract_loop.h"
#include "fuzz/fuzz_support.h"
#include "support/reference_decoder.h"
#include "table/table_prep.h"

namespace {

uint32_t order_key(const TableEntry& entry) {
    uint32_t rank = entry.kind & KIND_TWO_BYTE ? 0 : entry.kind & KIND_PARAM ? 1 : 2;
    return (uint32_t)entry.code << 16 | rank << 8 | (entry.kind & KIND_TWO_BYTE ? entry.code2 : 0);
}

}  // namespace

// Input: budget (4 bytes, little-endian), offset and method (1 byte: the offset in the low
// seven bits, the top bit for the portable fast path), table length (2 bytes), the table,
// then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    int32_t budget;
    std::memcpy(&budget, data, 4);
    int32_t offset = data[4] & 0x7F;
    DecodeMethod method = data[4] & 0x80 ? DecodeMethod::Portable : DecodeMethod::Best;
    size_t table_length = (size_t)(data[5] | data[6] << 8);
    if (table_length > size - 7) table_length = size - 7;
    std::string table_bytes(reinterpret_cast<const char*>(data + 7), table_length);
    std::string image(reinterpret_cast<const char*>(data + 7 + table_length), size - 7 - table_length);

    reset_memory_files();
    TableSettings settings;
    EntryTable entries = load_from_memory(table_bytes, settings);
    check_table_model(entries, settings);
    if (entries.entries.empty()) return 0;
    PreparedTable table = prepare_table(std::move(entries), settings);
    for (size_t i = 0; i + 1 < table.entries.size(); ++i)
        FUZZ_CHECK(order_key(table.entries[i]) <= order_key(table.entries[i + 1]));

    ReferenceResult got = extract_in_memory(table, image, offset, budget, method);
    ReferenceResult expected = reference_decode(table, image, (size_t)offset, budget);
    FUZZ_CHECK(got.output == expected.output);
    FUZZ_CHECK(got.chars == expected.chars);
    FUZZ_CHECK(got.sections == expected.sections && got.messages == expected.messages);
    FUZZ_CHECK(got.sections >= got.messages);

    // Bytes from the second after the block on are never decoded.
    int64_t block_end = (int64_t)offset + (budget > 0 ? budget : 0);
    if (block_end + 1 < (int64_t)image.size()) {
        std::string changed = image;
        for (size_t i = (size_t)block_end + 1; i < changed.size(); ++i) changed[i] = (char)(changed[i] ^ 0x5A);
        ReferenceResult again = extract_in_memory(table, changed, offset, budget, method);
        FUZZ_CHECK(again.output == got.output);
        FUZZ_CHECK(again.chars == got.chars && again.sections == got.sections && again.messages == got.messages);
    }
    return 0;
}
