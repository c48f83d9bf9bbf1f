// Depth-pass table: how one cut is repeated at increasing depth.  Up to six
// passes, each with its own Z depth, feeds, spindle speed and an optional
// pause, plus the rapid Z height used between passes.
//
// The record is handed to the post-processor plug-ins by address, so its
// layout is fixed (288 bytes, doubles aligned on 8) and must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CPassRec {
    int32_t pause;      // 1 = pause before this pass
    int32_t reserved;
    double depth;       // Z depth of the pass, mm
    double feed;        // XY feed
    double plunge_feed; // Z feed
    double spindle;     // spindle speed
};

class CPassTable {
public:
    static constexpr int kMaxPasses = 6;

    int32_t count = 1;      // passes in use, 1..6
    int32_t reserved0 = 0;
    double rapid_z = 10.0;  // rapid Z height between passes, mm
    CPassRec pass[kMaxPasses] = {};
    uint8_t reserved1[32] = {};

    // A pass index outside 0..5 means pass 0 in every accessor.
    static int ClampPass(int i) { return (i < 0 || i >= kMaxPasses) ? 0 : i; }

    // Count = n when 1 <= n <= 6, else 1.
    void SetCount(int n) { count = (n >= 1 && n <= kMaxPasses) ? n : 1; }

    int GetPause(int i) const { return pass[ClampPass(i)].pause; }
    double GetDepth(int i) const { return pass[ClampPass(i)].depth; }
    double GetFeed(int i) const { return pass[ClampPass(i)].feed; }
    double GetPlungeFeed(int i) const { return pass[ClampPass(i)].plunge_feed; }
    double GetSpindle(int i) const { return pass[ClampPass(i)].spindle; }

    // Each setter returns the index actually used.
    int SetPause(int i, int v);
    int SetDepth(int i, double v);
    int SetFeed(int i, double v);
    int SetPlungeFeed(int i, double v);
    int SetSpindle(int i, double v);
    int SetPass(int i, int pause, double depth, double feed, double plunge_feed, double spindle);

    // The text form of a pass, "%d,%f,%f,%f,%f" (pause, depth, feed, plunge
    // feed, spindle), as the environment file stores it.  Writes it into out
    // and returns out's text.
    const char* Format(int i, std::string& out) const;
    const char* FormatPass(int i, std::string& out) const { return Format(i, out); }

    // Back to the initial value: count 1, rapid Z 10.0, every pass zero.
    void Reset() { *this = CPassTable(); }
};

static_assert(sizeof(CPassRec) == 40);
static_assert(sizeof(CPassTable) == 288);
static_assert(offsetof(CPassTable, rapid_z) == 8);
static_assert(offsetof(CPassTable, pass) == 16);
static_assert(offsetof(CPassTable, reserved1) == 256);

// The two tables of the program: the reset cutting parameters of the
// engraving output and the boundary lines of multi-plate output.
extern CPassTable ResetCutParam;
extern CPassTable MultiEngBound;
