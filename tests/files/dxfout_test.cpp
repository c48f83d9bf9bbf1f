// DXF out read back by an independent reader: Debian's python3 with ezdxf
// audits each written file and lists its entities
// (tests/fixtures/dxf/dxf_summary.py); the lists are compared here.
#include "files/dxfout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/transform.h"
#include "drawing_support.h"
#include "platform/files.h"

namespace {

class DxfOut : public DrawingFileTest {
protected:
    // The summary lines of a written file, "ERRORS" and "EXTENTS" first.
    std::vector<std::string> summary(const std::string& file) {
        const std::string cmd = "/usr/bin/python3 " MV_FIXTURES_DIR "/dxf/dxf_summary.py '" + file + "' 2>&1";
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
