#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "dialogue/keyboard.h"
#include "dialogue/naming.h"
#include "reports/reports.h"
#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "platform/output_file.h"
#include "table/table_reader.h"

namespace {

constexpr int32_t NAME_LIMIT = 30;

// "Impossibile aprire" on the output, and under it the reason on standard error.
void print_cannot_open(Console& console, const std::string& name, const std::string& reason) {
    console.write("Impossibile aprire ");
    console.write(name);
    console.write(".\n");
    console.report(about_file(name, reason));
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

// The keys ended before the extraction: an output file that this run created goes again
// with the run state, and an existing one was never touched.
DialogueResult keys_ended() { return {DialogueOutcome::KeysEnded, "tblextract: fine dell'input prima della fine del dialogo."}; }

// Loads the open TBL file; the lines it rejects are shown as one block between empty lines,
// its notes go to standard error.
TableLoad load_tbl_file(Console& console, RunState& run) {
    bool any_rejected = false;
    bool escape = console.writes_to_terminal();
    FileReader tbl(run.tbl_file);
    TableListener listener;
    listener.rejected = [&](const TableLine& line) {
        if (!any_rejected) console.write("\n");
        any_rejected = true;
        console.write(rejected_line_message(line, escape));
        console.write("\n");
    };
    listener.note = [&](const TableLine& line, TableNote note, std::string_view ignored) {
        console.report(table_note_line(run.tbl_name, line, note, ignored));
    };
    TableLoad load = load_table(tbl, run.settings, listener);
    if (any_rejected) console.write("\n");
    return load;
}

// Until a TBL file opens and gives at least one entry. A file without entries is closed,
// but what its lines set stays in run.settings. Result: its entries, or nothing when the
// dialogue cannot go on, and then ended says why.
std::optional<EntryTable> ask_table(Console& console, RunState& run, DialogueResult& ended) {
    for (;;) {
        std::optional<std::string> answer = ask_name(console, "Nome del file TBL:");
        if (!answer) {
            ended = keys_ended();
            return std::nullopt;
        }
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
        if (load.end == TableLoadEnd::ReadFailed) {
            ended = {DialogueOutcome::ReadFailed, about_file(run.tbl_name, table_refusal(load))};
            return std::nullopt;
        }
        if (load.end == TableLoadEnd::TooLarge) {
            run.tbl_file = File();
            print_cannot_open(console, run.tbl_name, table_refusal(load));
            continue;
        }
        if (!load.table.entries.empty()) return std::move(load.table);
        console.write(run.tbl_name);
        console.write(" Non contiene niente!\n");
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
// the image's name. An existing file is not changed here: it is replaced, or added to, only
// once the extraction has written the whole script. Result: false when the keys ended.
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
        if (opened.is_new) {
            run.created_output.name = run.output_name;
            remove_on_signal(run.output_name, run.output_file);
        }
        return true;
    }
}

// Decodes the block into a script that takes the output's place, or is added to it, only
// once every byte of it is written. Result: nothing when it was, else why not.
std::optional<DialogueResult> extract_script(RunState& run, int32_t byte_count) {
    run.output_file = File();
    OutputMode mode = run.settings.options.append_output ? OutputMode::Append : OutputMode::Replace;
    FileFailure failure;
    std::optional<OutputFile> output = OutputFile::open(run.output_name, mode, !run.created_output.name.empty(), failure);
    if (!output)
        return DialogueResult{DialogueOutcome::ScriptNotWritten,
                              about_file(run.output_name, "impossibile scrivere lo script: " + reason_text(failure))};
    // The output's own undoing now removes a file that this run created.
    run.created_output.name.clear();
    FileReader image(run.image_file, FILE_BUFFER_SIZE, Overlap::Background);
    // A negative offset leaves the image at its first byte.
    if (run.start_offset >= 0 && !image.seek(run.start_offset))
        return DialogueResult{DialogueOutcome::ReadFailed,
                              about_file(run.image_name, "impossibile arrivare al byte " +
                                                             std::to_string(run.start_offset) + ": " +
                                                             reason_text(image.failure()))};
    FileWriter writer(output->file(), FILE_BUFFER_SIZE, Overlap::Background);
    run.counts = extract_block(run.table, image, writer, byte_count);
    if (image.failed())
        return DialogueResult{DialogueOutcome::ReadFailed,
                              about_file(run.image_name, "impossibile leggerlo: " + reason_text(image.failure()))};
    bool written = writer.flush();
    if (!written) failure = writer.failure();
    if (written) written = output->commit(failure);
    if (!written)
        return DialogueResult{DialogueOutcome::ScriptNotWritten,
                              about_file(run.output_name, "impossibile scrivere tutto lo script: " + reason_text(failure))};
    return std::nullopt;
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

}  // namespace

DialogueResult run_dialogue(Console& console) {
    RunState run;
    DialogueResult ended{DialogueOutcome::KeysEnded, ""};
    std::optional<EntryTable> entries = ask_table(console, run, ended);
    if (!entries) return ended;
    run.table = prepare_table(std::move(*entries), run.settings);
    if (!ask_image(console, run) || !ask_output(console, run)) return keys_ended();

    std::optional<int32_t> start = ask_number(console, "\nIndirizzo del blocco iniziale:");
    if (!start) return keys_ended();
    // The image is positioned when the extraction reads it: a pipe is read up to the start
    // only then.
    run.start_offset = *start;
    std::optional<int32_t> byte_count = ask_number(console, "Numero di byte da estrarre:");
    if (!byte_count) return keys_ended();
    note_block_bounds(console, run.image_name, file_size(run.image_file), run.start_offset, *byte_count);

    if (std::optional<DialogueResult> failed = extract_script(run, *byte_count)) return *failed;
    print_summary(console, run);
    (void)run.tbl_file.close();
    FileFailure failure;
    if (!run.image_file.close(failure))
        return {DialogueOutcome::ImageNotClosed, about_file(run.image_name, "impossibile chiuderlo: " + reason_text(failure))};
    return {DialogueOutcome::Extracted, ""};
}
