// Limits and the vector file reader: results 1 and 4 with their messages,
// many chains across a band border, polylines longer than a polyline
// buffer, and vector files that are cut or carry unknown codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/dorvik/rtv_fixture.h"
#include "tests/support/big_file.h"

namespace {

TEST(RtvLimitsTest, NoMemoryAndUnwritableVectorFileGiveTheirMessages) {
    TempDir d;
    Bitmap b(40, 40);
    b.rect(5, 5, 10, 10);
    const std::string pcx = write_pcx(d.path(), "img.pcx", b);
    struct Case {
        const char* name;
        int method;
        size_t budget;
        bool org_is_folder;
        int want;
    };
    // A row of 40 pixels takes (40 + 15) / 16 * 2 + 2 = 8 bytes, so the first two budgets hold 2
    // and 10 rows. The third is ample, which leaves the failing write as the sole cause.
    for (const Case c : {Case{"budget of two rows", 0, 2 * 8, false, RTV_NO_MEMORY},
                         Case{"budget too small for centre lines", 1, 10 * 8, false, RTV_NO_MEMORY},
                         Case{"vector file name is a folder", 0, 6000000, true, RTV_WRITE_FAILED}}) {
        SCOPED_TRACE(c.name);
        msg_capture().clear();
        const std::string org = org_path_for(pcx);
        if (c.org_is_folder) {
            // A folder under the vector file's name cannot be opened for writing by any user,
            // whereas permission bits would not stop the superuser.
            ASSERT_EQ(::mkdir(org.c_str(), 0755), 0);
        }
        RtvLimits lim;
        lim.band_bytes = c.budget;
        const Traced t = trace_file(pcx, c.method, 1, 1, lim);
        EXPECT_EQ(t.result, c.want);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        // The box text is captured in Big5 and has to be converted before it is compared with the
        // UTF-8 message.
        EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), rtv_error_text(c.want));
        ASSERT_EQ(msg_capture().beeps.size(), 1u);
        EXPECT_EQ(msg_capture().beeps[0].hz, 440);
        EXPECT_EQ(msg_capture().beeps[0].ms, 150);
        struct stat st;
        if (c.org_is_folder) {
            ::rmdir(org.c_str());
        } else {
            EXPECT_NE(::stat(org.c_str(), &st), 0);  // no vector file remains
        }
    }
    msg_capture().clear();
    // Codes 0 and 5 have no message, so they must give neither a box nor a beep.
    rtv_error_box(0);
    rtv_error_box(5);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_TRUE(msg_capture().beeps.empty());
}

// 6000 bars across one band border: 12000 chains end on it, more than the
// 10000 a fixed store would hold; every bar still closes.
TEST(RtvLimitsTest, ManyChainsAcrossABandBorder) {
    TempDir d;
    const int bars = 6000;
    Bitmap b(2 * bars, 40);
    // One black column, one white: neighbouring bars never touch, and each spans rows 5 to 34,
    // across the border.
    for (int i = 0; i < bars; ++i) b.rect(2 * i, 5, 1, 30);
    const std::string pcx = write_pcx(d.path(), "bars.pcx", b);
    RtvLimits lim;
    // A row takes 12015 / 16 * 2 + 2 = 1502 bytes, and the budget holds 22 of the 40 rows.
    lim.band_bytes = size_t((2 * bars + 15) / 16 * 2 + 2) * 22;  // two bands
    const Traced t = trace_file(pcx, 0, 1, 1, lim);
    ASSERT_EQ(t.result, RTV_OK);
    ASSERT_EQ(t.lines.size(), size_t(bars));
    // Four points and an area of 1 * 30 show that the two halves of a bar were matched with each
    // other, and that the border left no vertex on the long sides.
    for (const Polyline& p : t.lines) {
        ASSERT_TRUE(p.closed);
        ASSERT_EQ(p.pts.size(), 4u);
        ASSERT_DOUBLE_EQ(std::fabs(p.area()), 30.0);
    }
}

// A polyline of more points than a polyline buffer holds is written as
// several, each starting where the one before ended.
TEST(RtvLimitsTest, LongPolylinesAreSplit) {
    // The last argument is the polyline buffer, here 5 points. Five points make four segments, so
    // the ring's 12 segments come out as three polylines of four records.
    RtvOutput out(1.0, 0, 100, 1, 4, false, 5);
    std::vector<RtvPt> ring;
    for (int i = 0; i < 12; ++i) ring.push_back({int32_t(50 + 40 * std::cos(i * M_PI / 6)), int32_t(50 + 40 * std::sin(i * M_PI / 6))});
    out.closed(ring);
    std::vector<uint8_t> bytes = org_header_bytes({});
    bytes.insert(bytes.end(), out.records().begin(), out.records().end());
    OrgFile f;
    ASSERT_EQ(read_org_bytes(bytes, &f), OrgRead::ok);
    ASSERT_EQ(f.records.size(), 12u);
    std::string codes;
    // Any code other than the two closed ones becomes a question mark and shows up in the
    // comparison below.
    for (const OrgRecord& r : f.records) codes += r.code == ORG_CLOSED_FIRST ? 'F' : r.code == ORG_CLOSED_NEXT ? 'n' : '?';
    EXPECT_EQ(codes, "FnnnFnnnFnnn");
    // The index wraps, so the last record must also lead back to the first point: the ring stays
    // closed although it is written in pieces.
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(f.records[i].x2, f.records[(i + 1) % 12].x1);
        EXPECT_EQ(f.records[i].y2, f.records[(i + 1) % 12].y1);
    }
}

TEST(RtvLimitsTest, VectorFileReaderRefusesCutAndUnknownRecords) {
    OrgFile head;
    head.hres = 300;
    // A negative value shows that the resolution is read back as a signed number.
    head.vres = -1;
    head.count = 2;
    const std::vector<uint8_t> header = org_header_bytes(head);
    std::vector<uint8_t> good = header;
    org_put_record(good, {ORG_OPEN_FIRST, 1, 2, 3, 4});
    org_put_record(good, {ORG_OPEN_NEXT, 3, 4, 5, 6});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        OrgRead want;
        size_t records;
    };
    std::vector<uint8_t> cut = good;
    // Two records end at byte 256 + 2 * 17 = 290; dropping one byte leaves a whole record and 16
    // bytes of the next.
    cut.pop_back();
    std::vector<uint8_t> odd = good;
    // Offset 273 is the first byte of the second record, the one that holds its code.
    odd[256 + 17] = 0xC2;  // low four bits not 1
    // A bad record ends the reading but keeps those before it, so both damaged files still give
    // one record.
    for (const Case& c : {Case{"whole", good, OrgRead::ok, 2}, Case{"cut last record", cut, OrgRead::bad_record, 1},
                          Case{"unknown code", odd, OrgRead::bad_record, 1},
                          Case{"header only", header, OrgRead::ok, 0},
                          Case{"short header", std::vector<uint8_t>(header.begin(), header.begin() + 255),
                               OrgRead::short_header, 0}}) {
        SCOPED_TRACE(c.name);
        OrgFile f;
        EXPECT_EQ(read_org_bytes(c.bytes, &f), c.want);
        EXPECT_EQ(f.records.size(), c.records);
        // The header's fields are filled in even when a record is bad, and count stays at the
        // header's 2 whatever number was read. With a short header there is nothing to compare.
        if (c.want != OrgRead::short_header) {
            EXPECT_EQ(f.hres, 300);
            EXPECT_EQ(f.vres, -1);
            EXPECT_EQ(f.count, 2);
        }
    }
    OrgFile f;
    // A file that cannot be opened is reported in the same way as one too short for a header.
    EXPECT_EQ(read_org_file("/nonexistent/x.org", &f), OrgRead::short_header);
}

TEST(OrgFileLimits, AVectorFileOfTwoGigabytesIsRefusedFromItsSize) {
    char tmpl[] = "/tmp/dorvik-org-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/big.org";
    ASSERT_TRUE(make_sparse_file(path, "", kTwoGigabytes));
    // The reader runs in a child process so that its peak memory can be measured apart from this
    // one. The size must be refused before the contents are loaded, and the growth bound below
    // checks that.
    const ChildRun run = run_in_child([&] {
        OrgFile f;
        return static_cast<int>(read_org_file(path, &f));
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, static_cast<int>(OrgRead::too_large));
    EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the file was read whole";
    unlink(path.c_str());
    rmdir(tmpl);
}

}  // namespace
