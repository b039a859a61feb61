#include "support/game_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

uint64_t generated_setting(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

uint32_t Choices::below(uint32_t bound) {
    if (bound <= 1) return 0;
    if (engine_) return (uint32_t)((*engine_)() % bound);
    uint32_t value = 0;
    for (uint32_t span = bound - 1; span != 0 && left_ > 0; span >>= 8) {
        value = value << 8 | *data_++;
        --left_;
    }
    return value % bound;
}

size_t Choices::spread(size_t low, size_t high) {
    // Evenly over the logarithm: as many images of a kilobyte as of a hundred.
    double from = std::log((double)low), to = std::log((double)high + 1);
    double at = from + (to - from) * below(1u << 20) / (double)(1u << 20);
    return std::clamp((size_t)std::exp(at), low, high);
}

namespace {

// Bytes not yet given a meaning, taken in a random order; once they run out, any byte, so
// that some codes get a second line as careless tables have.
class BytePool {
public:
    explicit BytePool(Choices& choices) : choices_(choices) {
        std::iota(free_.begin(), free_.end(), 0);
        for (size_t i = 255; i > 0; --i) std::swap(free_[i], free_[choices.below((uint32_t)i + 1)]);
    }
    uint8_t any() {
        if (used_ >= free_.size() || choices_.one_in(40)) return choices_.byte();
        return (uint8_t)free_[used_++];
    }
    // A run of count bytes that follow one another from a free byte on, as tables of letters
    // in order have them; the run may cross bytes already used.
    uint8_t run_start(unsigned count) {
        uint8_t start = any();
        return start + count > 256 ? (uint8_t)(256 - count) : start;
    }

private:
    Choices& choices_;
    std::array<unsigned, 256> free_{};
    size_t used_ = 0;
};

std::string letters(Choices& choices, size_t count) {
    static const char vowels[] = "aeiou";
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += choices.one_in(3) ? vowels[choices.below(5)] : (char)('a' + choices.below(26));
    return text;
}

// Texts of several letters as DTE and MTE tables have them, now and then with a space or a
// capital, or a UTF-8 letter.
std::string word_text(Choices& choices) {
    std::string text = letters(choices, choices.between(2, 8));
    switch (choices.below(8)) {
    case 0: text += ' '; break;
    case 1: text = ' ' + text; break;
    case 2: text[0] = (char)(text[0] - 'a' + 'A'); break;
    case 3: text += "\xC3\xA8"; break;  // è
    default: break;
    }
    return text;
}

// Long texts, as names and whole phrases are kept: 11 to 40 letters, now and then far more.
std::string long_text(Choices& choices) {
    size_t length = choices.one_in(8) ? choices.between(41, 300) : choices.between(11, 40);
    std::string text = letters(choices, length);
    for (size_t at = choices.between(3, 9); at < text.size(); at += choices.between(3, 9)) text[at] = ' ';
    return text;
}

// A two-byte character as Japanese tables write it: the A1, A4 and A5 rows count as one.
std::string wide_text(Choices& choices) {
    static const char leads[] = {'\xA1', '\xA4', '\xA5'};
    std::string text(1, leads[choices.below(3)]);
    text += (char)choices.between(0xA1, 0xFE);
    if (choices.one_in(4)) text += letters(choices, choices.between(1, 3));
    return text;
}

// Punctuation and the texts that an editable script must take care over.
std::string mark_text(Choices& choices) {
    static const char* marks[] = {" ", ".", ",", "!", "?", "'", "-", "<", "#", "/", "=", "<br>",
                                  "#1", "//", "a<b", "<$41>", "<line>", "\"", ":", "(", ")"};
    return marks[choices.below(sizeof marks / sizeof marks[0])];
}

std::string any_text(Choices& choices) {
    switch (choices.below(6)) {
    case 0: return std::string(1, (char)('a' + choices.below(26)));
    case 1: return word_text(choices);
    case 2: return long_text(choices);
    case 3: return wide_text(choices);
    case 4: return mark_text(choices);
    default: return letters(choices, choices.between(1, 3));
    }
}

void add_line(std::string& lines, const char* format, unsigned code, const std::string& text) {
    char head[16];
    std::snprintf(head, sizeof head, format, code);
    lines += head;
    lines += text;
    lines += "\r\n";
}

// Letters of one alphabet on bytes that follow one another, most tables' main part: a-z,
// A-Z, digits, now and then with a gap.
void add_alphabet(Choices& choices, BytePool& pool, GameTable& table) {
    static const char* alphabets[] = {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789",
                                      "abcdefghijklmnop"};
    std::string alphabet = alphabets[choices.below(4)];
    uint8_t start = pool.run_start((unsigned)alphabet.size());
    for (size_t i = 0; i < alphabet.size(); ++i) {
        if (choices.one_in(30)) continue;
        uint8_t byte = (uint8_t)(start + i);
        add_line(table.lines, "%02X=", byte, std::string(1, alphabet[i]));
        table.letters.push_back(byte);
    }
}

// A lead byte of two-byte characters: many second bytes, in a row or scattered, each a
// wide character, a letter or a longer text; the lead itself has a text now and then.
void add_lead(Choices& choices, BytePool& pool, GameTable& table) {
    PairLead lead{pool.any(), {}};
    if (choices.one_in(2)) add_line(table.lines, "%02X=", lead.lead, any_text(choices));
    unsigned count = choices.one_in(3) ? choices.between(1, 8) : choices.between(20, 120);
    uint8_t second = choices.byte();
    for (unsigned i = 0; i < count; ++i) {
        second = choices.one_in(2) ? (uint8_t)(second + 1) : choices.byte();
        std::string text = choices.one_in(3) ? wide_text(choices) : any_text(choices);
        char head[16];
        std::snprintf(head, sizeof head, "%02X%02X=", lead.lead, second);
        table.lines += head + text + "\r\n";
        lead.seconds.push_back(second);
    }
    table.leads.push_back(lead);
}

// A control code, in one of its line forms, of one byte or two.
std::string add_break(Choices& choices, BytePool& pool, GameTable& table, char letter) {
    uint8_t code = choices.one_in(3) ? (uint8_t)choices.below(2) * 0xFF : pool.any();
    char line[32];
    std::string bytes(1, (char)code);
    if (choices.one_in(3)) {
        uint8_t second = choices.one_in(2) ? 0 : choices.byte();
        std::snprintf(line, sizeof line, "%c:%02X%02X\r\n", letter, code, second);
        bytes += (char)second;
    } else if (letter != 'S' && choices.one_in(2)) {
        std::snprintf(line, sizeof line, "%c%02X\r\n", letter == 'L' ? '*' : '/', code);
    } else {
        std::snprintf(line, sizeof line, "%c:%02X\r\n", choices.one_in(4) ? (char)(letter + 32) : letter, code);
    }
    table.lines += line;
    return bytes;
}

}  // namespace

GameTable game_table(Choices& choices) {
    GameTable table;
    BytePool pool(choices);
    for (unsigned n = choices.between(1, 4); n > 0; --n) add_alphabet(choices, pool, table);
    // Letters on bytes anywhere, as tables that follow a game's own font have them.
    for (unsigned n = choices.one_in(3) ? choices.between(5, 60) : 0; n > 0; --n) {
        uint8_t byte = pool.any();
        add_line(table.lines, "%02X=", byte, std::string(1, (char)('a' + choices.below(26))));
        table.letters.push_back(byte);
    }
    for (unsigned n = choices.between(1, 12); n > 0; --n) {
        uint8_t byte = pool.any();
        add_line(table.lines, "%02X=", byte, mark_text(choices));
        table.marks.push_back(byte);
    }
    unsigned words = choices.one_in(3) ? 0 : choices.one_in(2) ? choices.between(1, 20) : choices.between(40, 120);
    for (unsigned n = words; n > 0; --n) {
        uint8_t byte = pool.any();
        add_line(table.lines, "%02X=", byte, word_text(choices));
        table.words.push_back(byte);
    }
    for (unsigned n = choices.below(20); n > 0; --n) {
        uint8_t byte = pool.any();
        add_line(table.lines, "%02X=", byte, choices.one_in(3) ? wide_text(choices) : long_text(choices));
        table.words.push_back(byte);
    }
    for (unsigned n = choices.below(4); n > 0; --n) add_lead(choices, pool, table);
    for (unsigned n = choices.below(4); n > 0; --n) {
        static const char* names[] = {"item", "name", "color", "wait", "\xA5speed", "portrait of the speaker"};
        uint8_t byte = pool.any();
        add_line(table.lines, choices.one_in(2) ? "p:%02X=" : "P: %02X=", byte, names[choices.below(6)]);
        table.parameters.push_back(byte);
    }
    if (!choices.one_in(4)) table.breaks.push_back(add_break(choices, pool, table, 'L'));
    if (choices.one_in(3)) table.breaks.push_back(add_break(choices, pool, table, 'S'));
    if (!choices.one_in(5)) table.message = add_break(choices, pool, table, 'M');
    if (!choices.one_in(4)) table.lines += "?" + std::to_string(choices.below(3)) + "\r\n";
    if (!choices.one_in(4)) table.lines += "?B:" + std::to_string(choices.below(3)) + "\r\n";
    if (table.letters.empty()) table.letters.push_back(0x41), table.lines += "41=a\r\n";
    return table;
}

namespace {

template <typename T>
const T& pick(Choices& choices, const std::vector<T>& from) {
    return from[choices.below((uint32_t)from.size())];
}

// One message: words of letters, now and then a multi-letter byte, a mark, a wide
// character, a parameter or a break; ended by the message code.
void add_message(Choices& choices, const GameTable& table, std::string& image, size_t until) {
    while (image.size() < until) {
        for (unsigned n = choices.between(1, 9); n > 0; --n) image += (char)pick(choices, table.letters);
        switch (choices.below(12)) {
        case 0: case 1:
            if (!table.words.empty()) image += (char)pick(choices, table.words);
            break;
        case 2:
            if (!table.leads.empty()) {
                const PairLead& lead = pick(choices, table.leads);
                for (unsigned n = choices.between(1, 6); n > 0; --n) {
                    image += (char)lead.lead;
                    image += (char)(choices.one_in(10) ? choices.byte() : pick(choices, lead.seconds));
                }
            }
            break;
        case 3:
            if (!table.parameters.empty()) {
                image += (char)pick(choices, table.parameters);
                image += (char)choices.byte();
            }
            break;
        case 4:
            if (!table.breaks.empty()) image += pick(choices, table.breaks);
            break;
        case 5:
            image += (char)choices.byte();
            break;
        default:
            if (!table.marks.empty()) image += (char)pick(choices, table.marks);
            break;
        }
        if (choices.one_in(12)) break;
    }
    image += table.message;
}

}  // namespace

std::string game_image(Choices& choices, const GameTable& table, size_t size) {
    std::string image;
    while (image.size() < size) {
        if (choices.one_in(6)) {
            // Code, graphics or pointers between the texts.
            for (size_t n = choices.spread(1, 600); n > 0; --n) image += (char)choices.byte();
        } else {
            add_message(choices, table, image, std::min(size, image.size() + choices.spread(8, 2000)));
        }
    }
    image.resize(size);
    return image;
}

namespace {

// A table's pointers and how their values lead to offsets.
struct PointerLayout {
    int size = 2;
    bool big_endian = false;
    int stride = 2;
    int64_t delta = 0;     // offset = value + delta (plain)
    int lorom_bank = -1;   // size 2 with bank=XX: the strings lie in that LoROM bank
    bool lorom = false;    // size 3 LoROM addresses
};

std::string operand(const PointerLayout& layout, int64_t start, size_t count, const std::string& ending) {
    std::string text = "ptr:" + std::to_string(start) + ":" + std::to_string(count) + ",size=" + std::to_string(layout.size);
    if (layout.big_endian) text += ",be";
    if (layout.stride != layout.size) text += ",stride=" + std::to_string(layout.stride);
    if (layout.lorom) text += ",lorom";
    if (layout.lorom_bank >= 0) {
        char bank[24];
        std::snprintf(bank, sizeof bank, ",lorom,bank=%02X", layout.lorom_bank);
        text += bank;
    }
    if (layout.delta != 0) text += ",delta=" + std::to_string(layout.delta);
    return text + ending;
}

uint32_t value_of(const PointerLayout& layout, int64_t offset) {
    if (layout.lorom || layout.lorom_bank >= 0) {
        uint32_t address = 0x8000 | (uint32_t)(offset & 0x7FFF);
        return layout.lorom ? (uint32_t)(offset >> 15) << 16 | address : address;
    }
    return (uint32_t)(offset - layout.delta);
}

void put_value(std::string& image, size_t at, const PointerLayout& layout, uint32_t value) {
    for (int b = 0; b < layout.size; ++b) {
        int shift = 8 * (layout.big_endian ? layout.size - 1 - b : b);
        image[at + (size_t)b] = (char)(value >> shift & 0xFF);
    }
}

}  // namespace

PointerGame pointer_game(Choices& choices, const GameTable& table, size_t text_bytes) {
    PointerGame game;
    std::string& image = game.image;
    for (size_t n = choices.spread(16, 4096); n > 0; --n) image += (char)choices.byte();
    unsigned table_count = choices.between(1, 4);
    // Where each table's pointers go, and the strings of each table's bank.
    struct Planned {
        PointerLayout layout;
        size_t at = 0;
        size_t count = 0;
        std::vector<size_t> strings;
        std::string ending;
    };
    std::vector<Planned> planned(table_count);
    for (Planned& each : planned) {
        PointerLayout& layout = each.layout;
        switch (choices.below(4)) {
        case 0: layout.size = 2; layout.delta = -(int64_t)0x7FF0 + (int64_t)choices.below(4) * 0x4000; break;
        case 1: layout.size = 2; layout.lorom_bank = 0; break;  // its bank is set with its strings
        case 2: layout.size = 3; layout.lorom = choices.one_in(2); break;
        default: layout.size = 4; break;
        }
        layout.big_endian = choices.one_in(5);
        layout.stride = layout.size + (choices.one_in(5) ? (int)choices.between(1, 4) : 0);
        each.count = choices.between(1, 300);
        each.at = image.size();
        image.append(each.count * (size_t)layout.stride, '\0');
        // Other bytes between the tables.
        for (size_t n = choices.below(64); n > 0; --n) image += (char)choices.byte();
        if (table.message.empty() || choices.one_in(4)) {
            each.ending = ",until=fixed:" + std::to_string(choices.between(1, 40));
        } else if (choices.one_in(4)) {
            each.ending = ",until=next";
        }
        if (choices.one_in(4)) each.ending += ",max=" + std::to_string(choices.between(1, 200));
    }
    // Each table's strings in a bank of its own: 2-byte pointers reach 64 KiB (16 KiB after
    // a NES delta, 32 KiB in a LoROM bank).
    for (Planned& each : planned) {
        PointerLayout& layout = each.layout;
        size_t bank_size = layout.lorom_bank >= 0 ? 0x8000 : layout.size == 2 ? 0x4000 : text_bytes;
        if (layout.lorom_bank >= 0) {
            // Its bank starts at the next 32 KiB.
            image.resize((image.size() + 0x7FFF) & ~(size_t)0x7FFF, '\xEE');
            layout.lorom_bank = (int)(image.size() >> 15);
        } else if (layout.size == 2) {
            // The 16 KiB its values reach start at the offset that value 0x8000 leads to.
            int64_t base = 0x8000 + layout.delta;
            while ((int64_t)image.size() > base) base += 0x4000, layout.delta += 0x4000;
            image.resize((size_t)base, '\xEE');
        }
        size_t bank_end = image.size() + std::min(bank_size, std::max<size_t>(text_bytes / table_count, 64));
        while (image.size() + 300 < bank_end) {
            each.strings.push_back(image.size());
            size_t before = image.size();
            add_message(choices, table, image, image.size() + choices.spread(1, 200));
            if (image.size() > bank_end) {
                image.resize(before);
                each.strings.pop_back();
                break;
            }
            if (choices.one_in(8))
                for (size_t n = choices.below(20); n > 0; --n) image += (char)choices.byte();
        }
        if (each.strings.empty()) {
            each.strings.push_back(image.size());
            image += (char)table.letters[0];
            image += table.message;
        }
    }
    for (size_t n = choices.below(300); n > 0; --n) image += (char)choices.byte();
    for (Planned& each : planned) {
        for (size_t i = 0; i < each.count; ++i) {
            size_t target = pick(choices, each.strings);
            // Now and then inside a string (a marker), or a pointer that leads nowhere (never
            // the first, so that each table leads somewhere).
            if (choices.one_in(15)) target += choices.between(1, 3);
            uint32_t value = value_of(each.layout, (int64_t)target);
            if (i > 0 && choices.one_in(40)) value = (uint32_t)choices.below(1u << 16);
            put_value(image, each.at + i * (size_t)each.layout.stride, each.layout, value);
        }
        game.tables.push_back(operand(each.layout, (int64_t)each.at, each.count, each.ending));
    }
    return game;
}
