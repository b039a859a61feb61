// The round trip on an arbitrary table and image: whatever the dump writes, the insertion of
// the unchanged script succeeds and gives back the very image, for a block of the whole image
// and for the strings of pointer tables of several layouts, also with the script's lines ended
// by CR LF.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "fuzz/fuzz_support.h"
#include "support/fake_console.h"
#include "table/table_prep.h"

namespace {

int run(const std::vector<std::string>& arguments, ProgramAction action) {
    CommandLine line = parse_command_line(arguments);
    FUZZ_CHECK(line.action == action);
    FakeConsole console;
    return action == ProgramAction::Insert ? run_insert(console, line.batch) : run_batch(console, line.batch);
}

void check_round_trip(const std::vector<std::string>& items, const std::string& image) {
    std::vector<std::string> dump = {"-q", "-e", "-t", "t.tbl", "-o", "s.txt", "i.nes"};
    dump.insert(dump.end(), items.begin(), items.end());
    if (run(dump, ProgramAction::Batch) != 0) return;
    FUZZ_CHECK(run({"-q", "--insert", "s.txt", "-t", "t.tbl", "-o", "n.nes", "i.nes"}, ProgramAction::Insert) == 0);
    std::optional<std::string> made = memory_file_named("n.nes");
    FUZZ_CHECK(made.has_value() && *made == image);

    // The same script with CR LF line ends, as an editor may save it: the same texts.
    std::optional<std::string> script = memory_file_named("s.txt");
    FUZZ_CHECK(script.has_value());
    std::string crlf;
    for (char c : *script) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put_memory_file("s.txt", crlf);
    FUZZ_CHECK(run({"-q", "--insert", "s.txt", "-t", "t.tbl", "-o", "n.nes", "i.nes"}, ProgramAction::Insert) == 0);
    made = memory_file_named("n.nes");
    FUZZ_CHECK(made.has_value() && *made == image);
}

}  // namespace

// Input: the table's length (2 bytes, little-endian), the table, then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [table_bytes, image] = split_table_and_image(data, size);
    if (image.empty()) return 0;

    reset_memory_files();
    TableSettings settings;
    if (load_from_memory(table_bytes, settings).entries.empty()) return 0;
    put_memory_file("t.tbl", table_bytes);
    put_memory_file("i.nes", image);
    check_round_trip({"0:" + std::to_string(image.size())}, image);
    if (image.size() >= 8) {
        check_round_trip({"ptr:0:4,until=next", "ptr:0:2,size=3,until=fixed:5,max=9"}, image);
        check_round_trip({"ptr:1:3,be,stride=2,max=12", "2:3", "ptr:0:2,relative,max=7"}, image);
    }
    return 0;
}
