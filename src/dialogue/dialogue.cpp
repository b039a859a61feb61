#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "dialogue/keyboard.h"
#include "dialogue/naming.h"
#include "dialogue/reports.h"
#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "table/table_reader.h"

namespace {

constexpr int32_t NAME_LIMIT = 30;

// "Impossibile aprire" on the output, and under it the reason on standard error.
void print_cannot_open(Console& console, const std::string& name, const std::string& reason) {
    console.write("Impossibile aprire ");
    console.write(name);
    console.write(".\n");
    console.report("tblextract: " + name + ": " + reason);
    console.write("\n");
}

// A name ends at its first NUL: the 0 of a key without a character ends it there.
std::optional<std::string> ask_name(Console& console, std::string_view prompt) {
    console.write(prompt);
    std::optional<std::string> answer = read_text_input(console, NAME_LIMIT);
    if (answer) answer->resize(std::strlen(answer->c_str()));
    return answer;
}

std::optional<int32_t> ask_number(Console& console, std::string_view prompt) {
    console.write(prompt);
    return read_number_input(console);
}

// Loads the open TBL file; the lines it rejects are shown as one block between empty lines.
TableLoad load_tbl_file(Console& console, RunState& run) {
    bool any_rejected = false;
    FileReader tbl(run.tbl_file);
    TableLoad load = load_table(tbl, run.settings, [&](std::string_view line) {
        if (!any_rejected) console.write("\n");
        any_rejected = true;
        console.write(rejected_line_message(line));
        console.write("\n");
    });
    if (any_rejected) console.write("\n");
    return load;
}

// Until a TBL file opens and gives at least one entry. A file without entries is closed,
// but what its lines set stays in run.settings. Result: its entries, or nothing when the
// keys ended.
std::optional<EntryTable> ask_table(Console& console, RunState& run) {
    for (;;) {
        std::optional<std::string> answer = ask_name(console, "Nome del file TBL:");
        if (!answer) return std::nullopt;
        if (answer->empty()) continue;
        run.tbl_name = *answer;
        ensure_extension(run.tbl_name, "tbl");
        DataFile opened = open_data_file(run.tbl_name, OpenMode::Existing);
        if (!opened.file.is_open()) {
            print_cannot_open(console, run.tbl_name, reason_for(opened));
            continue;
        }
        run.tbl_file = std::move(opened.file);
        TableLoad load = load_tbl_file(console, run);
        if (!load.table.entries.empty()) return std::move(load.table);
        console.write(run.tbl_name);
        console.write(" Non contiene niente!\n");
        if (load.lf_without_cr) report_lf_line_ends(console, run.tbl_name);
        run.tbl_file = File();
    }
}

// Until an image file opens; an empty answer takes the TBL file's name. Result: false when
// the keys ended.
bool ask_image(Console& console, RunState& run) {
    for (;;) {
        std::optional<std::string> answer = ask_name(console, "File da estrarre il testo:");
        if (!answer) return false;
        run.image_name = *answer;
        if (run.image_name.empty()) {
            run.image_name = run.tbl_name;
            replace_extension(run.image_name, "nes");
        }
        ensure_extension(run.image_name, "nes");
        DataFile opened = open_data_file(run.image_name, OpenMode::Existing);
        if (opened.file.is_open()) {
            run.image_file = std::move(opened.file);
            return true;
        }
        print_cannot_open(console, run.image_name, reason_for(opened));
    }
}

// Until an output file opens, or is created, for reading and writing; an empty answer takes
// the image's name. An existing file is not changed here: it is emptied only when the
// extraction begins. Result: false when the keys ended.
bool ask_output(Console& console, RunState& run) {
    for (;;) {
        std::optional<std::string> answer = ask_name(console, "File in cui esportare il testo:");
        if (!answer) return false;
        if (names_folder(*answer)) {
            print_cannot_open(console, *answer, "e' una cartella, non un file");
            continue;
        }
        run.output_name = answer->empty() ? run.image_name : *answer;
        replace_extension(run.output_name, "txt");
        if (std::optional<std::string> refusal =
                refusal_of_output(run.output_name, run.image_file, run.image_name, run.tbl_file, run.tbl_name)) {
            print_cannot_open(console, run.output_name, *refusal);
            continue;
        }
        DataFile opened = open_data_file(run.output_name, OpenMode::KeptOrCreated);
        if (!opened.file.is_open()) {
            print_cannot_open(console, run.output_name, reason_for(opened));
            continue;
        }
        run.output_file = std::move(opened.file);
        run.output_is_new = opened.is_new;
        if (run.output_is_new) remove_on_signal(run.output_name, run.output_file);
        return true;
    }
}

// Empties the output unless the table asked to add to it, decodes the block into it and
// closes it. Result: false when the script could not be written completely.
bool extract_script(RunState& run, int32_t byte_count) {
    remove_on_signal("", run.output_file);
    run.output_is_new = false;
    if (!run.settings.options.append_output && !truncate_file(run.output_file)) return false;
    if (!seek_to_end(run.output_file)) return false;
    FileReader image(run.image_file, FILE_BUFFER_SIZE, Overlap::Background);
    FileWriter output(run.output_file, FILE_BUFFER_SIZE, Overlap::Background);
    run.counts = extract_block(run.table, image, output, byte_count);
    return output.close();
}

void print_summary(Console& console, const RunState& run) {
    char line[160];
    std::snprintf(line, sizeof line, "\nLo script \xe8 stato estratto in %s.\n", run.output_name.c_str());
    console.write(line);
    std::snprintf(line, sizeof line, "  \xa4 %u character(s)\n", run.counts.char_count);
    console.write(line);
    std::snprintf(line, sizeof line, "  \xa4 %d section(s)\n  \xa4 %d message(s)", run.counts.section_count,
                  run.counts.message_count);
    console.write(line);
}

// The keys ended before the extraction: an output file that this run created goes again,
// and an existing one was never touched.
DialogueResult keys_ended(RunState& run) {
    if (run.output_is_new) {
        remove_on_signal("", run.output_file);
        run.output_file = File();
        remove_file(run.output_name);
    }
    return {DialogueOutcome::KeysEnded, ""};
}

}  // namespace

DialogueResult run_dialogue(Console& console) {
    RunState run;
    std::optional<EntryTable> entries = ask_table(console, run);
    if (!entries) return keys_ended(run);
    run.table = prepare_table(std::move(*entries), run.settings);
    if (!ask_image(console, run) || !ask_output(console, run)) return keys_ended(run);

    std::optional<int32_t> start = ask_number(console, "\nIndirizzo del blocco iniziale:");
    if (!start) return keys_ended(run);
    run.start_offset = *start;
    seek_from_start(run.image_file, run.start_offset);
    std::optional<int32_t> byte_count = ask_number(console, "Numero di byte da estrarre:");
    if (!byte_count) return keys_ended(run);
    note_block_bounds(console, run.image_name, file_size(run.image_file), run.start_offset, *byte_count);

    if (!extract_script(run, *byte_count)) return {DialogueOutcome::ScriptNotWritten, run.output_name};
    print_summary(console, run);
    (void)run.tbl_file.close();
    if (!run.image_file.close()) return {DialogueOutcome::ImageNotClosed, run.image_name};
    return {DialogueOutcome::Extracted, run.output_name};
}
