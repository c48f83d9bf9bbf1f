// DXF out read back by an independent reader: Debian's python3 with ezdxf
// audits each written file and lists its entities
// (tests/fixtures/dxf/dxf_summary.py); the lists are compared here.
#include "files/dxfout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/transform.h"
#include "core/plugin.h"
#include "drawing_support.h"
#include "files/import_file.h"
#include "tests/support/own_fonts.h"
#include "tests/support/whole_file.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "text/layout.h"
#include "text/textcfg.h"

namespace {

class DxfOut : public DrawingFileTest {
protected:
    // The summary lines of a written file, "ERRORS" and "EXTENTS" first.
    std::vector<std::string> summary(const std::string& file) {
        const std::string cmd =
            "PYTHONIOENCODING=utf-8 /usr/bin/python3 " MV_FIXTURES_DIR "/dxf/dxf_summary.py '" + file + "' 2>&1";
        std::vector<std::string> lines;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return lines;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string l(buf);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            lines.push_back(l);
        }
        EXPECT_EQ(pclose(p), 0) << (lines.empty() ? "" : lines.back());
        return lines;
    }
    std::vector<std::string> export_and_read(const char* name) {
        const std::string file = path(name);
        EXPECT_EQ(WriteDxf(file.c_str(), &draw_list), DXF_DONE);
        std::vector<std::string> s = summary(file);
        EXPECT_GE(s.size(), 2u);
        if (s.size() >= 2) {
            EXPECT_EQ(s[0], "ERRORS 0") << "the reader's audit finds nothing wrong";
            s.erase(s.begin());
        }
        return s;
    }
    static PNODE* rectangle(double w, double h) {
        PNODE* p = new_pline_at(&draw_list, DPT{0, 0});
        for (DPT q : {DPT{w, 0}, DPT{w, h}, DPT{0, h}, DPT{0, 0}}) CREAT_SET_PLINE(p, q);
        p->flags |= EF_CLOSED;
        measure_entity(p);
        return p;
    }
};

}  // namespace

TEST_F(DxfOut, ShapesReadBackAsTheirDxfEntities) {
    struct Case {
        const char* what;
        void (*build)();
        std::vector<std::string> want;  // extents, then the entities
    } cases[] = {
        {"an empty drawing", [] {}, {"EXTENTS 0.000000 0.000000 1.000000 1.000000"}},
        {"a clockwise arc goes out counter-clockwise from its end",
         [] { new_arc(&draw_list, ET_ARC_CW, DPT{10, 0}, DPT{0, 10}, DPT{0, 0}); },
         {"EXTENTS -10.000000 -10.000000 10.000000 10.000000",
          "ARC 0 0.000000 0.000000 10.000000 90.000000 0.000000"}},
        {"a closed rectangle has four vertices and the closed flag",
         [] { rectangle(20, 10); },
         {"EXTENTS 0.000000 0.000000 20.000000 10.000000",
          "POLYLINE 0 1 4 0.000000 0.000000 0.000000 20.000000 0.000000 0.000000 20.000000 10.000000 0.000000 "
          "0.000000 10.000000 0.000000"}},
        {"lines, circles and points; hidden layers and *SYS stay out",
         [] {
             new_line_xy(&draw_list, -1, -2, 3, 4);
             new_circle(&draw_list, DPT{5, 5}, 2.5);
             new_point(&draw_list, DPT{1, 2});
             const int hidden = layer_table.Add("HIDDEN", LAYER_OFF, 1, 0);
             new_line_xy(&draw_list, 100, 100, 200, 200)->layer = static_cast<uint8_t>(hidden);
             new_line_xy(&draw_list, -100, -100, 200, 200)->layer = static_cast<uint8_t>(layer_table.FindSys());
         },
         {"EXTENTS -1.000000 -2.000000 7.500000 7.500000", "LINE 0 -1.000000 -2.000000 3.000000 4.000000",
          "CIRCLE 0 5.000000 5.000000 2.500000", "POINT 0 1.000000 2.000000"}},
        {"an open polyline with an arc: bulges and a last vertex",
         [] {
             PNODE* p = new_pline_at(&draw_list, DPT{0, 0});
             CREAT_SET_PLINE(p, DPT{10, 0});
             CREAT_SET_PARC(p, ET_ARC_CCW, DPT{10, 10}, DPT{10, 5});
             measure_entity(p);
         },
         {"EXTENTS 0.000000 0.000000 15.000000 10.000000",
          "POLYLINE 0 0 3 0.000000 0.000000 0.000000 10.000000 0.000000 1.000000 10.000000 10.000000 0.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        c.build();
        EXPECT_EQ(export_and_read("case.dxf"), c.want);
    }
}

TEST_F(DxfOut, CharactersOnTheTextLayerBecomeOneText) {
    const int text = layer_table.Add("TEXT", LAYER_ON, 7, 0);
    BLOCK* a = add_glyph_block("MVSANS", 'A');
    BLOCK* b = add_glyph_block("MVSANS", 'B');
    INSERT* first = add_insert(a, 7, 10, 20);
    first->xscale = 4;
    first->yscale = 8;
    add_insert(b, 7, 18, 20)->xscale = 4;
    for (ENODE* e = draw_list.first; e; e = e->next) e->layer = static_cast<uint8_t>(text);
    // The same characters on another layer: the shapes of their glyphs
    // (a point at the origin of each).
    add_insert(a, 8, 0, 0);
    add_insert(b, 8, 30, 0);
    const std::vector<std::string> got = export_and_read("text.dxf");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "TEXT 0 10.000000 20.000000 8.000000 0.500000 0.000000 0.000000 AB");
    EXPECT_EQ(got[2], "POINT 0 0.000000 0.000000");
    EXPECT_EQ(got[3], "POINT 0 30.000000 0.000000");
}

// Blanks show nothing and are written as nothing: neither the space nor the
// full-width blank of a text written as shapes leaves an entity, while the
// letters around them keep theirs.
TEST_F(DxfOut, BlankCharactersWriteNoEntity) {
    BLOCK* a = add_glyph_block("MVSANS", 'A');
    BLOCK* space = add_glyph_block("MVSANS", ' ');
    BLOCK* wide = add_glyph_block("MVMING", 0xA140);
    add_insert(a, 8, 0, 0);
    add_insert(space, 8, 10, 0);
    add_insert(wide, 8, 20, 0);
    add_insert(a, 8, 30, 0);
    const std::vector<std::string> got = export_and_read("blanks.dxf");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "POINT 0 0.000000 0.000000");
    EXPECT_EQ(got[2], "POINT 0 30.000000 0.000000");
}

TEST_F(DxfOut, NumbersAreTheSameUnderAGermanLocale) {
    new_arc(&draw_list, ET_ARC_CCW, DPT{10.25, 0}, DPT{0, 10.25}, DPT{0, 0});
    rectangle(12.5, 7.125);
    std::string c_bytes;
    ASSERT_EQ(build_dxf(&draw_list, c_bytes), DXF_DONE);
    EXPECT_NE(c_bytes.find("\n10.250000\n"), std::string::npos);
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    std::string de_bytes;
    const int r = build_dxf(&draw_list, de_bytes);
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_STREQ(probe, "1,5") << "the locale writes decimal commas";
    EXPECT_EQ(r, DXF_DONE);
    EXPECT_EQ(de_bytes, c_bytes);
}

TEST_F(DxfOut, AFolderThatTakesNoFileIsReported) {
    new_line_xy(&draw_list, 0, 0, 1, 1);
    EXPECT_EQ(WriteDxf(path("no/such/folder/x.dxf").c_str(), &draw_list), DXF_CANNOT_CREATE);
}

// A DXF out over an earlier file is whole or not written: a file-size limit
// met part way (its signal ignored as "ulimit -f" leaves it, or ending the
// program) leaves the earlier file byte for byte with no temporary beside
// it, a file nobody may write is refused as it stands, and the next DXF out
// puts the whole file in place.
TEST_F(DxfOut, ACutShortOrRefusedDxfOutKeepsTheEarlierFile) {
    for (int i = 0; i < 400; ++i) new_line_xy(&draw_list, i, 0, i, 10);
    measure_ehead(&draw_list);
    const std::string folder = path("out"), out = folder + "/招牌.DXF";
    const std::string earlier = "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
    ASSERT_NO_FATAL_FAILURE(
        expect_size_limit_keeps(out, earlier, [&] { return WriteDxf(out.c_str(), &draw_list) == DXF_WRITE_ERROR; }));
    EXPECT_EQ(WriteDxf(out.c_str(), &draw_list), DXF_DONE);
    expect_whole_in_place(out, "  0\nEOF\n");

    std::ofstream(out, std::ios::binary) << earlier;
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    EXPECT_NE(WriteDxf(out.c_str(), &draw_list), DXF_DONE);
    EXPECT_EQ(file_bytes(out), earlier);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"招牌.DXF"});
}

// Runs of characters turned, mirrored, slanted and stretched, written as
// TEXT entities.  ezdxf places each TEXT by its own reading (its insertion
// point, the base line and the "up" of its text box, mirror flags applied),
// which must be the frame the characters are drawn in; and the program's own
// DXF import must lay the same characters out again, every point of every
// glyph where the drawing had it.
namespace {

constexpr double kDegree = 0.017453292519943295;

// A run as a shop draws one: characters laid out by the text layout (the
// program's own fonts), then scaled by (mx, my), turned and moved.
struct TextRun {
    std::vector<uint16_t> codes;
    double height, wfactor, slant_deg, rot_deg;
    int mx, my;  // +1 or -1
    DPT at;
    // Laid out as the text command does, with the spacings of the text
    // settings (Chinese and English), rather than 0.2 and 0.2.
    bool tool_spacing = false;
};

// What ezdxf reads of one TEXT.
struct EzText {
    double x, y, height, width;
    int flags;
    double bx, by, ux, uy;
};

class DxfText : public DxfOut {
protected:
    void SetUp() override {
        DxfOut::SetUp();
        use_own_fonts(MV_STAGED_DATA_DIR);
        text_layer_ = layer_table.Add("TEXT", LAYER_ON, 7, 0);
    }
    void TearDown() override {
        import_lists_free();
        DxfOut::TearDown();
    }

    // The run's characters into the drawing on the text layer as group g.
    void draw(const TextRun& r, uint32_t g) {
        EHEAD tmp;
        ehead_init(&tmp);
        layout_text_horizontal(&tmp, r.height * r.wfactor, r.height, r.slant_deg * kDegree, 0.0,
                               r.tool_spacing ? char_spacing : 0.2, r.tool_spacing ? eng_char_spacing : 0.2, 1,
                               r.codes.data(), static_cast<int>(r.codes.size()));
        const double c = std::cos(r.rot_deg * kDegree), s = std::sin(r.rot_deg * kDegree);
        int n = 0;
        for (ENODE* e = tmp.first; e && n < tmp.no; e = e->next, ++n) {
            INSERT* i = as_insert(e);
            const double u = r.mx * i->x, v = r.my * i->y;
            i->x = r.at.x + c * u - s * v;
            i->y = r.at.y + s * u + c * v;
            i->xscale = static_cast<float>(r.mx * i->xscale);
            i->yscale = static_cast<float>(r.my * i->yscale);
            // The glyph leans the same way on the page as before the mirror
            // only when both or neither scale turned over.
            i->slant = static_cast<float>(r.mx * r.my * i->slant);
            i->angle = static_cast<float>(r.rot_deg * kDegree);
            i->group = g;
            e->layer = static_cast<uint8_t>(text_layer_);
            measure_entity(e);
        }
        ehead_splice(&draw_list, &tmp);
    }

    std::vector<EzText> ezdxf_texts(const std::string& file) {
        const std::string cmd =
            "/usr/bin/python3 " MV_FIXTURES_DIR "/dxf/text_frames.py '" + file + "' 2>/dev/null";
        std::vector<EzText> out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        EzText t{};
        while (std::fscanf(p, " TEXT %lf %lf %lf %lf %d %lf %lf %lf %lf", &t.x, &t.y, &t.height, &t.width, &t.flags,
                           &t.bx, &t.by, &t.ux, &t.uy) == 9)
            out.push_back(t);
        EXPECT_EQ(pclose(p), 0);
        return out;
    }

    // Every point of the glyph outline of each character, placed.
    static std::vector<DPT> outline(const INSERT* i) {
        std::vector<DPT> pts;
        BLOCK* b = resolve_block(i->block);
        if (!b) return pts;
        XFORM x;
        const int mirrored = insert_xform(i, &x);
        EHEAD shapes;
        ehead_init(&shapes);
        xform_copy_ehead(&b->members, &x, mirrored, (i->flags & EF_DISTORTED) ? 1 : 0, &shapes);
        int n = 0;
        for (ENODE* e = shapes.first; e && n < shapes.no; e = e->next, ++n) {
            if (e->type == ET_PLINE) {
                const PNODE* p = as_pline(e);
                for (const ENODE* q = p->segs.first; q; q = q->next) {
                    pts.push_back(as_seg(q)->sp);
                    pts.push_back(as_seg(q)->ep);
                }
            } else if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
                pts.push_back(as_seg(e)->sp);
                pts.push_back(as_seg(e)->ep);
            }
        }
        ehead_free(&shapes);
        return pts;
    }

    // The height of the capital "H" of the current font per unit of the
    // size it is laid out at, from the points of its outline.
    static double capital_per_size() {
        const uint16_t h = 'H';
        EHEAD tmp;
        ehead_init(&tmp);
        layout_text_horizontal(&tmp, 1.0, 1.0, 0.0, 0.0, 0.2, 0.2, 1, &h, 1);
        double lo = 1e300, hi = -1e300;
        if (tmp.first)
            for (DPT p : outline(as_insert(tmp.first))) {
                lo = std::min(lo, p.y);
                hi = std::max(hi, p.y);
            }
        ehead_free(&tmp);
        return hi - std::max(0.0, lo);
    }

    static std::vector<INSERT*> chars_of(const EHEAD& h) {
        std::vector<INSERT*> v;
        int n = 0;
        for (ENODE* e = h.first; e && n < h.no; e = e->next, ++n)
            if (e->type == ET_INSERT && as_insert(e)->code != 0) v.push_back(as_insert(e));
        return v;
    }

    // Checks the written runs (drawn in order, groups 1, 2 ...) against
    // ezdxf's reading and the program's own read-back; returns the number of
    // runs found wrong.
    int check(const std::vector<TextRun>& runs, const std::string& file) {
        EXPECT_EQ(WriteDxf(file.c_str(), &draw_list), DXF_DONE);
        const std::vector<EzText> ez = ezdxf_texts(file);
        EXPECT_EQ(ez.size(), runs.size());
        const std::vector<INSERT*> drawn = chars_of(draw_list);
        std::vector<size_t> start;  // the first character of each run
        for (size_t k = 0, at = 0; k < runs.size(); at += runs[k].codes.size(), ++k) start.push_back(at);
        EXPECT_EQ(drawn.size(), start.empty() ? 0 : start.back() + runs.back().codes.size());
        if (drawn.size() != (start.empty() ? 0 : start.back() + runs.back().codes.size())) return 1;

        std::vector<bool> wrong(runs.size(), false);
        for (size_t k = 0; k < runs.size() && k < ez.size(); ++k) {
            const TextRun& r = runs[k];
            const EzText& t = ez[k];
            const INSERT* first = drawn[start[k]];
            SCOPED_TRACE(testing::Message() << "run " << k << " height " << r.height << " wf " << r.wfactor
                                            << " slant " << r.slant_deg << " rot " << r.rot_deg << " mx " << r.mx
                                            << " my " << r.my);
            const double c = std::cos(r.rot_deg * kDegree), s = std::sin(r.rot_deg * kDegree);
            // The drawn frame: the base line runs along the run's turned x
            // axis, mirrored with mx; "up" is the glyph's own y axis leaning
            // by the slant (the lean mirrored with mx) and mirrored with my.
            const double uu = r.mx * std::tan(r.slant_deg * kDegree), uv = r.my;
            const double un = std::hypot(uu, uv);
            const double want[4] = {c * r.mx, s * r.mx, (c * uu - s * uv) / un, (s * uu + c * uv) / un};
            // The height a drawing program reads is that of the capitals:
            // the drawn size times the capital height of the font per unit
            // of size, measured here from the outline of its "H".
            const double h = std::fabs(first->yscale) * capital_per_size(),
                         wf = std::fabs(first->xscale / first->yscale);
            // The insertion point is where the run starts: where the layout
            // began it before it was moved to its place (the first glyph
            // stands off that start by its kerning).  The start is found
            // from the first glyph through the run's turn, which the drawing
            // keeps in single precision (5e-7 of a radian near a full turn):
            // 1e-6 of the size is allowed for that beside the six decimals.
            const double near = 1e-6 + 1e-6 * h;
            const bool ok = t.height > 0 && t.width > 0 && std::fabs(t.x - r.at.x) < near &&
                            std::fabs(t.y - r.at.y) < near && std::fabs(t.height - h) < 1e-6 * h + 1e-6 &&
                            std::fabs(t.width - wf) < 1e-6 * wf && std::fabs(t.bx - want[0]) < 1e-6 &&
                            std::fabs(t.by - want[1]) < 1e-6 && std::fabs(t.ux - want[2]) < 1e-6 &&
                            std::fabs(t.uy - want[3]) < 1e-6;
            EXPECT_TRUE(ok) << "ezdxf reads at (" << t.x << ", " << t.y << ") height " << t.height << " width "
                            << t.width << " flags " << t.flags << " base (" << t.bx << ", " << t.by << ") up ("
                            << t.ux << ", " << t.uy << "); drawn at (" << r.at.x << ", " << r.at.y
                            << ") height " << h << " width " << wf << " base (" << want[0] << ", " << want[1]
                            << ") up (" << want[2] << ", " << want[3] << ")";
            if (!ok) wrong[k] = true;
        }

        // The program's own import of the file: every point of every glyph
        // outline must come back where the drawn one is.  The file holds
        // six decimals, so a point may move by the rounding of the height
        // and width factor, in proportion to its distance from the run's
        // start, and by that of the start itself: 1e-5 of the character
        // size plus that distance allows for both.
        import_lists_free();
        set_plugin_folder(MV_PLUGIN_DIR);
        double ext[4] = {};
        msg_capture().clear();
        EXPECT_EQ(ImportDxf(file.c_str(), &ext[0], &ext[1], &ext[2], &ext[3], nullptr), 0)
            << (msg_capture().boxes.empty() ? std::string("no message") : msg_capture().boxes.back().text);
        const std::vector<INSERT*> read = chars_of(import_list);
        EXPECT_EQ(read.size(), drawn.size());
        for (size_t k = 0; k < runs.size(); ++k) {
            const size_t s0 = start[k];
            if (s0 >= read.size()) {
                wrong[k] = true;
                continue;
            }
            const INSERT* d0 = drawn[s0];
            const double size = std::fabs(d0->yscale);
            for (size_t j = s0; j < s0 + runs[k].codes.size() && j < read.size(); ++j) {
                std::vector<DPT> a = outline(drawn[j]), b = outline(read[j]);
                if (a.empty() && b.empty()) {  // a blank: its place
                    a.push_back(DPT{drawn[j]->x, drawn[j]->y});
                    b.push_back(DPT{read[j]->x, read[j]->y});
                }
                bool same = drawn[j]->code == read[j]->code && a.size() == b.size() && !a.empty();
                double worst = 0;
                for (size_t q = 0; same && q < a.size(); ++q) {
                    const double off = std::hypot(a[q].x - b[q].x, a[q].y - b[q].y);
                    worst = std::max(worst, off / size);
                    same = off <= 1e-5 * (size + std::hypot(a[q].x - d0->x, a[q].y - d0->y));
                }
                if (!same) {
                    ADD_FAILURE() << "run " << k << " character " << j - s0 << " (code " << drawn[j]->code
                                  << ") is read back elsewhere, " << worst << " of its size off the drawn glyph";
                    wrong[k] = true;
                }
            }
        }
        return static_cast<int>(std::count(wrong.begin(), wrong.end(), true));
    }

    int text_layer_ = -1;
};

const std::vector<uint16_t> kLatin = {'A', 'g', 'R', '7'};
const std::vector<uint16_t> kChinese = {0xA4A4, 0xA4E5};  // two Chinese characters (Big5)
const std::vector<uint16_t> kSign = {0xA9DB, 0xB550};      // "招牌" (Big5)
const std::vector<uint16_t> kMixed = {'O', 'p', 'e', 'n', ' ', 0xA9DB, 0xB550, '2', '4'};

}  // namespace

// A run mirrored in x, one mirrored in y, and one turned half round by two
// negative scales: each is written with a positive height and width factor,
// and other readers and our own place it where it is drawn.
TEST_F(DxfText, MirroredRunsAreWrittenAsDrawn) {
    const struct Case {
        const char* what;
        TextRun run;
    } cases[] = {
        {"plain", {kLatin, 5, 1, 0, 0, 1, 1, DPT{10, 20}}},
        {"mirrored in x", {kLatin, 5, 1, 0, 0, -1, 1, DPT{10, 20}}},
        {"mirrored in y", {kLatin, 5, 1, 0, 0, 1, -1, DPT{10, 20}}},
        {"two negative scales", {kLatin, 5, 1, 0, 0, -1, -1, DPT{10, 20}}},
        {"mirrored in y, turned, slanted, narrow", {kLatin, 4, 0.5, 15, 30, 1, -1, DPT{-3, 7}}},
        {"mirrored in x, Chinese, slanted", {kChinese, 8, 1.25, -10, 120, -1, 1, DPT{40, -5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        text_layer_ = layer_table.Add("TEXT", LAYER_ON, 7, 0);
        draw(c.run, 1);
        EXPECT_EQ(check({c.run}, path("mirrored.dxf")), 0);
    }
}

// A sign maker's drawing of several texts written out and read back by the
// program's own import, one drawing per row and all rows in one drawing:
// every glyph must come back the size it was drawn and where it was drawn.
TEST_F(DxfText, ShopTextsComeBackWhereDrawn) {
    const struct Case {
        const char* what;
        TextRun run;
    } cases[] = {
        {"Latin, 10 high", {kLatin, 10, 1, 0, 0, 1, 1, DPT{0, 0}}},
        {"Chinese sign, 25 high", {kSign, 25, 1, 0, 0, 1, 1, DPT{100, 50}}},
        {"Latin and Chinese with a blank, 3.5 high", {kMixed, 3.5, 1, 0, 0, 1, 1, DPT{-20, 12.5}}},
        {"sign turned 90 degrees", {kSign, 12, 1, 0, 90, 1, 1, DPT{30, -40}}},
        {"Latin turned 37.5 degrees, wide", {kLatin, 6, 1.6, 0, 37.5, 1, 1, DPT{5, 5}}},
        {"sign mirrored in x", {kSign, 18, 1, 0, 0, -1, 1, DPT{200, 10}}},
        {"Latin mirrored in y, turned", {kLatin, 7, 1, 0, 210, 1, -1, DPT{-60, -60}}},
        {"mixed, narrow and slanted", {kMixed, 9, 0.6, 12, 0, 1, 1, DPT{0, 300}}},
        {"sign slanted back, mirrored in x, turned", {kSign, 40, 0.8, -15, 300, -1, 1, DPT{-250, 80}}},
        {"Latin mirrored both ways, slanted, small", {kLatin, 0.8, 1.2, 20, 45, -1, -1, DPT{1.25, 2.5}}},
    };
    std::vector<TextRun> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        text_layer_ = layer_table.Add("TEXT", LAYER_ON, 7, 0);
        draw(c.run, 1);
        EXPECT_EQ(check({c.run}, path("shop.dxf")), 0);
        all.push_back(c.run);
    }
    reset_drawing();
    text_layer_ = layer_table.Add("TEXT", LAYER_ON, 7, 0);
    for (size_t k = 0; k < all.size(); ++k) draw(all[k], static_cast<uint32_t>(k + 1));
    EXPECT_EQ(check(all, path("shop-all.dxf")), 0);
}

// Texts as the text command lays them out, with the spacings of the text
// settings: a Chinese address with a figure among its characters, and a
// text holding two percent signs before a letter.  Our own import must lay
// every glyph out where it was drawn, and the percent signs must stay as
// typed (the Latin figure after a Chinese character came back 0.2 of the
// character's width to the left, "7號" 1.6 mm for 8 mm characters; "A%%dB"
// came back as "A°B").
TEST_F(DxfText, TextCommandRunsComeBackAsDrawn) {
    // 台北市信義路五段7號 and A%%dB.
    const std::vector<uint16_t> address = {0xA578, 0xA55F, 0xA5AB, 0xAB48, 0xB871,
                                           0xB8F4, 0xA4AD, 0xAC71, '7',    0xB8B9};
    const std::vector<uint16_t> percent = {'A', '%', '%', 'd', 'B'};
    const std::vector<uint16_t> percents = {'5', '0', '%', ' ', '%', '%', '%', 'x', '%', '%'};
    const struct Case {
        const char* what;
        double ch_spacing, en_spacing;
        TextRun run;
    } cases[] = {
        {"the address, 8 high", 0, 0.2, {address, 8, 1, 0, 0, 1, 1, DPT{10, 20}}},
        {"the address, spaced, turned", 0.15, 0.2, {address, 5, 0.8, 0, 30, 1, 1, DPT{-40, 7}}},
        {"the address mirrored in x", 0.05, 0.2, {address, 6, 1, 0, 0, -1, 1, DPT{100, 0}}},
        {"two percent signs and a d", 0, 0.2, {percent, 6, 1, 0, 0, 1, 1, DPT{0, 50}}},
        {"runs of percent signs", 0, 0.2, {percents, 4, 1, 0, 15, 1, 1, DPT{3, -9}}},
    };
    // The text settings are put back as they were after the case.
    struct Spacings {
        double ch = char_spacing, en = eng_char_spacing;
        ~Spacings() {
            char_spacing = ch;
            eng_char_spacing = en;
        }
    } keep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        text_layer_ = layer_table.Add("TEXT", LAYER_ON, 7, 0);
        char_spacing = c.ch_spacing;
        eng_char_spacing = c.en_spacing;
        TextRun r = c.run;
        r.tool_spacing = true;
        draw(r, 1);
        EXPECT_EQ(check({r}, path("tool.dxf")), 0);
    }
}

// A foreign TEXT with a negative width factor (as a block reference with a
// negative x scale makes of its texts) is that text mirrored in x about its
// point: each character of it, Latin or Chinese, takes the place of the
// same character of the text with the positive factor, reflected across the
// text's up direction through the point.  Compared by the box of each
// character's outline in the text's own frame.
TEST_F(DxfText, NegativeWidthFactorMirrorsTheTextAboutItsPoint) {
    const struct Case {
        const char* what;
        const char* big5;
        double wfactor, rot_deg;
    } cases[] = {
        {"sign", "\xA9\xDB\xB5\x50", -1, 0},
        {"sign, narrow, turned", "\xA9\xDB\xB5\x50", -0.6, 30},
        {"Latin", "AgR7", -1, 0},
        {"Latin and Chinese, wide, turned", "Ab \xA9\xDB\xB5\x50 7", -1.5, 200},
    };
    const DPT at{12.5, -4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path("negative.dxf");
        std::string dxf = "  0\nSECTION\n  2\nENTITIES\n";
        for (double wf : {-c.wfactor, c.wfactor}) {
            char buf[400];
            std::snprintf(buf, sizeof buf,
                          "  0\nTEXT\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 40\n7.290000\n 41\n%.6f\n 50\n%.6f\n  1\n%s\n",
                          at.x, at.y, wf, c.rot_deg, c.big5);
            dxf += buf;
        }
        dxf += "  0\nENDSEC\n  0\nEOF\n";
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(dxf.data(), 1, dxf.size(), f);
        std::fclose(f);

        import_lists_free();
        set_plugin_folder(MV_PLUGIN_DIR);
        double ext[4] = {};
        ASSERT_EQ(ImportDxf(file.c_str(), &ext[0], &ext[1], &ext[2], &ext[3], nullptr), 0);
        const std::vector<INSERT*> read = chars_of(import_list);
        ASSERT_EQ(read.size() % 2, 0u);
        const size_t n = read.size() / 2;
        ASSERT_GT(n, 0u);
        const double th = c.rot_deg * kDegree;
        const DPT b{std::cos(th), std::sin(th)}, up{-std::sin(th), std::cos(th)};
        // The box of a character in the text's frame: along b, along up.
        auto box = [&](const INSERT* i, double flip) {
            std::vector<DPT> pts = outline(i);
            if (pts.empty()) pts.push_back(DPT{i->x, i->y});
            double u0 = 1e300, u1 = -1e300, w0 = 1e300, w1 = -1e300;
            for (DPT p : pts) {
                const double u = flip * ((p.x - at.x) * b.x + (p.y - at.y) * b.y);
                const double w = (p.x - at.x) * up.x + (p.y - at.y) * up.y;
                u0 = std::min(u0, u), u1 = std::max(u1, u), w0 = std::min(w0, w), w1 = std::max(w1, w);
            }
            return std::vector<double>{u0, u1, w0, w1};
        };
        for (size_t j = 0; j < n; ++j) {
            EXPECT_EQ(read[j]->code, read[n + j]->code);
            const std::vector<double> plain = box(read[n + j], 1), mirrored = box(read[j], -1);
            for (int q = 0; q < 4; ++q)
                EXPECT_NEAR(mirrored[q], plain[q], 1e-6) << "character " << j << " (code " << read[j]->code
                                                         << "), box side " << q;
        }
    }
}

// An unmirrored run carries no generation flags; its point is where the
// run starts (not its first glyph, which the kerning moves off the start)
// and its height that of the capitals of a 5 mm run (DejaVu Sans: 0.729).
TEST_F(DxfText, UnmirroredRunKeepsItsGroups) {
    draw(TextRun{kLatin, 5, 1, 0, 30, 1, 1, DPT{10, 20}}, 1);
    std::string bytes;
    ASSERT_EQ(build_dxf(&draw_list, bytes), DXF_DONE);
    EXPECT_NE(bytes.find("TEXT\n  8\n0\n 10\n10.000000\n 20\n20.000000\n 40\n3.645000\n 41\n1.000000\n 50\n30.000001\n"
                         " 51\n0.000000\n 72\n0\n  1\nAgR7\n"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.find(" 71\n"), std::string::npos);
}

// Chinese texts name the code page of their bytes: another reader (ezdxf,
// which takes a file without one as Western) reads the sign 店面招牌 as
// drawn, and so does the program's own import, whatever else the drawing
// holds.
TEST_F(DxfText, ChineseTextsNameTheirCodePage) {
    const std::vector<uint16_t> sign = {0xA9B1, 0xADB1, 0xA9DB, 0xB550};  // 店面招牌 (Big5)
    const std::vector<TextRun> runs = {TextRun{sign, 10, 1, 0, 0, 1, 1, DPT{5, 5}},
                                       TextRun{kMixed, 4, 1.2, 10, 30, 1, 1, DPT{50, 40}}};
    for (size_t k = 0; k < runs.size(); ++k) draw(runs[k], static_cast<uint32_t>(k + 1));
    new_line_xy(&draw_list, 0, 0, 100, 0);
    const std::string file = path("sign.dxf");
    EXPECT_EQ(check(runs, file), 0);
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(file, bytes));
    // The code page is read by readers that know the drawing's version:
    // the header names the R12 form the file is written in, before it.
    const size_t version = bytes.find("  9\n$ACADVER\n  1\nAC1009\n");
    const size_t code_page = bytes.find("  9\n$DWGCODEPAGE\n  3\nANSI_950\n");
    EXPECT_NE(code_page, std::string::npos);
    EXPECT_LT(bytes.find("  2\nHEADER\n"), version);
    EXPECT_LT(version, code_page);
    std::vector<std::string> texts;
    for (const std::string& l : summary(file)) {
        if (l.rfind("TEXT ", 0) != 0) continue;
        // "TEXT layer x y height width rotation oblique" and the text.
        size_t at = 0;
        for (int k = 0; k < 8 && at != std::string::npos; ++k) at = l.find(' ', at + 1);
        texts.push_back(at == std::string::npos ? std::string() : l.substr(at + 1));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"店面招牌", "Open 招牌24"}));
}

// Seeded runs of Latin or Chinese characters or both, each scale of either sign,
// turned, slanted and stretched, several in one drawing.  MV_DXF_TEXT_RUNS
// drawings (default 5); MV_DXF_TEXT_SEED picks the first seed.
TEST_F(DxfText, SeededRunsReadAsDrawn) {
    const char* env = std::getenv("MV_DXF_TEXT_RUNS");
    const int drawings = env ? std::max(1, std::atoi(env)) : 5;
    const char* seed_env = std::getenv("MV_DXF_TEXT_SEED");
    const unsigned seed0 = seed_env ? static_cast<unsigned>(std::strtoul(seed_env, nullptr, 10)) : 126u;
    int runs_checked = 0, wrong = 0, done = 0;
    for (int d = 0; d < drawings; ++d) {
        const unsigned seed = seed0 + static_cast<unsigned>(d);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        reset_drawing();
        text_layer_ = layer_table.Add("TEXT", LAYER_ON, 7, 0);
        std::vector<TextRun> runs;
        const int count = pick(1, 5);
        for (int k = 0; k < count; ++k) {
            TextRun r;
            const int len = pick(1, 6);
            // Latin, Chinese, or both with a blank or two between words.
            const int script = pick(0, 3);
            const uint16_t hanzi[] = {0xA4A4, 0xA4E5, 0xA9DB, 0xB550};
            for (int q = 0; q < len; ++q) {
                const bool chinese = script == 0 || (script == 1 && pick(0, 1) == 0);
                if (q > 0 && q + 1 < len && script == 1 && pick(0, 4) == 0) r.codes.push_back(' ');
                else if (chinese) r.codes.push_back(hanzi[pick(0, 3)]);
                else r.codes.push_back(static_cast<uint16_t>(pick(0, 1) ? 'A' + pick(0, 25) : 'a' + pick(0, 25)));
            }
            // Values a file holds exactly with six decimals.
            r.height = pick(500, 40000) / 1000.0;
            r.wfactor = pick(0, 2) == 0 ? 1.0 : pick(300, 2500) / 1000.0;
            r.slant_deg = pick(0, 2) == 0 ? 0.0 : pick(-30, 30);
            r.rot_deg = pick(0, 3) == 0 ? 0.0 : pick(0, 719) / 2.0;
            r.mx = pick(0, 1) ? 1 : -1;
            r.my = pick(0, 1) ? 1 : -1;
            r.at = DPT{pick(-500000, 500000) / 1000.0, pick(-500000, 500000) / 1000.0};
            draw(r, static_cast<uint32_t>(k + 1));
            runs.push_back(r);
        }
        wrong += check(runs, path("seeded.dxf"));
        runs_checked += count;
        ++done;
        if (HasFailure()) break;
    }
    std::printf("[ DXF text ] %d drawings from seed %u, %d runs, %d found wrong\n", done, seed0, runs_checked, wrong);
    EXPECT_EQ(wrong, 0);
}

// A block reference is written as its block's shapes placed by the
// reference.  A block of an arc (centre (10, 5), radius 4, 20 to 160
// degrees), a line and a polyline with a bulge, referenced with scales of
// either sign (the same size in x and y, so arcs stay arcs) and turned: ezdxf must find every shape where the drawing has
// it, the arcs through the placed middle of the block's arcs, not round the
// other side of their circles.
TEST_F(DxfOut, MirroredBlockReferenceShapesStayWhereDrawn) {
    const struct Case {
        const char* what;
        double xs, ys, turn_deg;
    } cases[] = {
        {"plain", 1, 1, 0},
        {"mirrored in x", -1, 1, 0},
        {"mirrored in y", 1, -1, 0},
        {"both negative: a half turn", -1, -1, 0},
        {"mirrored in y, enlarged and turned", 2, -2, 20},
        {"both negative, reduced and turned", -0.5, -0.5, 250},
    };
    constexpr double kDeg = 0.017453292519943295;
    const double a0 = 20 * kDeg, a1 = 160 * kDeg, am = 90 * kDeg;
    auto on_arc = [](double a) { return DPT{10 + 4 * std::cos(a), 5 + 4 * std::sin(a)}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        BLOCK* b = new_block(&block_list);
        b->flags |= BLOCK_FLAG_GROUP;
        b->layer = 2;
        new_arc(&b->members, ET_ARC_CCW, on_arc(a0), on_arc(a1), DPT{10, 5});
        new_line(&b->members, DPT{0, 0}, DPT{4, 1});
        PNODE* p = new_pline_at(&b->members, DPT{0, 10});
        CREAT_SET_PLINE(p, DPT{6, 10});
        CREAT_SET_PARC(p, ET_ARC_CW, DPT{6, 16}, DPT{6, 13});  // a half circle through (3, 13)
        measure_entity(p);
        INSERT* ins = new_insert(&draw_list, 50, 50, c.xs, c.ys, 0, c.turn_deg * kDeg);
        ins->block = b;
        addref_block(b);
        ins->code = 0;
        measure_entity(ins);

        // Where the drawing has each point: scaled, turned, moved.
        const double cs = std::cos(c.turn_deg * kDeg), sn = std::sin(c.turn_deg * kDeg);
        auto place = [&](DPT q) {
            const double u = c.xs * q.x, v = c.ys * q.y;
            return DPT{50 + cs * u - sn * v, 50 + sn * u + cs * v};
        };
        auto near = [](DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y) < 2e-5; };
        const std::vector<std::string> got = export_and_read("block.dxf");
        ASSERT_EQ(got.size(), 4u);
        bool arc_ok = false, line_ok = false, pline_ok = false;
        for (size_t k = 1; k < got.size(); ++k) {
            std::istringstream in(got[k]);
            std::string kind, layer;
            in >> kind >> layer;
            if (kind == "ARC") {
                // The ARC runs counter-clockwise from its start to its end.
                double cx, cy, r, s, e;
                in >> cx >> cy >> r >> s >> e;
                const double span = std::fmod(e - s + 720, 360);
                auto at = [&](double deg) { return DPT{cx + r * std::cos(deg * kDeg), cy + r * std::sin(deg * kDeg)}; };
                const DPT from = at(s), to = at(e), mid = at(s + span / 2);
                const DPT w0 = place(on_arc(a0)), w1 = place(on_arc(a1)), wm = place(on_arc(am));
                arc_ok = ((near(from, w0) && near(to, w1)) || (near(from, w1) && near(to, w0))) && near(mid, wm);
                EXPECT_TRUE(arc_ok) << got[k] << ": the arc should pass through (" << wm.x << ", " << wm.y << ")";
            } else if (kind == "LINE") {
                DPT s, e;
                in >> s.x >> s.y >> e.x >> e.y;
                line_ok = near(s, place(DPT{0, 0})) && near(e, place(DPT{4, 1}));
                EXPECT_TRUE(line_ok) << got[k];
            } else if (kind == "POLYLINE") {
                int closed, n;
                in >> closed >> n;
                ASSERT_EQ(n, 3) << got[k];
                DPT v[3];
                double bulge[3];
                for (int q = 0; q < 3; ++q) in >> v[q].x >> v[q].y >> bulge[q];
                // The middle of a bulged piece: off the middle of its chord
                // by bulge x half the chord, to the right of its direction.
                const DPT d{v[2].x - v[1].x, v[2].y - v[1].y};
                const double len = std::hypot(d.x, d.y);
                const double sag = bulge[1] * len / 2;
                const DPT mid{(v[1].x + v[2].x) / 2 + sag * d.y / len, (v[1].y + v[2].y) / 2 - sag * d.x / len};
                pline_ok = near(v[0], place(DPT{0, 10})) && near(v[1], place(DPT{6, 10})) &&
                           near(v[2], place(DPT{6, 16})) && std::fabs(bulge[0]) < 1e-9 && near(mid, place(DPT{3, 13}));
                EXPECT_TRUE(pline_ok) << got[k];
            }
        }
        EXPECT_TRUE(arc_ok && line_ok && pline_ok);
    }
}

