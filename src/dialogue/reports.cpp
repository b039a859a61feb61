/*
 * Builds the Italian texts that explain refused files, rejected table lines and blocks that
 * overrun the image. Some functions return the text for the caller to place, while the two that
 * take a Console report their notes directly and return nothing, so they cannot stop the run.
 */
#include "dialogue/reports.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// The name as a shell reads it, for a command line shown to the user.
std::string shell_quoted(const std::string& name) {
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/") ==
        std::string::npos)
        return name;
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string reason_for(const DataFile& opened) {
    std::string reason;
    switch (opened.error) {
    // When creation itself fails with NotFound, the missing part is the folder, not the file.
    case FileError::NotFound: reason = opened.is_new ? "la cartella non esiste" : "non esiste"; break;
    case FileError::PermissionDenied: reason = "permesso negato"; break;
    case FileError::IsFolder: reason = "e' una cartella, non un file"; break;
    case FileError::Exists: reason = "esiste gia'"; break;
    case FileError::Other: reason = opened.system_message; break;
    case FileError::None: break;
    }
    return opened.is_new ? "impossibile crearlo: " + reason : reason;
}

std::optional<std::string> refusal_of_output(const std::string& output_name, const File& image,
                                             const std::string& image_name, const File& tbl,
                                             const std::string& tbl_name) {
    if (is_same_file(output_name, image)) return "sovrascriverebbe il file da estrarre " + image_name;
    if (is_same_file(output_name, tbl)) return "sovrascriverebbe il file TBL " + tbl_name;
    return std::nullopt;
}

std::string rejected_line_message(std::string_view line) {
    std::string message = "Impossibile interpretare \"";
    message += line;
    return message + "\".";
}

void report_lf_line_ends(Console& console, const std::string& tbl_name) {
    console.report("tblextract: " + tbl_name +
                   ": le righe di un file TBL devono finire con CR (CR LF); qui finiscono con LF.");
    // The new name differs from the source, since redirecting onto the source would empty it
    // before awk read it: "game.tbl" gives "game-crlf.tbl".
    std::string converted = tbl_name.substr(0, tbl_name.rfind('.')) + "-crlf.tbl";
    // The sub drops a CR already at a line's end, so mixed files do not get two.
    console.report("tblextract: per convertirlo: awk '{ sub(/\\r$/, \"\"); printf \"%s\\r\\n\", $0 }' " +
                   shell_quoted(tbl_name) + " > " + shell_quoted(converted));
}

void note_block_bounds(Console& console, const std::string& image_name, std::optional<int64_t> image_size,
                       int32_t start, int32_t byte_count) {
    // snprintf cuts a note that a long name would push past this buffer.
    char note[256];
    const char* image = image_name.c_str();
    if (start < 0) {
        std::snprintf(note, sizeof note,
                      "tblextract: nota: l'indirizzo iniziale %" PRId32 " e' negativo: si estrae dal primo byte di %s.",
                      start, image);
        console.report(note);
    }
    // An unknown size or an empty block leaves no end to compare.
    if (!image_size || byte_count < 1) return;
    // A negative start counts as byte 0, as the note above says. The 64-bit type keeps from +
    // byte_count from overflowing.
    int64_t from = std::max<int64_t>(start, 0);
    if (from >= *image_size) {
        std::snprintf(note, sizeof note,
                      "tblextract: nota: l'indirizzo iniziale %" PRId64 " e' oltre l'ultimo byte di %s (%" PRId64
                      " byte): non c'e' niente da estrarre.",
                      from, image, *image_size);
        // Reached also when start equals the size, as offsets begin at 0.
        console.report(note);
    } else if (from + byte_count > *image_size) {
        // With 100 bytes, start 90 and count 20, the end 110 passes the size and the note gives 10
        // instead of 20.
        std::snprintf(note, sizeof note,
                      "tblextract: nota: %s finisce prima della fine del blocco: si estraggono %" PRId64
                      " byte invece di %" PRId32 ".",
                      image, *image_size - from, byte_count);
        console.report(note);
    }
}
