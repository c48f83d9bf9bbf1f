// Outlines against potrace (an independent tracer run as a peer) on the
// same bitmaps: the same number of outlines, holes included, and each
// area within 1 pixel times its perimeter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/rtv_fixture.h"

namespace {

using Ring = std::vector<std::pair<double, double>>;

// The rings of every polygon of potrace's GeoJSON: each ring is an array
// of [x, y] pairs, found as the arrays whose items are pairs of numbers.
std::vector<Ring> geojson_rings(const std::string& text) {
    std::vector<Ring> rings;
    size_t at = 0;
    while ((at = text.find("\"coordinates\"", at)) != std::string::npos) {
        at = text.find('[', at);
        // Depth 1 is a polygon's array of rings, 2 a ring and 3 a point. In
        // [[[0,0],[4,0],[4,4],[0,0]]] each point closes back to depth 2 and joins cur; the ring's
        // bracket closes to depth 1 and stores its four points.
        int depth = 0;
        Ring cur;
        std::vector<double> nums;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '[') {
                ++depth;
                nums.clear();
            } else if (c == ']') {
                if (nums.size() == 2) cur.push_back({nums[0], nums[1]});
                nums.clear();
                --depth;
                if (depth == 1 && !cur.empty()) {
                    rings.push_back(cur);
                    cur.clear();
                }
                // The polygon is done; the outer search goes on from here to the next
                // "coordinates".
                if (depth == 0) break;
            } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
                size_t used = 0;
                nums.push_back(std::stod(text.substr(at), &used));
                // Stops on the number's last character, as the loop's own ++at steps past it:
                // "12.5" uses 4 characters, so at moves by 3 here.
                at += used - 1;
            }
        }
    }
    return rings;
}

// Shoelace sum without its sign, so the direction of outlines and holes does not matter. A ring
// that repeats its first point at the end is fine: the extra edge has no length and adds 0.
double ring_area(const Ring& r) {
    double a = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const auto& p = r[i];
        const auto& q = r[(i + 1) % r.size()];
        a += p.first * q.second - q.first * p.second;
    }
    return std::fabs(a / 2);
}

// Returns what the command prints. Its exit status is dropped, so a missing program shows only as
// empty output, which the test catches as a peer without rings.
std::string run(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

TEST(RtvPeer, OutlineAreasMatchPotrace) {
    struct Case {
        const char* name;
        Bitmap bitmap;
    };
    std::vector<Case> cases;
    {
        Bitmap b(200, 160);
        b.disk(50, 50, 40);
        b.disk(150, 60, 12.5);
        b.disk(100, 125, 30);
        // Value 0 punches a hole, which counts as an outline of its own: three disks and one hole
        // make four.
        b.disk(100, 125, 6, 0);
        cases.push_back({"disks", b});
    }
    {
        Bitmap b(220, 220);
        b.disk(110, 110, 100);
        b.disk(110, 110, 80, 0);
        b.disk(110, 110, 60);
        b.disk(110, 110, 55, 0);
        b.disk(30, 200, 15);
        b.disk(30, 200, 10, 0);
        cases.push_back({"rings", b});
    }
    {
        Bitmap b(300, 200);
        b.rect(10, 10, 200, 5);
        b.rect(20, 30, 7, 150);
        for (int i = 0; i < 150; ++i) b.rect(60 + i, 40 + i / 2, 4, 4);  // a slanted bar
        b.rect(250, 20, 40, 170);
        b.rect(260, 40, 20, 20, 0);
        cases.push_back({"bars", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string pcx = write_pcx(d.path(), std::string(c.name) + ".pcx", c.bitmap);
        const std::string pbm = d.path() + "/peer.pbm";
        {
            // The block closes the stream, so the whole bitmap is on disk before potrace opens it.
            std::ofstream f(pbm);
            f << "P1\n" << c.bitmap.w << " " << c.bitmap.h << "\n";
            for (int y = 0; y < c.bitmap.h; ++y) {
                for (int x = 0; x < c.bitmap.w; ++x) f << (c.bitmap.at(x, y) ? '1' : '0');
                f << "\n";
            }
        }
        // With -a 0 potrace gives plain polygons without smoothed corners, so the shoelace sum
        // over the ring's points is the whole area.
        const std::vector<Ring> peer = geojson_rings(run("potrace -b geojson -a 0 -t 1 -o - '" + pbm + "'"));
        ASSERT_FALSE(peer.empty()) << "potrace gave no outline";
        for (int mode : {1, 0}) {
            SCOPED_TRACE(mode);
            const Traced t = trace_file(pcx, 0, 1, mode);
            ASSERT_EQ(t.result, RTV_OK);
            ASSERT_EQ(t.lines.size(), peer.size());
            std::vector<std::pair<double, double>> ours;  // area, perimeter
            for (const Polyline& p : t.lines) ours.push_back({std::fabs(p.area()), p.perimeter()});
            std::vector<double> theirs;
            for (const Ring& r : peer) theirs.push_back(ring_area(r));
            // The two tracers may list outlines in different orders, so they are paired by rank of
            // area. Each perimeter travels with its area as the second item.
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
            // The counts were asserted equal, so the index fits both lists. The tolerance grows
            // with the outline: a hole traced as 20 by 20 has area 400 and perimeter 80, so 320 to
            // 480 passes.
            for (size_t i = 0; i < ours.size(); ++i)
                EXPECT_NEAR(ours[i].first, theirs[i], ours[i].second) << "outline " << i;
        }
    }
}

}  // namespace
