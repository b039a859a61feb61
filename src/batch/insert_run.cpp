#include "batch/batch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "batch/batch_files.h"
#include "insert/insertion.h"
#include "insert/new_image.h"
#include "insert/problem_text.h"
#include "insert/side_by_side.h"
#include "platform/io_worker.h"
#include "platform/output_file.h"
#include "reports/reports.h"
#include "script/crc32.h"
#include "script/editable_script.h"
#include "script/script_reader.h"

namespace {

// "SCRIPT:LINE:COLUMN", as far as the place is known.
std::string place_in(const std::string& script_name, size_t line, size_t column) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about ":" + a string.
    std::string place = script_name;
    if (line > 0) place.append(":").append(std::to_string(line));
    if (line > 0 && column > 0) place.append(":").append(std::to_string(column));
    return place;
}

void report_problem(Console& console, const std::string& script_name, const InsertProblem& problem) {
    // A problem carries either a file failure or a text. The file failure is looked at first, and
    // the text is used when there is none.
    std::string what = problem.file.error != FileError::None ? "impossibile leggerlo: " + reason_text(problem.file)
                                                             : escaped(problem.what);
    console.report(about_file(place_in(script_name, problem.line, problem.column), what));
}

// The new image may replace the image, never the table or the script.
std::optional<std::string> refusal_of_new_image(const BatchRequest& request, const File& tbl, const File& script) {
    // Compares the output's name with the opened files, not with the names they were given.
    if (is_same_file(request.output, tbl)) return "sovrascriverebbe il file TBL " + shown(request.table);
    if (is_same_file(request.output, script)) return "sovrascriverebbe lo script " + shown(request.insert_script);
    return std::nullopt;
}

void report_insertion(Console& console, const BatchRequest& request, const InsertPlan& plan) {
    console.report("Lo script e' stato inserito in " + shown(request.output) + ": " + std::to_string(plan.strings) +
                   " stringhe e " + std::to_string(plan.blocks) + " blocchi (" + std::to_string(plan.edited) +
                   " codificati di nuovo), " + std::to_string(plan.text_bytes) + " byte di testo, " +
                   std::to_string(plan.pointers_changed) + " puntatori riscritti.");
    // The end is not included: a range 0x7F00-0x8000 with 200 bytes used reports 256 - 200 = 56
    // free.
    for (const SpaceUse& range : plan.space)
        console.report("Spazio " + hex(range.start) + "-" + hex(range.end) + ": " + std::to_string(range.used) +
                       " byte usati, " + std::to_string(range.end - range.start - range.used) + " liberi.");
}

// The script's heading, read before the table is loaded for the format it gives its table;
// nothing when it cannot be read (why, is told when the script is read).
std::optional<ScriptHeading> recorded_heading(const std::string& script_name) {
    if (!names_regular_file(script_name)) return std::nullopt;
    OpenedFile opened = open_for_reading(script_name);
    if (!opened.file.is_open()) return std::nullopt;
    FileReader reader(opened.file);
    ScriptReader script(reader);
    ScriptHeading heading;
    ScriptProblem problem;
    if (!script.read_heading(heading, problem)) return std::nullopt;
    return heading;
}

// A script of up to this many bytes for each byte of its image, and this many more, is held
// whole: a dump writes a few bytes of text for each byte of the image at most.
constexpr int64_t SCRIPT_HELD_PER_IMAGE_BYTE = 8;
constexpr int64_t SCRIPT_HELD_ANYWAY = 1 << 20;

// What reading the script's file again found: whether it could be read from its start
// again, whether it was, and whether it still holds what was inserted.
struct ScriptReadAgain {
    bool seeks = false;
    bool read = false;
    bool same = false;
    FileFailure failure;
};

// A script that streamed: its CRC-32 read again against the one taken as it was inserted.
ScriptReadAgain crc32_read_again(File& script, uint32_t inserted_crc) {
    ScriptReadAgain again;
    again.seeks = seek_from_start(script, 0);
    if (!again.seeks) return again;
    FileReader reader(script);
    std::optional<uint32_t> crc = crc32_of(reader);
    again.read = crc.has_value();
    if (!again.read) again.failure = reader.failure();
    again.same = crc == inserted_crc;
    return again;
}

// A script held whole: its file read again in pieces side by side, each compared with the
// bytes held. workers: the lanes', free meanwhile.
ScriptReadAgain compare_read_again(const File& script, std::span<const uint8_t> held,
                                   std::vector<std::unique_ptr<TaskWorker>>& workers) {
    // Pieces small enough to stay in the processor's cache, in memory used again and again.
    constexpr size_t PIECE_READ = 1 << 16;
    constexpr size_t LANE_SHARE_MIN = 2 << 20;
    constexpr size_t LANES_AT_MOST = 8;
    ScriptReadAgain again;
    again.seeks = true;
    std::optional<int64_t> size = file_size(script);
    if (size != (int64_t)held.size()) {
        again.read = true;
        return again;
    }
    size_t lanes = std::clamp<size_t>(held.size() / LANE_SHARE_MIN, 1, std::min(worker_lanes(), LANES_AT_MOST));
    std::vector<ScriptReadAgain> found(lanes);
    run_side_by_side(workers, lanes, [&](size_t lane) {
        size_t from = share_start(held.size(), lanes, lane), to = share_start(held.size(), lanes, lane + 1);
        std::vector<uint8_t> bytes(std::min(PIECE_READ, to - from));
        ScriptReadAgain& mine = found[lane];
        mine.same = true;
        for (size_t at = from; at < to && mine.same; at += PIECE_READ) {
            std::span<uint8_t> piece(bytes.data(), std::min(PIECE_READ, to - at));
            if (!read_at(script, (int64_t)at, piece, mine.failure)) return;
            mine.same = std::memcmp(piece.data(), held.data() + at, piece.size()) == 0;
        }
        mine.read = true;
    });
    again.read = again.same = true;
    for (const ScriptReadAgain& each : found) {
        if (!each.read) {
            again.read = false;
            again.failure = each.failure;
            return again;
        }
        again.same = again.same && each.same;
    }
    // Bytes added meanwhile, after the ones held, as a read to the end would find them.
    again.same = again.same && file_size(script) == (int64_t)held.size();
    return again;
}

// What is wrong when the script read again is not the one inserted, or nothing.
std::optional<std::string> script_change(const ScriptReadAgain& again) {
    if (!again.seeks) return "lo script va dato come file su disco, che si possa rileggere";
    if (!again.read) return "impossibile leggerlo: " + reason_text(again.failure);
    if (!again.same) return "e' cambiato durante l'inserimento: non e' stato scritto niente; salvalo e riprova";
    return std::nullopt;
}

// The image held whole with its CRC-32, or where that stopped: at its opening (why), at its
// size (no reader), or at its reading (no bytes; the reader says why).
struct HeldImage {
    std::optional<FileFailure> open_failure;
    std::optional<FileReader> reader;
    std::optional<std::span<const uint8_t>> bytes;
    uint32_t crc = 0;
};

void hold_image(const std::string& name, File& file, HeldImage& held) {
    OpenedFile opened = open_for_reading(name);
    if (!opened.file.is_open()) {
        held.open_failure = opened.failure();
        return;
    }
    file = std::move(opened.file);
    std::optional<int64_t> size = file_size(file);
    if (!size) return;
    held.reader.emplace(file, (size_t)std::max<int64_t>(*size, 1));
    held.bytes = held.reader->hold_whole();
    if (held.bytes) held.crc = crc32(*held.bytes, 0);
}

// The image copied into the output's new file while the insertion is planned.
struct EarlyCopy {
    std::optional<OutputFile> output;
    bool written = false;
    FileFailure failure;
};

void copy_image(EarlyCopy& early, std::span<const uint8_t> image) {
    FileWriter writer(early.output->file());
    writer.write(image.data(), image.size());
    early.written = writer.flush();
    if (!early.written) early.failure = writer.failure();
}

// The new image written over the copy of the old one.
bool write_over(OutputFile& output, std::span<const uint8_t> new_image, FileFailure& failure) {
    if (!seek_from_start(output.file(), 0)) {
        failure = {FileError::Other, "impossibile tornare al suo inizio"};
        return false;
    }
    FileWriter writer(output.file(), FILE_BUFFER_SIZE, Overlap::Background);
    writer.write(new_image.data(), new_image.size());
    if (writer.flush()) return true;
    failure = writer.failure();
    return false;
}

}  // namespace

int run_insert(Console& console, const BatchRequest& request) {
    // The table is read as it was for the dump.
    BatchRequest table_request = request;
    std::optional<ScriptHeading> recorded_script = recorded_heading(request.insert_script);
    std::optional<TableFormat> recorded;
    if (recorded_script) recorded = recorded_script->table_format;
    if (recorded) {
        if (request.table_format != TableFormat::Auto && request.table_format != *recorded)
            return fail(console, request.insert_script,
                        "e' stato estratto con la tabella letta nel formato " + std::string(table_format_name(*recorded)) +
                            ": --table-format=" + std::string(table_format_name(request.table_format)) + " non vale qui");
        table_request.table_format = *recorded;
    }
    BatchFiles files;
    if (!load_request_table(console, table_request, ScriptForm::Editable, files)) return BATCH_FAILED;
    // A regular file's image is read whole on a lane of its own while the script is; what went
    // wrong with it is told after the script, as when it is read then.
    HeldImage held_image;
    TaskWorker image_lane;  // after what it fills, so that it is gone, and done, first
    bool image_read_early = names_regular_file(request.image);
    if (image_read_early) image_lane.start([&] { hold_image(request.image, files.image, held_image); });

    OpenedFile opened_script = open_for_reading(request.insert_script);
    if (!opened_script.file.is_open())
        return fail(console, request.insert_script, reason_for_opening(opened_script.failure(), false));
    File script_file = std::move(opened_script.file);
    // Each edited text is read again from where it begins.
    std::optional<int64_t> script_size = file_size(script_file);
    if (!script_size || !seek_from_start(script_file, 0))
        return fail(console, request.insert_script, "lo script va dato come file su disco, che si possa rileggere");
    // A script of about its image's size is held whole, for its parts to be compared side by
    // side; a far larger one, which could not fit in the image, is read as it streams.
    bool held = recorded_script && recorded_script->image_size <= INT64_MAX / (2 * SCRIPT_HELD_PER_IMAGE_BYTE) &&
                *script_size <= SCRIPT_HELD_PER_IMAGE_BYTE * recorded_script->image_size + SCRIPT_HELD_ANYWAY;
    FileReader script_reader(script_file, held ? (size_t)std::max<int64_t>(*script_size, 1) : FILE_BUFFER_SIZE);
    std::span<const uint8_t> script_bytes;
    // An editor that saves the script meanwhile must not mix two versions into the image, nor
    // have its new version taken for the one inserted: the file read again at the end tells,
    // compared with the bytes held or with the CRC-32 of those that streamed.
    std::optional<uint32_t> script_crc;
    bool read = false;
    if (held) {
        std::optional<std::span<const uint8_t>> whole = script_reader.hold_whole();
        if (whole) script_bytes = *whole;
        read = whole.has_value();
    } else {
        script_crc = crc32_of(script_reader);
        read = script_crc.has_value();
    }
    if (!read || !script_reader.seek(0))
        return fail(console, request.insert_script, "impossibile leggerlo: " + reason_text(script_reader.failure()));
    ScriptReader script(script_reader);
    ScriptHeading heading;
    ScriptProblem heading_problem;
    if (!script.read_heading(heading, heading_problem)) {
        if (script.read_failed()) return fail(console, request.insert_script, "impossibile leggerlo: " + reason_text(script.failure()));
        return fail(console, place_in(request.insert_script, heading_problem.line, 0), escaped(heading_problem.what));
    }
    if (heading.table_format != (files.standard ? TableFormat::Standard : TableFormat::Tblextract))
        return fail(console, request.insert_script, "e' cambiato mentre lo si leggeva: non e' stato scritto niente; riprova");

    if (image_read_early) image_lane.finish();
    else hold_image(request.image, files.image, held_image);
    if (held_image.open_failure)
        return fail(console, request.image, reason_for_opening(*held_image.open_failure, false));
    if (!held_image.reader) return fail(console, request.image, "l'immagine va data come file, con la sua grandezza");
    FileReader& image_reader = *held_image.reader;
    std::optional<std::span<const uint8_t>> image = held_image.bytes;
    if (!image) return fail(console, request.image, "impossibile leggerlo: " + reason_text(image_reader.failure()));

    // The image is copied into a new file beside the output while the insertion is planned:
    // most scripts change little of it. Only a new file, which nothing else sees until it is
    // committed and which goes if the plan fails, and only where the output would be refused
    // for nothing else; otherwise the output is opened once the plan holds, as it always is.
    EarlyCopy early;
    TaskWorker early_lane;  // after what it fills, so that it is gone, and done, first
    if (!names_folder(request.output) && !refusal_of_new_image(request, files.tbl, script_file)) {
        FileFailure ignored;
        if (std::optional<OutputFile> opened = OutputFile::open(request.output, OutputMode::ReplaceWhole, false, ignored))
            early.output.emplace(std::move(*opened));
        if (early.output) early_lane.start([&early, &image] { copy_image(early, *image); });
    }

    InsertOptions options{request.space, request.fill.value_or(0), request.force, files.table_crc32, held_image.crc};
    TextTable table = text_table_of(files);
    // The lanes the plan's work goes to, kept for the new image.
    WorkerLanes lanes;
    InsertPlan plan = plan_insertion(table, script, script_bytes, heading, image_reader, *image, options, lanes.workers);
    for (const InsertNote& note : plan.notes)
        console.report(about_file(note.about_table ? request.table : request.image, "nota: " + note.what));
    if (!plan.problems.empty()) {
        for (const InsertProblem& problem : plan.problems) report_problem(console, request.insert_script, problem);
        console.report(about_file(request.output, "non e' stato scritto niente"));
        return BATCH_FAILED;
    }

    // A new image is made over the old one's bytes, once their copy beside the output is
    // made: nothing else reads them any more.
    std::span<const uint8_t> new_image;
    if (plan.changes_image) {
        early_lane.finish();
        new_image = make_new_image(image_reader.held_to_change(), plan, lanes.workers);
    }

    // A new image that differs from the old one is checked, and the script read again for its
    // CRC-32, each on a lane of its own while the new image is written, which becomes the
    // output only when both hold; what they found is told before anything else that goes
    // wrong from here on.
    std::vector<InsertProblem> image_problems;
    TaskWorker check_lane;  // after what it fills, so that it is gone, and done, first
    check_lane.start([&] { image_problems = check_new_image(table, script.tables(), plan, new_image); });
    ScriptReadAgain again;
    TaskWorker again_lane;
    again_lane.start([&] {
        again = held ? compare_read_again(script_file, script_bytes, lanes.workers) : crc32_read_again(script_file, *script_crc);
    });
    auto told_first = [&] {
        check_lane.finish();
        if (!image_problems.empty()) {
            for (const InsertProblem& problem : image_problems) report_problem(console, request.insert_script, problem);
            console.report(about_file(request.output, "non e' stato scritto niente"));
            return true;
        }
        again_lane.finish();
        std::optional<std::string> changed = script_change(again);
        if (changed) (void)fail(console, request.insert_script, *changed);
        return changed.has_value();
    };
    auto refuse = [&](const std::string& about, const std::string& what) {
        if (told_first()) return BATCH_FAILED;
        return fail(console, about, what);
    };

    if (names_folder(request.output)) return refuse(request.output, "e' una cartella, non un file");
    if (std::optional<std::string> refusal = refusal_of_new_image(request, files.tbl, script_file))
        return refuse(request.output, *refusal);
    FileFailure failure;
    std::optional<OutputFile> output;
    bool written = false;
    if (early.output) {
        early_lane.finish();
        output.emplace(std::move(*early.output));
        written = early.written;
        failure = early.failure;
        // A plan that changes the image writes the new one over the copy.
        if (written && !new_image.empty()) written = write_over(*output, new_image, failure);
    } else {
        // The image itself is replaced only whole, by a new file renamed over it: written
        // into, a failure or a signal would leave it cut short.
        bool over_image = is_same_file(request.output, files.image);
        if (std::optional<OutputFile> opened = OutputFile::open(
                request.output, over_image ? OutputMode::ReplaceWhole : OutputMode::Replace, false, failure))
            output.emplace(std::move(*opened));
        if (!output)
            return refuse(request.output, "impossibile scrivere la nuova immagine: " + reason_text(failure) +
                                              (over_image ? "; con -o scegli un altro file" : ""));
        FileWriter writer(output->file(), FILE_BUFFER_SIZE, Overlap::Background);
        write_new_image(writer, *image, plan, new_image);
        written = writer.flush();
        if (!written) failure = writer.failure();
    }
    // The output not committed goes as it is left.
    if (told_first()) return BATCH_FAILED;
    if (written) written = output->commit(failure);
    if (!written) return fail(console, request.output, "impossibile scrivere tutta la nuova immagine: " + reason_text(failure));
    if (!request.quiet) report_insertion(console, request, plan);
    return BATCH_DONE;
}
