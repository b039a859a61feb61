#include "batch/batch.h"
#include "batch/batch_files.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "extract/extract_loop.h"
#include "platform/io_worker.h"
#include "platform/output_file.h"
#include "pointers/pointer_strings.h"
#include "reports/reports.h"
#include "script/crc32.h"
#include "script/editable_script.h"
#include "table/table_reader.h"

namespace {

constexpr int DONE = BATCH_DONE;
constexpr int FAILED = BATCH_FAILED;

// An image up to this size is held whole while an editable script is dumped, so that its
// strings, in any order, cost no read.
constexpr int64_t IMAGE_HELD_WHOLE_MAX = 256 * 1024 * 1024;

// Where the script goes: standard output, or the output named, written so that a failure
// leaves it as it was. Result: nothing once the reason has been reported.
std::optional<OutputFile> open_script(Console& console, const BatchRequest& request, const BatchFiles& files,
                                      bool append) {
    if (request.output.empty()) return OutputFile::standard_output();
    const std::string& output = request.output;
    if (names_folder(output)) {
        fail(console, output, "e' una cartella, non un file");
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = refusal_of_output(output, files.image, request.image, files.tbl, request.table)) {
        fail(console, output, *refusal);
        return std::nullopt;
    }
    FileFailure failure;
    std::optional<OutputFile> script =
        OutputFile::open(output, append ? OutputMode::Append : OutputMode::Replace, false, failure);
    if (!script) fail(console, output, "impossibile scrivere lo script: " + reason_text(failure));
    return script;
}

// A block that starts at or past the end of the image names nothing to decode: a mistake;
// an empty one may stand at the end, but not past it, where no insertion could put it back.
// An image that cannot tell its size (a pipe, a device) is read as far as it goes.
bool blocks_fit(Console& console, const BatchRequest& request, std::optional<int64_t> image_size) {
    if (!image_size) return true;
    for (const BatchItem& item : request.items) {
        if (!item.block || item.block->start < *image_size || (item.block->count < 1 && item.block->start == *image_size))
            continue;
        fail(console, "blocco " + item.block->as_given,
             "inizia oltre l'ultimo byte di " + shown(request.image) + " (" + std::to_string(*image_size) + " byte)");
        return false;
    }
    return true;
}

void report_summary(Console& console, const std::string& output, const ScriptCounts& counts, bool editable) {
    std::string line = "Lo script e' stato estratto in " + shown(output) + ": " + std::to_string(counts.char_count) +
                       " character(s), " + std::to_string(counts.section_count) + " section(s), " +
                       std::to_string(counts.message_count) + " message(s)";
    if (editable) line += "; " + std::to_string(counts.escaped_bytes) + " byte scritti come <$XX> per rileggersi uguali";
    console.report(line + ".");
}

int seek_failure(Console& console, const BatchRequest& request, const FileReader& reader, int64_t offset,
                 const std::string& what) {
    return fail(console, request.image, "impossibile arrivare al byte " + std::to_string(offset) + " (" + what +
                                            "): " + reason_text(reader.failure()));
}

// The blocks as the dialogue writes them.
int dump_readable(Console& console, const BatchRequest& request, BatchFiles& files, FileWriter& writer,
                  ScriptCounts& counts) {
    FileReader reader(files.image, FILE_BUFFER_SIZE, Overlap::Background);
    std::optional<FastWindows> windows;
    if (files.table) windows.emplace(files.table->steps, DecodeMethod::Best);
    for (const BatchItem& item : request.items) {
        const BlockRange& block = *item.block;
        note_block_bounds(console, request.image, files.image_size, block.start, block.count);
        if (!reader.seek(block.start)) return seek_failure(console, request, reader, block.start, "blocco " + block.as_given);
        if (files.standard)
            counts = extract_standard_block(*files.standard, reader, writer, block.count, counts);
        else
            counts = extract_block_with(*windows, *files.table, reader, writer, block.count, counts);
        if (reader.failed()) return fail(console, request.image, "impossibile leggerlo: " + reason_text(reader.failure()));
    }
    return DONE;
}

// The CRC-32 of the bytes that arrive, from the first to the last that came, each piece
// taken as soon as it has come.
uint32_t crc32_as_arriving(const ArrivingBytes& arriving) {
    uint32_t crc = 0;
    size_t taken = 0;
    for (;;) {
        std::span<const uint8_t> held = arriving.wait_for(taken + 1);
        if (held.size() <= taken) return crc;
        crc = crc32(held.subspan(taken), crc);
        taken = held.size();
    }
}

// An editable dump's image and its pointer tables' leads, read while the rest of the run is
// made ready. An image held whole is read piece by piece on a lane of its own, each piece
// handed on as it comes, and its CRC-32 taken on another lane as they come; a larger image is
// read a buffer at a time for its CRC-32. The tables' bytes are read on a third lane, with
// reads of their own that leave the reader's position alone, and their pointers read there as
// leads sorted by target.
struct ImageRead {
    ImageRead(File& image, int64_t image_size, std::vector<PointerTableLayout> table_layouts)
        : size(image_size),
          whole(image_size <= IMAGE_HELD_WHOLE_MAX),
          layouts(std::move(table_layouts)),
          reader(image, whole ? (size_t)std::max<int64_t>(image_size, 1) : FILE_BUFFER_SIZE, Overlap::None) {
        image_lane.start([this] {
            struct Ending {
                ArrivingBytes& bytes;
                ~Ending() { bytes.end(); }
            } ending{arriving};
            if (whole)
                (void)reader.hold_whole([this](std::span<const uint8_t> so_far) { arriving.arrive(so_far); });
            else
                crc = crc32_of(reader);
        });
        if (whole) crc_lane.start([this] { crc = crc32_as_arriving(arriving); });
        if (layouts.empty()) return;
        leads_lane.start([this, &image] {
            table_failure = read_table_bytes(layouts, image, size, table_bytes);
            if (!table_failure)
                leads = read_leads(layouts, table_bytes, size, [this](const Pointer& pointer) { unmapped.push_back(pointer); });
        });
    }

    // Waits for the leads.
    void finish_leads() { leads_lane.finish(); }
    // Waits for the image: crc is then nothing when it could not be read.
    void finish_image() {
        image_lane.finish();
        crc_lane.finish();
        if (reader.failed()) crc.reset();
    }

    int64_t size;
    bool whole;
    std::vector<PointerTableLayout> layouts;
    FileReader reader;
    std::optional<uint32_t> crc;  // of the bytes read: taken by one lane or the other
    ArrivingBytes arriving;
    TableBytes table_bytes;
    std::optional<FileFailure> table_failure;
    std::vector<Pointer> unmapped;
    LeadsResult leads;
    // Last, so that each lane has ended before what it works on goes.
    TaskWorker image_lane;
    TaskWorker crc_lane;
    TaskWorker leads_lane;
};

std::vector<PointerTableLayout> pointer_layouts(const BatchRequest& request) {
    std::vector<PointerTableLayout> layouts;
    for (const BatchItem& item : request.items)
        if (item.pointers) layouts.push_back(*item.pointers);
    return layouts;
}

// The bytes of the tables read on their own are those the reader holds: the file did not
// change between the two reads. reader: one that holds the whole image.
bool same_table_bytes(FileReader& reader, const std::vector<PointerTableLayout>& layouts, const TableBytes& bytes) {
    for (size_t t = 0; t < layouts.size(); ++t) {
        if (bytes[t].empty()) continue;
        if (!reader.seek(layouts[t].start)) return false;
        std::span<const uint8_t> held = reader.buffered();
        if (held.size() < bytes[t].size() || !std::equal(bytes[t].begin(), bytes[t].end(), held.begin())) return false;
    }
    return true;
}

void report_unmapped(Console& console, const Pointer& pointer) {
    char value[16];
    std::snprintf(value, sizeof value, "0x%X", (unsigned)pointer.value);
    console.report("tblextract: nota: il puntatore " + ref_text(pointer.ref) + " (valore " + value +
                   ") porta fuori dall'immagine: resta com'e'.");
}

// The blocks and the pointer tables' strings as the editable script writes them. early: the
// image's read, when it began before the table was loaded.
int dump_editable(Console& console, const BatchRequest& request, BatchFiles& files, FileWriter& writer,
                  ScriptCounts& counts, std::optional<ImageRead>& early) {
    if (!files.image_size)
        return fail(console, request.image, "lo script modificabile vuole un'immagine che sia un file, con la sua grandezza");
    if (!early) early.emplace(files.image, *files.image_size, pointer_layouts(request));
    ImageRead& read = *early;
    const int64_t size = read.size;
    const bool whole = read.whole;
    const std::vector<PointerTableLayout>& layouts = read.layouts;
    FileReader& reader = read.reader;

    // The strings are planned on the image's bytes as they arrive; the plan's memory is made
    // while the pointers may still be read.
    const TextTable table = text_table_of(files);
    PointerPlan plan;
    PlanRoom room;
    if (whole && !layouts.empty()) room = make_plan_room(layouts, size);
    read.finish_leads();
    LeadsResult& leads = read.leads;
    if (!layouts.empty() && !read.table_failure) {
        check_message_codes(layouts, table, leads);
        if (whole && leads.leads)
            plan = plan_strings_arriving(layouts, table, read.arriving, size, std::move(*leads.leads), std::move(room));
    }
    read.finish_image();
    if (!read.crc) return fail(console, request.image, "impossibile leggerlo: " + reason_text(reader.failure()));
    if (read.table_failure) return fail(console, request.image, "impossibile leggerlo: " + reason_text(*read.table_failure));
    if (files.settings.options.append_output)
        console.report("tblextract: nota: l'opzione ?A della tabella non vale per lo script modificabile: lo script si sostituisce.");

    const std::vector<Pointer>& unmapped = read.unmapped;
    if (!layouts.empty()) {
        // Up to the table whose leads failed, as they were read.
        for (const Pointer& pointer : unmapped)
            if (leads.leads || (size_t)pointer.ref.table <= leads.failed_table) report_unmapped(console, pointer);
        if (!leads.leads) return fail(console, leads.failure.what, leads.failure.reason);
        if (whole && !same_table_bytes(reader, layouts, read.table_bytes))
            return fail(console, request.image, "impossibile leggerlo: il file e' cambiato mentre lo si leggeva");
        if (!whole) plan = plan_strings(layouts, table, reader, size, std::move(*leads.leads));
        if (reader.failed()) return fail(console, request.image, "impossibile leggerlo: " + reason_text(reader.failure()));
    }

    TableFormat format = files.standard ? TableFormat::Standard : TableFormat::Tblextract;
    write_script_heading(writer, {request.table, format, request.image, files.table_crc32, size, *read.crc});
    TextWriter text_writer(table);
    WorkerLanes lanes;
    int table_number = 0;
    size_t next_string = 0;
    for (const BatchItem& item : request.items) {
        if (item.block) {
            const BlockRange& block = *item.block;
            note_block_bounds(console, request.image, files.image_size, block.start, block.count);
            int64_t end = std::min<int64_t>((int64_t)block.start + std::max(block.count, 0), size);
            write_block_heading(writer, block.start, std::max<int64_t>(end, block.start));
            counts = write_text(writer, text_writer, reader, block.start, std::max<int64_t>(end - block.start, 0), {},
                                request.keep_original, counts);
        } else {
            write_pointers_heading(writer, table_number, *item.pointers);
            for (const Pointer& pointer : unmapped)
                if (pointer.ref.table == table_number) write_unmapped(writer, pointer);
            // The strings whose lowest pointer is in this table, in its order.
            size_t strings_end = next_string;
            while (strings_end < plan.strings.size() && plan.strings[strings_end].first_table == table_number) ++strings_end;
            // An image held whole is read by many lanes at once.
            if (whole)
                counts = write_strings_side_by_side(writer, table, reader.held(), plan, next_string, strings_end,
                                                    request.keep_original, counts, lanes.workers);
            else
                counts = write_strings(writer, text_writer, reader, plan, next_string, strings_end,
                                       request.keep_original, counts);
            next_string = strings_end;
            ++table_number;
        }
        if (reader.failed()) return fail(console, request.image, "impossibile leggerlo: " + reason_text(reader.failure()));
    }
    return DONE;
}

}  // namespace

int run_batch(Console& console, const BatchRequest& request) {
    BatchFiles files;
    OpenedFile image;
    bool image_opened = false;
    auto open_image = [&] {
        image = open_for_reading(request.image);
        image_opened = true;
        if (!image.file.is_open()) return;
        files.image = std::move(image.file);
        files.image_size = file_size(files.image);
    };
    // An editable dump of a file begins reading the image, and its pointers, while the table
    // is loaded; what goes wrong there is told after the table's messages, as it would be
    // otherwise. Anything but a regular file is opened only once the table is loaded: opening
    // a pipe waits for its other end.
    std::optional<ImageRead> early_read;
    if (request.editable && names_regular_file(request.image)) {
        open_image();
        if (files.image.is_open() && files.image_size) early_read.emplace(files.image, *files.image_size, pointer_layouts(request));
    }
    if (!load_request_table(console, request, request.editable ? ScriptForm::Editable : ScriptForm::Readable, files))
        return FAILED;
    if (!image_opened) open_image();
    if (!files.image.is_open()) return fail(console, request.image, reason_for_opening(image.failure(), false));
    if (!blocks_fit(console, request, files.image_size)) return FAILED;

    bool append = !request.editable && (request.append || files.settings.options.append_output);
    std::optional<OutputFile> script = open_script(console, request, files, append);
    if (!script) return FAILED;
    FileWriter writer(script->file(), FILE_BUFFER_SIZE, Overlap::Background);
    ScriptCounts counts;
    int status = request.editable ? dump_editable(console, request, files, writer, counts, early_read)
                                  : dump_readable(console, request, files, writer, counts);
    if (status != DONE) return status;
    const std::string& shown_output = request.output.empty() ? std::string("standard output") : request.output;
    FileFailure failure;
    bool written = writer.flush();
    if (!written) failure = writer.failure();
    if (written) written = script->commit(failure);
    if (!written) return fail(console, shown_output, "impossibile scrivere tutto lo script: " + reason_text(failure));
    if (!request.output.empty() && !request.quiet) report_summary(console, request.output, counts, request.editable);
    return DONE;
}
