// The G-code post table the program ships (the default "TVIX-MV.DRV" and its
// copy among the post models) read by the post's own reader, and a job laid
// out by the toolpath builders posted through the real libkovrin.so with it:
// the NC program is compared with its golden file and checked for what a
// machine relies on (spindle running before the first cut, every cutting
// move inside the material, arcs whose centre fits both ends, the end code).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "plugins/exports.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "tests/support/plugin_boxes.h"
#include "tests/support/bytes_check.h"
#include "tests/support/plugin_host.h"
#include "tests/support/post_plugin.h"
#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"

namespace {

std::string shipped(const std::string& rel) {
    std::string bytes;
    EXPECT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, rel), bytes)) << rel;
    return bytes;
}


// The material of the job: 100 x 80 mm, 3 mm thick, its top at Z 0.
constexpr double kMatW = 100, kMatH = 80, kMatT = 3;

// A square and a half circle cut at -0.5 and then at -1.0 by the builders
// of the engraving commands: one tool, the origin 10 mm above the top, rapid
// height 5, rapid-plunge height 2, feed 600, plunge feed 200, spindle 18000.
void square_and_arc_job() {
    engraving_settings();
    free_cut_list(&cut_list);
    reset_cut_state();
    for (double depth : {-0.5, -1.0}) {
        cut_z = depth;
        const DPT sq[] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}};
        for (int i = 0; i < 4; ++i) add_cut_segment(sq[i], sq[i + 1], nullptr);
        add_cut_arc(CT_ARC_CW, DPT{60, 30}, DPT{90, 30}, DPT{75, 30}, nullptr);
    }
    add_rapid_z(z_rapid);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            v.push_back(text.substr(at));
            break;
        }
        v.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return v;
}

class ShippedGcodePost : public ShippedPostPluginCase {
protected:
    void TearDown() override {
        free_cut_list(&cut_list);
        ShippedPostPluginCase::TearDown();
    }
    // Posts cut_list; the NC program written.  The texts of the message
    // boxes shown go to *boxes, else none may show.
    std::string post(std::vector<std::string>* shown = nullptr) {
        param_.cut_list = &cut_list;
        PluginBoxes boxes;
        int code = 0;
        EXPECT_EQ(mv_post_(&param_), 0) << last_error_(0, &code);
        if (shown)
            *shown = boxes.texts;
        else {
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        }
        std::string nc;
        EXPECT_TRUE(read_file_bytes(out_path_, nc));
        return nc;
    }
};

// What a machine relies on, followed through the program with the
// controller's modal state: it starts and ends with "%", ends with M30, cuts
// only with the spindle running and with a feed, every cutting move inside
// the material and below the plunge height, every rapid above the top,
// arcs whose centre is as far from both ends, the spindle stopped and the
// tool back at the origin at the end.
void expect_sound_program(const std::string& nc) {
    const std::vector<std::string> lines = lines_of(nc);
    ASSERT_GE(lines.size(), 4u) << nc;
    EXPECT_EQ(lines.front(), "%");
    EXPECT_EQ(lines[lines.size() - 2], "M30");
    EXPECT_EQ(lines.back(), "%");
    EXPECT_EQ(nc.substr(nc.size() - 2), "\r\n");

    // The machine's modal state line by line.
    int motion = -1;
    bool spindle = false;
    double x = 0, y = 0, z = 10;
    int cuts = 0, arcs = 0;
    for (const std::string& line : lines) {
        std::map<char, double> w = words_of(line);
        if (w.count('M')) {
            const int m = static_cast<int>(w['M']);
            if (m == 3) spindle = true;
            if (m == 5) spindle = false;
        }
        if (w.count('G')) {
            const int g = static_cast<int>(w['G']);
            if (g >= 0 && g <= 3) motion = g;
        }
        const double nx = w.count('X') ? w['X'] : x, ny = w.count('Y') ? w['Y'] : y;
        const double nz = w.count('Z') ? w['Z'] : z;
        const bool moves = w.count('X') || w.count('Y') || w.count('Z');
        if (moves && motion >= 1) {
            ++cuts;
            EXPECT_TRUE(spindle) << "a cut with the spindle stopped: " << line;
            EXPECT_TRUE(w.count('F') || cuts > 1) << "the first cut has its feed: " << line;
            for (double v : {x, nx}) EXPECT_TRUE(v >= 0 && v <= kMatW) << line;
            for (double v : {y, ny}) EXPECT_TRUE(v >= 0 && v <= kMatH) << line;
            EXPECT_TRUE(nz <= 2 + 1e-9 && nz >= -kMatT) << "a cut above the plunge height or through the material: "
                                                        << line;
            if (motion >= 2) {
                ++arcs;
                const double cx = x + (w.count('I') ? w['I'] : 0), cy = y + (w.count('J') ? w['J'] : 0);
                EXPECT_NEAR(std::hypot(x - cx, y - cy), std::hypot(nx - cx, ny - cy), 0.002) << line;
            }
        }
        if (motion == 0 && moves) {
            EXPECT_GE(nz, 0) << "a rapid move below the top of the material: " << line;
        }
        x = nx;
        y = ny;
        z = nz;
    }
    EXPECT_GT(arcs, 0) << "the arcs are written as arcs";
    EXPECT_GT(cuts, 0);
    EXPECT_FALSE(spindle) << "the spindle is stopped at the end";
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_NEAR(z, 10, 1e-9) << "the program ends back at the origin";
}

}  // namespace

TEST(ShippedGcodeTable, TheDefaultAndItsModelCopyAreOneTableTheReaderTakes) {
    const std::string table = shipped("TVIX-MV.DRV");
    EXPECT_EQ(shipped("Tbl/GCODE-MM.DRV"), table) << "the model of the default post table";
    std::string fields[4];
    ASSERT_EQ(parse_table_header(table.substr(0, table.find('\n')).c_str(), fields), 0);
    EXPECT_EQ(fields[2], "kovrin.dll");  // fields 1-4 of the header

    symbol_table.Init();
    post_table.Reset();
    ASSERT_EQ(load_post_table(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV").c_str()), POST_TABLE_OK)
        << post_table_error();
    // Millimetres by default, inches when the machine is set to inches;
    // arcs written as arcs with centres relative to their start.
    EXPECT_EQ(post_table.Text(313), "G21");
    EXPECT_EQ(post_table.Text(312), "G20");
    EXPECT_EQ(post_table.arc_form, 0);
    EXPECT_GT(post_table.k1002, 1000);
    for (int s : {1, 2, 3, 4, 5, 10, 11, 12, 15})
        EXPECT_GT(post_table.sections[s].GetCount(), 0) << "section " << s;
}

TEST_F(ShippedGcodePost, ASquareAndAnArcAtTwoDepthsGiveTheGoldenProgram) {
    square_and_arc_job();
    const std::string nc = post();
    if (const char* dump = std::getenv("MV_KOVRIN_DUMP")) atomic_write_file(std::string(dump) + "/square_arc.nc", nc);
    EXPECT_TRUE(same_bytes_as_file(std::vector<uint8_t>(nc.begin(), nc.end()),
                                   fixture_path("kovrin/shipped/square_arc.nc")));

    expect_sound_program(nc);
}

// The unit of the machine set-up chooses the unit code; the numbers are the
// drawing's, unscaled.
TEST_F(ShippedGcodePost, AnInchMachineGetsTheInchCode) {
    square_and_arc_job();
    param_.unit = 1;
    const std::string nc = post();
    EXPECT_NE(nc.find("G17 G20 G90 G94 G40\r\n"), std::string::npos) << nc;
    EXPECT_EQ(nc.find("G21"), std::string::npos) << nc;
}

// A second tool: the spindle stops for the change (T2 M6) and runs again
// before the second tool cuts, also at the same speed; a full circle.
TEST_F(ShippedGcodePost, ASecondToolIsChangedWithTheSpindleStoppedAndCutsWithItRunning) {
    square_and_arc_job();
    cur_tool = 2;
    mark_tool_change();
    flush_cut_modal();  // as a toolpath command does before its moves
    cut_z = -0.5;
    add_cut_segment(DPT{20, 60}, DPT{80, 60}, nullptr);
    add_cut_arc(CT_ARC_CCW, DPT{80, 60}, DPT{80, 60}, DPT{80, 65}, nullptr);
    add_rapid_z(z_rapid);
    const std::string nc = post();
    if (const char* dump = std::getenv("MV_KOVRIN_DUMP")) atomic_write_file(std::string(dump) + "/two_tools.nc", nc);
    expect_sound_program(nc);
    const size_t change = nc.find("T2 M6\r\n");
    ASSERT_NE(change, std::string::npos) << nc;
    EXPECT_NE(nc.rfind("M5\r\n", change), std::string::npos) << "the spindle stops before the change";
    const size_t plunge = nc.find("\r\nG1Z", change);
    ASSERT_NE(plunge, std::string::npos);
    const std::string between = nc.substr(change, plunge - change);
    EXPECT_NE(between.find("M3"), std::string::npos) << "the spindle runs again before the plunge";
    EXPECT_NE(between.find("X20.0Y60.0"), std::string::npos) << "the tool is brought back over its start";
    EXPECT_LT(nc.find("T1 M6\r\n"), nc.find("\r\nG1Z")) << "a job of two tools changes the first one in too";
}

// The material the program ships, as the engraving output names it with
// its defaults ("KBF\\Korvel.kbf" in the working folder, 5 mm thick): it is
// found in the folder a first start seeds, its feed replaces the job's
// cutting feed, small full circles are cut at half of it, and its plunge
// feed (250 at 5 mm) replaces the job's.  Without the material the post
// says so and cuts and plunges at the job's feeds.
TEST_F(ShippedGcodePost, TheShippedMaterialGivesTheCuttingFeedsOfItsThickness) {
    param_.kbf_file = "KBF\\Korvel.kbf";
    param_.thickness = 5;
    square_and_arc_job();
    std::vector<std::string> boxes;
    std::string nc = post(&boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("找不到材料檔 \"", 0), 0u) << boxes[0];
    EXPECT_NE(nc.find("\r\nX50.0F600.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G1Z-0.5F200.0\r\n"), std::string::npos) << nc;

    std::filesystem::create_directories(folder_ + "/Kbf");
    ASSERT_TRUE(atomic_write_file(folder_ + "/Kbf/Korvel.kbf", shipped("Kbf/Korvel.kbf")));
    square_and_arc_job();
    cut_z = -0.5;
    add_cut_arc(CT_ARC_CCW, DPT{80, 60}, DPT{80, 60}, DPT{80, 60.5}, nullptr);  // a dot of radius 0.5
    add_rapid_z(z_rapid);
    nc = post();
    if (const char* dump = std::getenv("MV_KOVRIN_DUMP")) atomic_write_file(std::string(dump) + "/korvel.nc", nc);
    expect_sound_program(nc);
    EXPECT_EQ(nc.find("F600.0"), std::string::npos) << nc;
    EXPECT_EQ(nc.find("F200.0"), std::string::npos) << "no plunge at the job's feed: " << nc;
    EXPECT_NE(nc.find("G1Z-0.5F250.0\r\nX50.0F1000.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G1Z-1.0F250.0\r\nX50.0F1000.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G2X75.0Y45.0I15.0F1000.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G1Z-0.5F250.0\r\nG3Y61.0J0.5F500.0\r\n"), std::string::npos) << nc;
}

namespace {

// A drawing of the shapes a sign shop cuts, in millimetres, moved by
// (ox, oy): a line, an arc, a circle, a polyline with bulges and an
// ellipse.  The test's own description of each shape, to measure against.
struct FarShape {
    int kind;  // 0 line, 1 arc (centre, radius, angles), 2 ellipse
    double x0, y0, x1, y1;       // line ends; arc and ellipse centre in x0, y0
    double r, a0, a1;            // arc radius and angles (radians, counter-clockwise)
    double mx, my, ratio;        // ellipse major axis and ratio
};

std::string far_drawing(double ox, double oy, std::vector<FarShape>* shapes) {
    const double kDeg = 3.14159265358979323846 / 180;
    auto num = [](double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    auto pt = [&](int code, double x, double y) {
        return " " + std::to_string(code) + "\n" + num(x) + "\n " + std::to_string(code + 10) + "\n" + num(y) + "\n";
    };
    std::string e;
    e += "  0\nLINE\n  8\n0\n" + pt(10, ox + 1.5, oy + 2.25) + pt(11, ox + 37.123456, oy + 12.345678);
    shapes->push_back({0, ox + 1.5, oy + 2.25, ox + 37.123456, oy + 12.345678, 0, 0, 0, 0, 0, 0});
    e += "  0\nARC\n  8\n0\n" + pt(10, ox + 20, oy + 30) + " 40\n12.5\n 50\n10\n 51\n250\n";
    shapes->push_back({1, ox + 20, oy + 30, 0, 0, 12.5, 10 * kDeg, 250 * kDeg, 0, 0, 0});
    e += "  0\nCIRCLE\n  8\n0\n" + pt(10, ox + 50, oy + 10) + " 40\n3.3\n";
    shapes->push_back({1, ox + 50, oy + 10, 0, 0, 3.3, 0, 2 * 3.14159265358979323846, 0, 0, 0});
    // (60, 0) - (80, 0) straight, then a bulge of 0.5 to (80, 20), a bulge
    // of -0.3 to (60, 20).
    e += "  0\nLWPOLYLINE\n  8\n0\n 90\n4\n 70\n0\n" + pt(10, ox + 60, oy + 0) + pt(10, ox + 80, oy + 0) +
         " 42\n0.5\n" + pt(10, ox + 80, oy + 20) + " 42\n-0.3\n" + pt(10, ox + 60, oy + 20);
    shapes->push_back({0, ox + 60, oy, ox + 80, oy, 0, 0, 0, 0, 0, 0});
    auto bulge_arc = [&](double ax, double ay, double bx, double by, double bulge) {
        const double turn = 4 * std::atan(bulge), chord = std::hypot(bx - ax, by - ay);
        const double r = chord / 2 / std::sin(std::fabs(turn) / 2);
        const double mx = (ax + bx) / 2, my = (ay + by) / 2, d = std::sqrt(r * r - chord * chord / 4);
        // The centre lies left of the chord for a counter-clockwise arc of
        // less than half a turn.
        const double s = turn > 0 ? 1 : -1;
        const double cx = mx - s * (by - ay) / chord * d, cy = my + s * (bx - ax) / chord * d;
        double a0 = std::atan2(ay - cy, ax - cx), a1 = std::atan2(by - cy, bx - cx);
        if (turn < 0) std::swap(a0, a1);
        shapes->push_back({1, cx, cy, 0, 0, r, a0, a1, 0, 0, 0});
    };
    bulge_arc(ox + 80, oy + 0, ox + 80, oy + 20, 0.5);
    bulge_arc(ox + 80, oy + 20, ox + 60, oy + 20, -0.3);
    e += "  0\nELLIPSE\n  8\n0\n" + pt(10, ox + 30, oy - 20) + pt(11, 15, 5) + " 40\n0.4\n 41\n0\n 42\n" +
         num(2 * 3.14159265358979323846) + "\n";
    shapes->push_back({2, ox + 30, oy - 20, 0, 0, 0, 0, 0, 15, 5, 0.4});
    return "  0\nSECTION\n  2\nHEADER\n  9\n$INSUNITS\n 70\n4\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + e +
           "  0\nENDSEC\n  0\nEOF\n";
}

// How far a point lies from the nearest of the shapes (curves measured at
// 100,000 points along them, which for these sizes is well inside 1e-6).
double far_off(const std::vector<FarShape>& shapes, double x, double y) {
    double best = 1e300;
    for (const FarShape& s : shapes) {
        if (s.kind == 0) {
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            double t = ((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy);
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(s.x0 + t * dx - x, s.y0 + t * dy - y));
        } else if (s.kind == 1) {
            // On the arc's circle where its sweep passes the point's angle,
            // else at the nearer end.
            double a = std::atan2(y - s.y0, x - s.x0), sweep = s.a1 - s.a0;
            while (sweep <= 0) sweep += 2 * 3.14159265358979323846;
            double d = a - s.a0;
            while (d < 0) d += 2 * 3.14159265358979323846;
            while (d >= 2 * 3.14159265358979323846) d -= 2 * 3.14159265358979323846;
            if (d <= sweep) {
                best = std::min(best, std::fabs(std::hypot(x - s.x0, y - s.y0) - s.r));
            } else {
                for (double e : {s.a0, s.a1})
                    best = std::min(best, std::hypot(s.x0 + s.r * std::cos(e) - x, s.y0 + s.r * std::sin(e) - y));
            }
        } else {
            const int n = 100000;
            for (int i = 0; i < n; ++i) {
                const double t = 2 * 3.14159265358979323846 * i / n;
                const double px = s.x0 + s.mx * std::cos(t) - s.ratio * s.my * std::sin(t);
                const double py = s.y0 + s.my * std::cos(t) + s.ratio * s.mx * std::sin(t);
                best = std::min(best, std::hypot(px - x, py - y));
            }
        }
    }
    return best;
}

}  // namespace

// The same drawing at the origin and a hundred metres out, read through the
// DXF import and engraved along its shapes, then posted: every cutting
// move of the program, its end and for arcs its middle, lies within 0.01 mm
// of a drawn shape, as do the import's extents (far out the moves came up
// to 0.0485 mm off and the extents 0.04 mm).
TEST_F(ShippedGcodePost, FarDrawingsAreCutWhereTheyAreDrawn) {
    set_plugin_folder(MV_PLUGIN_DIR);
    const std::pair<double, double> outs[] = {{0, 0}, {1e5, 1e5}, {-7.5e4, 1.25e5}};
    for (const auto& [ox, oy] : outs) {
        SCOPED_TRACE("out at " + std::to_string(ox) + ", " + std::to_string(oy));
        std::vector<FarShape> shapes;
        const std::string file = folder_ + "/far.dxf";
        ASSERT_TRUE(atomic_write_file(file, far_drawing(ox, oy, &shapes)));
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        double ext[4];
        ASSERT_EQ(ImportDxf(file.c_str(), &ext[0], &ext[1], &ext[2], &ext[3]), 0);
        ehead_splice(&block_list, &import_block_list);
        ehead_splice(&draw_list, &import_list);
        ASSERT_EQ(draw_list.no, 5);
        // The extents: each side on a shape, and every shape inside.
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        for (const FarShape& s : shapes) {
            const int n = 200000;
            for (int i = 0; i <= n; ++i) {
                double x, y;
                if (s.kind == 0) {
                    x = s.x0 + (s.x1 - s.x0) * i / n, y = s.y0 + (s.y1 - s.y0) * i / n;
                } else if (s.kind == 1) {
                    double sweep = s.a1 - s.a0;
                    while (sweep <= 0) sweep += 2 * 3.14159265358979323846;
                    const double a = s.a0 + sweep * i / n;
                    x = s.x0 + s.r * std::cos(a), y = s.y0 + s.r * std::sin(a);
                } else {
                    const double t = 2 * 3.14159265358979323846 * i / n;
                    x = s.x0 + s.mx * std::cos(t) - s.ratio * s.my * std::sin(t);
                    y = s.y0 + s.my * std::cos(t) + s.ratio * s.mx * std::sin(t);
                }
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
            }
        }
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext[k], box[k], 0.01) << "the import's extents, " << k;
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
        measure_ehead(&draw_list);
        double got[4];
        ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], box[k], 0.01) << "the drawing's extents, " << k;

        engraving_settings();
        reset_cut_state();
        cut_z = -0.5;
        ASSERT_EQ(cut_entity_list(&draw_list, nullptr), 0);
        const std::string nc = post();
        int motion = -1, cuts = 0, arcs = 0;
        double x = 0, y = 0, z = 10, worst = 0;
        std::string worst_line;
        for (const std::string& line : lines_of(nc)) {
            auto [w, moves, nx, ny, nz] = nc_step(line, motion, x, y, z);
            if (moves && motion >= 1 && nz < 0 && z < 0) {
                ++cuts;
                std::vector<std::pair<double, double>> pts = {{nx, ny}};
                if (motion >= 2) {
                    ++arcs;
                    const double cx = x + (w.count('I') ? w['I'] : 0), cy = y + (w.count('J') ? w['J'] : 0);
                    const double r = std::hypot(x - cx, y - cy);
                    double a0 = std::atan2(y - cy, x - cx), a1 = std::atan2(ny - cy, nx - cx);
                    double sweep = motion == 3 ? a1 - a0 : a0 - a1;
                    while (sweep <= 1e-12) sweep += 2 * 3.14159265358979323846;
                    for (int q = 1; q < 8; ++q) {
                        const double a = a0 + (motion == 3 ? 1 : -1) * sweep * q / 8;
                        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
                    }
                }
                for (auto [px, py] : pts) {
                    const double off = far_off(shapes, px, py);
                    if (off > worst) worst = off, worst_line = line;
                }
            }
            x = nx, y = ny, z = nz;
        }
        EXPECT_GT(cuts, 10);
        // The shipped table writes arcs whose centres lie beyond 10 m of the
        // origin as straight moves within 0.005 mm of them.
        if (ox == 0 && oy == 0) EXPECT_GT(arcs, 2);
        EXPECT_LE(worst, 0.01) << "the farthest cutting move from the drawing: " << worst_line;
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        ehead_free(&block_list);
        import_lists_free();
    }
}
