// Passing over the records of the older drawing file (.CPF) that no reader
// of this system uses: kind 8 (140 bytes, a 16-bit count m, then m items
// of a 16-bit kind and 32 more bytes when that kind is 1) and kind 9 (a
// 16-bit flag word; 32 bytes for each of bits 0-3, 49 for each of bits 4-5,
// 66 for each of bits 6-7; with bit 8 a kind-8 body follows).
#pragma once

class ByteReader;

// 0, or -2 when the body runs past the end of the bytes.
int skip_cpf_block8(ByteReader& r);
int skip_cpf_block9(ByteReader& r);
