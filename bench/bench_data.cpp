#include "bench/bench_data.h"

#include <cstdio>
#include <random>

namespace {

// Two-byte characters: lead bytes 0x81 to 0x87, trail bytes 0x40 to 0xFF (0x87 only up to 0x9B).
constexpr int LEAD_FIRST = 0x81;
constexpr int LEAD_LAST = 0x87;
constexpr int TRAIL_FIRST = 0x40;

int trail_last(int lead) { return lead == LEAD_LAST ? 0x9B : 0xFF; }

void add_line(std::string& table, const char* line) {
    table += line;
    table += "\r\n";
}

}  // namespace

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
            unsigned pick = rng() % 100;
            if (pick < 70) {
                for (unsigned n = 2 + rng() % 7; n > 0; --n) {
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
    image.resize(size);
    return image;
}

std::string all_pairs_table(bool reverse) {
    std::string table;
    table.reserve(65536 * 12);
    char line[32];
    for (int i = 0; i < 65536; ++i) {
        int pair = reverse ? 65535 - i : i;
        std::snprintf(line, sizeof line, "%04X=k%d", pair, pair);
        add_line(table, line);
    }
    return table;
}
