// CRC-32 as zip and PNG compute it (the reflected polynomial EDB88320), so that a script's
// check of its image can be repeated with common tools.
#pragma once

#include <cstdint>
#include <span>

// The CRC-32 of bytes following those that gave crc (0 for none). By carry-less
// multiplication where the processor has it.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The same by lookup tables alone, eight bytes at a time: what processors without carry-less
// multiplication use.
uint32_t crc32_by_tables(std::span<const uint8_t> bytes, uint32_t crc = 0);
