/*
 * Draws test bitmaps, has ppmtopcx turn them into PCX files in a temporary folder, traces those
 * and reads the resulting vector file back as polylines. The PCX path links the steps: write_pcx
 * returns it, and trace_file derives the vector file's path from it. The folder must therefore
 * outlive the trace. Areas and perimeters are then measured on the joined polylines, not on single
 * records.
 */
#include "tests/dorvik/rtv_fixture.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"

void Bitmap::rect(int x0, int y0, int rw, int rh, int v) {
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x) set(x, y, v);
}

// Tests pixel centres: disk(50, 50, 40) fills columns 10 to 89 of row 50, as column 9 has its
// centre 40.5 away.
void Bitmap::disk(double cx, double cy, double r, int v) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) set(x, y, v);
}

long Bitmap::black() const {
    long n = 0;
    for (uint8_t p : px) n += p;
    return n;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/rtvtest-XXXXXX";
    // mkdtemp fills in the X's in place. If it fails, path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(t.data())) path_ = t;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string write_pcx(const std::string& dir, const std::string& name, const Bitmap& b, bool eight_bit) {
    const std::string pbm = dir + "/" + name + ".pbm";
    const std::string pal = dir + "/palette.ppm";
    {
        std::ofstream f(pbm, std::ios::binary);
        f << "P1\n" << b.w << " " << b.h << "\n";
        for (int y = 0; y < b.h; ++y) {
            for (int x = 0; x < b.w; ++x) f << (b.at(x, y) ? '1' : '0');
            f << "\n";
        }
        // Fixes the palette order, black 0 and white 1, whatever colours the bitmap uses.
        std::ofstream p(pal, std::ios::binary);
        p << "P3\n2 1\n255\n0 0 0 255 255 255\n";
    }
    const std::string out = dir + "/" + name;
    const std::string cmd = std::string("ppmtopcx ") + (eight_bit ? "-8bit " : "") + "-palette='" + pal + "' '" +
                            pbm + "' > '" + out + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the path is returned
    // even after a failure.
    EXPECT_TRUE(rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
    std::remove(pbm.c_str());
    return out;
}

double Polyline::area() const {
    double a = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& p = pts[i];
        const auto& q = pts[(i + 1) % pts.size()];
        a += double(p.first) * q.second - double(q.first) * p.second;
    }
    return a / 2;
}

double Polyline::perimeter() const {
    double l = 0;
    // A closed line has one more edge, from the last point to the first. An open one must hold a
    // point, or the unsigned 0 - 1 wraps around.
    const size_t n = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < n; ++i) {
        const auto& p = pts[i];
        const auto& q = pts[(i + 1) % pts.size()];
        l += std::hypot(double(q.first) - p.first, double(q.second) - p.second);
    }
    return l;
}

std::vector<Polyline> polylines_of(const OrgFile& f) {
    std::vector<Polyline> out;
    for (const OrgRecord& r : f.records) {
        // Both top bits set means the record continues the line before it, so only its end is
        // added. A first record starts a line in either case.
        const bool cont = (r.code & 0xC0) == 0xC0;
        if (!cont || out.empty()) {
            out.emplace_back();
            out.back().closed = (r.code & 0x20) != 0;
            out.back().pts.push_back({r.x1, r.y1});
        }
        out.back().pts.push_back({r.x2, r.y2});
    }
    // A closed line that ends on its start would hold that point twice: a square of four records
    // gives five points and keeps four.
    for (Polyline& p : out)
        if (p.closed && p.pts.size() > 1 && p.pts.front() == p.pts.back()) p.pts.pop_back();
    return out;
}

Traced trace_file(const std::string& pcx, int method, int level, int line_mode, const RtvLimits& lim) {
    Traced t;
    RtvRequest req;
    req.image = pcx;
    req.method = method;
    req.level = level;
    req.line_mode = line_mode;
    RtvProgress quiet;
    t.result = rtv_vectorise(req, quiet, lim);
    std::string data;
    // If the vector file cannot be read, bytes and lines stay empty and result alone tells the
    // outcome.
    if (read_file_bytes(org_path_for(pcx), data)) {
        t.bytes.assign(data.begin(), data.end());
        EXPECT_EQ(read_org_bytes(t.bytes, &t.org), OrgRead::ok);
        t.lines = polylines_of(t.org);
    }
    return t;
}
