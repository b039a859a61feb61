#include "platform/output_file.h"

#include <chrono>
#include <random>
#include <string_view>
#include <utility>

#include "platform/console.h"
#include "platform/files_raw.h"

namespace {

// Links followed before the name is taken for a loop.
constexpr int LINKS_MAX = 40;
// New names tried before the folder is taken for one that never gives one.
constexpr int NEW_NAME_ATTEMPTS = 10000;

bool is_absolute(const std::string& name) { return !name.empty() && FOLDER_SEPARATORS.find(name[0]) != std::string::npos; }

// The file that name leads to, link after link. Result: nothing, and why, when a link cannot
// be read or the links go round.
std::optional<std::string> follow_links(std::string name, FileFailure& failure) {
    for (int link = 0; link < LINKS_MAX; ++link) {
        RawFileInfo info;
        if (!raw_info_of_name(name.c_str(), false, info, failure)) return std::nullopt;
        if (info.kind != RawFileKind::Link) return name;
        std::string target;
        if (!raw_read_link(name.c_str(), target)) {
            failure = raw_failure(raw_error());
            return std::nullopt;
        }
        name = is_absolute(target) ? target : name.substr(0, last_component_start(name)) + target;
    }
    failure = {FileError::Other, "troppi collegamenti simbolici"};
    return std::nullopt;
}

OpenedFile open_as(const std::string& name, RawOpen how) {
    FileFailure failure;
    int fd = raw_open(name.c_str(), how, failure);
    return {File(fd), failure.error, failure.message};
}

uint64_t seed() {
    uint64_t value = (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
    try {
        std::random_device device;
        value ^= (uint64_t)device() << 32 | device();
    } catch (const std::exception&) {
        // No source of randomness: the clock alone, and the attempts go on until a name is free.
    }
    return value;
}

// The bytes a name in a folder may have, on Linux and the BSDs as on Windows (in UTF-16 units,
// never more than the UTF-8 bytes).
constexpr size_t NAME_BYTES_MAX = 255;
constexpr std::string_view NEW_NAME_TAG = ".tblextract-";
constexpr size_t NEW_NAME_DIGITS = 16;

// A new file beside target, named after it: ".NAME.tblextract-" and a random suffix, so that
// files left by runs that were killed never stand in the way. A long NAME is cut, so that
// every name the folder takes for the output can have its new file too.
OpenedFile create_beside(const std::string& target, std::string& name) {
    std::mt19937_64 random(seed());
    size_t base = last_component_start(target);
    const std::string stem = target.substr(0, base) + "." + new_file_name_part(std::string_view(target).substr(base));
    OpenedFile created;
    for (int attempt = 0; attempt < NEW_NAME_ATTEMPTS; ++attempt) {
        char suffix[NEW_NAME_DIGITS + 1];
        static constexpr char digits[] = "0123456789abcdef";
        uint64_t bits = random();
        for (char& c : suffix) {
            c = digits[bits & 15];
            bits >>= 4;
        }
        suffix[NEW_NAME_DIGITS] = '\0';
        name = stem + std::string(NEW_NAME_TAG) + suffix;
        created = open_as(name, RawOpen::CreateNew);
        if (created.error != FileError::Exists) return created;
    }
    return created;
}

bool is_written_in_place(const RawFileInfo& info) { return info.kind != RawFileKind::Regular || info.links > 1; }

FileFailure cannot_replace_whole() {
    return {FileError::Other, "non si puo' sostituire con un file nuovo (ha altri nomi, non e' un file normale o la sua "
                              "cartella non accetta file nuovi) e scriverci sopra lo lascerebbe a meta' se qualcosa va storto"};
}

}  // namespace

std::string new_file_name_part(std::string_view name) {
    size_t room = NAME_BYTES_MAX - 1 - NEW_NAME_TAG.size() - NEW_NAME_DIGITS;
    if (name.size() <= room) return std::string(name);
    size_t cut = room;
    while (cut > 0 && ((unsigned char)name[cut] & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

OutputFile::OutputFile(OutputWay way, File file, std::string target)
    : way_(way), file_(std::move(file)), target_(std::move(target)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : way_(other.way_),
      file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      kept_length_(other.kept_length_),
      done_(std::exchange(other.done_, true)) {}

OutputFile::~OutputFile() {
    if (!done_) undo();
}

OutputFile OutputFile::standard_output() {
    OutputFile output(OutputWay::StandardOutput, ::standard_output(), "");
    return output;
}

std::optional<OutputFile> OutputFile::open(const std::string& name, OutputMode mode, bool made_by_this_run,
                                           FileFailure& failure) {
    std::optional<std::string> target = follow_links(name, failure);
    if (!target) return std::nullopt;
    RawFileInfo info;
    if (!raw_info_of_name(target->c_str(), true, info, failure)) return std::nullopt;
    if (info.kind == RawFileKind::Folder) {
        failure = {FileError::IsFolder, ""};
        return std::nullopt;
    }
    bool exists = info.kind != RawFileKind::Missing;
    std::optional<OutputFile> output;
    if (made_by_this_run && exists) {
        OpenedFile opened = open_as(*target, mode == OutputMode::Append ? RawOpen::AppendExisting : RawOpen::WriteExisting);
        if (opened.file.is_open()) output.emplace(OutputFile(OutputWay::Fresh, std::move(opened.file), *target));
        failure = opened.failure();
    } else if (mode == OutputMode::Append) {
        OpenedFile opened = open_as(*target, exists ? RawOpen::AppendExisting : RawOpen::AppendNew);
        // Another run may have made it meanwhile: add to that one.
        if (!exists && opened.error == FileError::Exists) {
            exists = true;
            opened = open_as(*target, RawOpen::AppendExisting);
        }
        failure = opened.failure();
        if (opened.file.is_open()) {
            output.emplace(OutputFile(exists ? OutputWay::Appended : OutputWay::Fresh, std::move(opened.file), *target));
            // Runs that add to one file take turns, so that each one's bytes stay together and
            // a failed one cuts back only its own.
            int fd = output->file_.descriptor();
            if (exists && raw_is_regular_file(fd)) {
                (void)raw_lock(fd);
                output->kept_length_ = raw_size(fd);
            } else if (exists) {
                output->way_ = OutputWay::InPlace;
            }
        }
    } else if (exists && is_written_in_place(info) && mode == OutputMode::ReplaceWhole) {
        failure = cannot_replace_whole();
    } else if (exists && is_written_in_place(info)) {
        OpenedFile opened = open_as(*target, RawOpen::WriteExisting);
        failure = opened.failure();
        if (opened.file.is_open() && !truncate_file(opened.file)) failure = raw_failure(raw_error());
        else if (opened.file.is_open()) output.emplace(OutputFile(OutputWay::InPlace, std::move(opened.file), *target));
    } else {
        // The old file must be one this run could write, as the dialogue's prompt asks too.
        OpenedFile old;
        if (exists) {
            old = open_as(*target, RawOpen::WriteExisting);
            if (!old.file.is_open()) {
                failure = old.failure();
                return std::nullopt;
            }
        }
        std::string temporary;
        OpenedFile created = create_beside(*target, temporary);
        if (created.file.is_open()) {
            output.emplace(OutputFile(OutputWay::NewBeside, std::move(created.file), *target));
            output->temporary_ = temporary;
            // Watched at once: a signal while the old file is still open removes the new one.
            output->watch_for_signals();
            if (exists) (void)raw_copy_access(output->file_.descriptor(), info);
        } else if (exists && created.error == FileError::PermissionDenied && mode == OutputMode::ReplaceWhole) {
            failure = cannot_replace_whole();
        } else if (exists && created.error == FileError::PermissionDenied) {
            // A folder that takes no new file: the old one is written over, as by the shell.
            if (!truncate_file(old.file)) failure = raw_failure(raw_error());
            else output.emplace(OutputFile(OutputWay::InPlace, std::move(old.file), *target));
        } else {
            failure = created.failure();
        }
    }
    if (output) output->watch_for_signals();
    return output;
}

void OutputFile::watch_for_signals() {
    switch (way_) {
    case OutputWay::NewBeside: remove_on_signal(temporary_, file_); break;
    case OutputWay::Fresh: remove_on_signal(target_, file_); break;
    case OutputWay::Appended: cut_back_on_signal(file_, kept_length_); break;
    case OutputWay::InPlace: case OutputWay::StandardOutput: break;
    }
}

bool OutputFile::commit(FileFailure& failure) {
    if (done_) {
        failure = {FileError::Other, "il file non e' aperto"};
        return false;
    }
    bool written = true;
    if (way_ == OutputWay::NewBeside && raw_sync(file_.descriptor()) != 0) {
        written = false;
        failure = raw_failure(raw_error());
    }
    // Written into, the output keeps what reached it from here on, whatever comes.
    if (written && way_ != OutputWay::NewBeside) remove_on_signal("", file_);
    if (written) written = file_.close(failure);
    if (written && way_ == OutputWay::NewBeside && !rename_file(temporary_, target_)) {
        written = false;
        failure = raw_failure(raw_error());
    }
    if (!written) {
        undo();
        return false;
    }
    remove_on_signal("", file_);
    done_ = true;
    return true;
}

void OutputFile::undo() {
    done_ = true;
    remove_on_signal("", file_);
    switch (way_) {
    case OutputWay::NewBeside:
        file_ = File();
        (void)raw_remove(temporary_.c_str());
        break;
    case OutputWay::Fresh:
        file_ = File();
        (void)raw_remove(target_.c_str());
        break;
    case OutputWay::Appended:
        if (!file_.is_open()) file_ = open_as(target_, RawOpen::WriteExisting).file;
        (void)truncate_file(file_, kept_length_);
        file_ = File();
        break;
    case OutputWay::InPlace: case OutputWay::StandardOutput:
        file_ = File();
        break;
    }
}
