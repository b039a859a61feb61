/*
 * Turns part of an image into text one position at a time, with the current byte in front and the
 * next in ahead. run() advances them and spends the budget; decode() tries the control codes, then
 * the table entries, calling take() for each further byte it uses. What decode() turns down goes
 * to unmatched(). Each call builds its own Reference, whose state serves a single run.
 */
#include "support/reference_decoder.h"

#include <vector>

namespace {

struct Reference {
    const PreparedTable& table;
    const std::string& image;
    std::vector<uint8_t> codes;  // each entry's code, for the binary search
    size_t position;
    // Budget beyond front while a position is decoded.
    int32_t bytes_left;
    bool at_last_byte = false;
    ReferenceResult result;
    uint8_t front = 0, ahead = 0;
    bool has_ahead = false;
    bool recording = false;
    PositionKind kind = PositionKind::Unmatched;

    int read() { return position < image.size() ? (uint8_t)image[position++] : -1; }

    void hex(uint8_t b) {
        const char* digits = "0123456789ABCDEF";
        result.output += digits[b >> 4];
        result.output += digits[b & 15];
    }

    // Returns false when the image has ended.
    bool take() {
        front = ahead;
        int b = read();
        has_ahead = b >= 0;
        if (has_ahead) ahead = (uint8_t)b;
        bytes_left -= 1;
        return has_ahead;
    }

    // 0 handled, 1 not handled.
    int decode() {
        const ControlCodeSet& cc = table.control_codes;
        const ControlStrings& strings = table.control_strings;
        const char* chosen = nullptr;
        bool paired = false;
        int sections = 0, messages = 0;
        // A pair matches only if ahead fits too, and ahead may lie past the budget. The three
        // checks share paired, so one pair match makes the position two bytes long.
        auto fits = [&](uint8_t bit, uint8_t pair_bit, uint8_t code, uint8_t code2) {
            if (!(cc.cc_flags & bit) || code != front) return false;
            if (cc.cc_flags & pair_bit) {
                if (!has_ahead || ahead != code2) return false;
                paired = true;
            }
            return true;
        };
        if (fits(CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2)) {
            chosen = strings.line_text;
            kind = PositionKind::Line;
        }
        if (fits(CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2)) {
            chosen = strings.section_text;
            sections += 1;
            kind = PositionKind::Section;
        }
        // The checks are not exclusive: the last match gives the text and kind, while the counts
        // add up. A byte that is both section and message code counts two sections and one
        // message.
        if (fits(CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2)) {
            chosen = strings.message_text;
            sections += 1;
            messages += 1;
            kind = PositionKind::Message;
        }
        if (chosen) {
            // The second byte is beyond the budget, so front stays unmatched without trying the
            // entries.
            if (paired && at_last_byte) return 1;
            if (paired) take();
            result.sections += sections;
            result.messages += messages;
            result.output += chosen;
            return 0;
        }
        int32_t count = (int32_t)codes.size();
        if (front < codes[0] || front > codes[count - 1]) return 1;
        int32_t position_in_table;
        if (front == codes[0]) {
            position_in_table = 0;
        } else if (front == codes[count - 1]) {
            position_in_table = count - 1;
        } else {
            // Needs entries sorted by code. With codes 10, 20, 30, 40 and front 25, mid goes 1, 2,
            // 1; low 2 then exceeds high 1, so nothing matches.
            int32_t low = 0, high = count - 1, mid = (low + high) / 2;
            while (codes[mid] != front && low <= high) {
                if (front < codes[mid]) high = mid - 1;
                else low = mid + 1;
                mid = (low + high) / 2;
            }
            if (low > high) return 1;
            position_in_table = mid;
        }
        while (position_in_table > 0 && codes[position_in_table - 1] == front) --position_in_table;
        int32_t taken = -1;
        // The first fitting entry wins: a one-byte entry hides two-byte entries of the same code
        // that follow it, but is the fallback for those before it.
        for (int32_t i = position_in_table; i < count && codes[i] == front; ++i) {
            const TableEntry& entry = table.entries[(size_t)i];
            if (!(entry.kind & KIND_TWO_BYTE) || (!at_last_byte && entry.code2 == ahead && has_ahead)) {
                taken = i;
                break;
            }
        }
        if (taken < 0) return 1;
        this->kind = PositionKind::Entry;
        uint8_t kind = table.entries[(size_t)taken].kind;
        const std::string& text = table.entries[(size_t)taken].text;
        if (kind & KIND_TEXT) {
            result.output += text;
            result.chars += (uint32_t)text.size();
        }
        if (kind & KIND_PARAM) {
            if (at_last_byte) return 1;
            result.output += "<" + text + " ";
            // Moves the parameter into front: text "item" and byte 2A give <item 2A>.
            take();
            hex(front);
            result.output += ">";
        }
        if (kind & KIND_TWO_BYTE) take();
        uint8_t first = (uint8_t)text[0];
        // A two-byte character counts as one: the text A4 A2 adds 2, then loses 1.
        if (first == 0xA1 || first == 0xA4 || first == 0xA5) result.chars -= 1;
        return 0;
    }

    void unmatched() {
        if (table.unmatched_mode == UnmatchedMode::Bracketed) {
            result.output += "<";
            hex(front);
            result.output += ">";
        } else if (table.unmatched_mode == UnmatchedMode::Copied) {
            result.output += (char)front;
        }
    }

    // Decodes the position at front, and records it when asked.
    void decode_position() {
        size_t offset = position_of_front();
        size_t written = result.output.size();
        kind = PositionKind::Unmatched;
        int32_t before = bytes_left;
        if (decode() == 1) {
            // decode() may have set another kind before giving up, such as Line for a pair cut off
            // by the budget.
            kind = PositionKind::Unmatched;
            unmatched();
        }
        // The length is front plus what take() used: a pair lowers bytes_left by one, giving 2.
        if (recording)
            result.positions.push_back({offset, (size_t)(1 + before - bytes_left), kind, result.output.substr(written)});
    }

    // The image offset of the front byte: the reader stands after the look-ahead byte when
    // there is one.
    size_t position_of_front() const { return position - 1 - (has_ahead ? 1 : 0); }

    ReferenceResult run() {
        if (bytes_left <= 0) return result;
        int b = read();
        if (b < 0) return result;
        front = (uint8_t)b;
        for (;;) {
            bytes_left -= 1;
            b = read();
            has_ahead = b >= 0;
            // The last byte of the budget or image is decoded after the loop, with at_last_byte
            // set so that it takes no second byte.
            if (!has_ahead || bytes_left < 1) break;
            ahead = (uint8_t)b;
            decode_position();
            // A byte taken by decode() found the image's end.
            if (!has_ahead) return result;
            front = ahead;
        }
        if (has_ahead) ahead = (uint8_t)b;
        // A pair or parameter used up the budget: for a pair with budget 2, bytes_left goes 2, 1,
        // 0, -1.
        if (bytes_left < 0) return result;
        at_last_byte = true;
        decode_position();
        return result;
    }
};

}  // namespace

ReferenceResult reference_decode(const PreparedTable& table, const std::string& image, size_t offset, int32_t budget,
                                 bool positions) {
    std::vector<uint8_t> codes;
    for (const TableEntry& entry : table.entries) codes.push_back(entry.code);
    // These values follow the order of Reference's fields, so a field added there may need one
    // here.
    Reference reference{table, image, codes, offset, budget, false, {}, 0, 0, false, positions};
    return reference.run();
}
