#include "batch/batch_files.h"

#include "reports/reports.h"
#include "script/crc32.h"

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
    files.tbl = std::move(opened.file);
    FileReader reader(files.tbl);
    TableListener listener;
    listener.rejected = [&](const TableLine& line) { console.report(rejected_line_report(table_name, line)); };
    listener.note = [&](const TableLine& line, TableNote note, std::string_view ignored) {
        console.report(table_note_line(table_name, line, note, ignored));
    };
    TableLoad load = load_table(reader, files.settings, listener);
    if (load.end != TableLoadEnd::Complete || load.table.entries.empty()) {
        fail(console, table_name, load.end != TableLoadEnd::Complete ? table_refusal(load) : "Non contiene niente!");
        return false;
    }
    // The table file's bytes again, for the editable script's heading and the insertion's check.
    if (form == ScriptForm::Editable) {
        std::optional<uint32_t> crc = crc32_of(reader);
        if (!crc) {
            fail(console, table_name, reader.failed() ? "impossibile leggerlo: " + reason_text(reader.failure())
                                                      : "per lo script modificabile la tabella va data come file, che si possa rileggere");
            return false;
        }
        files.table_crc32 = *crc;
    }
    files.table = prepare_table(std::move(load.table), files.settings, form);
    return true;
}

std::optional<uint32_t> crc32_of(FileReader& reader) {
    uint32_t crc = 0;
    if (!reader.seek(0)) return std::nullopt;
    for (int byte; (byte = reader.read_byte()) >= 0;) {
        reader.unread();
        std::span<const uint8_t> held = reader.buffered();
        crc = crc32(held, crc);
        reader.consume(held.size());
    }
    if (reader.failed()) return std::nullopt;
    return crc;
}
