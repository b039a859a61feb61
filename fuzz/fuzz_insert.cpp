// The round trip on an arbitrary table and image: whatever the dump writes, the insertion of
// the unchanged script succeeds and gives back the very image, for a block of the whole image
// and for the strings of pointer tables of several layouts, also with the script's lines ended
// by CR LF. Then the script edited as translators and careless users edit it: when the
// insertion takes it, the new image dumps back, through the script's own tables and blocks,
// as the script says.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "fuzz/fuzz_support.h"
#include "support/fake_console.h"
#include "support/game_text.h"
#include "support/script_edits.h"
#include "support/script_reader.h"
#include "table/table_prep.h"

namespace {

int run(const std::vector<std::string>& arguments, ProgramAction action) {
    CommandLine line = parse_command_line(arguments);
    FUZZ_CHECK(line.action == action);
    FakeConsole console;
    return action == ProgramAction::Insert ? run_insert(console, line.batch) : run_batch(console, line.batch);
}

void check_round_trip(const std::vector<std::string>& items, const std::string& image) {
    std::vector<std::string> dump = {"-q", "--table-format=tblextract", "-e", "-t", "t.tbl", "-o", "s.txt", "i.nes"};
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

// The script s.txt edited; when it goes in, its new image's dump is what it says.
// attempt: a number of its own for each call, which names its new image.
void check_edited(const PreparedTable& editable_table, uint64_t seed, int attempt) {
    const std::string made = "m" + std::to_string(attempt) + ".nes";
    std::optional<std::string> script = memory_file_named("s.txt");
    if (!script) return;
    Choices choices(seed);
    std::string edited = edited_script(choices, *script, editable_table);
    put_memory_file("e.txt", edited);
    if (run({"-q", "--insert", "e.txt", "-t", "t.tbl", "-o", made, "i.nes"}, ProgramAction::Insert) != 0) {
        FUZZ_CHECK(!memory_file_named(made).has_value());
        return;
    }
    ReadScript wanted = read_script(edited.starts_with("\xEF") ? edited.substr(3) : edited);
    FUZZ_CHECK(wanted.error.empty());
    std::vector<std::string> again = {"-q", "--table-format=tblextract", "-e", "-t", "t.tbl", "-o", "a.txt", made};
    std::vector<std::string> items = items_of(wanted);
    if (items.empty()) return;  // nothing was put back
    again.insert(again.end(), items.begin(), items.end());
    FUZZ_CHECK(run(again, ProgramAction::Batch) == 0);
    std::optional<std::string> dumped = memory_file_named("a.txt");
    FUZZ_CHECK(dumped.has_value());
    ReadScript got = read_script(*dumped);
    FUZZ_CHECK(got.error.empty());
    std::string different = difference(TableTexts(editable_table), wanted, got);
    if (!different.empty()) std::fprintf(stderr, "%s\n", different.c_str());
    FUZZ_CHECK(different.empty());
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
    PreparedTable editable_table = prepare_table(std::move(entries), settings, ScriptForm::Editable);
    put_memory_file("t.tbl", table_bytes);
    put_memory_file("i.nes", image);
    uint64_t seed = 0;
    for (size_t i = 0; i < size; ++i) seed = seed * 1099511628211u + data[i];
    check_round_trip({"0:" + std::to_string(image.size())}, image);
    check_edited(editable_table, seed, 0);
    if (image.size() >= 8) {
        check_round_trip({"ptr:0:4,until=next", "ptr:0:2,size=3,until=fixed:5,max=9"}, image);
        check_edited(editable_table, seed + 1, 1);
        check_round_trip({"ptr:1:3,be,stride=2,max=12", "2:3", "ptr:0:2,relative,max=7"}, image);
        check_edited(editable_table, seed + 2, 2);
    }
    return 0;
}
