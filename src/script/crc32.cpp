#include "script/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TBL_CARRYLESS_PATH 1
#include <immintrin.h>
#endif

namespace {

// Eight tables, so that eight bytes are taken at a time.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        tables[0][byte] = crc;
    }
    for (uint32_t byte = 0; byte < 256; ++byte)
        for (size_t table = 1; table < 8; ++table)
            tables[table][byte] = tables[table - 1][byte] >> 8 ^ tables[0][tables[table - 1][byte] & 0xFF];
    return tables;
}

constexpr CrcTables TABLES = make_tables();

// The register as it runs, without the inversions before and after.
uint32_t register_by_tables(const uint8_t* at, size_t left, uint32_t crc) {
    for (; left >= 8; at += 8, left -= 8) {
        uint32_t low = crc ^ ((uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24);
        crc = TABLES[7][low & 0xFF] ^ TABLES[6][low >> 8 & 0xFF] ^ TABLES[5][low >> 16 & 0xFF] ^ TABLES[4][low >> 24] ^
              TABLES[3][at[4]] ^ TABLES[2][at[5]] ^ TABLES[1][at[6]] ^ TABLES[0][at[7]];
    }
    for (; left > 0; ++at, --left) crc = TABLES[0][(crc ^ *at) & 0xFF] ^ crc >> 8;
    return crc;
}

#ifdef TBL_CARRYLESS_PATH

// Folding by carry-less multiplication. Sixteen bytes of the message, loaded as they stand,
// are a polynomial of degree below 128 whose highest term is the first byte's lowest bit: bit
// i of the register holds the term of x^(127 - i). Split into its first eight bytes H and its
// last eight L, such a block B is H x^64 + L; the same block n bits before the end of what
// follows it weighs B x^n = H x^(n+64) + L x^n, and modulo the polynomial each power is a
// number of 33 bits at most. H times (x^(n+64) mod P) and L times (x^n mod P) have degrees
// below 96: added to the block n bits on, they leave a block that stands for both, with the
// same remainder. What stays after the last fold is sixteen bytes whose CRC, the register
// started at zero, is that of everything folded.

// x^n modulo the polynomial 04C11DB7 (the same one, its bits in the usual order).
constexpr uint64_t power_mod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32) r ^= 0x104C11DB7u;
    }
    return r;
}

// A factor for the multiplier that stands for x^n: bit 63 - d holds the term of x^d. The
// product of two such numbers comes out in the register's order one degree higher, so the
// factor is x^(n-1).
constexpr uint64_t factor(int n) {
    uint64_t power = power_mod(n - 1);
    uint64_t bits = 0;
    for (int d = 0; d < 32; ++d)
        if (power >> d & 1) bits |= uint64_t{1} << (63 - d);
    return bits;
}

constexpr size_t LANE = 16;
constexpr size_t LANES = 4;

// The factors for the first and the last eight bytes of a block n bits before the next.
struct FoldFactors {
    uint64_t first;
    uint64_t last;
};
constexpr FoldFactors FOLD_ONE = {factor(128 + 64), factor(128)};
constexpr FoldFactors FOLD_FOUR = {factor(512 + 64), factor(512)};

#define TBL_CARRYLESS __attribute__((target("pclmul,sse2")))

TBL_CARRYLESS inline __m128i fold(__m128i block, __m128i factors, __m128i next) {
    __m128i first = _mm_clmulepi64_si128(block, factors, 0x00);
    __m128i last = _mm_clmulepi64_si128(block, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, last), next);
}

TBL_CARRYLESS inline __m128i load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// At least LANES * LANE bytes.
TBL_CARRYLESS uint32_t register_by_folding(const uint8_t* at, size_t left, uint32_t crc) {
    const __m128i four = _mm_set_epi64x((long long)FOLD_FOUR.last, (long long)FOLD_FOUR.first);
    const __m128i one = _mm_set_epi64x((long long)FOLD_ONE.last, (long long)FOLD_ONE.first);
    // The register's start weighs as much as the first four bytes it is added to.
    __m128i lanes[LANES];
    for (size_t lane = 0; lane < LANES; ++lane) lanes[lane] = load(at + lane * LANE);
    lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128((int)crc));
    at += LANES * LANE;
    left -= LANES * LANE;
    for (; left >= LANES * LANE; at += LANES * LANE, left -= LANES * LANE)
        for (size_t lane = 0; lane < LANES; ++lane) lanes[lane] = fold(lanes[lane], four, load(at + lane * LANE));
    __m128i folded = lanes[0];
    for (size_t lane = 1; lane < LANES; ++lane) folded = fold(folded, one, lanes[lane]);
    for (; left >= LANE; at += LANE, left -= LANE) folded = fold(folded, one, load(at));
    uint8_t last[LANE];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), folded);
    return register_by_tables(at, left, register_by_tables(last, LANE, 0));
}

// SSE2 is there on every x86-64 processor; carry-less multiplication is not.
bool has_carryless_multiply() { return __builtin_cpu_supports("pclmul"); }

#endif

}  // namespace

uint32_t crc32_by_tables(std::span<const uint8_t> bytes, uint32_t crc) {
    return ~register_by_tables(bytes.data(), bytes.size(), ~crc);
}

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
#ifdef TBL_CARRYLESS_PATH
    if (bytes.size() >= LANES * LANE && has_carryless_multiply())
        return ~register_by_folding(bytes.data(), bytes.size(), ~crc);
#endif
    return crc32_by_tables(bytes, crc);
}
