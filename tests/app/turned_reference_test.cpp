// Block references engraved through the shipped posts on the started
// program: references mirrored in y, turned half round by two negative
// scales, stretched unevenly and nested, with arcs, polylines with arc
// segments, circles, ellipses and curves inside.  The G-code program and the
// HPGL plot file are read back by readers of their own and measured against
// the drawing's geometry worked out here: every member evaluated on its own
// (arcs about their centres, curves by their control points) and carried
// through each placement (scale, slant, turn, move) as the reference's fields
// say.  The cut keeps within max(0.01 mm, the machine's step) of the
// drawing, and leaves none of it out.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/app/nc_trace.h"
#include "tests/app/started_frame.h"
#include "tests/support/plugin_boxes.h"
#include "tests/support/seeded_pick.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/mapping.h"
#include "view/viewcfg.h"

using namespace nctrace;

namespace {

std::string g_import_path;
int answer_import(int* type, std::string* path) {
    *type = 0;
    *path = g_import_path;
    return 1;
}

// A placement as a reference's fields give it: scaled, slanted, turned,
// then moved.
struct Placement {
    double x, y, xs, ys, slant, angle;
    DPT apply(DPT p) const {
        const double u = xs * p.x + std::tan(slant) * ys * p.y, v = ys * p.y;
        const double c = std::cos(angle), s = std::sin(angle);
        return DPT{x + c * u - s * v, y + s * u + c * v};
    }
    static Placement of(const INSERT* i) { return {i->x, i->y, i->xscale, i->yscale, i->slant, i->angle}; }
};

// The drawing as chains of short chords, through the placements
// (innermost first): each chord at most 0.01 mm long where it is placed.
class DrawnPath {
public:
    std::vector<Piece> pieces;

    void add_list(const EHEAD& list, std::vector<Placement> places) {
        int n = 0;
        for (const ENODE* e = list.first; e && n < list.no; e = e->next, ++n) add(e, places);
    }

    void add(const ENODE* e, const std::vector<Placement>& places) {
        places_ = &places;
        switch (e->type) {
        case ET_LINE: line(as_seg(e)->sp, as_seg(e)->ep); break;
        case ET_ARC_CW:
        case ET_ARC_CCW: arc(as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, e->type == ET_ARC_CW); break;
        case ET_BEZIER3:
        case ET_BEZIER4: curve(e, as_seg(e)->sp); break;
        case ET_CIRCLE: {
            const CNODE* c = as_circle(e);
            walk([&](double t) {
                return DPT{c->cp.x + c->rad * std::cos(2 * kPi * t), c->cp.y + c->rad * std::sin(2 * kPi * t)};
            });
            break;
        }
        case ET_PLINE: {
            const PNODE* p = as_pline(e);
            DPT start = p->sp;
            int k = 0;
            for (const ENODE* s = p->segs.first; s && k < p->segs.no; s = s->next, ++k) {
                const SNODE* g = as_seg(s);
                if (s->type == ET_LINE) line(start, g->ep);
                else if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) arc(start, g->ep, g->cp, s->type == ET_ARC_CW);
                else curve(s, start);
                start = g->ep;
            }
            break;
        }
        case ET_INSERT: {
            const INSERT* i = as_insert(e);
            std::vector<Placement> inner{Placement::of(i)};
            inner.insert(inner.end(), places.begin(), places.end());
            add_list(resolve_block(i->block)->members, inner);
            places_ = &places;
            break;
        }
        default: break;
        }
    }

private:
    DPT place(DPT p) const {
        for (const Placement& pl : *places_) p = pl.apply(p);
        return p;
    }
    // Chords along f(t), t from 0 to 1, short enough where placed.
    template <class F>
    void walk(F f) {
        double len = 0;
        DPT prev = place(f(0));
        for (int i = 1; i <= 64; ++i) {
            const DPT q = place(f(i / 64.0));
            len += std::hypot(q.x - prev.x, q.y - prev.y);
            prev = q;
        }
        const int n = std::max(64, static_cast<int>(std::ceil(len / 0.01)));
        prev = place(f(0));
        for (int i = 1; i <= n; ++i) {
            const DPT q = place(f(static_cast<double>(i) / n));
            pieces.push_back(line_piece(prev, q));
            prev = q;
        }
    }
    void line(DPT a, DPT b) { pieces.push_back(line_piece(place(a), place(b))); }
    void arc(DPT a, DPT b, DPT c, bool cw) {
        const double r = std::hypot(a.x - c.x, a.y - c.y), a0 = std::atan2(a.y - c.y, a.x - c.x);
        double a1 = std::atan2(b.y - c.y, b.x - c.x);
        if (cw) {
            while (a1 >= a0) a1 -= 2 * kPi;
        } else {
            while (a1 <= a0) a1 += 2 * kPi;
        }
        walk([&](double t) { return DPT{c.x + r * std::cos(a0 + (a1 - a0) * t), c.y + r * std::sin(a0 + (a1 - a0) * t)}; });
    }
    void curve(const ENODE* s, DPT p0) {
        const SNODE* g = as_seg(s);
        const bool cubic = s->type == ET_BEZIER4;
        walk([&](double t) {
            const double u = 1 - t;
            if (!cubic)
                return DPT{u * u * p0.x + 2 * u * t * g->cp.x + t * t * g->ep.x,
                           u * u * p0.y + 2 * u * t * g->cp.y + t * t * g->ep.y};
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            return DPT{a * p0.x + b * g->cp.x + c * g->cp2.x + d * g->ep.x,
                       a * p0.y + b * g->cp.y + c * g->cp2.y + d * g->ep.y};
        });
    }
    const std::vector<Placement>* places_ = nullptr;
};

// The pen-down path of the HPGL engraver's plot file: commands end with
// ';', PU and PD move to X, Y, Z in 1/40 mm, AA turns about a centre by
// whole degrees from where the pen stands (counter-clockwise positive).
std::vector<Piece> hpgl_cut(const std::string& program, std::string* fault) {
    constexpr double kUnit = 40;
    std::vector<Piece> cut;
    double x = 0, y = 0;
    bool down = false;
    size_t at = 0;
    for (size_t semi = program.find(';'); semi != std::string::npos; semi = program.find(';', at)) {
        const std::string c = program.substr(at, semi - at);
        at = semi + 1;
        const std::string op = c.substr(0, 2);
        if (op == "IN" || op == "PA" || op == "SP" || (op == "PU" && c.size() == 2)) continue;
        long a = 0, b = 0, w = 0;
        if (std::sscanf(c.c_str() + 2, "%ld,%ld,%ld", &a, &b, &w) != 3) {
            *fault = "a command not read: " + c;
            return cut;
        }
        if (op == "PU" || op == "PD") {
            const DPT to{a / kUnit, b / kUnit};
            down = op == "PD";
            if (down && std::hypot(to.x - x, to.y - y) > 1e-9) cut.push_back(line_piece(DPT{x, y}, to));
            x = to.x, y = to.y;
        } else if (op == "AA") {
            Piece arc;
            arc.kind = Piece::kArc;
            arc.a = DPT{x, y};
            arc.c = DPT{a / kUnit, b / kUnit};
            arc.r = std::hypot(x - arc.c.x, y - arc.c.y);
            arc.a0 = std::atan2(y - arc.c.y, x - arc.c.x);
            arc.sweep = w * kPi / 180;
            const DPT end = arc.at(1);
            if (down) cut.push_back(arc);
            x = end.x, y = end.y;
        } else {
            *fault = "a command the engraver's table does not hold: " + c;
            return cut;
        }
    }
    return cut;
}

struct ModalGuard {
    explicit ModalGuard(ModalHook h) { set_modal_hook(std::move(h)); }
    ~ModalGuard() { set_modal_hook(nullptr); }
};

class TurnedReference : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        view_cmd_dialogs().ask_import_path = &answer_import;
    }
    void TearDown() override {
        view_cmd_dialogs().ask_import_path = nullptr;
        StartedFrame::TearDown();
    }

    void import_dxf(const std::string& path) {
        set_plugin_folder(MV_PLUGIN_DIR);
        g_import_path = path;
        msg_capture().clear();
        command(ID_FILE_IMPORT);
        EXPECT_TRUE(msg_capture().boxes.empty());
    }

    // The view fitted around lo-hi, so that a click at a corner of the
    // window picks nothing.
    void show(DPT lo, DPT hi) {
        set_view_fit(lo.x - 10, lo.y - 10, hi.x + 10, hi.y + 10);
        view_->invalidate();
        frame_->activateWindow();
        view_->setFocus();
        settle();
        // The pick aperture of the new scale.
        set_aperture();
        ASSERT_TRUE(lo.x > view_left && hi.x < view_right && lo.y > view_bottom && hi.y < view_top);
    }

    // Everything inside the window lo-hi engraved with the engraving
    // command, on a fresh cut list.
    void engrave_window(DPT lo, DPT hi) {
        free_cut_list(&cut_list);
        reset_cut_state();
        show(lo, hi);
        command(ID_MVCUT_SINGLE);
        ASSERT_EQ(cur_cmd, ID_MVCUT_SINGLE);
        click(lo);
        move(hi);
        click(hi);
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(has_cut_moves(), 1);
    }

    // The reference under the point on picked with the engraving command, on
    // a fresh cut list (else the window lo-hi around it).
    void engrave_picked(DPT on, DPT lo, DPT hi) {
        free_cut_list(&cut_list);
        reset_cut_state();
        show(lo, hi);
        command(ID_MVCUT_SINGLE);
        ASSERT_EQ(cur_cmd, ID_MVCUT_SINGLE);
        click(on);
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
        // A point the pick finds nothing at: the reference in a window.
        if (!has_cut_moves()) engrave_window(lo, hi);
        ASSERT_EQ(has_cut_moves(), 1);
    }

    // The HPGL engraver model chosen in the machine set-up, as the shipped
    // job test does.
    void use_hpgl_engraver() {
        params_locked = 0;
        ModalGuard hook([](QDialog& d) {
            auto* models = dlg_ctl<QListWidget>(&d, 1032);
            models->setCurrentRow(1);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        command(ID_MVCUT_SET_MORVANER);
    }

    // The cut path through the G-code post to a file, read back: the cutting
    // moves in the plane.
    std::vector<Piece> post_gcode() {
        const std::string nc = working_folder() + "/DATA/TURNED.NC";
        fs_remove(nc);
        {
            ModalGuard hook([&](QDialog& d) {
                auto* f = dynamic_cast<CNcFileDialog*>(&d);
                if (!f) return d.result();
                dlg_ctl<QRadioButton>(f, 1158)->click();
                dlg_ctl<QLineEdit>(f, 1159)->setText("1");
                f->selectFile(QString::fromStdString(nc));
                f->accept();
                return f->result();
            });
            PluginBoxes boxes;
            msg_capture().clear();
            msg_capture().answers = {ID_YES};
            command(ID_MVCUT_POST);
            for (const std::string& t : boxes.texts) ADD_FAILURE() << t;
        }
        std::string program;
        EXPECT_TRUE(read_file_bytes(nc, program));
        if (const char* dump = std::getenv("MV_DUMP_DIR")) std::ofstream(std::string(dump) + "/turned.nc") << program;
        NcRetrace trace(z_rapid, -1e9, prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        return trace.cut;
    }

    // The same through the HPGL engraver model to a plot file.
    std::vector<Piece> post_hpgl() {
        const std::string plt = working_folder() + "/DATA/TURNED.PLT";
        fs_remove(plt);
        {
            ModalGuard hook([&](QDialog& d) {
                if (d.objectName() != "343") return d.result();
                dlg_ctl<QRadioButton>(&d, 1069)->click();
                dlg_ctl<QRadioButton>(&d, 1067)->click();
                dlg_ctl<QLineEdit>(&d, 1068)->setText(QString::fromStdString(plt));
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            PluginBoxes boxes;
            msg_capture().clear();
            msg_capture().answers = {ID_YES};
            command(ID_MVCUT_POST);
            for (const std::string& t : boxes.texts) ADD_FAILURE() << t;
        }
        std::string program, fault;
        EXPECT_TRUE(read_file_bytes(plt, program));
        if (const char* dump = std::getenv("MV_DUMP_DIR")) std::ofstream(std::string(dump) + "/turned.plt") << program;
        std::vector<Piece> cut = hpgl_cut(program, &fault);
        EXPECT_EQ(fault, "");
        return cut;
    }

    static void fs_remove(const std::string& path) { std::remove(path.c_str()); }

    // The references of draw_list as the drawing shows them.
    static std::vector<Piece> drawn_references() {
        DrawnPath d;
        int n = 0;
        for (const ENODE* e = draw_list.first; e && n < draw_list.no; e = e->next, ++n)
            if (e->type == ET_INSERT) d.add(e, {});
        return d.pieces;
    }

    // The worst distance of the cut from the drawing and of the drawing from
    // the cut, with where each is.
    struct Gap {
        double off = 0, missed = 0;
        DPT off_at{}, missed_at{};
    };
    static Gap gap(const std::vector<Piece>& cut, const std::vector<Piece>& drawn) {
        Gap g;
        g.off = worst_distance(cut, drawn, &g.off_at);
        g.missed = worst_distance(drawn, cut, &g.missed_at);
        return g;
    }
    static double nearest(const std::vector<Piece>& cut, DPT p) {
        double best = 1e30;
        for (const Piece& c : cut) best = std::min(best, c.distance(p));
        return best;
    }
};

// The machine steps: the G-code post writes to 0.001 mm, the HPGL engraver
// to 1/40 mm.
constexpr double kGcodeTol = 0.01, kHpglTol = 0.025;

}  // namespace

// The drawing ezdxf wrote: one arc about (10,5), radius 4, 20 to 160
// degrees, referenced at (50,50) mirrored in y and at (150,50) with both
// scales -1 (ezdxf reads the placed arcs through (60,41) and (140,41)).
// Both posts cut them there, the 140 degrees the drawing shows, not the
// rest of the circle through (60,49) and (140,49).
TEST_F(TurnedReference, AnArcMirroredInYOrTurnedByTwoNegativeScalesIsCutWhereDrawn) {
    import_dxf(std::string(MV_FIXTURES_DIR) + "/dxf/turned_r2018.dxf");
    const std::vector<Piece> drawn = drawn_references();
    ASSERT_FALSE(drawn.empty());
    // The drawing worked out here is what ezdxf reads.
    EXPECT_LT(nearest(drawn, DPT{60, 41}), 1e-6);
    EXPECT_LT(nearest(drawn, DPT{140, 41}), 1e-6);
    for (const bool hpgl : {false, true}) {
        SCOPED_TRACE(hpgl ? "HPGL post" : "G-code post");
        if (hpgl) use_hpgl_engraver();
        engrave_window(DPT{30, 30}, DPT{170, 60});
        const std::vector<Piece> cut = hpgl ? post_hpgl() : post_gcode();
        const double tol = hpgl ? kHpglTol : kGcodeTol;
        for (const DPT through : {DPT{60, 41}, DPT{140, 41}}) EXPECT_LT(nearest(cut, through), tol) << through.x;
        for (const DPT away : {DPT{60, 49}, DPT{140, 49}}) EXPECT_GT(nearest(cut, away), 1.0) << away.x;
        const Gap g = gap(cut, drawn);
        EXPECT_LT(g.off, tol) << "cut away from the drawing at " << g.off_at.x << "," << g.off_at.y;
        EXPECT_LT(g.missed, tol) << "the drawing left uncut at " << g.missed_at.x << "," << g.missed_at.y;
    }
}

// The Mirror command on those references, about the line y = 75: it
// mirrors a reference by its x scale and a turn, never by a negative y
// scale, so a reference mirrored in y becomes one with both scales
// negative, and a half-turned one a mirror in x.  The G-code post cuts the
// result where the drawing, mirrored here point by point, has it.
TEST_F(TurnedReference, TheMirrorCommandTurnsReferencesOverByTheirXScale) {
    import_dxf(std::string(MV_FIXTURES_DIR) + "/dxf/turned_r2018.dxf");
    std::vector<Piece> want = drawn_references();
    for (Piece& p : want) {
        p.a.y = 150 - p.a.y;
        p.b.y = 150 - p.b.y;
    }
    std::vector<INSERT*> refs;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) refs.push_back(as_insert(e));
    ASSERT_EQ(refs.size(), 2u);
    const float xs0 = refs[0]->xscale, ys0 = refs[0]->yscale, xs1 = refs[1]->xscale, ys1 = refs[1]->yscale;
    show(DPT{30, 30}, DPT{170, 110});
    command(ID_EDIT_MIRROR);
    ASSERT_EQ(cur_cmd, ID_EDIT_MIRROR);
    click(DPT{30, 30});
    move(DPT{170, 60});
    click(DPT{170, 60});
    key(Qt::Key_Return);
    type("0,75");
    type("100,75");
    type("Y");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(refs[0]->xscale, -xs0);
    EXPECT_EQ(refs[0]->yscale, ys0);
    EXPECT_EQ(refs[1]->xscale, -xs1);
    EXPECT_EQ(refs[1]->yscale, ys1);
    const std::vector<Piece> drawn = drawn_references();
    const Gap same = gap(drawn, want);
    EXPECT_LT(same.off + same.missed, 1e-4) << "the references show the mirrored drawing";
    engrave_window(DPT{30, 85}, DPT{170, 125});
    const Gap g = gap(post_gcode(), want);
    EXPECT_LT(g.off, kGcodeTol) << "cut away from the drawing at " << g.off_at.x << "," << g.off_at.y;
    EXPECT_LT(g.missed, kGcodeTol) << "the drawing left uncut at " << g.missed_at.x << "," << g.missed_at.y;
}

// A block of a unit circle and an arc of it, referenced stretched 60 by 15
// and turned 20 degrees, and the same stretch mirrored or turned other
// ways: both posts cut the ellipses within max(0.01 mm, the step).
TEST_F(TurnedReference, StretchedCirclesAndArcsAreCutAlongTheirEllipses) {
    struct Case {
        double xs, ys, degrees;
    };
    const Case cases[] = {{60, 15, 20}, {-60, 15, 20}, {60, -15, 200}, {-15, -40, 110}, {25, 3, 0}};
    BLOCK* b = new_block(&block_list);
    new_circle(&b->members, DPT{0, 0}, 1);
    new_arc(&b->members, ET_ARC_CCW, DPT{std::cos(0.5), std::sin(0.5)}, DPT{std::cos(4.0), std::sin(4.0)}, DPT{0, 0});
    addref_block(b);  // kept while the references come and go
    for (const bool hpgl : {false, true}) {
        if (hpgl) use_hpgl_engraver();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(hpgl ? "HPGL post, " : "G-code post, ") + std::to_string(c.xs) + " by " +
                         std::to_string(c.ys) + " turned " + std::to_string(c.degrees));
            INSERT* i = new_insert(&draw_list, 100, 75, c.xs, c.ys, 0, c.degrees * kPi / 180);
            i->block = b;
            addref_block(b);
            insert_norm_angle(i);
            insert_check_shape(i);
            measure_entity(i);
            engrave_window(DPT{5, 5}, DPT{195, 145});
            const std::vector<Piece> cut = hpgl ? post_hpgl() : post_gcode();
            const Gap g = gap(cut, drawn_references());
            const double tol = hpgl ? kHpglTol : kGcodeTol;
            EXPECT_LT(g.off, tol) << "cut away from the drawing at " << g.off_at.x << "," << g.off_at.y;
            EXPECT_LT(g.missed, tol) << "the drawing left uncut at " << g.missed_at.x << "," << g.missed_at.y;
            ehead_unlink(&draw_list, i);
            free_enode(i);
        }
    }
}

namespace {

// What a block may hold in the seeded drawings, and the references to it.
struct Maker {
    seeded::Rng& rng;
    double u(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int pick(int lo, int hi) { return seeded::pick_int(rng, lo, hi); }
    DPT pt(double r = 10) { return DPT{u(-r, r), u(-r, r)}; }

    void arc(EHEAD* list) {
        const DPT c = pt(6);
        const double r = u(1, 5), a0 = u(0, 2 * kPi), sweep = u(0.3, 5.5);
        const bool cw = pick(0, 1) == 1;
        const double a1 = cw ? a0 - sweep : a0 + sweep;
        new_arc(list, cw ? ET_ARC_CW : ET_ARC_CCW, DPT{c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
                DPT{c.x + r * std::cos(a1), c.y + r * std::sin(a1)}, c);
    }
    // Lines and arcs end to end, as a polyline with bulges.
    void bulges(EHEAD* list) {
        DPT at = pt(6);
        PNODE* p = new_pline(list, at, at);
        const int n = pick(2, 4);
        for (int i = 0; i < n; ++i) {
            if (pick(0, 2) == 0) {
                at = pt(8);
                CREAT_SET_PLINE(p, at);
                continue;
            }
            const double r = u(1, 5), a = u(0, 2 * kPi);
            const DPT c{at.x - r * std::cos(a), at.y - r * std::sin(a)};
            const bool cw = pick(0, 1) == 1;
            const double a1 = a + (cw ? -1 : 1) * u(0.3, 3.0);
            at = DPT{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
            CREAT_SET_PARC(p, cw ? ET_ARC_CW : ET_ARC_CCW, at, c);
        }
        if (pick(0, 2) == 0) {
            CREAT_SET_PLINE(p, p->sp);
            pline_update_closed(p);
        }
    }
    void circle(EHEAD* list) { new_circle(list, pt(6), u(1, 5)); }
    // An ellipse as the drawing holds one: the four cubic quarters of a
    // unit circle stretched and turned.
    void ellipse(EHEAD* list) {
        PNODE* p = new_pline(nullptr, DPT{0, 0}, DPT{0, 0});
        make_unit_circle_pline(p);
        XFORM x;
        build_xform(u(-5, 5), u(-5, 5), u(1, 5), u(1, 5), u(0, kPi), &x);
        xform_pline(p, &x, 0);
        ehead_append(list, p);
    }
    // A spline of cubic and three-point curves end to end.
    void spline(EHEAD* list) {
        DPT at = pt(8);
        PNODE* p = new_pline(list, at, at);
        const int n = pick(1, 3);
        for (int i = 0; i < n; ++i) {
            const DPT e = pt(8);
            if (pick(0, 3) == 0) CREAT_SET_PBEZ3(p, e, pt(8));
            else CREAT_SET_PBEZ4(p, e, pt(8), pt(8));
            at = e;
        }
    }
    // One reference's fields: each scale 1 or a stretch of either sign,
    // sometimes equal in size; a square turn or any; rarely a slant.
    void place(INSERT* i) {
        const double sx = pick(0, 2) == 0 ? 1.0 : u(0.6, 2.0);
        const double sy = pick(0, 2) == 0 ? sx : (pick(0, 1) ? 1.0 : u(0.6, 2.0));
        i->xscale = static_cast<float>(pick(0, 1) ? -sx : sx);
        i->yscale = static_cast<float>(pick(0, 1) ? -sy : sy);
        i->angle = static_cast<float>(pick(0, 1) ? pick(0, 3) * kPi / 2 : u(0, 2 * kPi));
        i->slant = static_cast<float>(pick(0, 7) == 0 ? u(-0.4, 0.4) : 0.0);
        insert_norm_angle(i);
        insert_check_shape(i);
    }
    // A block of one to four members, with a reference to a block of its
    // own among them while depth allows (three levels in all).
    BLOCK* block(int depth) {
        BLOCK* b = new_block(&block_list);
        const int n = pick(1, 4);
        for (int k = 0; k < n; ++k) {
            switch (pick(0, depth < 3 ? 5 : 4)) {
            case 0: arc(&b->members); break;
            case 1: bulges(&b->members); break;
            case 2: circle(&b->members); break;
            case 3: ellipse(&b->members); break;
            case 4: spline(&b->members); break;
            default: {
                INSERT* i = new_insert(&b->members, u(-8, 8), u(-8, 8), 1, 1, 0, 0);
                i->block = block(depth + 1);
                addref_block(i->block);
                place(i);
                measure_entity(i);
                break;
            }
            }
        }
        return b;
    }
};

}  // namespace

// Seeded drawings of one reference each, nested up to three levels, with
// scales of either sign, square and other turns, some slanted, holding arcs
// both ways, polylines with bulges, circles, ellipses and curves; engraved
// and posted through the G-code post (every run) and the HPGL engraver
// (every run, after all G-code runs).  Every point cut lies within
// max(0.01 mm, the step) of the drawing and every point of the drawing is
// cut within it.  MV_TURNED_REF_RUNS sets the number of drawings (default 3),
// MV_TURNED_REF_FIRST the number of the first (default 0).
TEST_F(TurnedReference, SeededReferencesAreCutWhereDrawnThroughBothPosts) {
    const int runs = seeded::env_count("MV_TURNED_REF_RUNS", 3);
    // The first drawing's number, so that a long run splits over processes.
    const int first = seeded::env_count("MV_TURNED_REF_FIRST", 0);
    for (const bool hpgl : {false, true}) {
        if (hpgl) use_hpgl_engraver();
        const double tol = hpgl ? kHpglTol : kGcodeTol;
        int failed = 0;
        double worst = 0;
        for (int run = 0; run < runs; ++run) {
            seeded::Rng rng(9001 + first + run);
            Maker m{rng};
            INSERT* ins = nullptr;
            std::vector<Piece> drawn;
            // A drawing whose box fits the engraver's table, joining the
            // drawing where it stays.
            for (int attempt = 0; attempt < 50; ++attempt) {
                ins = new_insert(nullptr, 0, 0, 1, 1, 0, 0);
                ins->block = m.block(1);
                addref_block(ins->block);
                m.place(ins);
                DrawnPath at_origin;
                at_origin.add(ins, {});
                double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
                for (const Piece& p : at_origin.pieces) {
                    for (const DPT q : {p.a, p.b}) {
                        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
                        x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
                    }
                }
                if (x1 - x0 < 170 && y1 - y0 < 120 && !at_origin.pieces.empty()) {
                    ins->x = 15 - x0;
                    ins->y = 15 - y0;
                    measure_entity(ins);
                    ehead_append(&draw_list, ins);
                    drawn = drawn_references();
                    break;
                }
                free_enode(ins);
                ins = nullptr;
            }
            ASSERT_NE(ins, nullptr);
            SCOPED_TRACE("drawing " + std::to_string(first + run) + (hpgl ? " HPGL post" : " G-code post"));
            engrave_picked(drawn[drawn.size() / 2].a, DPT{5, 5}, DPT{195, 145});
            const std::vector<Piece> cut = hpgl ? post_hpgl() : post_gcode();
            const Gap g = gap(cut, drawn);
            worst = std::max({worst, g.off, g.missed});
            if ((g.off >= tol || g.missed >= tol) && ++failed <= 5) {
                ADD_FAILURE() << "off " << g.off << " at " << g.off_at.x << "," << g.off_at.y << "; missed " << g.missed
                              << " at " << g.missed_at.x << "," << g.missed_at.y;
            }
            ehead_unlink(&draw_list, ins);
            free_enode(ins);
        }
        std::printf("%s: %d runs, %d past the tolerance, worst %.4f mm\n", hpgl ? "HPGL" : "G-code", runs, failed, worst);
        EXPECT_EQ(failed, 0);
    }
}
