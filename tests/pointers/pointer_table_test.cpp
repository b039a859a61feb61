/*
 * Checks pointer table descriptions from their text to the offsets their pointers reach. A
 * description is parsed into a layout, and that layout then drives both directions: stored bytes
 * become a value and the value an image offset, or an offset becomes a value again, with the old
 * value as a guide. The tests share no state, since each parses its own layouts. Expected numbers
 * are written out by hand, so a mistake made alike in both directions still shows.
 */
#include <gtest/gtest.h>

#include <string>

#include "pointers/pointer_table.h"

namespace {

using namespace std::string_literals;

// A text that does not parse is recorded as a failure with the parser's message, and a default
// layout is returned, so the caller goes on to its other cases instead of reading an empty
// optional.
PointerTableLayout parsed(const std::string& text) {
    std::string error;
    std::optional<PointerTableLayout> layout = parse_pointer_table(text, error);
    EXPECT_TRUE(layout.has_value()) << text << ": " << error;
    return layout.value_or(PointerTableLayout{});
}

// Every option, its defaults, and the full form that reads back as the same table.
TEST(PointerTable, OptionsAndTheirFullForm) {
    struct Case {
        std::string text;
        std::string full;
    };
    // 10h, 0x10 and 16 all come back as 0x10. Stride takes the value of size when not given, while
    // bank, max and window appear in the full form only when the text has them.
    const Case cases[] = {
        {"ptr:0x10:4", "ptr:0x10:4,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message"},
        {"ptr:10h:4,size=3,be,stride=5,lorom,header=0x200,until=next,max=300",
         "ptr:0x10:4,size=3,be,stride=5,lorom,delta=0x0,header=0x200,until=next,max=300"},
        {"ptr:16:1,hirom,size=2,bank=C1,until=fixed:12",
         "ptr:0x10:1,size=2,le,stride=2,hirom,bank=C1,delta=0x0,header=0x0,until=fixed:12"},
        {"ptr:0:2,size=4,delta=-0x8000000", "ptr:0x0:2,size=4,le,stride=4,plain,delta=-0x8000000,header=0x0,until=message"},
        {"ptr:0:2,delta=+16,relative", "ptr:0x0:2,size=2,le,stride=2,relative,delta=0x10,header=0x0,until=message"},
        {"ptr:0:1,lorom,bank=0f", "ptr:0x0:1,size=2,le,stride=2,lorom,bank=0F,delta=0x0,header=0x0,until=message"},
        {"ptr:0:1,until=fixed:1", "ptr:0x0:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=fixed:1"},
        {"ptr:0:1,max=1", "ptr:0x0:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message,max=1"},
        {"ptr:0:1,delta=-0x7FF0,window=0x8000-0xBFFF",
         "ptr:0x0:1,size=2,le,stride=2,plain,delta=-0x7FF0,header=0x0,until=message,window=0x8000-0xBFFF"},
    };
    for (const Case& c : cases) {
        PointerTableLayout layout = parsed(c.text);
        EXPECT_EQ(full_form(layout), c.full) << c.text;
        // The full form must be a fixed point: parsed and written again, it gives the same text,
        // so no option is lost or changed on the way.
        EXPECT_EQ(full_form(parsed(full_form(layout))), c.full) << c.text;
    }
}

// Messages are compared whole, so rewording one in the parser means changing it here too.
TEST(PointerTable, WhatIsNotATableIsSaid) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The size defaults to 2, which is why lorom alone asks for a bank while lorom with size=4
    // gets another message. In delta=--1 the first minus is taken as the sign, so the message
    // names only the -1 left over.
    const Case cases[] = {
        {"ptr:10", "ptr vuole INIZIO:QUANTI, con almeno un puntatore"},
        {"ptr:10:0", "ptr vuole INIZIO:QUANTI, con almeno un puntatore"},
        {"ptr:10:x", "ptr vuole INIZIO:QUANTI, con almeno un puntatore"},
        {"ptr:0:1,size=5", "size vuole 2, 3 o 4"},
        {"ptr:0:1,size=4,stride=2", "stride e' piu' piccolo di size"},
        {"ptr:0:1,lorom,hirom", "lorom, hirom e relative non vanno insieme"},
        {"ptr:0:1,lorom", "lorom e hirom con size=2 vogliono bank=XX"},
        {"ptr:0:1,lorom,size=4", "lorom e hirom vogliono size=3, o size=2 con bank=XX"},
        {"ptr:0:1,bank=80", "bank va solo con lorom o hirom e size=2"},
        {"ptr:0:1,lorom,bank=8", "bank vuole due cifre esadecimali"},
        {"ptr:0:1,lorom,bank=8G", "bank vuole due cifre esadecimali"},
        {"ptr:0:1,lorom,bank=80F", "bank vuole due cifre esadecimali"},
        {"ptr:0:1,until=fixed:0", "until=fixed vuole almeno 1"},
        {"ptr:0:1,until=end", "until vuole message, next o fixed:N"},
        {"ptr:0:1,max=0", "max vuole almeno 1"},
        {"ptr:0:1,delta=--1", "valore non valido per delta: -1"},
        {"ptr:0:1,be,le", "le e be non vanno insieme"},
        {"ptr:0:1,wide", "opzione sconosciuta: wide"},
        {"ptr:0:1,window=0x8000", "window vuole BASSO-ALTO, i valori che i puntatori possono avere"},
        {"ptr:0:1,window=0xC000-0x8000", "window vuole BASSO-ALTO, i valori che i puntatori possono avere"},
    };
    // The error string is new for each case, so a message left by an earlier one cannot satisfy
    // the comparison.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_pointer_table(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Known layouts: a value, the bytes it is stored in, the offset it leads to, and back.
TEST(PointerTable, MapsLeadToTheImageAndBack) {
    struct Case {
        std::string table;
        std::string bytes;          // the pointer as stored
        int64_t pointer_at;
        // Empty when the value leads to no offset of the image.
        std::optional<int64_t> offset;
    };
    // The s suffix keeps the zero bytes: a plain literal would end at the first one. As an example
    // of lorom, 0x01A000 is bank 1 at 0xA000: 1 * 0x8000 + (0xA000 - 0x8000) = 0xA000, and a
    // header of 0x200 makes it 0xA200.
    const Case cases[] = {
        {"ptr:0:1", "\x34\x12"s, 0, 0x1234},
        {"ptr:0:1,be", "\x12\x34"s, 0, 0x1234},
        {"ptr:0:1,delta=-0x7FF0", "\x00\x80"s, 0, 0x10},                     // NES bank at 0x10
        {"ptr:0:1,delta=-0x7FF0", "\x00\x10"s, 0, std::nullopt},             // before the image
        {"ptr:0:1,size=4,delta=-0x8000000", "\x00\x01\x00\x08"s, 0, 0x100},  // GBA
        {"ptr:0:1,size=3,lorom", "\x00\x80\x80"s, 0, 0},
        {"ptr:0:1,size=3,lorom,header=0x200", "\x00\xA0\x01"s, 0, 0xA200},
        {"ptr:0:1,size=3,lorom", "\x00\xA0\x81"s, 0, 0xA000},                // a mirror bank
        {"ptr:0:1,size=3,lorom", "\x00\x10\x01"s, 0, std::nullopt},          // the lower half
        {"ptr:0:1,size=3,lorom", "\x00\x80\x7E"s, 0, std::nullopt},          // work memory
        {"ptr:0:1,size=3,lorom", "\x00\x80\xFE"s, 0, 0x3F0000},              // its mirror is ROM
        {"ptr:0:1,size=2,lorom,bank=81", "\x00\x90"s, 0, 0x9000},
        {"ptr:0:1,size=3,hirom", "\x45\x23\xC1"s, 0, 0x012345},
        {"ptr:0:1,size=3,hirom", "\x00\x80\x01"s, 0, 0x018000},
        {"ptr:0:1,size=3,hirom", "\x00\x10\x01"s, 0, std::nullopt},
        {"ptr:0:1,size=3,hirom", "\x00\x10\x41"s, 0, 0x011000},
        {"ptr:0:1,size=2,hirom,bank=C2", "\x10\x00"s, 0, 0x020010},
        {"ptr:0:1,relative", "\x20\x00"s, 0x100, 0x120},
        {"ptr:0:1,delta=-0x7FF0,window=0x8000-0xBFFF", "\x00\xC0"s, 0, std::nullopt},  // past the window
        {"ptr:0:1,delta=-0x7FF0,window=0x8000-0xBFFF", "\xFF\xBF"s, 0, 0x400F},
    };
    for (const Case& c : cases) {
        PointerTableLayout layout = parsed(c.table);
        uint32_t value = pointer_value(layout, reinterpret_cast<const uint8_t*>(c.bytes.data()));
        EXPECT_EQ(target_of(layout, value, c.pointer_at), c.offset) << c.table << " " << value;
        if (!c.offset) continue;
        // The value itself is passed as the old one because several values can share an offset:
        // 0x81A000 and 0x01A000 both lead to 0xA000, and the old value decides which comes back.
        EXPECT_EQ(value_for(layout, *c.offset, value, c.pointer_at), value) << c.table;
    }
}

// A new offset keeps the old value's bank mirror; one the pointer cannot hold is refused.
TEST(PointerTable, NewValuesKeepTheMirrorOrAreRefused) {
    PointerTableLayout lorom = parsed("ptr:0:1,size=3,lorom");
    // 0x8123 / 0x8000 gives bank 1 with 0x123 left over, so the address is 0x8123; the old bank 80
    // lies in the upper mirror, which turns bank 01 into 81.
    EXPECT_EQ(value_for(lorom, 0x8123, 0x808000, 0), 0x818123u);
    EXPECT_EQ(value_for(lorom, 0x8123, 0x008000, 0), 0x018123u);
    EXPECT_EQ(value_for(lorom, 0x3F0000, 0x008000, 0), std::nullopt);   // bank 7E is work memory
    EXPECT_EQ(value_for(lorom, 0x3F0000, 0x808000, 0), 0xFE8000u);
    EXPECT_EQ(value_for(lorom, 0x3E8000, 0x008000, 0), 0x7D8000u);   // the last bank before work memory
    EXPECT_EQ(value_for(lorom, 0x3F8000, 0x808000, 0), 0xFF8000u);   // the last mirror bank
    PointerTableLayout hirom = parsed("ptr:0:1,size=3,hirom");
    EXPECT_EQ(value_for(hirom, 0x012345, 0xC00000, 0), 0xC12345u);
    EXPECT_EQ(value_for(hirom, 0x018000, 0x008000, 0), 0x018000u);
    // The old value's bank 00 keeps the result in bank 01, where 0x1000 is not ROM. Bank 41 would
    // reach this offset, but the mirror is not changed to make it fit.
    EXPECT_EQ(value_for(hirom, 0x011000, 0x008000, 0), std::nullopt);   // outside the upper half
    EXPECT_EQ(value_for(hirom, 0x400000, 0xC00000, 0), std::nullopt);   // past the last bank
    PointerTableLayout banked = parsed("ptr:0:1,size=2,lorom,bank=81");
    EXPECT_EQ(value_for(banked, 0x9000, 0x8000, 0), 0x9000u);
    // Bank 81 covers offsets 0x8000 to 0xFFFF, and two bytes have no room to name another bank.
    EXPECT_EQ(value_for(banked, 0x10000, 0x8000, 0), std::nullopt);     // another bank
    PointerTableLayout nes = parsed("ptr:0:1,delta=-0x7FF0");
    // The delta is taken away on the way back: 0x4010 + 0x7FF0 = 0xC000. For 0x8010 the sum is
    // 0x10000, one more than two bytes hold.
    EXPECT_EQ(value_for(nes, 0x4010, 0, 0), 0xC000u);
    EXPECT_EQ(value_for(nes, 0x8010, 0, 0), std::nullopt);              // too large for 2 bytes
    EXPECT_EQ(value_for(parsed("ptr:0:1"), 0xFFFF, 0, 0), 0xFFFFu);      // the largest that 2 bytes hold
    EXPECT_EQ(value_for(parsed("ptr:0:1"), 0, 5, 0), 0u);                // and the smallest
    PointerTableLayout relative = parsed("ptr:0:1,relative");
    EXPECT_EQ(value_for(relative, 0x50, 0, 0x100), std::nullopt);       // before the pointer
    PointerTableLayout windowed = parsed("ptr:0:1,delta=-0x7FF0,window=0x8000-0xBFFF");
    EXPECT_EQ(value_for(windowed, 0x4010, 0x8000, 0), std::nullopt);    // 0xC000: past the window
    EXPECT_EQ(value_for(windowed, 0x10, 0x8000, 0), 0x8000u);
}

// Where the pointers of each layout can lead: every offset that value_for gives a value for
// lies in the stretch, and its ends are such offsets.
TEST(PointerTable, TheReachOfEachLayout) {
    struct Case {
        std::string table;
        int64_t pointer_at;
        // The stretch is half open: first can be reached, end cannot.
        int64_t first, end;
    };
    // With delta=-0x7FF0 the largest value, 0xFFFF, leads to 0x800F, so the end is 0x8010; the
    // start stays at 0 because smaller values would fall before the image. Bank C2 gives its whole
    // 0x10000 bytes, bank 02 only the upper half.
    const Case cases[] = {
        {"ptr:0:1", 0, 0, 0x10000},
        {"ptr:0:1,delta=-0x7FF0", 0, 0, 0x8010},
        {"ptr:0:1,delta=-0x7FF0,window=0x8000-0xBFFF", 0, 0x10, 0x4010},
        {"ptr:0:1,size=4,delta=-0x8000000", 0, 0, 0xF8000000},
        {"ptr:0:1,relative", 0x100, 0x100, 0x10100},
        {"ptr:0:1,size=2,lorom,bank=05", 0, 0x28000, 0x30000},
        {"ptr:0:1,size=2,lorom,bank=85,header=0x200", 0, 0x28200, 0x30200},
        {"ptr:0:1,size=2,hirom,bank=C2", 0, 0x20000, 0x30000},
        {"ptr:0:1,size=2,hirom,bank=02", 0, 0x28000, 0x30000},
        {"ptr:0:1,size=3,lorom", 0, 0, INT64_MAX},
    };
    for (const Case& c : cases) {
        PointerTableLayout layout = parsed(c.table);
        Reach reach = reach_of(layout, c.pointer_at);
        EXPECT_EQ(reach.first, c.first) << c.table;
        EXPECT_EQ(reach.end, c.end) << c.table;
        // INT64_MAX stands for no upper limit told, so there is no edge to probe.
        if (reach.end == INT64_MAX) continue;
        // With a fixed bank the old value is an address in the bank's upper half, which is ROM for
        // both lorom and hirom.
        uint32_t old_value = layout.bank ? 0x8000 : 0;
        EXPECT_TRUE(value_for(layout, reach.first, old_value, c.pointer_at).has_value()) << c.table;
        EXPECT_TRUE(value_for(layout, reach.end - 1, old_value, c.pointer_at).has_value()) << c.table;
        EXPECT_FALSE(value_for(layout, reach.end, old_value, c.pointer_at).has_value()) << c.table;
        // A stretch that starts at 0 has no offset before it to try.
        if (reach.first > 0) {
            EXPECT_FALSE(value_for(layout, reach.first - 1, old_value, c.pointer_at).has_value()) << c.table;
        }
    }
}

}  // namespace
