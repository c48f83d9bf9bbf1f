// The bitmap of the raster-to-vector benchmark: a 4000 x 3000 page of
// filled disks, rings, bars, strokes of several widths and blobs with
// holes, the same for every run (a fixed pseudo-random sequence).  Written
// as PBM (for the peer tool) and as run-length PCX (for the library).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Draws a synthetic black-on-white test page in memory and writes it as a PBM or PCX file. Every
// shape comes down to disks, and each pixel goes through set(), which drops those off the page, so
// shapes may hang over the edges. Later shapes overwrite earlier ones, with 0 as well as with 1,
// so drawing order matters.
struct RtvBenchBitmap {
    int w, h;
    std::vector<uint8_t> px;  // 1 black
    RtvBenchBitmap(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0) {}
    void set(int x, int y, int v) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = uint8_t(v);
    }
    void disk(double cx, double cy, double r, int v) {
        // The box is one pixel wider on each side because int() truncates; the distance test on
        // pixel centres decides.
        for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
            for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) set(x, y, v);
    }
    void stroke(double x0, double y0, double x1, double y1, double width) {
        const double len = std::hypot(x1 - x0, y1 - y0);
        // More steps than the length keeps the stamped disks under one pixel apart, and a
        // zero-length stroke still gets one step, so t never divides by zero.
        const int steps = int(len) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            disk(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, 1);
        }
    }
};

inline RtvBenchBitmap make_rtv_bench_bitmap(int w = 4000, int h = 3000) {
    RtvBenchBitmap b(w, h);
    uint32_t seed = 12345;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat quickly, so the lowest eight are dropped.
        return int((seed >> 8) % uint32_t(n));
    };
    for (int i = 0; i < 300; ++i) b.disk(rnd(w), rnd(h), 5 + rnd(40), 1);
    for (int i = 0; i < 150; ++i) {
        const double cx = rnd(w), cy = rnd(h), r = 20 + rnd(60);
        b.disk(cx, cy, r, 1);
        // Clearing a smaller disk leaves a wall of 3 to 12 pixels; the inner radius is at least 8.
        b.disk(cx, cy, r - 3 - rnd(10), 0);
    }
    for (int i = 0; i < 400; ++i) {
        const double x = rnd(w), y = rnd(h);
        b.stroke(x, y, x + rnd(400) - 200, y + rnd(400) - 200, 2 + rnd(8));
    }
    for (int i = 0; i < 60; ++i) {
        const int x = rnd(w), y = rnd(h);
        for (int k = 0; k < 8; ++k) b.disk(x + rnd(80), y + rnd(80), 10 + rnd(20), 1);
        // Cut last, or the blob's disks would paint over it.
        b.disk(x + 40, y + 40, 6, 0);
    }
    return b;
}

inline bool write_rtv_bench_pbm(const RtvBenchBitmap& b, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P4\n%d %d\n", b.w, b.h);
    std::vector<uint8_t> row((b.w + 7) / 8);
    for (int y = 0; y < b.h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < b.w; ++x)
            if (b.px[size_t(y) * b.w + x]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

// 1-bit PCX: zero bits are black, rows of an even number of bytes, runs
// ending at row ends.
inline bool write_rtv_bench_pcx(const RtvBenchBitmap& b, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A width of 4000 gives 500 bytes, 17 gives 4.
    const int bpl = ((b.w + 15) / 16) * 2;
    uint8_t h[128] = {10, 5, 1, 1};
    auto put16 = [&h](int at, int v) {
        h[at] = uint8_t(v & 0xFF);
        h[at + 1] = uint8_t((v >> 8) & 0xFF);
    };
    // The header holds the last column and row, not the size.
    put16(8, b.w - 1);
    put16(10, b.h - 1);
    put16(12, 300);
    put16(14, 300);
    h[19] = h[20] = h[21] = 0xFF;  // palette: black, white
    h[65] = 1;
    put16(66, bpl);
    put16(68, 1);
    std::fwrite(h, 1, sizeof h, f);
    std::vector<uint8_t> row(bpl), out;
    for (int y = 0; y < b.h; ++y) {
        // Starting from white leaves the padding bits white too.
        std::fill(row.begin(), row.end(), 0xFF);
        for (int x = 0; x < b.w; ++x)
            if (b.px[size_t(y) * b.w + x]) row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
        out.clear();
        for (int i = 0; i < bpl;) {
            int n = 1;
            while (i + n < bpl && row[i + n] == row[i] && n < 63) ++n;
            // A byte of 192 or more would be read as a run count, so even a single 0xFF is written
            // as C1 FF. The count has six bits, hence the limit of 63.
            if (n > 1 || row[i] >= 192) out.push_back(uint8_t(192 | n));
            out.push_back(row[i]);
            i += n;
        }
        std::fwrite(out.data(), 1, out.size(), f);
    }
    return std::fclose(f) == 0;
}
