/*
 * Fills a 256-byte table and adds or subtracts its entries over a run of bytes. Sums wrap modulo
 * 256, so the two run functions undo each other when table, start and length are the same.
 */
#include "text/fontscramble.h"

uint8_t font_scramble_table[256];

namespace {
constexpr uint32_t kDefaultSeed = 0x2F6B1D35u;
constexpr uint32_t kMultiplier = 69069u;
}  // namespace

int build_scramble_table(uint32_t seed, uint8_t* table) {
    if (!table) return 0;
    uint32_t state = seed ? seed : kDefaultSeed;
    state |= 1u;  // an odd state keeps the full period of the generator
    for (int i = 0; i < 256; ++i) {
        // Both factors are odd, so the state stays odd and never falls to zero.
        state *= kMultiplier;
        table[i] = static_cast<uint8_t>(state >> 24);
    }
    return 1;
}

void descramble_bytes(uint8_t* buf, int start, const uint8_t* table, int len) {
    for (int i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(buf[i] - table[(start + i) & 0xFF]);
}

void scramble_bytes(uint8_t* buf, int start, const uint8_t* table, int len) {
    for (int i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(buf[i] + table[(start + i) & 0xFF]);
}
