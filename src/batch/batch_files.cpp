/*
 * Opens a request's table, loads it and prepares it for the decoder, reporting on the console
 * whatever stops it.
 */
#include "batch/batch_files.h"

#include "reports/reports.h"

int fail(Console& console, const std::string& name, const std::string& reason) {
    console.report(about_file(name, reason));
    return BATCH_FAILED;
}

bool load_request_table(Console& console, const std::string& table_name, ScriptForm form, BatchFiles& files) {
    OpenedFile opened = open_for_reading(table_name);
    if (!opened.file.is_open()) {
        fail(console, table_name, reason_for_opening(opened.failure(), false));
        return false;
    }
    // The file stays open in files after loading, so that the output can later be checked against
    // it.
    files.tbl = std::move(opened.file);
    FileReader reader(files.tbl);
    TableListener listener;
    // Rejected lines and notes are reported while the table loads and do not decide the result.
    listener.rejected = [&](const TableLine& line) { console.report(rejected_line_report(table_name, line)); };
    listener.note = [&](const TableLine& line, TableNote note, std::string_view ignored) {
        console.report(table_note_line(table_name, line, note, ignored));
    };
    TableLoad load = load_table(reader, files.settings, listener);
    // A table read to its end but without entries is refused too.
    if (load.end != TableLoadEnd::Complete || load.table.entries.empty()) {
        fail(console, table_name, load.end != TableLoadEnd::Complete ? table_refusal(load) : "Non contiene niente!");
        return false;
    }
    files.table = prepare_table(std::move(load.table), files.settings, form);
    return true;
}
