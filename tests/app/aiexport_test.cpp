// Illustrator export: the written lines, the colours, the widths, and the
// file rendered by Ghostscript (an independent PostScript interpreter, with
// a small prolog defining the operators) against Qt's even-odd fill of the
// same outlines.
#include "app/aiexport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/whole_file.h"

namespace {

constexpr double kPx = 254.0 / 72.0;  // pixels per point at 10 pixels per millimetre

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

int count_of(const std::vector<std::string>& lines, const char* suffix) {
    int n = 0;
    const size_t k = std::strlen(suffix);
    for (const std::string& l : lines)
        if (l.size() >= k && l.compare(l.size() - k, k, suffix) == 0) ++n;
    return n;
}

class AiExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        set_folders(dir_.path().toStdString(), dir_.path().toStdString());
        ai_settings_reset();
        layer_table_init_default(layer_table);
        init_block_list();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        install_msg_capture();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        init_block_list();
        ai_settings_reset();
    }
    std::string path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    // The drawing exported as an AI file (name.AI) and painted by
    // Ghostscript at 10 px/mm into a W x H grey image, after a prolog that
    // gives the file's operators their meaning with `fill` as the filling
    // operator (eofill or fill); a compound path is filled once, at its end.
    QImage painted_by_gs(const std::string& name, int W, int H, const char* fill) const {
        const std::string ai = path((name + ".AI").c_str());
        {
            std::ofstream f(ai, std::ios::binary);
            f << build_ai_file(ai.c_str(), &draw_list, 0);
        }
        const std::string prolog = path("prolog.ps");
        {
            std::ofstream f(prolog, std::ios::binary);
            f << "/m {moveto} def /L {lineto} def /C {curveto} def /w {setlinewidth} def\n"
                 "/K {pop pop pop pop} def /k {setcmykcolor} def\n"
                 "/incompound false def\n"
                 "/f {incompound not {" << fill << "} if} def /S {stroke} def\n"
                 "/*u {/incompound true def} def /*U {" << fill << " /incompound false def} def\n";
        }
        const std::string png = path((name + ".png").c_str());
        const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r254 -g" + std::to_string(W) +
                                "x" + std::to_string(H) + " -sOutputFile='" + png + "' '" + prolog + "' '" + ai +
                                "' -c showpage >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return QImage();
        return QImage(QString::fromStdString(png));
    }
    std::vector<std::string> body(int unit = 0) {
        const std::vector<std::string> all = lines_of(build_ai_file(path("a.AI").c_str(), &draw_list, unit));
        // After the header and the default width line.
        size_t i = 0;
        while (i < all.size() && all[i] != "%%EndSetup") ++i;
        return std::vector<std::string>(all.begin() + std::min(all.size(), i + 2), all.end());
    }
    // A glyph definition holding the closed rings given (radius, as two
    // half-circle arcs each) about the origin.
    static BLOCK* ring_glyph(unsigned code, std::initializer_list<double> radii) {
        BLOCK* b = new_block(&block_list);
        b->code = static_cast<uint16_t>(code);
        std::strncpy(b->font, "MVSANS", sizeof b->font - 1);
        b->refs = 0;
        for (double r : radii) {
            PNODE* p = new_pline_at(&b->members, DPT{r, 0});
            CREAT_SET_PARC(p, ET_ARC_CCW, DPT{-r, 0}, DPT{0, 0});
            CREAT_SET_PARC(p, ET_ARC_CCW, DPT{r, 0}, DPT{0, 0});
            p->flags |= EF_CLOSED;
            measure_entity(p);
        }
        return b;
    }
    static INSERT* place(BLOCK* b, double x, double y, double scale) {
        INSERT* i = new_insert(&draw_list, x, y, scale, scale, 0, 0);
        i->block = b;
        addref_block(b);
        i->code = b->code;
        i->color = 1;
        i->layer = 0;
        measure_entity(i);
        return i;
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(AiExport, ShapesBecomePathsInPoints) {
    struct Case {
        const char* what;
        void (*build)();
        int unit;
        std::vector<std::string> want;  // the lines after the header and the default width, colours left out
    } cases[] = {
        {"a 10 mm line", [] { new_line_xy(&draw_list, 0, 0, 10, 0); }, 0,
         {"0.0000 0.0000 m", "28.3465 0.0000 L", "S", "%%EOF"}},
        {"the same line in a drawing in centimetres", [] { new_line_xy(&draw_list, 0, 0, 1, 0); }, 1,
         {"0.0000 0.0000 m", "28.3465 0.0000 L", "S", "%%EOF"}},
        {"an unknown unit leaves the numbers as they are", [] { new_line_xy(&draw_list, 0, 0, 1.5, -2); }, 7,
         {"0.0000 0.0000 m", "1.5000 -2.0000 L", "S", "%%EOF"}},
        {"a three-point curve raised by the two-thirds rule",
         [] { new_bezier3(&draw_list, DPT{0, 0}, DPT{3, 0}, DPT{0, 3}); }, 3,
         {"0.0000 0.0000 m", "0.0000 2.0000 1.0000 2.0000 3.0000 0.0000 C", "S", "%%EOF"}},
        {"a closed square polyline is filled",
         [] {
             PNODE* p = new_pline_at(&draw_list, DPT{0, 0});
             for (DPT q : {DPT{1, 0}, DPT{1, 1}, DPT{0, 1}, DPT{0, 0}}) CREAT_SET_PLINE(p, q);
             p->flags |= EF_CLOSED;
         },
         3, {"0.0000 0.0000 m", "1.0000 0.0000 L", "1.0000 1.0000 L", "0.0000 1.0000 L", "0.0000 0.0000 L", "f", "%%EOF"}},
        {"points, dimensions and *SYS lines write nothing",
         [] {
             new_point(&draw_list, DPT{1, 1});
             ENODE* l = new_line_xy(&draw_list, 0, 0, 1, 1);
             l->layer = static_cast<uint8_t>(layer_table.FindSys());
         },
         0, {"%%EOF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        c.build();
        std::vector<std::string> got;
        for (const std::string& l : body(c.unit))
            if (l.size() < 2 || (l.compare(l.size() - 2, 2, " K") != 0 && l.compare(l.size() - 2, 2, " k") != 0))
                got.push_back(l);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(AiExport, ArcsAndCirclesAsBezierPieces) {
    new_arc(&draw_list, ET_ARC_CCW, DPT{10, 0}, DPT{-10, 0}, DPT{0, 0});
    new_circle(&draw_list, DPT{0, 0}, 10);
    const std::vector<std::string> b = body(3);
    // The half circle: five pieces of 36 degrees ending at its end; the
    // circle: a moveto at angle 0, four quarters, a fill.
    std::vector<std::string> arc_part, circle_part;
    bool second = false;
    for (const std::string& l : b) {
        if (l == "S") {
            second = true;
            continue;
        }
        if (l.size() > 2 && (l.compare(l.size() - 2, 2, " K") == 0 || l.compare(l.size() - 2, 2, " k") == 0)) continue;
        (second ? circle_part : arc_part).push_back(l);
    }
    ASSERT_EQ(arc_part.size(), 6u);
    EXPECT_EQ(arc_part[0], "10.0000 0.0000 m");
    EXPECT_EQ(count_of(arc_part, " C"), 5);
    EXPECT_NE(arc_part[5].find("-10.0000 0.0000 C"), std::string::npos) << arc_part[5];
    // The first piece's control points lie on the tangents at 0 and 36
    // degrees: the first straight above the start.
    double c1x, c1y, c2x, c2y, ex, ey;
    ASSERT_EQ(std::sscanf(arc_part[1].c_str(), "%lf %lf %lf %lf %lf %lf", &c1x, &c1y, &c2x, &c2y, &ex, &ey), 6);
    EXPECT_NEAR(c1x, 10.0, 1e-4);
    EXPECT_NEAR(ex, 10 * std::cos(M_PI / 5), 1e-4);
    EXPECT_NEAR(ey, 10 * std::sin(M_PI / 5), 1e-4);
    ASSERT_EQ(circle_part.size(), 7u);  // m, 4 C, f, %%EOF
    EXPECT_EQ(circle_part[0], "10.0000 0.0000 m");
    EXPECT_EQ(count_of(circle_part, " C"), 4);
    EXPECT_EQ(circle_part[4], "5.5078 -10.0000 10.0000 -5.5078 10.0000 0.0000 C");
    EXPECT_EQ(circle_part[5], "f");
}

TEST_F(AiExport, ColoursInCmyk) {
    struct Case {
        uint32_t rgb;  // 0x00BBGGRR
        AiCmyk want;
    } cases[] = {
        {0x000000, {0, 0, 0, 1}},          // black
        {0x0000FF, {0, 1, 1, 0}},          // red
        {0xFFFFFF, {0, 0, 0, 0}},          // white
        {0x808080, {0, 0, 0, 0.5}},        // grey: black only
        {0xFF8000, {1, 0.5, 0, 0}},        // blue 255, green 128, red 0: no black
    };
    for (const Case& c : cases) {
        const AiCmyk got = ai_color_cmyk(c.rgb);
        SCOPED_TRACE(c.rgb);
        EXPECT_DOUBLE_EQ(got.c, c.want.c);
        EXPECT_DOUBLE_EQ(got.m, c.want.m);
        EXPECT_DOUBLE_EQ(got.y, c.want.y);
        EXPECT_DOUBLE_EQ(got.k, c.want.k);
    }
}

TEST_F(AiExport, WidthsFromTheSettings) {
    ENODE* l = new_line_xy(&draw_list, 0, 0, 1, 0);
    l->width = 0.5f;
    // Without the setting only the default width, once.
    std::string text = build_ai_file(path("a.AI").c_str(), &draw_list, 2);
    EXPECT_NE(text.find("%%EndSetup\r\n0.2160 w\r\n"), std::string::npos);
    EXPECT_EQ(text.find("1.4173 w"), std::string::npos);
    // With it each entity's own width in points, whatever the unit.
    {
        std::ofstream env(path("TVIX-CH.ENV"), std::ios::binary);
        env << "[Export]\r\nAiOutLineWidth=1\r\nAiLineWidthDefault=-1\r\n";
    }
    ai_settings_reset();
    text = build_ai_file(path("a.AI").c_str(), &draw_list, 2);
    EXPECT_NE(text.find("%%EndSetup\r\n0.2160 w\r\n"), std::string::npos) << "-1 stands for 0.0762";
    EXPECT_NE(text.find("1.4173 w\r\n0.0000 0.0000 m\r\n72.0000 0.0000 L"), std::string::npos) << text;
    {
        std::ofstream env(path("TVIX-CH.ENV"), std::ios::binary);
        env << "[Export]\r\nAiLineWidthDefault=0\r\n";
    }
    ai_settings_reset();
    text = build_ai_file(path("a.AI").c_str(), &draw_list, 2);
    EXPECT_NE(text.find("%%EndSetup\r\n0.0000 w\r\n"), std::string::npos);
}

TEST_F(AiExport, HeaderTitleBoundingBoxAndLocale) {
    new_line_xy(&draw_list, -1, -1, 10, 5);
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string text = build_ai_file(path("Plate 1.AI").c_str(), &draw_list, 0);
    std::setlocale(LC_ALL, saved.c_str());
    const std::vector<std::string> l = lines_of(text);
    ASSERT_GE(l.size(), 8u);
    EXPECT_EQ(l[0], "%!PS-Adobe-3.0");
    EXPECT_EQ(l[1], "%%Creator: Adobe Illustrator(TM) exported from TVIX-CH 4.0");
    EXPECT_EQ(l[2], "%%Title:Plate 1.AI");
    EXPECT_EQ(l[3], "%%CreationDate:(Unknown)");
    EXPECT_EQ(l[4], "%%BoundingBox:-3 -3 29 15");  // the extents in points, rounded outwards
    EXPECT_EQ(l[5], "%%BeginSetup");
    EXPECT_EQ(l[6], "%%EndSetup");
    EXPECT_EQ(l.back(), "%%EOF");
    EXPECT_NE(text.find("28.3465 14.1732 L\r\n"), std::string::npos) << "decimal points in a comma locale";
    EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n");
}

TEST_F(AiExport, BlanksWriteNothingAndLettersAreCompoundPaths) {
    BLOCK* o = ring_glyph('O', {1.0, 0.6});
    INSERT* blank = place(o, 0, 0, 10);
    blank->code = 32;
    place(o, 20, 20, 10);
    const std::vector<std::string> b = body(0);
    int starts = 0, ends = 0, fills = 0, moves = 0;
    for (const std::string& l : b) {
        starts += l == "*u";
        ends += l == "*U";
        fills += l == "f";
        moves += l.size() > 2 && l.compare(l.size() - 2, 2, " m") == 0;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(fills, 2) << "both rings inside the one compound path";
    EXPECT_EQ(moves, 2) << "the blank writes nothing";
}

TEST_F(AiExport, GhostscriptPaintsWhatQtFillsEvenOdd) {
    if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is not installed";
    // An "O" of two rings (its hole must stay unpainted), a square and a
    // circle, in millimetres.
    place(ring_glyph('O', {1.0, 0.6}), 20, 20, 10);
    PNODE* sq = new_pline_at(&draw_list, DPT{40, 5});
    for (DPT q : {DPT{55, 5}, DPT{55, 20}, DPT{40, 20}, DPT{40, 5}}) CREAT_SET_PLINE(sq, q);
    sq->flags |= EF_CLOSED;
    sq->color = 1;
    measure_entity(sq);
    CNODE* c = new_circle(&draw_list, DPT{70, 15}, 5);
    c->color = 1;
    const int W = 900, H = 400;  // 90 x 40 mm at 10 px/mm
    const QImage painted = painted_by_gs("shapes", W, H, "eofill");
    ASSERT_FALSE(painted.isNull());
    ASSERT_EQ(painted.width(), W);
    ASSERT_EQ(painted.height(), H);

    QImage want(W, H, QImage::Format_RGB32);
    want.fill(Qt::white);
    {
        QPainter p(&want);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.translate(0, H);
        p.scale(10, -10);  // millimetres, y up
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(QPointF(20, 20), 10, 10);
        path.addEllipse(QPointF(20, 20), 6, 6);
        path.addRect(QRectF(40, 5, 15, 15));
        path.addEllipse(QPointF(70, 15), 5, 5);
        p.fillPath(path, Qt::black);
    }
    long both = 0, either = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool a = qGray(painted.pixel(x, y)) < 250, b = qGray(want.pixel(x, y)) < 250;
            both += a && b;
            either += a || b;
        }
    ASSERT_GT(either, 0);
    EXPECT_GE(static_cast<double>(both) / either, 0.98);
    // The hole of the "O" (centre at 20, 20 mm) stays white; its ring is painted.
    EXPECT_GE(qGray(painted.pixel(200, H - 200)), 250);
    EXPECT_LT(qGray(painted.pixel(280, H - 200)), 250);
}

// A square with a square hole, both drawn counter-clockwise, on its own,
// in an instance and in a mirrored instance: the island tree makes the pair
// one compound path whose hole Ghostscript leaves white under the non-zero
// and the even-odd fill rule alike.
TEST_F(AiExport, SquareWithASquareHoleKeepsItsHoleWhite) {
    if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is not installed";
    auto square = [](EHEAD* list, double x0, double y0, double side) {
        PNODE* p = new_pline_at(list, DPT{x0, y0});
        for (DPT q : {DPT{x0 + side, y0}, DPT{x0 + side, y0 + side}, DPT{x0, y0 + side}, DPT{x0, y0}})
            CREAT_SET_PLINE(p, q);
        p->flags |= EF_CLOSED;
        p->color = 1;
        measure_entity(p);
        return p;
    };
    enum Where { kTop, kInstance, kMirrored };
    for (const Where where : {kTop, kInstance, kMirrored}) {
        for (const char* fill : {"fill", "eofill"}) {
            SCOPED_TRACE(std::to_string(where) + " " + fill);
            ehead_free(&draw_list);
            ehead_init(&draw_list);
            init_block_list();
            if (where == kTop) {
                square(&draw_list, 10, 10, 30);
                square(&draw_list, 20, 20, 10);
            } else {
                BLOCK* b = new_block(&block_list);
                b->refs = 0;
                square(&b->members, -15, -15, 30);
                square(&b->members, -5, -5, 10);
                INSERT* i = new_insert(&draw_list, 25, 25, where == kMirrored ? -1 : 1, 1, 0, 0);
                i->block = b;
                addref_block(b);
                i->code = 0;
                i->color = 1;
                i->layer = 0;
                measure_entity(i);
            }
            const int W = 500, H = 500;  // 50 x 50 mm at 10 px/mm
            const QImage painted = painted_by_gs("holed", W, H, fill);
            ASSERT_FALSE(painted.isNull());
            // The hole's middle (25, 25 mm) is white; the ring (15, 25 mm) is painted;
            // outside (45, 45 mm) is white.
            EXPECT_GE(qGray(painted.pixel(250, H - 250)), 250) << "the hole is painted over";
            EXPECT_LT(qGray(painted.pixel(150, H - 250)), 250) << "the ring is not painted";
            EXPECT_GE(qGray(painted.pixel(450, H - 450)), 250);
        }
    }
}

TEST_F(AiExport, SaveAsTypeFourKeepsTheMarkAndAddsNoRemark) {
    new_line_xy(&draw_list, 0, 0, 10, 0);
    drawing_modified = 1;
    const std::string file = path("out.AI");
    ASSERT_EQ(save_as_type(4, file.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n") << "nothing appended after the end";
    EXPECT_EQ(drawing_modified, 1);
    // A second save keeps the first as the backup.
    ASSERT_EQ(save_as_type(4, file.c_str()), 0);
    EXPECT_TRUE(std::ifstream(path("out.ABK")).good());
    // A folder that takes no file: message 2021, -2.
    msg_capture().clear();
    EXPECT_EQ(export_ai(path("no/such/folder/x.AI").c_str()), -2);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
}

// An AI export over an earlier file is whole or not written: a file-size
// limit met part way (its signal ignored as "ulimit -f" leaves it, or ending
// the program) leaves the earlier file byte for byte with no temporary
// beside it, a file nobody may write is refused with the write error, and
// the next export puts the whole file in place.
TEST_F(AiExport, ACutShortOrRefusedExportKeepsTheEarlierFile) {
    for (int i = 0; i < 400; ++i) new_line_xy(&draw_list, i, 0, i, 10);
    measure_ehead(&draw_list);
    const std::string folder = path("out"), out = folder + "/招牌.AI";
    const std::string earlier = "%!PS-Adobe-3.0\r\n%%EOF\r\n";
    ASSERT_NO_FATAL_FAILURE(expect_size_limit_keeps(out, earlier, [&] { return export_ai(out.c_str()) == 20; }));
    ASSERT_EQ(export_ai(out.c_str()), 0);
    expect_whole_in_place(out, "%%EOF\r\n");

    // Saved as the AI type over a protected file: refused as a file that
    // cannot be opened for writing, nothing written and no backup made.
    std::ofstream(out, std::ios::binary) << earlier;
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    msg_capture().clear();
    EXPECT_EQ(save_as_type(4, out.c_str()), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text.rfind(load_str(2021), 0), 0u) << msg_capture().boxes[0].text;
    EXPECT_EQ(file_bytes(out), earlier);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"招牌.AI"});
}
