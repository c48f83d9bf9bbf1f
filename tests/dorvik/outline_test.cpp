// Outline tracing through the library's entry: PCX files made by ppmtopcx,
// the vector file read back field by field.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/dorvik/rtv_fixture.h"

namespace {

bool file_exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

TEST(RtvOutline, SquareIsOneClosedPolygonOnItsPixelCorners) {
    TempDir d;
    Bitmap b(20, 16);
    // Covers columns 3 to 12 and rows 2 to 11. An outline runs along pixel edges, not centres, so
    // its far sides lie at 13 and 12.
    b.rect(3, 2, 10, 10);
    const Traced t = trace_file(write_pcx(d.path(), "sq.pcx", b), 0, 1, 1);
    ASSERT_EQ(t.result, RTV_OK);
    ASSERT_EQ(t.org.records.size(), 4u);
    EXPECT_EQ(t.org.records[0].code, ORG_CLOSED_FIRST);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(t.org.records[i].code, ORG_CLOSED_NEXT);
    EXPECT_EQ(t.org.count, 4);
    // Corners of the pixels: x 3..13, y (up) 16-12 .. 16-2.
    std::vector<std::pair<float, float>> want = {{3, 14}, {13, 14}, {13, 4}, {3, 4}};
    // The starting corner and the direction are not part of the contract here, so both lists are
    // sorted before they are compared. at() throws if nothing was traced, where an index would
    // read past the end.
    std::vector<std::pair<float, float>> got = t.lines.at(0).pts;
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    for (size_t i = 0; i < 4; ++i) {  // each record starts where the previous ended
        const OrgRecord& a = t.org.records[i];
        const OrgRecord& n = t.org.records[(i + 1) % 4];
        EXPECT_EQ(a.x2, n.x1);
        EXPECT_EQ(a.y2, n.y1);
    }
    // The sign of the area depends on the direction of travel, so the absolute value is compared:
    // 10 * 10.
    EXPECT_DOUBLE_EQ(std::fabs(t.lines[0].area()), 100.0);
}

TEST(RtvOutline, NothingToTraceGivesTheBareHeader) {
    struct Case {
        const char* name;
        bool one_pixel;
    };
    for (const Case c : {Case{"white", false}, Case{"speck", true}}) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Bitmap b(40, 30);
        // A single pixel counts as a speck: it must vanish under both methods, just as if the
        // image were white.
        if (c.one_pixel) b.set(7, 9);
        const std::string pcx = write_pcx(d.path(), "img.pcx", b);
        for (int method : {0, 1}) {
            const Traced t = trace_file(pcx, method, 1, 1);
            ASSERT_EQ(t.result, RTV_OK);
            // Has to be an ASSERT, as the checks below index the bytes up to 255.
            ASSERT_EQ(t.bytes.size(), 256u);
            EXPECT_EQ(t.org.count, 0);
            EXPECT_EQ(std::string(t.bytes.begin(), t.bytes.begin() + 55), kOrgHeaderText);
            EXPECT_EQ(t.org.method, method);
            // ppmtopcx writes the image's size as its resolution.
            EXPECT_EQ(t.org.hres, 40);
            EXPECT_EQ(t.org.vres, 30);
            EXPECT_EQ(t.org.xmin, 0);
            EXPECT_EQ(t.org.ymin, 0);
            // The bounds are inclusive pixel numbers, so the largest x is 40 - 1 and the largest y
            // 30 - 1.
            EXPECT_EQ(t.org.xmax, 39);
            EXPECT_EQ(t.org.ymax, 29);
            // The pairs are half-open ranges between the header's fields. Bytes 80 to 85, 90 to 97
            // and 240 to 241 are left out; all the others after the text must be zero.
            for (auto [from, to] : {std::pair{55, 80}, {86, 90}, {98, 240}, {242, 256}})
                for (int i = from; i < to; ++i) ASSERT_EQ(t.bytes[i], 0) << "byte " << i;
        }
    }
}

TEST(RtvOutline, RefusedImagesGiveTheirCodeMessageAndNoVectorFile) {
    TempDir d;
    Bitmap b(16, 16);
    b.rect(2, 2, 5, 5);
    const std::string eight = write_pcx(d.path(), "eight.pcx", b, true);
    const std::string text = d.path() + "/text.pcx";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the trace starts.
    std::ofstream(text) << "not an image at all";
    struct Case {
        std::string path;
        int want;
    };
    // The last case passes the folder itself: it exists, but must be reported like a missing
    // image.
    for (const Case& c : {Case{eight, RTV_BAD_FORMAT}, Case{text, RTV_BAD_FORMAT},
                          Case{d.path() + "/missing.pcx", RTV_NO_IMAGE}, Case{d.path(), RTV_NO_IMAGE}}) {
        SCOPED_TRACE(c.path);
        msg_capture().clear();
        const std::string org = org_path_for(c.path);
        // An old vector file is put in place first, so its absence afterwards shows that a refused
        // image removes it and leaves no stale result to be taken for a new one.
        std::ofstream(org) << "old";
        const Traced t = trace_file(c.path, 0, 1, 1);
        EXPECT_EQ(t.result, c.want);
        EXPECT_FALSE(file_exists(org));
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), rtv_error_text(c.want));
        EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].title), "錯誤");
        ASSERT_EQ(msg_capture().beeps.size(), 1u);
        EXPECT_EQ(msg_capture().beeps[0].hz, 440);
        EXPECT_EQ(msg_capture().beeps[0].ms, 150);
    }
}

TEST(RtvOutline, ReadOnlyImageInADottedFolderTracesAndReplacesTheOldFile) {
    TempDir d;
    // The dot in the folder's name is a trap for the extension search: cutting at the last dot of
    // the whole path would turn a.b/scan into a.org.
    const std::string folder = d.path() + "/a.b";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    Bitmap b(30, 20);
    b.rect(5, 5, 8, 6);
    const std::string pcx = write_pcx(folder, "scan", b);  // no extension
    // Tracing must open the image for reading alone; asking for write access would fail here for
    // an ordinary user.
    ASSERT_EQ(::chmod(pcx.c_str(), 0444), 0);
    const std::string org = folder + "/scan.org";
    EXPECT_EQ(org_path_for(pcx), org);
    // Just the last extension is replaced, so x.y.pcx keeps its first dot.
    EXPECT_EQ(org_path_for(folder + "/x.y.pcx"), folder + "/x.y.org");
    // 5000 bytes are more than the new file's 324, so old contents left behind by a write without
    // truncation would show.
    std::ofstream(org) << std::string(5000, 'x');
    msg_capture().clear();
    if (::geteuid() == 0) {
        // The superuser may open any file for writing: the trace runs as
        // an ordinary user in a child, to whom the image is read-only.
        ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
        // The child will own none of these: it needs write access to the folder to create or
        // remove files there, and to the old vector file to overwrite it.
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(org.c_str(), 0666), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit codes tell the parent what happened: 100 if the user could not be changed, 101
            // if the files are out of reach, otherwise the result of the trace. The child leaves
            // by _exit, so it does not run the parent's destructors, which would include the one
            // for the temporary folder.
            int r = 100;
            // The group goes first: once the user id has been given up, the process may no longer
            // change its group.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                // A temporary folder under a private one is out of reach.
                if (::access(pcx.c_str(), R_OK) != 0 || ::access(folder.c_str(), W_OK) != 0) ::_exit(101);
                RtvRequest req;
                req.image = pcx;
                req.level = 1;
                req.line_mode = 1;
                RtvProgress quiet;
                r = rtv_vectorise(req, quiet);
            }
            ::_exit(r);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only if the child ended by itself rather than by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 101) GTEST_SKIP() << "the temporary folder is out of an ordinary user's reach";
        ASSERT_EQ(WEXITSTATUS(status), RTV_OK);
        OrgFile f;
        // The parent reads the file back from disk, as nothing but the exit code comes over from
        // the child.
        ASSERT_EQ(read_org_file(org, &f), OrgRead::ok);
        EXPECT_EQ(f.records.size(), 4u);
        return;
    }
    const Traced t = trace_file(pcx, 0, 1, 1);
    ASSERT_EQ(t.result, RTV_OK);
    // Four records of 17 bytes after the header make 324 bytes.
    EXPECT_EQ(t.bytes.size(), 256u + 4 * 17);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_TRUE(msg_capture().beeps.empty());
}

// A bar: one outline; in line mode 1 the long sides are single segments,
// in the other mode they carry a vertex about every run length.
TEST(RtvOutline, BarLongSidesByLineMode) {
    TempDir d;
    Bitmap b(220, 15);
    b.rect(10, 5, 200, 5);
    const std::string pcx = write_pcx(d.path(), "bar.pcx", b);
    for (int level : {0, 1, 2, 3}) {
        // Fetched for line mode 0, as the run length is used just for the second trace below.
        const RtvParams prm = rtv_params(0, level, 0);
        SCOPED_TRACE(level);
        const Traced one = trace_file(pcx, 0, level, 1);
        ASSERT_EQ(one.result, RTV_OK);
        ASSERT_EQ(one.lines.size(), 1u);
        EXPECT_TRUE(one.lines[0].closed);
        EXPECT_EQ(one.lines[0].pts.size(), 4u);
        EXPECT_DOUBLE_EQ(std::fabs(one.lines[0].area()), 1000.0);

        const Traced runs = trace_file(pcx, 0, level, 0);
        ASSERT_EQ(runs.lines.size(), 1u);
        const Polyline& p = runs.lines[0];
        EXPECT_DOUBLE_EQ(std::fabs(p.area()), 1000.0);
        double longest = 0;
        // Walks the closed outline with a wrapping index, so the side from the last point back to
        // the first is measured too.
        for (size_t i = 0; i < p.pts.size(); ++i) {
            const auto& a = p.pts[i];
            const auto& c = p.pts[(i + 1) % p.pts.size()];
            longest = std::max(longest, std::hypot(double(c.first) - a.first, double(c.second) - a.second));
        }
        // Vertices may lie up to two run lengths apart. At level 2 the run length is 8, so no side
        // may exceed 16 and the two long sides together need at least 400 / 16 = 25 points.
        EXPECT_LE(longest, 2.0 * prm.run_length);
        EXPECT_GE(p.pts.size(), size_t(2 * 200 / (2 * prm.run_length)));
    }
}

// Shapes touching the last row and column are closed and keep every pixel.
TEST(RtvOutline, ShapesOnTheLastRowAndColumnClose) {
    TempDir d;
    Bitmap b(25, 17);
    // Covers columns 15 to 24 and rows 10 to 16, the last ones of a 25 by 17 image, so there is no
    // white pixel beyond it to close the outline against.
    b.rect(15, 10, 10, 7);  // bottom right corner
    b.rect(0, 0, 4, 3);     // top left corner
    b.rect(0, 14, 6, 3);    // bottom left
    const Traced t = trace_file(write_pcx(d.path(), "edge.pcx", b), 0, 1, 1);
    ASSERT_EQ(t.result, RTV_OK);
    ASSERT_EQ(t.lines.size(), 3u);
    double area = 0;
    for (const Polyline& p : t.lines) {
        EXPECT_TRUE(p.closed);
        area += std::fabs(p.area());
        // Pixel corners reach 25 and 17, one more than the last column and row, so the upper
        // limits are the full width and height.
        for (auto [x, y] : p.pts) {
            EXPECT_GE(x, 0);
            EXPECT_LE(x, 25);
            EXPECT_GE(y, 0);
            EXPECT_LE(y, 17);
        }
    }
    // The sum is exact, 10 * 7 + 4 * 3 + 6 * 3 = 100, so a lost row or column at the edge would
    // show.
    EXPECT_DOUBLE_EQ(area, 70 + 12 + 18);
}

// A cut band budget: the same outlines, each area within 1 px times its
// perimeter of the one-band area; a band border does not split a line.
TEST(RtvOutline, EightBandsTraceAsOne) {
    TempDir d;
    Bitmap b(120, 160);
    b.disk(40, 40, 30);
    b.disk(40, 40, 12, 0);  // a hole
    b.disk(90, 110, 22);
    b.rect(113, 5, 6, 150);  // a bar across every border
    // Moves one column to the right every four rows, over 60 rows, and so crosses borders at a
    // slant.
    for (int i = 0; i < 60; ++i) b.set(10 + i / 4, 90 + i);  // a steep stroke
    const std::string pcx = write_pcx(d.path(), "bands.pcx", b);
    const size_t stride = (120 + 15) / 16 * 2 + 2;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const Traced one = trace_file(pcx, 0, 1, mode);
        RtvLimits lim;
        // A row takes 18 bytes, so the budget is 18 * 22 = 396 bytes, 22 rows out of 160.
        lim.band_bytes = stride * (160 / 8 + 2);
        const Traced eight = trace_file(pcx, 0, 1, mode, lim);
        ASSERT_EQ(one.result, RTV_OK);
        ASSERT_EQ(eight.result, RTV_OK);
        ASSERT_EQ(eight.lines.size(), one.lines.size());
        // The large disk, its hole, the small disk, the bar and the stroke give one outline each.
        EXPECT_EQ(one.lines.size(), 5u);
        std::vector<std::pair<double, double>> a1, a8;
        for (const Polyline& p : one.lines) a1.push_back({p.area(), p.perimeter()});
        for (const Polyline& p : eight.lines) a8.push_back({p.area(), p.perimeter()});
        // Outlines may be written in a different order when bands are joined, so they are paired
        // by sorted area rather than by position.
        std::sort(a1.begin(), a1.end());
        std::sort(a8.begin(), a8.end());
        for (size_t i = 0; i < a1.size(); ++i) {
            EXPECT_TRUE(eight.lines[i].closed);
            EXPECT_NEAR(a8[i].first, a1[i].first, a1[i].second) << i;
        }
        if (mode == 1) {
            // The bar is a rectangle in both.
            const auto bar = std::find_if(eight.lines.begin(), eight.lines.end(),
                                          [](const Polyline& p) { return std::fabs(std::fabs(p.area()) - 900) < 1e-6; });
            // The bar is recognised by its area, 6 * 150 = 900. Four points then show that no
            // vertex was left where a border cut its long sides.
            ASSERT_NE(bar, eight.lines.end());
            EXPECT_EQ(bar->pts.size(), 4u);
        }
    }
}

TEST(RtvOutline, CountFieldKeepsTheLow16BitsAndTheReaderEveryRecord) {
    TempDir d;
    // Dots of 2 by 2 on a grid of 3 leave one white pixel between neighbours, so every dot has its
    // own outline of four sides.
    Bitmap b(3 * 131, 3 * 131);
    for (int y = 0; y < 131; ++y)
        for (int x = 0; x < 131; ++x) b.rect(3 * x, 3 * y, 2, 2);
    const Traced t = trace_file(write_pcx(d.path(), "dots.pcx", b), 0, 1, 1);
    ASSERT_EQ(t.result, RTV_OK);
    const size_t n = 131 * 131 * 4;
    EXPECT_EQ(t.org.records.size(), n);
    EXPECT_EQ((t.bytes.size() - 256) / 17, n);
    // 131 * 131 * 4 is 68644, more than 16 bits hold, so the field keeps 68644 - 65536 = 3108. The
    // number of records has to be taken from the file's length, not from this field.
    EXPECT_EQ(t.org.count, n & 0xFFFF);
}

}  // namespace
