// Writing an output so that a failed or interrupted run loses nothing that the user had: the
// same for the dialogue's script and for the command line's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

// As much of an output's name (its last component) as the name of the new file beside it has
// room for: ".", this part, ".tblextract-" and 16 digits make at most 255 bytes. A long name
// is cut between UTF-8 characters, so that the new file's name stays text where the system
// keeps names as UTF-16.
std::string new_file_name_part(std::string_view name);

enum class OutputMode {
    Replace,       // the output's old bytes give way to the new ones
    Append,        // the new bytes go after the old ones
    ReplaceWhole,  // as Replace, but only by a new file beside: never written in place
};

// How the bytes reach the output.
enum class OutputWay {
    NewBeside,       // a new file in the folder of the one named, put in its place at the end
    InPlace,         // into the file itself: a device, a pipe, a file with other names, or a
                     // file whose folder takes no new file; a failure can leave it partial
    Appended,        // at the end of the file; a failure cuts it back to its old length
    Fresh,           // into a file that did not exist before this run; a failure removes it
    StandardOutput,  // the process's standard output
};

// An output being written. A symbolic link is followed: the file it leads to is written and
// the link stays. A replaced file's new copy gets the old one's permission bits, and its
// owner and group where the system lets this process set them. Until commit() succeeds, a
// failure, an exception or a signal that ends the program undoes what the run did; an
// output written in place keeps what reached it.
class OutputFile {
public:
    // made_by_this_run: name is an empty file that this run created earlier for the output.
    // Result: nothing, and why in failure, when the output cannot be written.
    static std::optional<OutputFile> open(const std::string& name, OutputMode mode, bool made_by_this_run,
                                          FileFailure& failure);
    static OutputFile standard_output();

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    File& file() { return file_; }
    OutputWay way() const { return way_; }

    // Once every byte has been handed to the file: puts them on its disk, closes it and, for
    // a new file beside, gives it the output's name. Result: false, and why in failure, when
    // any of it failed; the run's changes are then undone.
    [[nodiscard]] bool commit(FileFailure& failure);

private:
    OutputFile(OutputWay way, File file, std::string target);
    void watch_for_signals();
    void undo();

    OutputWay way_;
    File file_;
    std::string target_;     // the file written, or replaced by the new one
    std::string temporary_;  // NewBeside: the new file's name
    int64_t kept_length_ = 0;  // Appended: the length the file had
    bool done_ = false;        // committed, undone, or moved from
};
