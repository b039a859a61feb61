// The editable script on an arbitrary table and image: a block of the whole image and the
// strings of two pointer tables, dumped from the command line, read back by a reader of the
// format apart from the program's, show the texts the image's bytes of every block and string
// show.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "fuzz/fuzz_support.h"
#include "support/fake_console.h"
#include "support/script_reader.h"
#include "table/table_prep.h"

namespace {

int run(const std::vector<std::string>& arguments) {
    CommandLine line = parse_command_line(arguments);
    FUZZ_CHECK(line.action == ProgramAction::Batch);
    FakeConsole console;
    return run_batch(console, line.batch);
}

void check_script(const std::string& name, const PreparedTable& table, const std::string& image) {
    std::optional<std::string> script = memory_file_named(name);
    FUZZ_CHECK(script.has_value());
    ReadScript read = read_script(*script);
    FUZZ_CHECK(read.error.empty());
    for (const ScriptPiece& piece : read.pieces) {
        FUZZ_CHECK(piece.offset >= 0 && piece.offset + piece.length <= (int64_t)image.size());
        std::optional<std::string> shown = shown_text(TableTexts(table), piece.text);
        FUZZ_CHECK(shown.has_value());
        FUZZ_CHECK(*shown == shown_image(table, image, (size_t)piece.offset, (size_t)piece.length));
    }
}

}  // namespace

// Input: the table's length (2 bytes, little-endian), the table, then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [table_bytes, image] = split_table_and_image(data, size);
    if (image.empty()) return 0;

    reset_memory_files();
    TableSettings settings;
    EntryTable entries = load_from_memory(table_bytes, settings);
    if (entries.entries.empty()) return 0;
    PreparedTable table = prepare_table(std::move(entries), settings, ScriptForm::Editable);
    put_memory_file("t.tbl", table_bytes);
    put_memory_file("i.nes", image);

    std::string whole = "0:" + std::to_string(image.size());
    if (run({"-q", "--table-format=tblextract", "-e", "-t", "t.tbl", "-o", "o.txt", "i.nes", whole}) == 0) check_script("o.txt", table, image);
    if (image.size() >= 8 &&
        run({"-q", "--table-format=tblextract", "-t", "t.tbl", "-o", "p.txt", "i.nes", "ptr:0:4,until=next", "ptr:0:2,size=3,until=fixed:5,max=9"}) == 0)
        check_script("p.txt", table, image);
    return 0;
}
