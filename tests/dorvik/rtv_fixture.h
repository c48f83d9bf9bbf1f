// Bitmaps for the raster-to-vector tests: drawn here, written as PBM and
// turned into 1-bit PCX files by netpbm's ppmtopcx (an independent
// writer), traced by the library's logic, and the vector file read back
// into polylines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dorvik/rtv.h"
#include "dorvik/rtvcore.h"

struct Bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // 1 black
    Bitmap(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0) {}
    void set(int x, int y, int v = 1) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = uint8_t(v);
    }
    int at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * w + x] : 0; }
    void rect(int x0, int y0, int rw, int rh, int v = 1);
    void disk(double cx, double cy, double r, int v = 1);
    long black() const;
};

// A unique temporary folder, removed at the end of the case.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes the bitmap as "<dir>/<name>" in PCX by ppmtopcx (1 bit, palette
// black 0 and white 1; `eight_bit` asks for its 8-bit form).
std::string write_pcx(const std::string& dir, const std::string& name, const Bitmap& b, bool eight_bit = false);

struct Polyline {
    bool closed = false;
    std::vector<std::pair<float, float>> pts;  // every record's start, then the last end
    double area() const;                      // shoelace, signed (y up: counter-clockwise positive)
    double perimeter() const;
};
std::vector<Polyline> polylines_of(const OrgFile& f);

struct Traced {
    int result = -1;
    OrgFile org;
    std::vector<Polyline> lines;
    std::vector<uint8_t> bytes;
};
// Traces through the library's entry with a silent progress.
Traced trace_file(const std::string& pcx, int method, int level, int line_mode, const RtvLimits& lim = {});
