#include "dialogue/batch.h"

#include <cstdio>
#include <optional>

#include "dialogue/naming.h"
#include "dialogue/reports.h"
#include "extract/extract_loop.h"
#include "table/table_reader.h"

namespace {

constexpr int DONE = 0;
constexpr int FAILED = 1;

int fail(Console& console, const std::string& name, const std::string& reason) {
    console.report("tblextract: " + name + ": " + reason);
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
    TableLoad load = load_table(reader, settings, [&](std::string_view line) { console.report(rejected_line_message(line)); });
    if (load.table.entries.empty()) {
        fail(console, request.table, "Non contiene niente!");
        if (load.lf_without_cr) report_lf_line_ends(console, request.table);
        return std::nullopt;
    }
    return prepare_table(std::move(load.table), settings);
}

// Where the script goes: standard output, the output itself when adding to it, or a new
// file beside it that takes its place at the end.
struct ScriptFile {
    File file;
    std::string temporary;  // the new file's name, when there is one
};

// A new, empty file in the output's folder, named after it.
std::optional<ScriptFile> create_beside(const std::string& output, OpenedFile& failure) {
    size_t base = last_component_start(output);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = output.substr(0, base) + "." + output.substr(base) + ".tblextract-" + std::to_string(attempt);
        failure = create_new_file(name);
        if (failure.file.is_open()) return ScriptFile{std::move(failure.file), name};
        if (failure.error != FileError::Exists) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ScriptFile> open_script(Console& console, const BatchRequest& request, const File& image,
                                      const File& tbl, bool append) {
    if (request.output.empty()) return ScriptFile{standard_output(), ""};
    const std::string& output = request.output;
    if (names_folder(output)) {
        fail(console, output, "e' una cartella, non un file");
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = refusal_of_output(output, image, request.image, tbl, request.table)) {
        fail(console, output, *refusal);
        return std::nullopt;
    }
    // An existing output must be one the dialogue could write too.
    DataFile existing = open_data_file(output, OpenMode::KeptOrCreated);
    if (!existing.file.is_open()) {
        fail(console, output, reason_for(existing));
        return std::nullopt;
    }
    if (append) {
        if (!seek_to_end(existing.file)) {
            fail(console, output, "impossibile aggiungervi il testo");
            return std::nullopt;
        }
        return ScriptFile{std::move(existing.file), ""};
    }
    bool made_here = existing.is_new;
    existing.file = File();
    if (made_here) remove_file(output);
    OpenedFile failure;
    std::optional<ScriptFile> script = create_beside(output, failure);
    if (!script) fail(console, output, "impossibile creare il file nuovo accanto: " + reason_for({File(), failure.error, failure.system_message, true}));
    return script;
}

// A block that starts at or past the end of the image names nothing to decode: a mistake.
bool blocks_fit(Console& console, const BatchRequest& request, std::optional<int64_t> image_size) {
    if (!image_size) return true;
    for (const BlockRange& block : request.blocks) {
        if (block.count < 1 || block.start < *image_size) continue;
        char reason[160];
        std::snprintf(reason, sizeof reason, "inizia oltre l'ultimo byte di %s (%lld byte)", request.image.c_str(),
                      (long long)*image_size);
        fail(console, "blocco " + block.as_given, reason);
        return false;
    }
    return true;
}

void report_summary(Console& console, const std::string& output, const ScriptCounts& counts) {
    char line[256];
    std::snprintf(line, sizeof line, "Lo script e' stato estratto in %s: %u character(s), %d section(s), %d message(s).",
                  output.c_str(), counts.char_count, counts.section_count, counts.message_count);
    console.report(line);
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

    bool append = request.append || settings.options.append_output;
    std::optional<ScriptFile> script = open_script(console, request, image.file, tbl, append);
    if (!script) return FAILED;
    if (!script->temporary.empty()) remove_on_signal(script->temporary, script->file);

    FileReader reader(image.file, FILE_BUFFER_SIZE, Overlap::Background);
    FileWriter writer(script->file, FILE_BUFFER_SIZE, Overlap::Background);
    ScriptCounts counts;
    for (const BlockRange& block : request.blocks) {
        note_block_bounds(console, request.image, image_size, block.start, block.count);
        reader.seek(block.start);
        counts = extract_block(*table, reader, writer, block.count, counts);
    }
    const std::string& shown = request.output.empty() ? std::string("standard output") : request.output;
    bool written = writer.close();
    if (written && !script->temporary.empty()) written = rename_file(script->temporary, request.output);
    if (!script->temporary.empty()) {
        remove_on_signal("", script->file);
        if (!written) remove_file(script->temporary);
    }
    if (!written) return fail(console, shown, "impossibile scrivere tutto lo script");
    if (!request.output.empty() && !request.quiet) report_summary(console, request.output, counts);
    return DONE;
}
