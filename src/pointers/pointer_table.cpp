/*
 * Turns the text form of a pointer table into a checked layout and back, and converts between the
 * values its pointers hold and the file offsets they lead to. Parsing splits the text, reads the
 * options into one layout in whatever order they come, and tests their combination at the end.
 * With that layout, the conversions read raw bytes into a value, pass the value through the
 * window, the address map and then delta plus header to reach an offset, and undo those steps to
 * find a new value for a moved target. The reach calculation applies the same steps to the ends of
 * the value range instead of to one value, so a change to the mapping has to be made in all three
 * places.
 */
#include "pointers/pointer_table.h"

#include <cstdio>
#include <vector>

namespace {

// Accepts hex digits whatever the number's base, and gives -1 for any other character; a caller
// reading decimal has to refuse 10 to 15 itself.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result has at least one part, even for empty text, so a caller may take the first without a
// test. Two separators in a row, or one at the end, give an empty part. The parts are views into
// text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The LoROM and HiROM banks of the console's own memory, not of the cartridge.
bool is_work_ram_bank(unsigned bank) { return bank == 0x7E || bank == 0x7F; }

// A 2-byte SNES pointer takes its bank from the table; a 3-byte one holds it.
uint32_t full_address(const PointerTableLayout& layout, uint32_t value) {
    // A layout that passed check() has a bank whenever it is lorom or hirom with two bytes.
    if (layout.size == 2) return (uint32_t)layout.bank.value_or(0) << 16 | (value & 0xFFFF);
    return value & 0xFFFFFF;
}

// Gives the offset before delta and header are added, or nothing when the console address isn't
// cartridge memory. pointer_at matters only to the relative map, which counts from the pointer's
// own first byte.
std::optional<int64_t> map_address(const PointerTableLayout& layout, uint32_t value, int64_t pointer_at) {
    if (layout.map == AddressMap::Plain) return (int64_t)value;
    if (layout.map == AddressMap::Relative) return pointer_at + (int64_t)value;
    uint32_t address = full_address(layout, value);
    unsigned bank = address >> 16;
    unsigned in_bank = address & 0xFFFF;
    // This must come before the masks below drop the top bit: 7E is refused here, while its mirror
    // FE passes and leads in LoROM to 0x7E * 0x8000 = 0x3F0000.
    if (is_work_ram_bank(bank)) return std::nullopt;
    if (layout.map == AddressMap::LoRom) {
        if (in_bank < 0x8000) return std::nullopt;
        // Each bank gives 32 KiB, seen from 0x8000 up. Address 02:8123 leads to 2 * 0x8000 + 0x123
        // = 0x10123, and 82:8123 to the same place, since the mask drops the top bit.
        return (int64_t)(bank & 0x7F) * 0x8000 + (in_bank - 0x8000);
    }
    // HiROM: banks 40 to 7D and C0 to FF hold 64 KiB each; the others their upper half.
    if (!(bank & 0x40) && in_bank < 0x8000) return std::nullopt;
    // The two top bits of the bank only choose a mirror: C1:2345 and 41:2345 both lead to
    // 0x012345.
    return (int64_t)(bank & 0x3F) << 16 | in_bank;
}

// The sign goes before the prefix, as in -0x10 for -16, because the delta option takes off one
// sign and then reads the rest as a plain number.
std::string number_text(int64_t value) {
    char text[32];
    if (value < 0)
        std::snprintf(text, sizeof text, "-0x%llX", (unsigned long long)-value);
    else
        std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    return text;
}

// Fills the caller's layout and error through references, one option at a time. A failure can
// leave the layout half filled, so it is good for use only once each option and then check() have
// returned true.
struct OptionReader {
    PointerTableLayout& layout;
    std::string& error;
    bool seen_endianness = false, seen_map = false;

    bool fail(const std::string& why) {
        error = why;
        return false;
    }

    // Takes 0 up to limit, since the parser knows no minus sign. into keeps its old value when the
    // text is refused.
    bool number(std::string_view name, std::string_view text, int64_t& into, int64_t limit) {
        std::optional<int64_t> value = parse_offset_number(text, limit);
        if (!value) return fail("valore non valido per " + std::string(name) + ": " + std::string(text));
        into = *value;
        return true;
    }

    // The four map words share one flag, so a second one fails even if it repeats the first or is
    // plain.
    bool set_map(AddressMap map) {
        if (seen_map) return fail("lorom, hirom e relative non vanno insieme");
        seen_map = true;
        layout.map = map;
        return true;
    }

    // Words without an equals sign are flags and the others are name and value, so a flag written
    // as lorom= is unknown, and so is the empty option a trailing comma leaves. Apart from byte
    // order and map, an option given twice isn't refused: the later one wins.
    bool option(std::string_view option) {
        size_t equals = option.find('=');
        std::string_view name = option.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
        const int64_t big = (int64_t)1 << 40;
        if (equals == std::string_view::npos) {
            if (option == "le" || option == "be") {
                if (seen_endianness) return fail("le e be non vanno insieme");
                seen_endianness = true;
                layout.big_endian = option == "be";
                return true;
            }
            if (option == "lorom") return set_map(AddressMap::LoRom);
            if (option == "hirom") return set_map(AddressMap::HiRom);
            if (option == "relative") return set_map(AddressMap::Relative);
            if (option == "plain") return set_map(AddressMap::Plain);
            return fail("opzione sconosciuta: " + std::string(option));
        }
        if (name == "size") {
            if (value != "2" && value != "3" && value != "4") return fail("size vuole 2, 3 o 4");
            layout.size = value[0] - '0';
            return true;
        }
        if (name == "stride") return number(name, value, layout.stride, big);
        if (name == "header") return number(name, value, layout.header, big);
        if (name == "max") {
            int64_t max = 0;
            if (!number(name, value, max, big)) return false;
            if (max < 1) return fail("max vuole almeno 1");
            layout.max_length = max;
            return true;
        }
        if (name == "delta") {
            // The sign is remembered and removed before the number is read: -0x200 is read as
            // 0x200 and then negated. A sign alone leaves empty text, which fails.
            bool negative = !value.empty() && value[0] == '-';
            if (!value.empty() && (value[0] == '-' || value[0] == '+')) value.remove_prefix(1);
            if (!number(name, value, layout.delta, big)) return false;
            if (negative) layout.delta = -layout.delta;
            return true;
        }
        if (name == "window") {
            size_t dash = value.find('-');
            // Without a dash low stays empty, which leaves high empty too, so a single test below
            // covers a missing dash, either bad number and a reversed range. Both ends belong to
            // the window.
            std::optional<int64_t> low = dash == std::string_view::npos ? std::nullopt : parse_offset_number(value.substr(0, dash), 0xFFFFFFFF);
            std::optional<int64_t> high = low ? parse_offset_number(value.substr(dash + 1), 0xFFFFFFFF) : std::nullopt;
            if (!high || *high < *low) return fail("window vuole BASSO-ALTO, i valori che i puntatori possono avere");
            layout.window = std::pair<uint32_t, uint32_t>{(uint32_t)*low, (uint32_t)*high};
            return true;
        }
        if (name == "bank") {
            // Exactly two hex digits and no prefix: 7E gives 7 << 4 | 14 = 0x7E, while 0x7E and
            // 7Eh are refused for their length.
            if (value.size() != 2 || digit_value(value[0]) < 0 || digit_value(value[1]) < 0)
                return fail("bank vuole due cifre esadecimali");
            layout.bank = (uint8_t)(digit_value(value[0]) << 4 | digit_value(value[1]));
            return true;
        }
        if (name == "until") {
            if (value == "message") {
                layout.end = StringEnd::Message;
            } else if (value == "next") {
                layout.end = StringEnd::Next;
            } else if (value.starts_with("fixed:")) {
                layout.end = StringEnd::Fixed;
                if (!number("until=fixed", value.substr(6), layout.fixed_length, big)) return false;
                if (layout.fixed_length < 1) return fail("until=fixed vuole almeno 1");
            } else {
                return fail("until vuole message, next o fixed:N");
            }
            return true;
        }
        return fail("opzione sconosciuta: " + std::string(name));
    }

    // Runs after the last option, because these rules join options that may come in any order. The
    // address code relies on them: a two-byte lorom or hirom table has its bank, and none of four
    // bytes exists. A stride of 0 passes the first test.
    bool check() {
        if (layout.stride > 0 && layout.stride < layout.size) return fail("stride e' piu' piccolo di size");
        bool snes = layout.map == AddressMap::LoRom || layout.map == AddressMap::HiRom;
        if (layout.bank && !(snes && layout.size == 2)) return fail("bank va solo con lorom o hirom e size=2");
        if (snes && layout.size == 2 && !layout.bank) return fail("lorom e hirom con size=2 vogliono bank=XX");
        if (snes && layout.size == 4) return fail("lorom e hirom vogliono size=3, o size=2 con bank=XX");
        return true;
    }
};

}  // namespace

// Reads 16 as decimal, and 0x10 or 10h as hexadecimal 16. Hex digits without a mark, such as 1F,
// are refused, and so are empty text, signs and a bare 0x.
std::optional<int64_t> parse_offset_number(std::string_view text, int64_t limit) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        text.remove_suffix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        int digit = digit_value(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
        // Testing after each digit keeps value from overflowing however long the text is, provided
        // that limit * 16 + 15 fits in 64 bits.
        if (value > limit) return std::nullopt;
    }
    return value;
}

bool names_pointer_table(std::string_view text) { return text.starts_with("ptr:"); }

std::optional<PointerTableLayout> parse_pointer_table(std::string_view text, std::string& error) {
    if (!names_pointer_table(text)) {
        error = "una tabella di puntatori comincia con ptr:";
        return std::nullopt;
    }
    std::vector<std::string_view> options = split(text.substr(4), ',');
    // The place must split into exactly two parts: 0x100:3 is three pointers from offset 256,
    // while a third part makes both numbers count as missing.
    std::vector<std::string_view> place = split(options[0], ':');
    PointerTableLayout layout;
    std::optional<int64_t> start = place.size() == 2 ? parse_offset_number(place[0], INT32_MAX) : std::nullopt;
    std::optional<int64_t> count = place.size() == 2 ? parse_offset_number(place[1], INT32_MAX) : std::nullopt;
    if (!start || !count || *count < 1) {
        error = "ptr vuole INIZIO:QUANTI, con almeno un puntatore";
        return std::nullopt;
    }
    layout.start = *start;
    layout.count = *count;
    OptionReader reader{layout, error};
    for (size_t i = 1; i < options.size(); ++i)
        if (!reader.option(options[i])) return std::nullopt;
    if (!reader.check()) return std::nullopt;
    return layout;
}

// Spells out the settings even where the user left them to their defaults, in words that the
// option reader accepts. The stride written is the step in use, not the field as given.
std::string full_form(const PointerTableLayout& layout) {
    static const char* maps[] = {"plain", "lorom", "hirom", "relative"};
    // The map's name is found by the enum's number, so the array above must keep the order of
    // AddressMap.
    std::string text = "ptr:" + number_text(layout.start) + ":" + std::to_string(layout.count) +
                       ",size=" + std::to_string(layout.size) + (layout.big_endian ? ",be" : ",le") +
                       ",stride=" + std::to_string(layout.step()) + "," + maps[(int)layout.map];
    if (layout.bank) {
        char bank[16];
        std::snprintf(bank, sizeof bank, ",bank=%02X", *layout.bank);
        text += bank;
    }
    text += ",delta=" + number_text(layout.delta) + ",header=" + number_text(layout.header);
    switch (layout.end) {
    case StringEnd::Message: text += ",until=message"; break;
    case StringEnd::Next: text += ",until=next"; break;
    case StringEnd::Fixed: text += ",until=fixed:" + std::to_string(layout.fixed_length); break;
    }
    if (layout.max_length) text += ",max=" + std::to_string(*layout.max_length);
    if (layout.window) text += ",window=" + number_text(layout.window->first) + "-" + number_text(layout.window->second);
    return text;
}

// Takes the most significant byte first, whichever end it is stored at: the little-endian bytes 34
// 12 are read as 12, then 34, and give 0x1234. bytes must hold layout.size bytes.
uint32_t pointer_value(const PointerTableLayout& layout, const uint8_t* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < layout.size; ++i) {
        uint8_t byte = bytes[layout.big_endian ? i : layout.size - 1 - i];
        value = value << 8 | byte;
    }
    return value;
}

// The inverse of pointer_value: it writes exactly layout.size bytes, the least significant first,
// and drops any higher bits of value.
void put_pointer_value(const PointerTableLayout& layout, uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < layout.size; ++i) {
        uint8_t byte = (uint8_t)(value >> (8 * i));
        bytes[layout.big_endian ? layout.size - 1 - i : i] = byte;
    }
}

namespace {

// The value whose map leads to offset, the table's window aside.
std::optional<uint32_t> value_in_map(const PointerTableLayout& layout, int64_t offset, uint32_t old_value, int64_t pointer_at) {
    // Undoes the last step of target_of, so the rest works on the address as map_address gave it.
    int64_t address = offset - layout.header - layout.delta;
    int64_t largest = layout.size == 4 ? 0xFFFFFFFFll : ((int64_t)1 << (8 * layout.size)) - 1;
    if (layout.map == AddressMap::Plain || layout.map == AddressMap::Relative) {
        int64_t value = layout.map == AddressMap::Plain ? address : address - pointer_at;
        // A relative pointer can't lead backwards: a target before pointer_at + delta + header
        // would need a negative value.
        if (value < 0 || value > largest) return std::nullopt;
        return (uint32_t)value;
    }
    if (address < 0) return std::nullopt;
    // The old value only tells which mirror the pointer used, so that the new one stays in it. For
    // two-byte pointers this bank comes from the table instead.
    unsigned old_bank = full_address(layout, old_value) >> 16;
    unsigned bank;
    unsigned in_bank;
    if (layout.map == AddressMap::LoRom) {
        // Banks 7E and 7F are work memory; their mirrors FE and FF are the cartridge's.
        if (address / 0x8000 > ((old_bank & 0x80) ? 0x7F : 0x7D)) return std::nullopt;
        // For offset 0x10123 and an old bank of 80, the quotient 2 gives bank 82 and the remainder
        // 0x123 gives 0x8123, so the value is 0x828123.
        bank = (old_bank & 0x80) | (unsigned)(address / 0x8000);
        in_bank = 0x8000 | (unsigned)(address % 0x8000);
    } else {
        // Six bits of bank reach 4 MiB; a larger offset would spill into the mirror bits joined in
        // below.
        if (address >> 16 > 0x3F) return std::nullopt;
        bank = (old_bank & 0xC0) | (unsigned)(address >> 16);
        in_bank = (unsigned)(address & 0xFFFF);
        // A mirror that holds only the upper half of each bank.
        if (!(bank & 0x40) && in_bank < 0x8000) return std::nullopt;
    }
    // Only HiROM can still fail here: an old bank in 40 to 7F with offset 0x3E0000 makes 0x40 |
    // 0x3E = 0x7E. The LoROM limit above has already kept its banks clear of both.
    if (is_work_ram_bank(bank)) return std::nullopt;
    if (layout.size == 2) {
        // The bank is the table's: the new address must be in it.
        if (bank != *layout.bank) return std::nullopt;
        return in_bank;
    }
    return (uint32_t)(bank << 16 | in_bank);
}

bool inside_window(const PointerTableLayout& layout, uint32_t value) {
    return !layout.window || (value >= layout.window->first && value <= layout.window->second);
}

}  // namespace

// The window is tested on the value as stored, before any mapping. A result may still lie past the
// image's end, as its size isn't known here; only offsets that delta pulls below 0 are refused.
std::optional<int64_t> target_of(const PointerTableLayout& layout, uint32_t value, int64_t pointer_at) {
    if (!inside_window(layout, value)) return std::nullopt;
    std::optional<int64_t> address = map_address(layout, value, pointer_at);
    if (!address) return std::nullopt;
    int64_t offset = *address + layout.delta + layout.header;
    if (offset < 0) return std::nullopt;
    return offset;
}

// Gives nothing when the pointer can't express the offset, whether for its size, its map, its bank
// or the window. old_value is what the pointer held before, and pointer_at where it lies.
std::optional<uint32_t> value_for(const PointerTableLayout& layout, int64_t offset, uint32_t old_value, int64_t pointer_at) {
    std::optional<uint32_t> value = value_in_map(layout, offset, old_value, pointer_at);
    if (!value || !inside_window(layout, *value)) return std::nullopt;
    return value;
}

// Bounds the offsets that a pointer at pointer_at can lead to, as a first offset and one past the
// last, both kept from going below 0. Two zeros mean that it reaches nothing.
Reach reach_of(const PointerTableLayout& layout, int64_t pointer_at) {
    const int64_t shift = layout.delta + layout.header;
    const int64_t largest = layout.size == 4 ? 0xFFFFFFFFll : ((int64_t)1 << (8 * layout.size)) - 1;
    int64_t low = 0, high = largest;  // the values, then what they map to
    if (layout.window) {
        low = std::max<int64_t>(low, layout.window->first);
        high = std::min<int64_t>(high, layout.window->second);
    }
    // A window wholly above what the size can hold ends here: from 0x10000 with two bytes, low is
    // 0x10000 and high 0xFFFF.
    if (low > high) return {0, 0};
    switch (layout.map) {
    case AddressMap::Plain: return {std::max<int64_t>(low + shift, 0), std::max<int64_t>(high + shift + 1, 0)};
    case AddressMap::Relative:
        return {std::max<int64_t>(pointer_at + low + shift, 0), std::max<int64_t>(pointer_at + high + shift + 1, 0)};
    case AddressMap::LoRom:
    case AddressMap::HiRom: break;
    }
    // A SNES pointer of three bytes reaches any bank; of two, its table's bank alone.
    if (layout.size != 2) return {0, INT64_MAX};
    unsigned bank = layout.bank.value_or(0);
    if (is_work_ram_bank(bank)) return {0, 0};
    if (layout.map == AddressMap::LoRom) {
        low = std::max<int64_t>(low, 0x8000);
        if (low > high) return {0, 0};
        // The second 0x8000 cancels the one that low and high carry. Bank 02 without a window or
        // shift has base 0x8000, and so reaches from 0x10000 up to, but not including, 0x18000.
        int64_t base = (int64_t)(bank & 0x7F) * 0x8000 - 0x8000 + shift;
        return {std::max<int64_t>(base + low, 0), std::max<int64_t>(base + high + 1, 0)};
    }
    // Banks without bit 0x40 show only their upper half: bank 01 reaches 0x18000 to 0x20000, while
    // C1 reaches 0x10000 to 0x20000, the end excluded in both.
    if (!(bank & 0x40)) low = std::max<int64_t>(low, 0x8000);
    if (low > high) return {0, 0};
    int64_t base = ((int64_t)(bank & 0x3F) << 16) + shift;
    return {std::max<int64_t>(base + low, 0), std::max<int64_t>(base + high + 1, 0)};
}

