// What both fuzz targets share: loading from memory, and checks that abort.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "extract/extract_loop.h"
#include "fuzz/memory_files.h"
#include "support/game_text.h"
#include "support/reference_decoder.h"
#include "platform/files.h"
#include "table/table_model.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

#define FUZZ_CHECK(condition)                                                      \
    do {                                                                           \
        if (!(condition)) {                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

// An input of the targets that take a table and an image: the table's length (2 bytes,
// little-endian), the table, then the image.
struct TableAndImage {
    std::string table;
    std::string image;
};
inline TableAndImage split_table_and_image(const uint8_t* data, size_t size) {
    if (size < 3) return {};
    size_t table_length = (size_t)(data[0] | data[1] << 8);
    if (table_length > size - 2) table_length = size - 2;
    return {std::string(reinterpret_cast<const char*>(data + 2), table_length),
            std::string(reinterpret_cast<const char*>(data + 2 + table_length), size - 2 - table_length)};
}

// Loads bytes as a TBL file held in memory, on top of settings.
inline EntryTable load_from_memory(const std::string& bytes, TableSettings& settings) {
    File file(memory_file(bytes));
    FileReader reader(file);
    TableListener listener;
    listener.rejected = [](const TableLine& line) {
        FUZZ_CHECK(line.content.find('\0') == std::string_view::npos);
        FUZZ_CHECK(line.content.size() <= TABLE_LINE_MAX && line.number > 0);
    };
    TableLoad load = load_table(reader, settings, listener);
    FUZZ_CHECK(load.end == TableLoadEnd::Complete);
    return std::move(load.table);
}

// An input of the targets that explore table shapes: its first eight bytes seed what is made
// through the table, the rest drives the table generator's choices. Result: the generated
// table, loaded from memory and prepared in form; nothing for an input under eight bytes.
struct GeneratedSetting {
    uint64_t seed = 0;
    GameTable game;
    PreparedTable table;
};
inline std::optional<GeneratedSetting> generated_setting_of(const uint8_t* data, size_t size,
                                                            ScriptForm form = ScriptForm::Readable) {
    if (size < 8) return std::nullopt;
    GeneratedSetting setting;
    std::memcpy(&setting.seed, data, sizeof setting.seed);
    Choices shape(data + 8, size - 8);
    setting.game = game_table(shape);
    reset_memory_files();
    TableSettings settings;
    EntryTable entries = load_from_memory(setting.game.lines, settings);
    FUZZ_CHECK(!entries.entries.empty());
    setting.table = prepare_table(std::move(entries), settings, form);
    return setting;
}

// The table model's invariants after a load.
inline void check_table_model(const EntryTable& table, const TableSettings& settings) {
    for (const TableEntry& entry : table.entries) {
        FUZZ_CHECK(entry.kind == KIND_TEXT || entry.kind == (KIND_TEXT | KIND_TWO_BYTE) || entry.kind == KIND_PARAM);
        FUZZ_CHECK(!entry.text.empty());
        FUZZ_CHECK(entry.text.find('\0') == std::string::npos && entry.text.find('\r') == std::string::npos);
    }
    uint8_t flags = settings.control_codes.cc_flags;
    FUZZ_CHECK((flags & 0xC0) == 0);
    FUZZ_CHECK(!(flags & CC_LINE_PAIR) || (flags & CC_LINE));
    FUZZ_CHECK(!(flags & CC_SECTION_PAIR) || (flags & CC_SECTION));
    FUZZ_CHECK(!(flags & CC_MESSAGE_PAIR) || (flags & CC_MESSAGE));
}

// Decodes budget bytes of image from offset on through files in memory, with reader and
// writer buffers of buffer_size bytes; the result as the straightforward decoder gives it.
inline ReferenceResult extract_in_memory(const PreparedTable& table, const std::string& image, int32_t offset,
                                         int32_t budget, DecodeMethod method, size_t buffer_size = FILE_BUFFER_SIZE) {
    File image_file(memory_file(image));
    File output_file(memory_file(""));
    int output_descriptor = output_file.descriptor();
    seek_from_start(image_file, offset);
    FileReader reader(image_file, buffer_size);
    FileWriter writer(output_file, buffer_size);
    ScriptCounts counts = extract_block(table, reader, writer, budget, {}, method);
    FUZZ_CHECK(writer.close());
    return {memory_file_contents(output_descriptor), counts.char_count, counts.section_count, counts.message_count, {}};
}
