// The byte-wise additive scramble scheme of the program's own font files:
// byte i of a scrambled run is stored as (byte + T[(start + i) mod 256]).
#pragma once

#include <cstdint>

extern uint8_t font_scramble_table[256];

// Fills a 256-byte table from a 32-bit multiplicative generator (seed 0:
// the default seed).  The view builds font_scramble_table once at start.
// Files written with one table can only be read with the same table, so
// the default seed and the generator must never change.
int build_scramble_table(uint32_t seed, uint8_t* table);
void descramble_bytes(uint8_t* buf, int start, const uint8_t* table, int len);
void scramble_bytes(uint8_t* buf, int start, const uint8_t* table, int len);
