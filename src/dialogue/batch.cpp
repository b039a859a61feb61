/*
 * Dumps the requested blocks of an image to a script without asking questions. run_batch loads and
 * prepares the table, opens the image, checks the blocks against its size, and then opens the
 * script and decodes the blocks in order through one reader and one writer. The helpers report
 * their own failures and return an empty or false result, so run_batch just has to stop. The
 * script is committed at the end, after a successful flush, and the early returns leave without
 * committing it.
 */
#include "dialogue/batch.h"

#include <optional>

#include "dialogue/naming.h"
#include "dialogue/reports.h"
#include "extract/extract_loop.h"
#include "platform/output_file.h"
#include "table/table_reader.h"

namespace {

constexpr int DONE = 0;
constexpr int FAILED = 1;

// Returns the failure status so that run_batch can report and leave in one statement.
int fail(Console& console, const std::string& name, const std::string& reason) {
    console.report(about_file(name, reason));
    return FAILED;
}

// Opens and loads the request's table into tbl and prepares it. Result: nothing once the
// reason has been reported.
std::optional<PreparedTable> load_request_table(Console& console, const BatchRequest& request, File& tbl,
                                                TableSettings& settings) {
    DataFile opened = open_data_file(request.table, OpenMode::Existing);
    if (!opened.file.is_open()) {
        fail(console, request.table, reason_for(opened));
        return std::nullopt;
    }
    tbl = std::move(opened.file);
    FileReader reader(tbl);
    TableListener listener;
    // The callbacks capture the console and request by reference; they are needed while load_table
    // runs and do not outlive this function.
    listener.rejected = [&](const TableLine& line) { console.report(rejected_line_report(request.table, line)); };
    listener.note = [&](const TableLine& line, TableNote note, std::string_view ignored) {
        console.report(table_note_line(request.table, line, note, ignored));
    };
    // Rejected lines are reported through the listener and are not by themselves an error here;
    // the run is refused when loading did not end as Complete, or when no entry was left.
    TableLoad load = load_table(reader, settings, listener);
    if (load.end != TableLoadEnd::Complete) {
        fail(console, request.table, table_refusal(load));
        return std::nullopt;
    }
    if (load.table.entries.empty()) {
        fail(console, request.table, "Non contiene niente!");
        return std::nullopt;
    }
    return prepare_table(std::move(load.table), settings);
}

// Where the script goes: standard output, or the output named, written so that a failure
// leaves it as it was. Result: nothing once the reason has been reported.
std::optional<OutputFile> open_script(Console& console, const BatchRequest& request, const File& image,
                                      const File& tbl, bool append) {
    // An empty name has no file to protect, so the checks below are skipped.
    if (request.output.empty()) return OutputFile::standard_output();
    const std::string& output = request.output;
    if (names_folder(output)) {
        fail(console, output, "e' una cartella, non un file");
        return std::nullopt;
    }
    // Checked before the open, since opening the output over the image or the table could destroy
    // an input that is still to be read.
    if (std::optional<std::string> refusal = refusal_of_output(output, image, request.image, tbl, request.table)) {
        fail(console, output, *refusal);
        return std::nullopt;
    }
    FileFailure failure;
    std::optional<OutputFile> script =
        OutputFile::open(output, append ? OutputMode::Append : OutputMode::Replace, false, failure);
    if (!script) fail(console, output, "impossibile scrivere lo script: " + reason_text(failure));
    return script;
}

// A block that starts at or past the end of the image names nothing to decode: a mistake.
// An image that cannot tell its size (a pipe, a device) is read as far as it goes.
bool blocks_fit(Console& console, const BatchRequest& request, std::optional<int64_t> image_size) {
    if (!image_size) return true;
    for (const BlockRange& block : request.blocks) {
        // Just the start is judged: with an image of 40976 bytes, a block at 40975 passes even if
        // it runs past the end, and one at 40976 is refused. A count below 1 asks for nothing and
        // is passed over.
        if (block.count < 1 || block.start < *image_size) continue;
        fail(console, "blocco " + block.as_given,
             "inizia oltre l'ultimo byte di " + shown(request.image) + " (" + std::to_string(*image_size) + " byte)");
        return false;
    }
    return true;
}

void report_summary(Console& console, const std::string& output, const ScriptCounts& counts) {
    console.report("Lo script e' stato estratto in " + shown(output) + ": " + std::to_string(counts.char_count) +
                   " character(s), " + std::to_string(counts.section_count) + " section(s), " +
                   std::to_string(counts.message_count) + " message(s).");
}

}  // namespace

int run_batch(Console& console, const BatchRequest& request) {
    File tbl;
    TableSettings settings;
    std::optional<PreparedTable> table = load_request_table(console, request, tbl, settings);
    if (!table) return FAILED;
    DataFile image = open_data_file(request.image, OpenMode::Existing);
    if (!image.file.is_open()) return fail(console, request.image, reason_for(image));
    std::optional<int64_t> image_size = file_size(image.file);
    if (!blocks_fit(console, request, image_size)) return FAILED;

    // The table's own settings can ask for appending as well, so the table has to be loaded before
    // the script is opened.
    bool append = request.append || settings.options.append_output;
    std::optional<OutputFile> script = open_script(console, request, image.file, tbl, append);
    if (!script) return FAILED;

    // The reader and writer work on files owned by image and script, which are declared earlier
    // and so are destroyed after them.
    FileReader reader(image.file, FILE_BUFFER_SIZE, Overlap::Background);
    FileWriter writer(script->file(), FILE_BUFFER_SIZE, Overlap::Background);
    ScriptCounts counts;
    for (const BlockRange& block : request.blocks) {
        note_block_bounds(console, request.image, image_size, block.start, block.count);
        // Every block is sought from its own start, so blocks may overlap or come in any order.
        if (!reader.seek(block.start))
            return fail(console, request.image,
                        "impossibile arrivare al byte " + std::to_string(block.start) + " (blocco " + block.as_given +
                            "): " + reason_text(reader.failure()));
        // The counts so far go in and the updated ones come out, so the summary covers the whole
        // run and not just the last block.
        counts = extract_block(*table, reader, writer, block.count, counts);
        // A read failure ends the run before the commit, and a partly decoded script is not put in
        // place.
        if (reader.failed()) return fail(console, request.image, "impossibile leggerlo: " + reason_text(reader.failure()));
    }
    // The two branches differ in kind, so the result is a temporary string; binding it to a const
    // reference keeps it alive to the end of the function.
    const std::string& shown_output = request.output.empty() ? std::string("standard output") : request.output;
    FileFailure failure;
    bool written = writer.flush();
    if (!written) failure = writer.failure();
    // Commit follows a flush that succeeded. failure then holds the reason from whichever of the
    // two steps went wrong.
    if (written) written = script->commit(failure);
    if (!written) return fail(console, shown_output, "impossibile scrivere tutto lo script: " + reason_text(failure));
    if (!request.output.empty() && !request.quiet) report_summary(console, request.output, counts);
    return DONE;
}
