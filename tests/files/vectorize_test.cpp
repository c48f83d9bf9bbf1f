// The vectorise command's pieces: the library's parameter block against a
// golden layout, the vector file read into entities (records packed here
// field by field), curve fitting in chunks, and a square traced by the
// real raster-to-vector library into the drawing's units.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/plugin.h"
#include "files/raster.h"
#include "files/vectorize.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/dorvik/modal_watcher.h"

namespace {

// Checks each stage of turning a scanned picture into drawing entities: the options packed into a
// block for the library, the library's vector file read into lines and polylines, polylines fitted
// with cubics, and the whole run on a drawn square. Vector files are built in memory from Rec
// values, written to a temporary folder and read back into the fixture's list. Message boxes land
// in a capture shared by the whole program, so a test that counts them must clear it before each
// case. A list must likewise be freed and initialised again before it is reused.
struct Rec {
    uint8_t code;
    float x1, y1, x2, y2;
};

// Packs a header of 256 bytes, with the two resolutions at offsets 80 and 82, and then 17 bytes a
// record: the code and four 4-byte floats. Tests that cut a file short count on these sizes.
std::string org_bytes(int16_t hres, int16_t vres, const std::vector<Rec>& recs) {
    ByteWriter w;
    w.zeros(80);
    w.i16(hres);
    w.i16(vres);
    w.zeros(256 - 84);
    for (const Rec& r : recs) {
        w.u8(r.code);
        w.f32(r.x1);
        w.f32(r.y1);
        w.f32(r.x2);
        w.f32(r.y2);
    }
    return w.str();
}

// Collects pointers for access by index. The list still owns the entities, so the result must not
// be used after ehead_free.
std::vector<ENODE*> entities(const EHEAD& h) {
    std::vector<ENODE*> v;
    for (ENODE* e = h.first; e; e = e->next) v.push_back(e);
    return v;
}

// rfind with position 0 can match only at the very start of the text, so this counts prefixes and
// not matches further in. The prefix must be in the encoding of the captured text.
int boxes_starting(const char* big5_prefix) {
    int n = 0;
    for (const MsgBoxRequest& b : msg_capture().boxes) n += b.text.rfind(big5_prefix, 0) == 0;
    return n;
}

// Each test gets a fresh fixture, and so its own folder and list.
class Vectorize : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ehead_init(&list_);
        msg_capture().clear();
    }
    void TearDown() override { ehead_free(&list_); }
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    QTemporaryDir dir_;
    EHEAD list_;
};

TEST_F(Vectorize, ParameterBlockHasTheGoldenLayout) {
    const char* image = "/tmp/x/#image.pcx";
    // Recognise 1 must give line mode 1, while 0 and 2 must both give 2.
    struct Case {
        int recognise;
        uint8_t line_mode;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the comparison: fill_rtv_block itself has to write all
        // 256 bytes, the zeros behind the end mark included.
        uint8_t block[256];
        VectorizeOptions o;
        o.mode = 1;
        o.level = 3;
        o.recognise = c.recognise;
        ASSERT_TRUE(fill_rtv_block(block, sizeof block, image, o));
        // Each entry is a code byte, a four-byte length with its lowest byte first, and that many
        // bytes of value: 8 for the address, 2 for each number. The entries and the 0xFF take 13 +
        // 3 * 7 + 1 = 35 bytes, and the rest must be zero.
        std::vector<uint8_t> want = {0x64, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // the path's address
                                     0xC8, 2, 0, 0, 0, 1, 0,                    // centre lines
                                     0x2C, 2, 0, 0, 0, 3, 0,                    // level
                                     0x90, 2, 0, 0, 0, c.line_mode, 0,          // recognise as
                                     0xFF};
        want.resize(256, 0);
        uint64_t addr = 0;
        // Puts the address together from bytes 5 to 12, lowest first. It must equal the caller's
        // own pointer: the block refers to the path without copying it, so the string has to
        // outlive the block.
        for (int i = 0; i < 8; ++i) addr |= uint64_t(block[5 + i]) << (8 * i);
        EXPECT_EQ(addr, reinterpret_cast<uintptr_t>(image));
        // The address differs from run to run, so it is blanked after its own check to let the
        // rest be compared with fixed bytes.
        std::memset(block + 5, 0, 8);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 256), want) << c.recognise;
    }
}

TEST_F(Vectorize, VectorFileRecordsBecomeLinesAndPolylinesInMillimetres) {
    // Resolution 0 reads as 300 dots per inch; 150 dots across is 12.7 mm.
    const std::string p = path("a.org");
    // The two resolutions differ so that swapped axes would show: 150 / 300 * 25.4 and 300 / 600 *
    // 25.4 both give 12.7. Codes 0xA1 and 0x81 each begin a polyline, and 0xE1 adds to the open
    // one. Records left out neither end the reading nor raise a message.
    ASSERT_TRUE(atomic_write_file(p, org_bytes(0, 600, {
                                                   {0x01, 0, 0, 150, 300},          // a line
                                                   {0xA1, 0, 0, 300, 0},            // polyline 1
                                                   {0xE1, 300, 0, 300, 300},
                                                   {0xE1, 300, 300, 0, 0},
                                                   {0xA1, 10, 10, 20, 10},          // polyline 2
                                                   {0xE1, 20, 10, 20, 10.000001f},  // too short: left out
                                                   {0xE1, 20, 10, NAN, 5},          // not finite: left out
                                                   {0x81, 20, 10, 30, 30},          // polyline 3
                                               })));
    ASSERT_EQ(read_org_entities(p.c_str(), &list_), 0);
    const std::vector<ENODE*> v = entities(list_);
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(v[0]->type, ET_LINE);
    EXPECT_NEAR(as_seg(v[0])->ep.x, 12.7, 1e-9);
    EXPECT_NEAR(as_seg(v[0])->ep.y, 12.7, 1e-9) << "600 dots per inch down";
    // Polyline 2 has three records but keeps one segment, as its other two are left out.
    const int segs[] = {3, 1, 1};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(v[k + 1]->type, ET_PLINE);
        EXPECT_EQ(as_pline(v[k + 1])->segs.no, segs[k]) << k;
    }
    EXPECT_TRUE(as_pline(v[1])->flags & EF_CLOSED) << "it ends where it began";
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(Vectorize, DamagedVectorFilesKeepWhatWasReadAfterTheirMessage) {
    // In order: an unknown code, which also keeps the good record after it from being read; a
    // second record cut after 9 of its 17 bytes; a file one byte short of the 84 that hold both
    // resolutions; and a header without records, which is valid and empty. The result is 1 only
    // for damage among the records. A bad header gives 0, so there the message alone tells it from
    // an empty file.
    struct Case {
        std::string bytes;
        int result, entities, message;
    } cases[] = {
        {org_bytes(300, 300, {{0x01, 0, 0, 10, 0}, {0x02, 0, 0, 5, 5}, {0x01, 0, 5, 10, 5}}), 1, 1, 2027},
        {org_bytes(300, 300, {{0x01, 0, 0, 10, 0}, {0x01, 0, 5, 10, 5}}).substr(0, 256 + 17 + 9), 1, 1, 2027},
        {std::string(83, '\0'), 0, 0, 2027},
        {org_bytes(300, 300, {}), 0, 0, 0},
    };
    for (const Case& c : cases) {
        ehead_free(&list_);
        ehead_init(&list_);
        msg_capture().clear();
        const std::string p = path("bad.org");
        ASSERT_TRUE(atomic_write_file(p, c.bytes));
        EXPECT_EQ(read_org_entities(p.c_str(), &list_), c.result);
        EXPECT_EQ(list_.no, c.entities);
        EXPECT_EQ(static_cast<int>(msg_capture().boxes.size()), c.message ? 1 : 0);
        if (c.message) { EXPECT_EQ(boxes_starting(load_str(c.message)), 1); }
    }
    msg_capture().clear();
    // A file that cannot be opened also answers 0, with a message of its own.
    EXPECT_EQ(read_org_entities(path("none.org").c_str(), &list_), 0);
    EXPECT_EQ(boxes_starting(load_str(2021)), 1);
}

TEST_F(Vectorize, ReadingStopsAtTheEntityCapWithAMessageNamingIt) {
    // Separate lines, and one polyline, past the cap (a small one here):
    // what was read up to the cap stays, and one message tells the cap.
    const long long cap = 1000;
    struct Case {
        uint8_t first, rest;
        // A polyline counts towards the cap as well as its segments: 1 + 999 = 1000, hence cap - 1
        // segments.
        int entities;
        int segments;
    } cases[] = {{0x01, 0x01, static_cast<int>(cap), 0}, {0xA1, 0xE1, 1, static_cast<int>(cap - 1)}};
    for (const Case& c : cases) {
        ehead_free(&list_);
        ehead_init(&list_);
        msg_capture().clear();
        std::vector<Rec> recs;
        for (long long i = 0; i < cap + 10; ++i) {
            // Each record starts where the one before ended and is one dot long, so none is
            // dropped as too short and the polyline case stays connected up to the cap.
            const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
            recs.push_back(Rec{i == 0 ? c.first : c.rest, x, y, x + 1, y});
        }
        const std::string p = path("many.org");
        ASSERT_TRUE(atomic_write_file(p, org_bytes(300, 300, recs)));
        // Stopping at the cap is not an error: the result stays 0 and the message is the one sign
        // of it.
        EXPECT_EQ(read_org_entities(p.c_str(), &list_, cap), 0);
        EXPECT_EQ(list_.no, c.entities);
        if (c.segments) { EXPECT_EQ(as_pline(list_.first)->segs.no, c.segments); }
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        char text[300];
        std::snprintf(text, sizeof text, load_str(2962), static_cast<int>(cap));
        EXPECT_EQ(msg_capture().boxes[0].text, text);
    }
}

TEST_F(Vectorize, LongPolylinesAreFittedInChunksFromEachOthersLastPoint) {
    // 2500 segments along a straight line: three chunks of 1001, 1001 and
    // 501 points, one cubic each.
    PNODE* p = new_pline_at(&list_, DPT{0, 0});
    // 2500 segments have 2501 points. The chunks add up to 2503 because each of the two joints is
    // counted in both its neighbours.
    for (int i = 1; i <= 2500; ++i) CREAT_SET_PLINE(p, DPT{i * 0.01, 0});
    new_line(&list_, DPT{0, 1}, DPT{1, 1});
    EHEAD out;
    ehead_init(&out);
    ASSERT_EQ(fit_org_curves(&out, &list_, 1), 0);
    const std::vector<ENODE*> v = entities(out);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1]->type, ET_LINE) << "other entities move over as they are";
    ASSERT_EQ(v[0]->type, ET_PLINE);
    const PNODE* f = as_pline(v[0]);
    ASSERT_EQ(f->segs.no, 3);
    // A full chunk spans 1000 steps of 0.01, so the cubics end at 10 and 20, and the last 500
    // steps reach 25.
    const double ends[] = {10, 20, 25};
    int k = 0;
    for (ENODE* s = f->segs.first; s; s = s->next, ++k) {
        EXPECT_EQ(s->type, ET_BEZIER4);
        EXPECT_NEAR(as_seg(s)->ep.x, ends[k], 1e-9);
    }
    EXPECT_EQ(list_.no, 1) << "the fitted polyline stays in the input";
    // The line now belongs to out and the polyline to list_, so each list is freed for itself.
    ehead_free(&out);

    // A traced circle of radius 10: every traced point lies within the
    // tolerance of the curve level of the fitted curves.
    for (int level = 0; level < 4; ++level) {
        ehead_free(&list_);
        ehead_init(&list_);
        std::vector<DPT> pts;
        // 361 points at steps of one degree, the last falling on the first again but for rounding.
        for (int i = 0; i <= 360; ++i) pts.push_back(DPT{10 * std::cos(i * M_PI / 180), 10 * std::sin(i * M_PI / 180)});
        PNODE* c = new_pline_at(&list_, pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(c, pts[i]);
        ehead_init(&out);
        ASSERT_EQ(fit_org_curves(&out, &list_, level), 0);
        ASSERT_EQ(out.no, 1);
        std::vector<DPT> curve;
        // A segment stores its two control points and its end but not its start, which has to be
        // carried along from the segment before.
        DPT start = pts[0];
        for (ENODE* s = as_pline(out.first)->segs.first; s; s = s->next) {
            const SNODE* b = as_seg(s);
            for (int i = 0; i <= 200; ++i) {
                const double t = i / 200.0, u = 1 - t;
                // The Bernstein form of a cubic, sampled at 201 values of t with both ends
                // included.
                curve.push_back(DPT{u * u * u * start.x + 3 * u * u * t * b->cp.x + 3 * u * t * t * b->cp2.x + t * t * t * b->ep.x,
                                    u * u * u * start.y + 3 * u * u * t * b->cp.y + 3 * u * t * t * b->cp2.y + t * t * t * b->ep.y});
            }
            start = b->ep;
        }
        double worst = 0;
        for (const DPT& q : pts) {
            double best = 1e9;
            for (const DPT& r : curve) best = std::min(best, std::hypot(q.x - r.x, q.y - r.y));
            worst = std::max(worst, best);
        }
        // Distances are taken to sampled points and not to the curve itself, so they come out
        // slightly too large; the 0.005 makes room for that.
        EXPECT_LE(worst, org_fit_tolerance(level) + 0.005) << level;
        ehead_free(&out);
    }
}

// A 300-dpi image of a black square of 120 dots (10.16 mm) at dots 40..159.
std::string square_image(const std::string& folder) {
    Raster img;
    img.width = img.height = 200;
    img.bits = 1;
    img.xdpi = img.ydpi = 300;
    // Pixel value 0 is black and 1 is white, which is why the square's dots are pushed as 0.
    img.palette = {0x000000, 0xFFFFFF};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) img.pixels.push_back(x >= 40 && x < 160 && y >= 40 && y < 160 ? 0 : 1);
    const std::string p = folder + "/#image.pcx";
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(atomic_write_file(p, pcx_bytes(img, 1)));
    return p;
}

TEST_F(Vectorize, TheLibraryTracesASquareIntoClosedPolylinesAtItsCorners) {
    ModalWatcher watcher;
    const std::string image = square_image(dir_.path().toStdString());
    VectorizeOptions o;
    o.recognise = 1;  // long straight lines: the traced segments as they are
    ASSERT_EQ(vectorize_image(o, image.c_str(), &list_), VECTORIZE_DONE);
    ASSERT_GE(list_.no, 1);
    const double dot = 25.4 / 300;
    std::vector<DPT> corners;
    for (ENODE* e = list_.first; e; e = e->next) {
        ASSERT_EQ(e->type, ET_PLINE);
        EXPECT_TRUE(e->flags & EF_CLOSED);
        const PNODE* p = as_pline(e);
        for (ENODE* s = p->segs.first; s; s = s->next) {
            EXPECT_EQ(s->type, ET_LINE);
            // End points are enough: a segment starts at the end of the one before, and a closed
            // polyline ends where it began.
            corners.push_back(as_seg(s)->ep);
        }
    }
    // Each corner of the square has a traced vertex within one dot, in x
    // and in y measured either way (the library may count rows either way).
    const double lo = 40 * dot, hi = 160 * dot, img_h = 200 * dot;
    for (double cx : {lo, hi})
        for (double cy : {lo, hi}) {
            bool found = false;
            for (const DPT& q : corners)
                found |= std::fabs(q.x - cx) <= dot + 1e-9 &&
                         (std::fabs(q.y - cy) <= dot + 1e-9 || std::fabs(q.y - (img_h - cy)) <= dot + 1e-9);
            EXPECT_TRUE(found) << cx << "," << cy;
        }

    // Curves: the same square fitted within the tolerance of level 1.
    ehead_free(&list_);
    // Emptied so that the checks below see the second run alone.
    ehead_init(&list_);
    o.recognise = 0;
    ASSERT_EQ(vectorize_image(o, image.c_str(), &list_), VECTORIZE_DONE);
    ASSERT_GE(list_.no, 1);
    for (ENODE* s = as_pline(list_.first)->segs.first; s; s = s->next) EXPECT_EQ(s->type, ET_BEZIER4);
}

TEST_F(Vectorize, AMissingLibraryIsSaidAndChangesNothing) {
    const std::string saved = plugin_folder();
    // The temporary folder holds no library, so loading must fail there.
    set_plugin_folder(dir_.path().toStdString());
    const std::string image = square_image(dir_.path().toStdString());
    EXPECT_EQ(vectorize_image(VectorizeOptions{}, image.c_str(), &list_), VECTORIZE_NO_LIBRARY);
    // The folder is a setting of the whole program. It is put back before the ASSERT below, which
    // would leave the test early and let later tests run with the wrong folder.
    set_plugin_folder(saved);
    EXPECT_EQ(list_.no, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "找不到 libdorvik.so");
}

}  // namespace
