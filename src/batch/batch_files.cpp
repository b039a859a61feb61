/*
 * Opens and loads the table a run reads its text through, and holds the failure reporting and
 * checksum helpers that go with it. load_request_table opens the first table, settles its format
 * and passes the same reader on to either the own-format loader or the standard one, each of which
 * fills its own part of BatchFiles. That reader is shared state: format detection consumes it and
 * must rewind it before a loader starts. A false or empty result means the reason has already gone
 * to the console, so callers just return.
 */
#include "batch/batch_files.h"

#include "reports/reports.h"
#include "script/crc32.h"

namespace {

// The rest of a table file's bytes from the reader's position, read whole: at most one more
// than a table may hold, so that a larger one is told. Result: nothing once the reason has
// been reported.
std::optional<std::string> rest_of_table(Console& console, const std::string& table_name, FileReader& reader) {
    // Each turn reads one byte only to make the reader fill its buffer and to notice the end,
    // gives it back, then takes the buffered bytes in one piece. The size test comes first, so
    // nothing more is read once the string holds TABLE_SIZE_MAX + 1 bytes.
    std::string bytes;
    for (int byte; (int64_t)bytes.size() <= TABLE_SIZE_MAX && (byte = reader.read_byte()) >= 0;) {
        reader.unread();
        std::span<const uint8_t> held = reader.buffered();
        // With exactly TABLE_SIZE_MAX bytes held this still allows one more, and that extra byte
        // is what marks the table as too large.
        size_t take = std::min<size_t>(held.size(), (size_t)(TABLE_SIZE_MAX + 1 - (int64_t)bytes.size()));
        bytes.append(reinterpret_cast<const char*>(held.data()), take);
        reader.consume(take);
    }
    // A negative byte ends the loop both at the end of the file and on a read error; only failed()
    // tells them apart.
    if (reader.failed()) {
        fail(console, table_name, "impossibile leggerlo: " + reason_text(reader.failure()));
        return std::nullopt;
    }
    return bytes;
}

// Loads a table of the program's own format from the reader's current position. The checksum needs
// a second pass over the file, so it is taken only for the editable form, which lets the plain
// form work with a table that cannot be rewound.
bool load_own_format(Console& console, const std::string& table_name, FileReader& reader, ScriptForm form,
                     BatchFiles& files) {
    TableListener listener;
    listener.rejected = [&](const TableLine& line) { console.report(rejected_line_report(table_name, line)); };
    listener.note = [&](const TableLine& line, TableNote note, std::string_view ignored) {
        console.report(table_note_line(table_name, line, note, ignored));
    };
    TableLoad load = load_table(reader, files.settings, listener);
    // A table that loads completely but has no entries is refused as well, with its own message.
    if (load.end != TableLoadEnd::Complete || load.table.entries.empty()) {
        fail(console, table_name, load.end != TableLoadEnd::Complete ? table_refusal(load) : "Non contiene niente!");
        return false;
    }
    // The table file's bytes again, for the editable script's heading and the insertion's check.
    if (form == ScriptForm::Editable) {
        std::optional<uint32_t> crc = crc32_of(reader);
        if (!crc) {
            // No checksum without a failed read means that the rewind was refused, as with a pipe,
            // so the message asks for a real file instead.
            fail(console, table_name, reader.failed() ? "impossibile leggerlo: " + reason_text(reader.failure())
                                                      : "per lo script modificabile la tabella va data come file, che si possa rileggere");
            return false;
        }
        files.table_crc32 = *crc;
    }
    files.table = prepare_table(std::move(load.table), files.settings, form);
    return true;
}

// Parses one standard table already held in memory. Rejected lines are reported and loading goes
// on; only an incomplete load or a table without entries gives nothing.
std::optional<StandardTable> load_standard(Console& console, const std::string& table_name, const std::string& bytes) {
    StandardListener listener;
    listener.rejected = [&](const TableLine& line, StandardRefusal why) {
        console.report(standard_rejection_report(table_name, line, why));
    };
    StandardLoad load = load_standard_table(bytes, listener);
    if (load.end != TableLoadEnd::Complete) {
        fail(console, table_name, "la tabella supera i 64 MiB");
        return std::nullopt;
    }
    if (load.table.entries.empty()) {
        fail(console, table_name, "Non contiene niente!");
        return std::nullopt;
    }
    return std::move(load.table);
}

// Loads the first table and the further ones in the order given, then links them into one set. The
// first unusable table stops everything, and files.standard is set only when the whole set is
// prepared.
bool load_standard_set(Console& console, const BatchRequest& request, FileReader& first, BatchFiles& files) {
    std::vector<std::string> names{request.table};
    names.insert(names.end(), request.more_tables.begin(), request.more_tables.end());
    std::vector<StandardTable> tables;
    for (size_t t = 0; t < names.size(); ++t) {
        std::optional<std::string> bytes;
        // The first table comes through the caller's open reader and is not opened again, since
        // its source may be readable only once.
        if (t == 0) {
            bytes = rest_of_table(console, names[t], first);
        } else {
            OpenedFile opened = open_for_reading(names[t]);
            if (!opened.file.is_open()) {
                fail(console, names[t], reason_for_opening(opened.failure(), false));
                return false;
            }
            FileReader reader(opened.file);
            bytes = rest_of_table(console, names[t], reader);
        }
        if (!bytes) return false;
        // The first table's bytes, for the editable script's heading and the insertion's check.
        if (t == 0) files.table_crc32 = crc32(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), 0);
        std::optional<StandardTable> table = load_standard(console, names[t], *bytes);
        if (!table) return false;
        tables.push_back(std::move(*table));
    }
    // Tables were pushed in the order of names, so the table index in a reported problem also
    // picks the right file name.
    StandardSetResult prepared = prepare_standard_set(std::move(tables));
    if (!prepared.set) {
        const StandardSetProblem& problem = prepared.problem;
        fail(console, names[problem.table] + ":" + std::to_string(problem.line),
             "passa alla tabella " + shown(problem.id) + ", ma nessuna tabella data con -t ha quel nome (@" +
                 escaped(problem.id) + ")");
        return false;
    }
    files.standard = std::move(prepared.set);
    return true;
}

// The table's format, when auto: the standard when the file has a line that only the
// standard reads, which a note names; the program's own format otherwise, and for a table
// that is not a file on disk, which cannot be read twice. reader: at the file's start, and
// left there. Result: nothing once the reason has been reported.
std::optional<TableFormat> format_found(Console& console, const std::string& table_name, FileReader& reader) {
    if (!names_regular_file(table_name)) return TableFormat::Tblextract;
    StandardLineSearch search = first_standard_only_line(reader);
    if (search.end == TableLoadEnd::TooLarge) {
        fail(console, table_name, "la tabella supera i 64 MiB");
        return std::nullopt;
    }
    // The search has moved the reader, so this rewind is needed before any loader runs. It is
    // skipped after a failed search, and the message below then takes its reason from the search,
    // not from the reader.
    if (search.end == TableLoadEnd::ReadFailed || !reader.seek(0)) {
        fail(console, table_name, "impossibile leggerlo: " + reason_text(search.end == TableLoadEnd::ReadFailed ? search.failure : reader.failure()));
        return std::nullopt;
    }
    if (!search.number) return TableFormat::Tblextract;
    console.report(standard_format_note(table_name, TableLine{*search.number, search.content, false}));
    return TableFormat::Standard;
}

}  // namespace

int fail(Console& console, const std::string& name, const std::string& reason) {
    console.report(about_file(name, reason));
    return BATCH_FAILED;
}

// The standard path sets the table checksum whatever the form is, the own-format path only for the
// editable form.
bool load_request_table(Console& console, const BatchRequest& request, ScriptForm form, BatchFiles& files) {
    const std::string& table_name = request.table;
    OpenedFile opened = open_for_reading(table_name);
    if (!opened.file.is_open()) {
        fail(console, table_name, reason_for_opening(opened.failure(), false));
        return false;
    }
    // The file moves into files before the reader is built on it, so the reader refers to the
    // handle that the run keeps.
    files.tbl = std::move(opened.file);
    FileReader reader(files.tbl);
    std::optional<TableFormat> format = request.table_format;
    if (format == TableFormat::Auto) format = format_found(console, table_name, reader);
    if (!format) return false;
    if (*format == TableFormat::Tblextract) {
        // Further tables can be refused only here, because with auto the format is not known until
        // the first table has been searched.
        if (!request.more_tables.empty()) {
            fail(console, request.more_tables[0], "piu' tabelle (-t) valgono solo per le tabelle standard");
            return false;
        }
        return load_own_format(console, table_name, reader, form, files);
    }
    return load_standard_set(console, request, reader, files);
}

// Needs a successful load_request_table first: without a standard set, the own table is
// dereferenced unchecked.
TextTable text_table_of(const BatchFiles& files) {
    return files.standard ? TextTable(*files.standard) : TextTable(*files.table);
}

std::optional<uint32_t> crc32_of(FileReader& reader) {
    uint32_t crc = 0;
    // The rewind makes the result independent of how far the reader had got; a source that cannot
    // seek gives nothing.
    if (!reader.seek(0)) return std::nullopt;
    for (int byte; (byte = reader.read_byte()) >= 0;) {
        reader.unread();
        std::span<const uint8_t> held = reader.buffered();
        // The running value seeds the next call, so the result does not depend on how the buffer
        // splits the file. An empty file gives 0.
        crc = crc32(held, crc);
        reader.consume(held.size());
    }
    if (reader.failed()) return std::nullopt;
    return crc;
}
