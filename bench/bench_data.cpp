/*
 * Builds table text and byte images in memory. Tables grow a line at a time, and the streams and
 * banks draw their bytes from the same code ranges, so a range changed on one side must change on
 * the other. What is random comes from an mt19937 seeded inside the call or by its seed argument,
 * so a repeated call gives the same bytes, and an added or moved draw changes all that follows it.
 * A bank is made in a fixed order: room for the pointers, messages whose offsets are noted,
 * filling, then the pointers written into their room.
 */
#include "bench/bench_data.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Two-byte characters: lead bytes 0x81 to 0x87, trail bytes 0x40 to 0xFF (0x87 only up to 0x9B).
constexpr int LEAD_FIRST = 0x81;
constexpr int LEAD_LAST = 0x87;
constexpr int TRAIL_FIRST = 0x40;

// Leads 81 to 86 have 192 trails each and 87 has 92, which makes 6 * 192 + 92 = 1,244 pairs.
int trail_last(int lead) { return lead == LEAD_LAST ? 0x9B : 0xFF; }

void add_line(std::string& table, const char* line) {
    table += line;
    table += "\r\n";
}

// The 3-byte pointers at the image's start: to the messages out of their order, every
// twentieth to one that another pointer leads to.
void put_pointers(std::mt19937& rng, std::string& image, const std::vector<uint32_t>& starts, size_t pointers) {
    // The image must already hold pointers * 3 bytes, and starts must not be empty unless pointers
    // is 0, since its size is a divisor. Offsets must fit in 24 bits, as three bytes are all that
    // is written.
    std::vector<uint32_t> targets;
    // Pointer 19 copies one of targets 0 to 18, while pointer 20 takes starts[20]; with more
    // pointers than messages the starts come round again.
    for (size_t i = 0; i < pointers; ++i)
        targets.push_back(i % 20 == 19 && i > 0 ? targets[rng() % i] : starts[i % starts.size()]);
    std::shuffle(targets.begin(), targets.end(), rng);
    // Low byte first: 0x012345 is stored as 45 23 01.
    for (size_t i = 0; i < pointers; ++i)
        for (int b = 0; b < 3; ++b) image[i * 3 + b] = (char)(targets[i] >> (8 * b) & 0xFF);
}

}  // namespace

// stream_image and pointer_image count on these codes: 0A, 0C and 00 for the controls, F0 to F2
// for parameters, and no entry at all from E0 to EF.
std::string typical_table() {
    std::string table;
    add_line(table, "?1");
    add_line(table, "?B:0");
    add_line(table, "L:0A");
    add_line(table, "S:0C");
    add_line(table, "M:00");
    char line[64];
    for (int b = 0x20; b <= 0x7E; ++b) {
        std::snprintf(line, sizeof line, "%02X=%c", b, b);
        add_line(table, line);
    }
    // Only the low six bits of the trail reach the text, so 8140, 8180 and 81C0 all give E4 80 80
    // (U+4000): up to three pairs share one character.
    for (int lead = LEAD_FIRST; lead <= LEAD_LAST; ++lead)
        for (int trail = TRAIL_FIRST; trail <= trail_last(lead); ++trail) {
            // A three-byte UTF-8 character per pair.
            std::snprintf(line, sizeof line, "%02X%02X=\xE4%c%c", lead, trail, 0x80 + (lead - LEAD_FIRST),
                          0x80 + (trail & 0x3F));
            add_line(table, line);
        }
    add_line(table, "p:F0=name");
    add_line(table, "p:F1=color");
    add_line(table, "p:F2=wait");
    return table;
}

std::string stream_image(Stream kind, size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string image;
    // One round adds at most 17 bytes, a Dense word of eight pairs and its space, and starts no
    // later than size - 1, so size + 16 is never passed.
    image.reserve(size + 16);
    auto letter = [&] { return (char)('a' + rng() % 26); };
    auto two_byte = [&] {
        int lead = LEAD_FIRST + (int)(rng() % (LEAD_LAST - LEAD_FIRST + 1));
        image += (char)lead;
        image += (char)(TRAIL_FIRST + (int)(rng() % (unsigned)(trail_last(lead) - TRAIL_FIRST + 1)));
    };
    while (image.size() < size) {
        switch (kind) {
        case Stream::OneByte: image += letter(); break;
        case Stream::TwoByte: two_byte(); break;
        case Stream::Parameter:
            image += (char)(0xF0 + rng() % 3);
            image += (char)(rng() % 256);
            break;
        case Stream::Unmatched: image += (char)(0xE0 + rng() % 16); break;
        case Stream::Script:
        case Stream::Dense: {
            // The percentages are of picks, not of bytes: a Script word averages five letters and
            // a space, so the words fill about nine tenths of the stream.
            unsigned pick = rng() % 100;
            if (pick < 70) {
                for (unsigned n = 2 + rng() % 7; n > 0; --n) {
                    // Script makes no draw here, so with the same seed the two kinds part ways
                    // from the first word on.
                    if (kind == Stream::Dense && rng() % 10 < 7)
                        two_byte();
                    else
                        image += letter();
                }
                image += ' ';
            } else if (pick < 84) {
                two_byte();
            } else if (pick < 91) {
                image += '\x0A';
            } else if (pick < 94) {
                image += '\x00';
            } else if (pick < 95) {
                image += '\x0C';
            } else if (pick < 99) {
                image += (char)(0xF0 + rng() % 3);
                image += (char)(rng() % 256);
            } else {
                image += (char)(0xE0 + rng() % 16);
            }
            break;
        }
        }
    }
    // The cut can fall inside a pair or between a parameter code and its byte.
    image.resize(size);
    return image;
}

std::string all_pairs_table(bool reverse) {
    std::string table;
    // An estimate, not a bound: lines take 9 to 13 bytes with their ending.
    table.reserve(65536 * 12);
    char line[32];
    for (int i = 0; i < 65536; ++i) {
        int pair = reverse ? 65535 - i : i;
        // The code is in hex and the text in decimal, so each entry has a text of its own:
        // 0100=k256.
        std::snprintf(line, sizeof line, "%04X=k%d", pair, pair);
        add_line(table, line);
    }
    return table;
}

const char* const WORST_CASE_NAMES[7] = {"letters12", "letters13", "pairs13", "long_parameter",
                                         "counting_down", "lead_never_takes", "lead_with_pairs"};

namespace {

std::string letters(std::mt19937& rng, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (char)('a' + rng() % 26);
    return text;
}

std::string random_bytes(std::mt19937& rng, size_t size) {
    std::string image(size, '\0');
    for (char& byte : image) byte = (char)rng();
    return image;
}

// Two bytes at a time: first a byte of firsts, then one of seconds.
std::string alternating(std::mt19937& rng, size_t size, int first_from, int first_count, int second_from,
                        int second_count) {
    std::string image;
    // An odd size is overshot by one byte before the cut.
    image.reserve(size + 1);
    while (image.size() < size) {
        image += (char)(first_from + (int)(rng() % (unsigned)first_count));
        image += (char)(second_from + (int)(rng() % (unsigned)second_count));
    }
    image.resize(size);
    return image;
}

}  // namespace

// An unknown name returns an empty table and image; make_bench_data tells a wrong CASE by the
// empty table.
WorstCase worst_case(const std::string& name, size_t size) {
    std::mt19937 rng(7);
    WorstCase c;
    char line[96];
    if (name == "letters12" || name == "letters13") {
        size_t length = name == "letters12" ? 12 : 13;
        // All 256 bytes get an entry, so the random image has no unmatched byte.
        for (int b = 0; b < 256; ++b) {
            std::snprintf(line, sizeof line, "%02X=%s", b, letters(rng, length).c_str());
            add_line(c.table, line);
        }
        c.image = random_bytes(rng, size);
    } else if (name == "pairs13") {
        for (int pair = 0; pair < 65536; ++pair) {
            std::snprintf(line, sizeof line, "%04X=%s", pair, letters(rng, 13).c_str());
            add_line(c.table, line);
        }
        c.image = random_bytes(rng, size);
    } else if (name == "long_parameter" || name == "counting_down") {
        c.table = typical_table();
        // The x also ends the hex escape, which would take in any hex digit after A4.
        add_line(c.table, name == "long_parameter" ? "p:F3=longname" : "p:F3=\xA4x");
        c.image = alternating(rng, size, 0xF3, 1, 0, 256);
    } else if (name == "lead_never_takes") {
        // 81 takes 40 to FF in the typical table; digits and punctuation never follow it there.
        c.table = typical_table();
        // The second bytes run from 20 to 3F, just below the first trail, and each has a one-byte
        // entry of its own.
        c.image = alternating(rng, size, 0x81, 1, 0x20, 0x20);
    } else if (name == "lead_with_pairs") {
        c.table = typical_table();
        add_line(c.table, "FE=x");
        for (int trail = 0x40; trail < 0x50; ++trail) {
            std::snprintf(line, sizeof line, "FE%02X=k", trail);
            add_line(c.table, line);
        }
        // The range 40 to 4F must stay that of the entries above, or some FE would fall back to
        // its own text.
        c.image = alternating(rng, size, 0xFE, 1, 0x40, 0x10);
    }
    return c;
}

// With any pointers, size must exceed pointers * 3 + 301, so that at least one message is made for
// them to lead to.
std::string pointer_image(size_t size, size_t pointers) {
    std::mt19937 rng(3);
    std::string image(pointers * 3, '\0');
    std::vector<uint32_t> starts;
    // 301 is the longest message, 300 bytes, and its message code.
    while (image.size() + 301 < size) {
        starts.push_back((uint32_t)image.size());
        size_t length = 20 + rng() % 281;
        // The script's stream without its message codes, and one at the end.
        std::string message = stream_image(Stream::Script, length + 64, (unsigned)rng());
        // This also drops a 00 that was a parameter's byte; the parameter then takes the byte
        // after it. The 64 extra bytes make up for what is removed.
        message.erase(std::remove(message.begin(), message.end(), '\0'), message.end());
        // The minimum lets resize only shorten: growing would pad with 00, which is the message
        // code.
        message.resize(std::min(message.size(), length));
        // A parameter code at the end would take the message code for its byte.
        if (!message.empty() && (uint8_t)message.back() >= 0xF0) message.back() = ' ';
        image += message;
        image += '\0';
    }
    image.resize(size, ' ');
    put_pointers(rng, image, starts, pointers);
    return image;
}

const char* const EDITABLE_SET_NAMES[4] = {"letters", "dte", "mte", "pairs"};

namespace {

struct SetCode {
    std::string text;
    uint8_t byte;
};

// Table and bank each call this and must get the same codes, hence the generator seeded here by
// name. Any name other than letters and dte gets the mte set.
std::vector<SetCode> editable_set_codes(const std::string& name) {
    std::vector<SetCode> codes;
    for (char c = 'a'; c <= 'z'; ++c) codes.push_back({std::string(1, c), (uint8_t)(0x41 + c - 'a')});
    const char punctuation[] = " .,!?";
    // sizeof counts the closing zero, so i + 1 leaves it out; the five characters get 20 to 24.
    for (size_t i = 0; i + 1 < sizeof punctuation; ++i) codes.push_back({std::string(1, punctuation[i]), (uint8_t)(0x20 + i)});
    if (name == "letters") return codes;
    std::mt19937 rng(name == "dte" ? 41 : 42);
    std::vector<std::string> seen;
    static const char common[] = "etaoinshrdlu";
    // The byte moves on only when a text is new, giving codes 80 to F7. Twelve letters make 144
    // texts of two, enough for the 120 wanted; a dte count above 144 would never end.
    for (unsigned byte = 0x80; byte < 0x80 + 120;) {
        size_t length = name == "dte" ? 2 : 2 + rng() % 7;
        std::string text;
        for (size_t i = 0; i < length; ++i) text += common[rng() % 12];
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        codes.push_back({text, (uint8_t)byte++});
    }
    return codes;
}

// A message's letters and spaces, the common letters most often.
std::string message_letters(std::mt19937& rng, size_t length) {
    // The first 12 letters serve two draws in three, all 22 the third. Each must have a one-letter
    // code in editable_set_codes.
    static const char common[] = "etaoinshrdlucmfwypvbgk";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += rng() % 6 == 0 ? ' ' : common[rng() % (rng() % 3 ? 12 : 22)];
    return text;
}

// A message's letters and spaces, spelt by codes chosen at random among those that fit.
std::string spelt_at_random(std::mt19937& rng, const std::vector<SetCode>& codes, size_t length) {
    std::string text = message_letters(rng, length);
    std::string bytes;
    std::vector<const SetCode*> fitting;
    for (size_t at = 0; at < text.size();) {
        fitting.clear();
        // Near the end compare sees only the letters left, so a longer code cannot match. The
        // one-letter codes and the space keep fitting from being empty, which the modulo below
        // needs.
        for (const SetCode& code : codes)
            if (text.compare(at, code.text.size(), code.text) == 0) fitting.push_back(&code);
        const SetCode* chosen = fitting[rng() % fitting.size()];
        bytes += (char)chosen->byte;
        at += chosen->text.size();
    }
    return bytes;
}

}  // namespace

std::string editable_set_table(const std::string& name) {
    if (name == "pairs") return typical_table();
    std::string table;
    add_line(table, "L:0A");
    add_line(table, "M:00");
    char line[64];
    for (const SetCode& code : editable_set_codes(name)) {
        std::snprintf(line, sizeof line, "%02X=%s", code.byte, code.text.c_str());
        add_line(table, line);
    }
    return table;
}

std::string editable_set_bank(const std::string& name, size_t size, size_t pointers) {
    if (name == "pairs") return pointer_image(size, pointers);
    std::mt19937 rng(7);
    std::vector<SetCode> codes = editable_set_codes(name);
    std::string image(pointers * 3, '\0');
    std::vector<uint32_t> starts;
    // The last eighth is left free, for a --space that takes the strings that grow.
    while (image.size() + 2000 < size - size / 8) {
        starts.push_back((uint32_t)image.size());
        // Each code is one byte for one or more letters, so a message never takes more than 300
        // bytes, well within the 2000 kept in hand. No code is 00, so the first 00 ends the
        // message.
        image += spelt_at_random(rng, codes, 20 + rng() % 281);
        image += '\0';
    }
    // FF is no code of these sets, which end at F7.
    image.resize(size, '\xFF');
    put_pointers(rng, image, starts, pointers);
    return image;
}

std::vector<std::string> editable_set_texts(size_t size) {
    std::mt19937 rng(11);
    std::vector<std::string> texts;
    for (size_t total = 0; total < size;) {
        std::string text = message_letters(rng, 20 + rng() % 281);
        // The step counts the six characters of the <line> just put in, so later lines hold 24 to
        // 63 letters. A text of 30 letters or fewer gets no break.
        for (size_t at = 30 + rng() % 40; at < text.size(); at += 30 + rng() % 40) text.insert(at, "<line>");
        text += "<message>";
        // The tags count towards size, and the last text is kept whole, so the total may pass it.
        total += text.size();
        texts.push_back(std::move(text));
    }
    return texts;
}
