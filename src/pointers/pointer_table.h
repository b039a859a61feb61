// Pointer tables: an array of addresses in the image, each leading to a string. What a table
// is (read from its command-line form), its pointers' values, and the maps between a
// pointer's value and the file offset it leads to, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// How a pointer's value becomes a file offset, before the delta and the header are added.
enum class AddressMap {
    Plain,     // the value is the offset
    LoRom,     // a SNES LoROM address: 32 KiB of the image in the upper half of each bank
    HiRom,     // a SNES HiROM address: 64 KiB of the image in each bank
    Relative,  // an unsigned distance from the pointer's own first byte
};

// Where a string that a pointer leads to ends.
enum class StringEnd {
    Message,  // with the table's message code, which belongs to the string
    Next,     // where the next higher target begins (the highest one: as Message)
    Fixed,    // after a fixed number of bytes
};

// ptr:START:COUNT[,OPTION]...: COUNT pointers at the file offset START.
struct PointerTableLayout {
    int64_t start = 0;
    int64_t count = 0;
    int size = 2;                 // bytes of a pointer: 2, 3 or 4
    bool big_endian = false;
    int64_t stride = 0;           // from one pointer to the next; 0: the size
    int64_t delta = 0;            // added to what the map gives
    AddressMap map = AddressMap::Plain;
    std::optional<uint8_t> bank;  // the bank of 2-byte LoROM and HiROM pointers
    int64_t header = 0;           // a copier header's bytes, added after the map
    StringEnd end = StringEnd::Message;
    int64_t fixed_length = 0;     // for StringEnd::Fixed
    std::optional<int64_t> max_length;
    // window=LO-HI: the values the game's pointers may hold, both ends included; a value
    // outside leads nowhere, and no new value is given outside.
    std::optional<std::pair<uint32_t, uint32_t>> window;

    int64_t step() const { return stride > 0 ? stride : size; }
    // Only for a table that fits an image (fits_in): its offsets then cannot overflow.
    int64_t pointer_at(int64_t index) const { return start + index * step(); }
    // True when every pointer lies within an image of image_size bytes; worked out without
    // forming an offset past it.
    bool fits_in(int64_t image_size) const {
        if (count < 1) return true;
        if (start > image_size - size) return false;
        return (count - 1) <= (image_size - size - start) / step();
    }
};

// A number as blocks take them: decimal, with a 0x prefix, or hexadecimal with an h suffix.
// Result: nothing unless it is one, from 0 to limit.
std::optional<int64_t> parse_offset_number(std::string_view text, int64_t limit);

// Reads the command-line form. Result: nothing, and why in error, when it is not a table.
std::optional<PointerTableLayout> parse_pointer_table(std::string_view text, std::string& error);

// True when text is meant as a pointer table (it starts with "ptr:").
bool names_pointer_table(std::string_view text);

// The command-line form with every option spelled out, which parses back to the same table.
std::string full_form(const PointerTableLayout& layout);

// The value of the pointer whose bytes are given (layout.size of them).
uint32_t pointer_value(const PointerTableLayout& layout, const uint8_t* bytes);

// The bytes of a pointer that holds value (layout.size of them), as pointer_value reads them.
void put_pointer_value(const PointerTableLayout& layout, uint32_t value, uint8_t* bytes);

// The file offset that a value leads to, or nothing when the map has no image there (a
// SNES address of memory, not of the cartridge) or the offset would be negative.
std::optional<int64_t> target_of(const PointerTableLayout& layout, uint32_t value, int64_t pointer_at);

// The value that leads to offset, for a pointer that held old_value: LoROM and HiROM keep the
// old value's bank-mirror bits. Result: nothing when the pointer cannot hold it (too large
// for its size, outside its bank, the window its mirror maps or the table's window=).
std::optional<uint32_t> value_for(const PointerTableLayout& layout, int64_t offset, uint32_t old_value, int64_t pointer_at);

// The file offsets that a pointer of the table at pointer_at can lead to, as one stretch
// from first to end (not included): none outside it; within it value_for tells for each.
struct Reach {
    int64_t first = 0;
    int64_t end = INT64_MAX;
};
Reach reach_of(const PointerTableLayout& layout, int64_t pointer_at);
