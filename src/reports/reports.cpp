/*
 * Builds the Italian texts that explain failures, refusals and notes. Most functions only return a
 * string; note_block_bounds alone sends its lines to a Console. File names and table lines
 * normally pass through shown, which cuts with cut_text and then hands the piece to escaped, so
 * that control bytes do not reach the terminal; rejected_line_message can also give the bytes raw.
 * Reports about a table line share the prefix made by at_line, and standard_rejection_report
 * extends the text of rejected_line_report. Nothing is kept between calls.
 */
#include "reports/reports.h"

#include <algorithm>
#include <cstdio>

namespace {

// About how much of a long text a line on standard error shows.
constexpr size_t SHOWN_MAX = 200;

// The length of the valid UTF-8 character that starts text, or 0 when none does. Control
// characters of the second set (U+0080 to U+009F) count as none: terminals obey them.
size_t utf8_character_length(std::string_view text) {
    // Text must not be empty; escaped calls this only while bytes are left.
    uint8_t first = (uint8_t)text[0];
    // The bytes 0x80 to 0xC1 cannot start a character and give 0. Those from 0xF5 up fall through
    // to 3 here, so the next line has to reject them by value.
    size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 && first < 0xE0 ? 2 : 0;
    if (first >= 0xF5 || length == 0 || text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i)
        if (((uint8_t)text[i] & 0xC0) != 0x80) return 0;
    // Length is at least 2 by now, so this byte exists. The checks that follow need only the first
    // two bytes: those already decide whether the number is out of range.
    uint8_t second = (uint8_t)text[1];
    if (first == 0xC2 && second < 0xA0) return 0;
    // For example E0 80 AF would spell "/" in three bytes, and F4 90 80 80 would be U+110000.
    if ((first == 0xE0 && second < 0xA0) || (first == 0xF0 && second < 0x90) || (first == 0xF4 && second >= 0x90))
        return 0;  // overlong forms and numbers past the last character
    if (first == 0xED && second >= 0xA0) return 0;  // halves of UTF-16 pairs
    return length;
}

// The first SHOWN_MAX bytes of text, not ending in the middle of a UTF-8 character.
std::string_view cut_text(std::string_view text) {
    // When the cut falls on a continuation byte it moves back to the character's first byte, three
    // steps at most because a character has at most four bytes. With a three-byte character at 198
    // to 200, the cut goes from 200 to 198. A text of 200 bytes or fewer is returned whole, and
    // text[cut] is then not read.
    size_t cut = std::min(text.size(), SHOWN_MAX);
    for (int step = 0; step < 3 && cut > 0 && cut < text.size() && ((uint8_t)text[cut] & 0xC0) == 0x80; ++step) --cut;
    return text.substr(0, cut);
}

}  // namespace

// A backslash is printable and stays single, so the result is meant for reading and not for
// turning back into bytes; directive_name in the script writer doubles it instead.
std::string escaped(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        uint8_t byte = (uint8_t)text[at];
        if (byte >= 0x20 && byte < 0x7F) {
            out += (char)byte;
            ++at;
            continue;
        }
        // A byte that starts no valid character is escaped alone and the scan resumes at the very
        // next one: C3 28 gives "\xC3(".
        size_t length = byte >= 0x80 ? utf8_character_length(text.substr(at)) : 0;
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        // Four characters and the closing zero.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
        ++at;
    }
    return out;
}

// The cut comes before the escaping, so the limit counts bytes of the input: 200 bytes that all
// need escaping become 800 characters and the dots.
std::string shown(std::string_view text, bool already_cut) {
    if (text.size() <= SHOWN_MAX && !already_cut) return escaped(text);
    return escaped(cut_text(text)) + "...";
}

// None gives an empty text, and Other passes on the message stored in the failure.
std::string reason_text(const FileFailure& failure) {
    switch (failure.error) {
    case FileError::NotFound: return "non esiste";
    case FileError::PermissionDenied: return "permesso negato";
    case FileError::IsFolder: return "e' una cartella, non un file";
    case FileError::Exists: return "esiste gia'";
    case FileError::DiskFull: return "disco pieno";
    case FileError::QuotaExceeded: return "quota del disco superata";
    case FileError::TooLarge: return "file troppo grande";
    case FileError::ReadOnlyFileSystem: return "file system di sola lettura";
    case FileError::InputOutput: return "errore di input/output";
    case FileError::CannotGoBack: return "una pipe o un dispositivo non torna indietro";
    case FileError::Other: return failure.message;
    case FileError::None: break;
    }
    return "";
}

// A missing file is no obstacle to creating it, so NotFound while creating is reported as a
// missing folder.
std::string reason_for_opening(const FileFailure& failure, bool creating) {
    std::string reason = failure.error == FileError::NotFound && creating ? "la cartella non esiste" : reason_text(failure);
    return creating ? "impossibile crearlo: " + reason : reason;
}

std::string about_file(const std::string& name, const std::string& rest) {
    return "tblextract: " + shown(name) + ": " + rest;
}

// The image is compared first, so it is the one named if both inputs are the same file.
std::optional<std::string> refusal_of_output(const std::string& output_name, const File& image,
                                             const std::string& image_name, const File& tbl,
                                             const std::string& tbl_name) {
    if (is_same_file(output_name, image)) return "sovrascriverebbe il file da estrarre " + shown(image_name);
    if (is_same_file(output_name, tbl)) return "sovrascriverebbe il file TBL " + shown(tbl_name);
    return std::nullopt;
}

// A line marked too_long gets "..." even if the part that was kept is short. Any other line is
// given in full here, whereas rejected_line_report shortens it past SHOWN_MAX.
std::string rejected_line_message(const TableLine& line, bool escape) {
    std::string content;
    if (escape)
        content = line.too_long ? shown(line.content, true) : escaped(line.content);
    else
        content = line.too_long ? std::string(cut_text(line.content)) + "..." : std::string(line.content);
    return "Impossibile interpretare \"" + content + "\".";
}

namespace {

std::string at_line(const std::string& tbl_name, const TableLine& line) {
    return "tblextract: " + shown(tbl_name) + ":" + std::to_string(line.number) + ": ";
}

}  // namespace

std::string table_note_line(const std::string& tbl_name, const TableLine& line, TableNote note,
                            std::string_view ignored) {
    std::string head = at_line(tbl_name, line);
    switch (note) {
    case TableNote::CodeTooLong:
        return head + shown(line.content) + ": di un codice si leggono solo i primi due byte (ignorato: " +
               shown(ignored) + ")";
    case TableNote::IgnoredAfterCode:
        return head + shown(line.content) + ": dopo il codice di una riga breve non si legge niente (ignorato: " +
               shown(ignored) + ")";
    // This note leaves the switch for the return below it and does not use ignored.
    case TableNote::CrWithoutLf:
        break;
    }
    return head + "la riga finisce con CR senza LF: il byte dopo ogni CR si perde";
}

std::string rejected_line_report(const std::string& tbl_name, const TableLine& line) {
    return at_line(tbl_name, line) + "Impossibile interpretare \"" + shown(line.content, line.too_long) + "\".";
}

std::string standard_rejection_report(const std::string& tbl_name, const TableLine& line, StandardRefusal why) {
    std::string report = rejected_line_report(tbl_name, line);
    switch (why) {
    case StandardRefusal::Unreadable: return report;
    case StandardRefusal::OddCode: return report + " Un codice e' di byte interi: da 2 a 16 cifre esadecimali.";
    case StandardRefusal::EmptyText: return report + " Manca il testo dopo \"=\".";
    case StandardRefusal::BadCount:
        return report + " Dopo l'ultima virgola va un numero: da 0 a 8 byte (\"$\"), da 0 a 65535 voci (\"!\").";
    case StandardRefusal::SecondId: return report + " La tabella ha gia' un nome (@).";
    case StandardRefusal::DefinedBefore: return report + " Il suo codice e' gia' in una riga prima.";
    }
    return report;
}

std::string standard_format_note(const std::string& tbl_name, const TableLine& line) {
    return at_line(tbl_name, line) + shown(line.content) +
           ": si legge solo come tabella standard: tutta la tabella si legge cosi' (--table-format=tblextract per "
           "l'altro formato)";
}

// The failure is looked at only for ReadFailed; a Complete load gives an empty text.
std::string table_refusal(const TableLoad& load) {
    switch (load.end) {
    case TableLoadEnd::TooLarge: return "la tabella supera i 64 MiB";
    case TableLoadEnd::ReadFailed: return "impossibile leggerlo: " + reason_text(load.failure);
    case TableLoadEnd::Complete: break;
    }
    return "";
}

// Only reports, and changes none of the values. A negative start can bring two notes: its own and
// one about the block's end.
void note_block_bounds(Console& console, const std::string& image_name, std::optional<int64_t> image_size,
                       int32_t start, int32_t byte_count) {
    std::string image = shown(image_name);
    if (start < 0)
        console.report("tblextract: nota: l'indirizzo iniziale " + std::to_string(start) +
                       " e' negativo: si estrae dal primo byte di " + image + ".");
    // Without a known size, or with no bytes asked for, there is no end to compare.
    if (!image_size || byte_count < 1) return;
    // A negative start counts as 0, as the first note says, and byte_count is not shortened for
    // it. The sum below is made in 64 bits, so it cannot overflow. In an image of 100 bytes, 20
    // bytes from 90 end at 110, and the note says 10 instead of 20.
    int64_t from = std::max<int64_t>(start, 0);
    if (from >= *image_size)
        console.report("tblextract: nota: l'indirizzo iniziale " + std::to_string(from) + " e' oltre l'ultimo byte di " +
                       image + " (" + std::to_string(*image_size) + " byte): non c'e' niente da estrarre.");
    else if (from + byte_count > *image_size)
        console.report("tblextract: nota: " + image + " finisce prima della fine del blocco: si estraggono " +
                       std::to_string(*image_size - from) + " byte invece di " + std::to_string(byte_count) + ".");
}
