// Comparing the text of a dump with the text of a part of an editable script, as both stream:
// how an insertion knows that a part is as the dump of the image writes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/files.h"
#include "script/script_reader.h"
#include "script/text_lines.h"

// The bytes of a dump written at a time while it is compared with the script.
constexpr size_t COMPARED_AT_A_TIME = 64 * 1024;

// Compares the text of a dump, as the dump writes it, with the text of a part of the script,
// as they stream. First as raw bytes: a script as the dump wrote it is the same byte for byte.
// Where the raw bytes differ (lines broken otherwise, comments), through the same reading of
// lines on both sides, which a caller asks for by dumping the part again.
class TextComparison : public ByteSink {
public:
    enum class Verdict { Same, Different, CompareLines };

    explicit TextComparison(ScriptReader& script) : script_(script), dumped_(COMPARED_AT_A_TIME + 1) {}

    void begin(bool raw) {
        raw_ = raw;
        lines_.start(1);
        have_ = at_ = 0;
        same_ = true;
        last_raw_ = '\n';
        kept_.clear();
        kept_whole_ = raw;
    }

    void take(const uint8_t* bytes, size_t count) override {
        if (raw_) {
            keep(bytes, count);
            take_raw(bytes, count);
        } else {
            take_lines(bytes, count);
        }
    }

    // After a raw comparison that asks for the lines: the same dump compared again through
    // the reading of lines, from the bytes the raw one kept, the script being back at the
    // part's text; nothing when the dump was too long to keep, and must be made again.
    std::optional<Verdict> compare_kept_as_lines() {
        if (!kept_whole_) return std::nullopt;
        std::vector<uint8_t> dump;
        dump.swap(kept_);
        begin(false);
        take_lines(dump.data(), dump.size());
        dump.swap(kept_);  // its room serves the next part
        return verdict();
    }

    // After the whole dump.
    Verdict verdict() {
        if (raw_) {
            if (!same_ || last_raw_ != '\n') return Verdict::CompareLines;
            script_.resume_text_at_line_start();
            return script_.read_text(theirs_, sizeof theirs_) == 0 ? Verdict::Same : Verdict::CompareLines;
        }
        char tail[2];
        compare(tail, lines_.finish(tail));
        if (!same_ || at_ < have_) return Verdict::Different;
        return script_.read_text(theirs_, sizeof theirs_) == 0 ? Verdict::Same : Verdict::Different;
    }

private:
    void keep(const uint8_t* bytes, size_t count) {
        if (!kept_whole_) return;
        if (kept_.size() + count > COMPARED_AT_A_TIME) {
            kept_whole_ = false;
            return;
        }
        kept_.insert(kept_.end(), bytes, bytes + count);
    }

    void take_raw(const uint8_t* bytes, size_t count) {
        if (count > 0) last_raw_ = bytes[count - 1];
        while (count > 0 && same_) {
            std::span<const uint8_t> theirs = script_.raw_ahead();
            size_t now = std::min(count, theirs.size());
            if (now == 0 || std::memcmp(bytes, theirs.data(), now) != 0) {
                same_ = false;
                return;
            }
            script_.pass_raw(now);
            bytes += now;
            count -= now;
        }
    }

    void take_lines(const uint8_t* bytes, size_t count) {
        while (count > 0 && same_) {
            size_t now = std::min(count, COMPARED_AT_A_TIME);
            TextLines::Step step = lines_.feed({bytes, now}, dumped_.data());
            if (step.at_directive) same_ = false;
            compare(dumped_.data(), step.given);
            bytes += now;
            count -= now;
        }
    }

    void compare(const char* text, size_t count) {
        while (count > 0 && same_) {
            if (at_ == have_) {
                have_ = script_.read_text(theirs_, sizeof theirs_);
                at_ = 0;
                if (have_ == 0) {
                    same_ = false;
                    return;
                }
            }
            size_t now = std::min(count, have_ - at_);
            if (std::memcmp(text, theirs_ + at_, now) != 0) same_ = false;
            text += now;
            count -= now;
            at_ += now;
        }
    }

    ScriptReader& script_;
    TextLines lines_;
    std::vector<char> dumped_;
    char theirs_[COMPARED_AT_A_TIME];
    size_t have_ = 0;
    size_t at_ = 0;
    bool same_ = true;
    bool raw_ = false;
    uint8_t last_raw_ = '\n';
    std::vector<uint8_t> kept_;  // a raw comparison's dump, while it is short enough
    bool kept_whole_ = false;
};
