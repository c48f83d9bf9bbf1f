// A job made as a new operator makes it: a fresh home, the working folder
// seeded with the shipped data (tool table, G-code post table, material),
// shapes drawn, a tool picked in the cutting-parameter dialog, a circle
// engraved, a rectangle pocketed in rings, a circle cut along its contour,
// a rectangle V-carved with another tool, and the program written to a
// file through the real G-code post.  The NC file is then read back by a
// reader of its own, independent of the post (G0-G3 with I J or R, G17,
// G20/G21, G90/G91, F, S, M3/M4/M5), which checks what a real controller
// and the work rely on: the spindle running at a real speed before the
// first cut, real feeds, rapids across the work only at the safe height,
// nothing deeper than the deepest depth set, arcs whose centre fits both
// ends, and the path cut being the path the program computed.  The same
// job is then sent through the shipped HPGL engraver model and its plot
// file read back the same way.  A ring pocket of letters typed in the own
// fonts goes the same road to G-code, and its program read back is
// measured against the letters' outlines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/mvapp.h"
#include "core/docstate.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/messages.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/support/contour_leads.h"
#include "tests/support/dense_outline.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/plugin_boxes.h"
#include "tests/app/nc_trace.h"
#include "tests/app/started_frame.h"
#include "text/textcfg.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket_dlg.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_dlg.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"

namespace fs = std::filesystem;

namespace {

using namespace nctrace;

// The focus coming to a tool list by the keyboard, as when its dialog is
// shown: a list without a current row makes its first row current.
void take_focus(QWidget* list) {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(list, &in);
}

struct ModalGuard {
    explicit ModalGuard(ModalHook h) { set_modal_hook(std::move(h)); }
    ~ModalGuard() { set_modal_hook(nullptr); }
};

class ShippedJob : public StartedFrame {
protected:
    // A toolpath command on one shape picked at a point of its outline.
    void cut_shape(int id, DPT on_outline) {
        command(id);
        ASSERT_EQ(cur_cmd, id);
        click(on_outline);
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
    }
    // The cutting-parameter dialog (切削參數): the tool number it opened
    // with, then a row picked (0 for none) and the cut depth typed (empty
    // for none) before OK.
    int cut_params(int pick_tool, const char* depth) {
        int shown = -1;
        ModalGuard hook([&](QDialog& d) {
            auto* list = dlg_ctl<QTreeWidget>(&d, 1238);
            take_focus(list);
            shown = dlg_ctl<QLineEdit>(&d, 1227)->text().toInt();
            EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()) + 1, shown) << "the list opens on the tool";
            if (pick_tool > 0) list->setCurrentItem(list->topLevelItem(pick_tool - 1));
            if (depth) dlg_ctl<QLineEdit>(&d, 1251)->setText(depth);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        command(ID_MVCUT_SET_TOOL);
        return shown;
    }
    // The cut path written to the file nc through the real G-code post (the
    // output dialog answered with the file and a serial number), and the
    // program read back; false when the file was not written.
    bool post_to_file(const std::string& nc, std::string* program) {
        std::vector<std::string> dialogs;
        {
            ModalGuard hook([&](QDialog& d) {
                dialogs.push_back(d.objectName().toStdString());
                auto* f = dynamic_cast<CNcFileDialog*>(&d);
                if (!f) return d.result();
                dlg_ctl<QRadioButton>(f, 1158)->click();
                dlg_ctl<QLineEdit>(f, 1159)->setText("1234");
                f->selectFile(QString::fromStdString(nc));
                f->accept();
                return f->result();
            });
            PluginBoxes plugin_boxes;
            msg_capture().clear();
            command(ID_MVCUT_POST);
            for (const std::string& t : plugin_boxes.texts) ADD_FAILURE() << t;
        }
        EXPECT_EQ(dialogs, (std::vector<std::string>{"286"}));
        return read_file_bytes(nc, *program);
    }
    // The job: a circle engraved with tool 3 picked in the cutting
    // parameters, a rectangle pocketed in rings, a circle cut along its
    // contour and a rectangle V-carved with the 60-degree tool 5, 1.5 mm
    // deep at most.  The deepest depth set is returned.
    double make_job() {
        // The working folder a first start seeded holds the shipped tools,
        // post table and material.
        EXPECT_FALSE(find_file_ci(working_folder(), "Kbf/Korvel.kbf").empty());
        EXPECT_EQ(tool_table.GetCount(CToolTable::LIST_MM), 5);
        const DPT engrave_c{30, 40}, contour_c{150, 40};
        draw_circle(engrave_c, 8);
        draw_rect(DPT{60, 25}, DPT{100, 55});
        draw_circle(contour_c, 12);
        draw_rect(DPT{190, 30}, DPT{230, 45});
        EXPECT_EQ(draw_list.no, 5);  // with the work-area frame

        // Tool 3 picked; the dialog opens on it again and OK keeps it.
        EXPECT_EQ(cut_params(3, "-0.5"), 1);
        EXPECT_EQ(cur_tool, 3);
        EXPECT_EQ(cut_params(0, nullptr), 3);
        EXPECT_EQ(cur_tool, 3);
        EXPECT_DOUBLE_EQ(z_cut_depth, -0.5);

        cut_shape(ID_MVCUT_SINGLE, DPT{engrave_c.x + 8, engrave_c.y});

        // The ring pocket's dialog opens on the current tool too.
        static int ring_tool;
        ring_tool = -1;
        ring_dialog_show_hook = [](RingPocketDialog& d) {
            take_focus(dlg_ctl<QTreeWidget>(&d, 1032));
            ring_tool = dlg_ctl<QLineEdit>(&d, 1227)->text().toInt();
            dlg_ctl<QLineEdit>(&d, 1251)->setText("-1");
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        };
        cut_shape(ID_MVCUT_ISLAND, DPT{80, 25});
        ring_dialog_show_hook = nullptr;
        EXPECT_EQ(ring_tool, 3);
        EXPECT_EQ(cur_tool, 3);

        {
            ModalGuard hook([](QDialog& d) {
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            cut_shape(ID_MVCUT_CONTOUR, DPT{contour_c.x, contour_c.y + 12});
        }

        // The V cutter of 60 degrees for the carving, 1.5 mm deep at most.
        EXPECT_EQ(cut_params(5, nullptr), 3);
        EXPECT_EQ(cur_tool, 5);
        {
            ModalGuard hook([](QDialog& d) {
                dlg_ctl<QLineEdit>(&d, 1008)->setText("1.5");
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            cut_shape(ID_MVCUT_3D, DPT{210, 30});
        }
        EXPECT_EQ(has_cut_moves(), 1);
        return std::min({-0.5, -1.0, z_work_plane - 1.5});
    }
};

}  // namespace

TEST_F(ShippedJob, AJobFromTheShippedDefaultsIsSafeForARealController) {
    const DPT3 origin = prog_origin;
    const double safe_z = z_rapid;
    const double deepest = make_job();
    ASSERT_FALSE(HasFailure());
    const std::vector<Piece> computed = computed_path(cut_list);

    // The engraving output to a file through the real G-code post.
    const std::string nc = working_folder() + "/DATA/JOB1.NC";
    std::string program;
    ASSERT_TRUE(post_to_file(nc, &program));
    // The operator is told where the program went and how large it is.
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    const std::string told = big5_to_utf8(msg_capture().boxes[0].text);
    EXPECT_NE(told.find(nc), std::string::npos) << told;
    EXPECT_NE(told.find(std::to_string(program.size()) + " 位元組"), std::string::npos) << told;

    NcRetrace trace(safe_z, deepest, origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    EXPECT_GT(trace.cuts, 100);
    EXPECT_GT(trace.arcs, 0) << "the circles are cut as arcs";
    EXPECT_GT(trace.xy_rapids, 4);
    EXPECT_EQ(trace.tools, (std::vector<int>{3, 5})) << "every tool, the first one too, is changed in";
    EXPECT_LT(trace.lowest_z, -1.0) << "the V-carving goes deeper than the pocket";

    DPT where{};
    const double off = worst_distance(trace.cut, computed, &where);
    EXPECT_LT(off, 0.01) << "the program cuts away from the computed path at " << where.x << "," << where.y;
    const double missed = worst_distance(computed, trace.cut, &where);
    EXPECT_LT(missed, 0.01) << "the program leaves out the computed path at " << where.x << "," << where.y;

    // The destination chosen is the one of the next start.
    EXPECT_EQ(cfg_io_eng_to, 1);
    stop();
    cfg_io_eng_to = 0;
    start();
    EXPECT_EQ(cfg_io_eng_to, 1) << "the file stays the destination";
}

// A zigzag pocket with one finishing pass, everything else as a first start
// has it: the dialog opened on the shipped defaults, the finishing passes set
// to 1 and OK.  The program read back plunges and cuts at what an engraving
// spindle on acrylic takes: every plunge at 20-3000 mm/min and never faster
// than the cutting feed of its pass, every other cut at 50-6000 mm/min,
// every cut at 3000-30000 rpm (a finishing pass at 6 mm/min and 4800 rpm
// melted the sheet).
TEST_F(ShippedJob, AZigzagPocketsFinishingPassPlungesAtASaneFeed) {
    const DPT3 origin = prog_origin;
    const double safe_z = z_rapid;
    draw_rect(DPT{40, 30}, DPT{90, 70});
    static int passes_shown;
    passes_shown = -1;
    zigzag_dialog_show_hook = [](ZigzagPocketDialog& d) {
        passes_shown = dlg_ctl<QLineEdit>(&d, 1260)->text().toInt();
        dlg_ctl<QLineEdit>(&d, 1260)->setText("1");
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    };
    cut_shape(ID_MVCUT_POCKET, DPT{60, 30});
    zigzag_dialog_show_hook = nullptr;
    EXPECT_EQ(passes_shown, 0);
    ASSERT_EQ(has_cut_moves(), 1);

    std::string program;
    ASSERT_TRUE(post_to_file(working_folder() + "/DATA/POCKET.NC", &program));
    NcRetrace trace(safe_z, z_cut_depth, origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    ASSERT_GT(trace.plunge_feeds.size(), 1u) << "the pocket and its finishing pass go down\n" << program;
    ASSERT_FALSE(trace.feeds.empty());
    const double slowest_cut = *std::min_element(trace.feeds.begin(), trace.feeds.end());
    for (double f : trace.plunge_feeds) {
        EXPECT_GE(f, 20) << program;
        EXPECT_LE(f, 3000) << program;
        EXPECT_LE(f, slowest_cut) << "a plunge faster than the cut after it\n" << program;
    }
    for (double f : trace.feeds) {
        EXPECT_GE(f, 50) << program;
        EXPECT_LE(f, 6000) << program;
    }
    for (double sp : trace.speeds) {
        EXPECT_GE(sp, 3000) << program;
        EXPECT_LE(sp, 30000) << program;
    }
}

// Plates cut along their contours in the started program, as an operator
// does it: drawn with the rectangle command, picked, the contour dialog set
// to arc leads in and out of three tool radii through its controls, and the
// program written through the real G-code post.  A plate of 20 mm with a
// hole of 4 mm, and a plate 4 mm beside it: the program read back keeps
// every lead out of the plates and a tool radius from every outline (within
// the post's rounding), the hole gets a shorter lead inside it, and nobody
// is told of a plunge.
TEST_F(ShippedJob, ContourLeadsInThePostedProgramStayOutOfThePlates) {
    const DPT3 origin = prog_origin;
    const double safe_z = z_rapid;
    const DPT o{100, 20};
    draw_rect(DPT{o.x, o.y}, DPT{o.x + 20, o.y + 20});
    draw_rect(DPT{o.x + 6, o.y + 6}, DPT{o.x + 10, o.y + 10});
    draw_rect(DPT{o.x + 24, o.y}, DPT{o.x + 34, o.y + 10});
    EXPECT_EQ(cut_params(1, "-1"), 1);
    const double r = tool_radius(cur_tool);
    ASSERT_DOUBLE_EQ(r, 1.2);
    int shown = 0;
    {
        ModalGuard hook([&](QDialog& d) {
            ++shown;
            dlg_ctl<QComboBox>(&d, 1164)->setCurrentIndex(CUTIN_ARC_OUT);
            dlg_ctl<QLineEdit>(&d, 1259)->setText("3");
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        msg_capture().clear();
        command(ID_MVCUT_CONTOUR);
        ASSERT_EQ(cur_cmd, ID_MVCUT_CONTOUR);
        click(DPT{o.x + 10, o.y});
        click(DPT{o.x + 8, o.y + 6});
        click(DPT{o.x + 29, o.y});
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cfg_cut_in_method, CUTIN_ARC_OUT);
    EXPECT_EQ(contour_report.contours, 3);
    EXPECT_EQ(contour_report.plunged, 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    ASSERT_EQ(has_cut_moves(), 1);

    std::string program;
    ASSERT_TRUE(post_to_file(working_folder() + "/DATA/PLATES.NC", &program));
    NcRetrace trace(safe_z, -1.0, origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    ASSERT_GT(trace.cut.size(), 10u);

    // The plates as drawn, outlines of the test's own.
    auto rect = [](double x0, double y0, double x1, double y1) {
        return oracle::Boundary{{1, {x0, y0}, {x1, y0}, {}}, {1, {x1, y0}, {x1, y1}, {}}, {1, {x1, y1}, {x0, y1}, {}},
                                {1, {x0, y1}, {x0, y0}, {}}};
    };
    const leadcheck::Parts plates({rect(o.x, o.y, o.x + 20, o.y + 20), rect(o.x + 6, o.y + 6, o.x + 10, o.y + 10),
                                   rect(o.x + 24, o.y, o.x + 34, o.y + 10)});
    std::vector<oracle::Piece> cuts;
    for (const Piece& p : trace.cut) {
        if (p.kind == Piece::kLine) cuts.push_back({1, p.a, p.b, {}});
        if (p.kind == Piece::kArc) cuts.push_back({p.sweep < 0 ? 2 : 3, p.a, p.b, p.c});
    }
    const leadcheck::Report rep = leadcheck::check(plates, cuts, {}, r, false, 3e-3);
    for (const std::string& f : rep.faults) ADD_FAILURE() << f;
    // Each contour's lead in and out; the hole's lead is shorter than the
    // three radii asked and lies inside the hole.
    EXPECT_GE(rep.leads, 6);
    int in_hole = 0;
    for (const oracle::Piece& p : cuts) {
        if (plates.on_loop(p, r, 3e-3)) continue;
        const DPT m = oracle::piece_point(p, 0.5);
        if (m.x > o.x + 6 && m.x < o.x + 10 && m.y > o.y + 6 && m.y < o.y + 10) {
            ++in_hole;
            EXPECT_LT(std::hypot(p.a.x - p.c.x, p.a.y - p.c.y), 3 * r - 0.1);
        }
    }
    EXPECT_EQ(in_hole, 2) << "the hole's lead in and out";
}

// Letters typed in the own fonts (curved outlines with counters, 30 mm
// high) pocketed in rings with the 1 mm tool 3 and written through the
// real G-code post.  The program read back cuts only inside the letters,
// at least the tool radius from every outline, so never into a counter
// (measured against the outlines flattened densely by the test, not as
// the pocket reads them); and every point of every letter the tool's
// centre can reach lies within the tool radius of a cut, so each letter
// is cleared.  The tolerance is the post's rounding of 0.001 mm.
TEST_F(ShippedJob, ARingPocketOfCurvedLettersClearsThemAndKeepsOutOfTheirCounters) {
    if (!startup_done) app_idle(0);
    const DPT3 origin = prog_origin;
    const double safe_z = z_rapid;
    text_height = 30;
    text_width = text_height * text_xy_ratio;
    command(ID_TEXT_DTEXT);
    ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
    type(point_text(DPT{20, 20}).c_str());
    QTest::keyClicks(view_, "BOg8@");
    key(Qt::Key_Escape);
    std::vector<ENODE*> letters;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) letters.push_back(e);
    ASSERT_EQ(letters.size(), 5u);
    command(ID_DISPLAY_ZOOMEXTENT);

    EXPECT_EQ(cut_params(3, "-0.5"), 1);
    ring_dialog_show_hook = [](RingPocketDialog& d) {
        dlg_ctl<QLineEdit>(&d, 1251)->setText("-1");
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    };
    command(ID_MVCUT_ISLAND);
    ASSERT_EQ(cur_cmd, ID_MVCUT_ISLAND);
    command(ID_SELECT_ALL);
    key(Qt::Key_Return);
    if (cur_cmd) key(Qt::Key_Escape);
    ring_dialog_show_hook = nullptr;
    ASSERT_EQ(has_cut_moves(), 1);

    std::string program;
    ASSERT_TRUE(post_to_file(working_folder() + "/DATA/RING.NC", &program));
    NcRetrace trace(safe_z, -1.0, origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    EXPECT_EQ(trace.tools, (std::vector<int>{3}));

    // The letters' outlines in place, as the pocket reads them (curves
    // fitted by arcs at the configured level) and drawn (curves flattened
    // within 1e-5 by the test).
    for (ENODE* e : letters) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    CHEAD shapes{0, nullptr, nullptr};
    ASSERT_EQ(collect_contours(&draw_list, &shapes, 1, 1), 1);
    oracle::Boundary read, drawn;
    int outlines = 0, curves = 0;
    for (CONTOUR* c = shapes.first; c; c = c->next) {
        oracle::append(read, oracle::boundary_of(c->source));
        const oracle::DenseOutline dense(c->source, 1e-5);
        const std::vector<DPT>& pts = dense.points();
        for (size_t i = 0; i + 1 < pts.size(); ++i) drawn.push_back(oracle::Piece{1, pts[i], pts[i + 1], {}});
        ++outlines;
        if (c->source->type == ET_PLINE)
            for (const ENODE* g = as_pline(c->source)->segs.first; g; g = g->next)
                curves += g->type == ET_BEZIER3 || g->type == ET_BEZIER4;
    }
    free_contour_tree(&shapes);
    EXPECT_GE(outlines, 11) << "five letters and their counters";
    EXPECT_GT(curves, 20) << "the letters are drawn with curves";
    const oracle::Distance read_dist(read), drawn_dist(drawn);
    // How far the arcs the pocket reads stray from the drawn curves.
    const double fit = [&] {
        double worst = 0;
        for (const DPT& q : oracle::densify(read, 0.01)) worst = std::max(worst, drawn_dist(q));
        return worst;
    }();
    EXPECT_LT(fit, 0.05);
    double box[4];
    oracle::bounds(drawn, box);
    const oracle::Grid grid = oracle::Grid::covering(box[0], box[1], box[2], box[3], 1, 250000);
    const oracle::Region inside_read = oracle::even_odd(read, grid), inside_drawn = oracle::even_odd(drawn, grid);
    auto in_drawn = [&](DPT p) {
        const int i = static_cast<int>(std::floor((p.x - grid.x0) / grid.cell)),
                  j = static_cast<int>(std::floor((p.y - grid.y0) / grid.cell));
        return i >= 0 && j >= 0 && i < grid.w && j < grid.h && inside_drawn.at(i, j);
    };

    const double r = tool_radius(3), tol = 2e-3;
    ASSERT_DOUBLE_EQ(r, 0.5);
    // Every cut, sampled every 0.02 mm: the tool radius from the outlines
    // the pocket read, no nearer the drawn ones than their fit allows, and
    // inside a letter as drawn, never in a counter.
    ASSERT_GT(trace.cut.size(), 100u);
    double nearest_read = 1e30, nearest_drawn = 1e30, length = 0;
    int outside = 0;
    DPT where_read{}, where_drawn{};
    for (const Piece& p : trace.cut) {
        length += p.length();
        const int n = std::max(1, static_cast<int>(std::ceil(p.length() / 0.02)));
        for (int i = 0; i <= n; ++i) {
            const DPT q = p.at(static_cast<double>(i) / n);
            const double dr = read_dist(q, 2 * r), dd = drawn_dist(q, 2 * r);
            if (dr < nearest_read) nearest_read = dr, where_read = q;
            if (dd < nearest_drawn) nearest_drawn = dd, where_drawn = q;
            // The raster's cells are under 0.15 mm: only points well clear
            // of the outlines are asked.
            if (dd > 0.2 && !in_drawn(q) && outside++ == 0)
                ADD_FAILURE() << "a cut outside the letters at " << q.x << "," << q.y;
        }
    }
    EXPECT_GE(nearest_read, r - tol) << "a cut into an outline at " << where_read.x << "," << where_read.y;
    EXPECT_GE(nearest_drawn, r - fit - tol) << "a cut into a drawn outline at " << where_drawn.x << "," << where_drawn.y;
    EXPECT_EQ(outside, 0);
    EXPECT_GT(length, 500);
    // Every point inside the letters that the tool's centre can reach is
    // cleared.
    const PieceIndex cuts(trace.cut, 0.5);
    int reachable = 0, uncovered = 0;
    for (int j = 0; j < grid.h; ++j)
        for (int i = 0; i < grid.w; ++i) {
            if (!inside_read.at(i, j)) continue;
            const DPT c = grid.centre(i, j);
            if (read_dist(c, r + 0.01) < r + 1e-3) continue;
            ++reachable;
            if (cuts.nearest(c, r + 0.1) > r + tol && uncovered++ < 5)
                ADD_FAILURE() << "a point the tool reaches left uncut at " << c.x << "," << c.y;
        }
    EXPECT_EQ(uncovered, 0);
    EXPECT_GT(reachable, 10000);
}

// The same job sent through the HPGL engraver model the program ships:
// the machine set-up switches to it, the output goes to a file, and the
// plot file read back (pen up and down with X, Y and Z in 1/40 mm, arcs
// about a centre by whole degrees) cuts the computed path, at the depths
// set, with every pen-up move clear of the work.
TEST_F(ShippedJob, TheSameJobThroughTheHpglEngraverCutsTheComputedPath) {
    const double deepest = make_job();
    ASSERT_FALSE(HasFailure());
    const std::vector<Piece> computed = computed_path(cut_list);
    // The machine parameters unlocked, as the work environment dialog does,
    // then the model chosen in the machine set-up.
    params_locked = 0;
    {
        ModalGuard hook([](QDialog& d) {
            auto* models = dlg_ctl<QListWidget>(&d, 1032);
            EXPECT_EQ(models->item(1)->text().toStdString(), "HPGL engraver (Z)");
            models->setCurrentRow(1);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        command(ID_MVCUT_SET_MORVANER);
    }
    std::string table;
    ASSERT_TRUE(read_file_bytes(find_file_ci(working_folder(), "TVIX-MV.DRV"), table));
    ASSERT_EQ(table.rfind("Morvane/ZEMRAK-UNIVERSAL-MORVANE-V1.0/HPGL engraver (Z)/qesta.dll/", 0), 0u) << table.substr(0, 80);
    const std::string plt = working_folder() + "/DATA/JOB1.PLT";
    std::vector<std::string> dialogs;
    {
        // The output settings: single plate, written to a file.
        ModalGuard hook([&](QDialog& d) {
            dialogs.push_back(d.objectName().toStdString());
            if (d.objectName() != "343") return d.result();
            dlg_ctl<QRadioButton>(&d, 1069)->click();
            dlg_ctl<QRadioButton>(&d, 1067)->click();
            dlg_ctl<QLineEdit>(&d, 1068)->setText(QString::fromStdString(plt));
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        PluginBoxes plugin_boxes;
        msg_capture().clear();
        // The engraver's table is 200 wide: the V-carved rectangle reaches
        // past it, and the operator is asked before anything is written.
        msg_capture().answers = {ID_YES};
        command(ID_MVCUT_POST);
        for (const std::string& t : plugin_boxes.texts) ADD_FAILURE() << t;
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const std::string asked = big5_to_utf8(msg_capture().boxes[0].text);
        EXPECT_NE(asked.find("工作平台 (0.00,0.00)-(200.00,150.00)"), std::string::npos) << asked;
        EXPECT_NE(asked.find("(190.00,30.00)-(230.00,45.00)"), std::string::npos) << asked;
        EXPECT_EQ(asked.find("材料範圍"), std::string::npos) << asked;
    }
    std::string program;
    ASSERT_TRUE(read_file_bytes(plt, program)) << testing::PrintToString(dialogs);
    if (const char* dump = std::getenv("MV_DUMP_DIR")) std::ofstream(std::string(dump) + "/job.plt") << program;
    EXPECT_EQ(dialogs, (std::vector<std::string>{"343"}));

    // The plot file read back: commands end with ';', positions are
    // X, Y, Z in 1/40 mm, AA turns about a centre by whole degrees from
    // where the pen stands (counter-clockwise positive).
    constexpr double kUnit = 40;
    std::vector<Piece> traced;
    std::vector<int> tools;
    // After IN the head stands raised at the plot origin.
    double x = 0, y = 0, z = z_rapid, lowest = 1e30;
    size_t at = 0;
    for (size_t semi = program.find(';'); semi != std::string::npos; semi = program.find(';', at)) {
        const std::string c = program.substr(at, semi - at);
        at = semi + 1;
        const std::string op = c.substr(0, 2);
        if (op == "IN" || op == "PA" || (op == "PU" && c.size() == 2)) continue;
        if (op == "SP") {
            tools.push_back(std::atoi(c.c_str() + 2));
            continue;
        }
        long a = 0, b = 0, w = 0;
        if (op == "PU" || op == "PD") {
            ASSERT_EQ(std::sscanf(c.c_str() + 2, "%ld,%ld,%ld", &a, &b, &w), 3) << c;
            const double nx = a / kUnit, ny = b / kUnit, nz = w / kUnit;
            const bool xy = std::hypot(nx - x, ny - y) > 1e-9;
            if (op == "PU" && xy) { EXPECT_GE(std::min(z, nz), z_rapid - 1e-6) << "a pen-up move across the work: " << c; }
            if (op == "PD") {
                lowest = std::min(lowest, nz);
                EXPECT_GE(nz, deepest - 1e-6) << "deeper than the deepest depth set: " << c;
                if (xy) traced.push_back(line_piece(DPT{x, y}, DPT{nx, ny}));
            }
            x = nx, y = ny, z = nz;
        } else if (op == "AA") {
            ASSERT_EQ(std::sscanf(c.c_str() + 2, "%ld,%ld,%ld", &a, &b, &w), 3) << c;
            EXPECT_LT(z, 0) << "an arc cut in the air: " << c;
            Piece arc;
            arc.kind = Piece::kArc;
            arc.a = DPT{x, y};
            arc.c = DPT{a / kUnit, b / kUnit};
            arc.r = std::hypot(x - arc.c.x, y - arc.c.y);
            arc.a0 = std::atan2(y - arc.c.y, x - arc.c.x);
            arc.sweep = w * kPi / 180;
            const DPT end = arc.at(1);
            traced.push_back(arc);
            x = end.x, y = end.y;
        } else {
            ADD_FAILURE() << "a command the engraver's table does not hold: " << c;
        }
    }
    EXPECT_EQ(at, program.size()) << "the file ends with a whole command";
    EXPECT_EQ(tools, (std::vector<int>{3, 5, 0})) << "tool 3, the V cutter 5, then the pen put back";
    EXPECT_LT(lowest, -1.0) << "the V-carving goes deeper than the pocket";

    // Positions are rounded to 1/40 mm: the plot cuts the computed path to
    // within that rounding, and leaves none of it out.
    DPT where{};
    const double off = worst_distance(traced, computed, &where);
    EXPECT_LT(off, 0.03) << "the plot cuts away from the computed path at " << where.x << "," << where.y;
    const double missed = worst_distance(computed, traced, &where);
    EXPECT_LT(missed, 0.03) << "the plot leaves out the computed path at " << where.x << "," << where.y;
}
