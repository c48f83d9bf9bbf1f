/*
 * Fills and formats the depth-pass records of the two program-wide tables. Each setter passes its
 * index through ClampPass before writing, so a bad index changes pass 0, and the returned index
 * tells the caller which pass was hit. One function, registered with register_reset, puts both
 * tables back to their initial values.
 */
#include "outkit/passtable.h"

#include <cstdio>

#include "platform/reset.h"

CPassTable ResetCutParam;
CPassTable MultiEngBound;

namespace {
void reset_pass_tables() {
    ResetCutParam.Reset();
    MultiEngBound.Reset();
}
const bool registered_ = register_reset(&reset_pass_tables);
}  // namespace

int CPassTable::SetPause(int i, int v) {
    i = ClampPass(i);
    pass[i].pause = v;
    return i;
}

int CPassTable::SetDepth(int i, double v) {
    i = ClampPass(i);
    pass[i].depth = v;
    return i;
}

int CPassTable::SetFeed(int i, double v) {
    i = ClampPass(i);
    pass[i].feed = v;
    return i;
}

int CPassTable::SetPlungeFeed(int i, double v) {
    i = ClampPass(i);
    pass[i].plunge_feed = v;
    return i;
}

int CPassTable::SetSpindle(int i, double v) {
    i = ClampPass(i);
    pass[i].spindle = v;
    return i;
}

int CPassTable::SetPass(int i, int pause, double depth, double feed, double plunge_feed, double spindle) {
    i = ClampPass(i);
    CPassRec& p = pass[i];
    p.pause = pause;
    p.depth = depth;
    p.feed = feed;
    p.plunge_feed = plunge_feed;
    p.spindle = spindle;
    return i;
}

const char* CPassTable::Format(int i, std::string& out) const {
    const CPassRec& p = pass[ClampPass(i)];
    // Large values (spindle speeds typed by hand) must not be cut: size the
    // text from the formatted length.
    int n = std::snprintf(nullptr, 0, "%d,%f,%f,%f,%f", p.pause, p.depth, p.feed, p.plunge_feed, p.spindle);
    // An error return below 0 from snprintf gives an empty string.
    out.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
    // The size passed is one more than the text, since snprintf also writes a terminator. An
    // all-zero pass takes 37 characters.
    if (n > 0)
        std::snprintf(out.data(), out.size() + 1, "%d,%f,%f,%f,%f", p.pause, p.depth, p.feed, p.plunge_feed,
                      p.spindle);
    return out.c_str();
}
