/*
 * Moves a ByteReader past record bodies without keeping their contents; a short read shows up
 * through r.ok().
 */
#include "files/cpfskip.h"

#include "platform/bytes.h"

namespace {
constexpr int kShort = -2;
constexpr int kBlock8Head = 140;
}  // namespace

int skip_cpf_block8(ByteReader& r) {
    r.skip(kBlock8Head);
    const uint16_t m = r.u16();
    // Testing r.ok() on each turn ends a truncated body early.
    for (int i = 0; i < m && r.ok(); ++i)
        if (r.u16() == 1) r.skip(32);
    return r.ok() ? 0 : kShort;
}

int skip_cpf_block9(ByteReader& r) {
    const uint16_t flags = r.u16();
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) r.skip(bit < 4 ? 32 : bit < 6 ? 49 : 66);
    if (!r.ok()) return kShort;
    if (flags & 0x100) return skip_cpf_block8(r);
    return 0;
}
