// What the sign tests of the started program share: plane maps of the
// test's own and outlines carried through them, the characters of the
// drawing with their outlines placed by the test from each character's own
// position, scales, slant and angle, the cutting moves of the cut list as
// pieces of the geometry oracle, and a frame that drives the cutting
// commands over everything (select-all and Enter, dialogs answered OK) and
// writes the cut path through the real G-code post to a file.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "core/bezier_arcs.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "output/ncfile_dlg.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/app/nc_trace.h"
#include "tests/app/started_frame.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/plugin_boxes.h"
#include "text/textcfg.h"
#include "toolpath/cutparam_dlg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket_dlg.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_dlg.h"
#include "view/cmdids.h"

namespace signtest {

// A plane map x' = a x + c y + e, y' = b x + d y + f.
struct Map {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    DPT operator()(DPT p) const { return DPT{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This map after m.
    Map after(const Map& m) const {
        return Map{a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d, b * m.c + d * m.d,
                   a * m.e + c * m.f + e, b * m.e + d * m.f + f};
    }
    bool mirrors() const { return a * d - b * c < 0; }
    static Map shift(double dx, double dy) { return Map{1, 0, 0, 1, dx, dy}; }
    static Map turn(DPT about, double deg) {
        const double t = deg * nctrace::kPi / 180, co = std::cos(t), si = std::sin(t);
        return Map{co, si, -si, co, about.x - co * about.x + si * about.y, about.y - si * about.x - co * about.y};
    }
    static Map scale(DPT about, double k) { return Map{k, 0, 0, k, about.x * (1 - k), about.y * (1 - k)}; }
    // The reflection in the line through p and q.
    static Map reflect(DPT p, DPT q) {
        const double t = std::atan2(q.y - p.y, q.x - p.x), co = std::cos(2 * t), si = std::sin(2 * t);
        return Map{co, si, si, -co, p.x - co * p.x - si * p.y, p.y - si * p.x + co * p.y};
    }
};

// Pieces carried through a map that keeps circles circles.
inline oracle::Boundary mapped(const oracle::Boundary& b, const Map& m) {
    oracle::Boundary out;
    out.reserve(b.size());
    for (oracle::Piece p : b) {
        p.a = m(p.a), p.b = m(p.b), p.c = m(p.c);
        if (m.mirrors() && (p.kind == 2 || p.kind == 3)) p.kind = 5 - p.kind;
        out.push_back(p);
    }
    return out;
}

// Shapes as drawn, kept by the test: the segments of each polyline (or a
// loose line, arc or circle) in the frame they were drawn in, with the map
// that places them.  Read, the segments' points go through the map and the
// curves become arcs by the program's curve-to-arc fit, as the cut paths
// have them: the cut paths are handed the shapes placed first and fit
// their curves where they stand, and two fits made in different frames can
// part by up to the fit tolerance.
struct DrawnSeg {
    int type;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_BEZIER3, ET_BEZIER4, ET_CIRCLE
    DPT sp, ep, cp, cp2;
    double rad;
};
struct Drawn {
    std::vector<DrawnSeg> segs;  // a chain: each starts where the one before ends
    Map place;
};
using DrawnShapes = std::vector<Drawn>;

inline void add_drawn(DrawnShapes& to, const ENODE* e, const Map& place) {
    Drawn d;
    d.place = place;
    if (e->type == ET_PLINE) {
        const PNODE* p = as_pline(e);
        DPT start = p->sp;
        const ENODE* s = p->segs.first;
        for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
            if (s->type == ET_CIRCLE) {
                d.segs.push_back({ET_CIRCLE, {}, {}, as_circle(s)->cp, {}, as_circle(s)->rad});
                continue;
            }
            const SNODE* g = as_seg(s);
            d.segs.push_back({s->type, start, g->ep, g->cp, g->cp2, 0});
            start = g->ep;
        }
    } else if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW || e->type == ET_BEZIER3 ||
               e->type == ET_BEZIER4) {
        const SNODE* g = as_seg(e);
        d.segs.push_back({e->type, g->sp, g->ep, g->cp, g->cp2, 0});
    } else if (e->type == ET_CIRCLE) {
        d.segs.push_back({ET_CIRCLE, {}, {}, as_circle(e)->cp, {}, as_circle(e)->rad});
    }
    if (!d.segs.empty()) to.push_back(std::move(d));
}

inline DrawnShapes carried(DrawnShapes shapes, const Map& m) {
    for (Drawn& d : shapes) d.place = m.after(d.place);
    return shapes;
}

// The shapes where they stand, as lines, arcs and circles; a curve through
// curve(q, n, &out) with its n (3 or 4) control points placed.
template <class Curve>
oracle::Boundary read_drawn(const DrawnShapes& shapes, Curve&& curve) {
    oracle::Boundary out;
    for (const Drawn& d : shapes) {
        const Map& m = d.place;
        const double k = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        for (const DrawnSeg& s : d.segs) {
            const DPT a = m(s.sp), b = m(s.ep);
            switch (s.type) {
            case ET_LINE: out.push_back({1, a, b, {}}); break;
            case ET_ARC_CW:
            case ET_ARC_CCW: out.push_back({m.mirrors() ? 5 - s.type : s.type, a, b, m(s.cp)}); break;
            case ET_CIRCLE: {
                const DPT c = m(s.cp);
                out.push_back({4, DPT{c.x + k * s.rad, c.y}, DPT{c.x + k * s.rad, c.y}, c});
                break;
            }
            case ET_BEZIER3: {
                const DPT q[3] = {a, m(s.cp), b};
                curve(q, 3, &out);
                break;
            }
            case ET_BEZIER4: {
                const DPT q[4] = {a, m(s.cp), m(s.cp2), b};
                curve(q, 4, &out);
                break;
            }
            default: break;
            }
        }
    }
    return out;
}

// The shapes where they stand, curves as the arcs the program fits to them.
inline oracle::Boundary read_drawn(const DrawnShapes& shapes) {
    return read_drawn(shapes, [](const DPT* q, int n, oracle::Boundary* out) {
        EHEAD fitted;
        ehead_init(&fitted);
        DPT c1 = q[1], c2 = q[2];
        if (n == 3) bezier3_to_bezier4(q[0], q[2], q[1], &c1, &c2);
        bezier4_to_arcs(&fitted, q[0], c1, c2, q[n - 1]);
        oracle::append(*out, oracle::boundary_of(fitted));
        ehead_free(&fitted);
    });
}

// The characters of the drawing that have ink.
inline std::vector<INSERT*> characters() {
    std::vector<INSERT*> v;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        INSERT* i = as_insert(e);
        const BLOCK* b = resolve_block(i->block);
        if (b && b != default_block() && b->members.no > 0) v.push_back(i);
    }
    return v;
}

// A character's outlines where it stands: its glyph's members placed by its
// own position, scales, slant and angle.  Only scales of one size (either
// sign) keep arcs arcs; the test places no others.
inline oracle::Boundary outlines_of(const INSERT* i) {
    const BLOCK* b = resolve_block(i->block);
    EXPECT_NEAR(std::fabs(i->xscale), std::fabs(i->yscale), 1e-5) << "a glyph stretched";
    const double co = std::cos(i->angle), si = std::sin(i->angle), t = std::tan(i->slant) * i->yscale;
    const Map place{i->xscale * co, i->xscale * si, t * co - i->yscale * si, t * si + i->yscale * co, i->x, i->y};
    return mapped(oracle::boundary_of(b->members), place);
}

// A character's placement: its glyph's members go through its own
// position, scales, slant and angle.
inline Map placement_of(const INSERT* i) {
    const double co = std::cos(i->angle), si = std::sin(i->angle), t = std::tan(i->slant) * i->yscale;
    return Map{i->xscale * co, i->xscale * si, t * co - i->yscale * si, t * si + i->yscale * co, i->x, i->y};
}
// The glyph's members of a character as drawn, placed where it stands.
inline DrawnShapes drawn_of(const INSERT* i) {
    const BLOCK* b = resolve_block(i->block);
    EXPECT_NEAR(std::fabs(i->xscale), std::fabs(i->yscale), 1e-5) << "a glyph stretched";
    DrawnShapes out;
    const Map place = placement_of(i);
    const ENODE* e = b->members.first;
    for (int k = 0; e && k < b->members.no; ++k, e = e->next) add_drawn(out, e, place);
    return out;
}

// A line or arc of a path as a piece of the geometry oracle (a whole turn
// as a circle); false for a point.
inline bool oracle_piece(const nctrace::Piece& p, oracle::Piece* out) {
    if (p.kind == nctrace::Piece::kLine) {
        *out = {1, p.a, p.b, {}};
        return true;
    }
    if (p.kind != nctrace::Piece::kArc) return false;
    if (std::fabs(p.sweep) >= 2 * nctrace::kPi - 1e-12)
        *out = {4, p.at(0), p.at(0), p.c};
    else
        *out = {p.sweep < 0 ? 2 : 3, p.a, p.at(1), p.c};
    return true;
}

// The cutting moves of the cut list from the n-th on, as oracle pieces.
inline oracle::Boundary cutting_pieces(size_t from = 0) {
    oracle::Boundary out;
    const std::vector<nctrace::Piece> all = nctrace::computed_path(cut_list);
    oracle::Piece o;
    for (size_t k = from; k < all.size(); ++k)
        if (oracle_piece(all[k], &o)) out.push_back(o);
    return out;
}
inline size_t cutting_count() { return nctrace::computed_path(cut_list).size(); }

// The cutting moves of a posted program read back that run below the work
// plane, as oracle pieces.
inline oracle::Boundary moves_below(const nctrace::NcRetrace& trace, double work_plane) {
    oracle::Boundary out;
    oracle::Piece p;
    for (size_t k = 0; k < trace.cut.size() && k < trace.cut_z.size(); ++k)
        if (trace.cut_z[k] < work_plane - 1e-6 && oracle_piece(trace.cut[k], &p)) out.push_back(p);
    return out;
}

// How many of the moves lie, at their middle, where inside says, and the
// middle of the first of them.
template <class Inside>
int moves_within(const oracle::Boundary& moves, Inside inside, DPT* first) {
    int n = 0;
    for (const oracle::Piece& p : moves)
        if (inside(oracle::piece_point(p, 0.5)) && n++ == 0) *first = oracle::piece_point(p, 0.5);
    return n;
}

// A pocket run of an operator's job: the cut-path file's name, the command,
// and what is typed for it.
struct PocketCut {
    const char* name;
    int id;
    const char* ratio = nullptr;  // the ring pocket's stepover typed at its prompt
    double step = 0;              // the zigzag pocket's stepover, a share of the tool
    int angle = 0;
};

// The nearest a piece of moves comes to the outlines (at most cap), and
// where.
inline double nearest(const oracle::Distance& outlines, const oracle::Boundary& moves, double cap, DPT* where) {
    double best = cap;
    for (const oracle::Piece& p : moves) {
        const double d = outlines.to_piece(p, cap);
        if (d < best) best = d, *where = oracle::piece_point(p, 0.5);
    }
    return best;
}

// Characters typed on the view as an operator types them: letters and
// digits on the keyboard, Chinese through the input method's commit.
inline void type_on_view(QWidget* view, const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.c_str());
    for (const QChar ch : text) {
        if (ch.unicode() < 128) {
            QTest::keyClicks(view, QString(ch));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(view, &commit);
        }
    }
}

struct ModalGuard {
    explicit ModalGuard(ModalHook h) { set_modal_hook(std::move(h)); }
    ~ModalGuard() { set_modal_hook(nullptr); }
};

// A field of a dialog typed as the operator types it.
inline void set_text(QDialog& d, int id, const std::string& text) {
    QLineEdit* e = dlg_ctl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << id;
    e->setText(QString::fromStdString(text));
}

// The file the Open and Save As dialogs answer with (UTF-8).
inline std::string& answered_path() {
    static std::string path;
    return path;
}
inline int answer_path(int* type, std::string* path) {
    *type = 1;  // a drawing file
    *path = answered_path();
    return 1;
}

// What the post asks before writing moves past the material and the table
// of a fresh start ((0,0)-(2400,1200) and (0,0)-(300,200)): the shapes past
// them, in the order drawn, with their boxes.
inline std::string past_material_asked(const std::vector<ENODE*>& shapes) {
    std::string asked = "下列圖形的切割路徑超出材料範圍 (0.00,0.00)-(2400.00,1200.00)、工作平台 "
                        "(0.00,0.00)-(300.00,200.00),程式會照樣寫出這些移動,刀具會走到範圍之外:\n";
    for (const ENODE* e : shapes) {
        double b[4];
        oracle::bounds(oracle::boundary_of(e), b);
        if (b[0] >= 0 && b[1] >= 0 && b[2] <= 300 && b[3] <= 200) continue;
        char line[160];
        std::snprintf(line, sizeof line, "  %s (%.2f,%.2f)-(%.2f,%.2f)\n", e->type == ET_CIRCLE ? "圓" : "多重線", b[0], b[1],
                      b[2], b[3]);
        asked += line;
    }
    return asked + "仍要輸出嗎?";
}
// What the post says where the program went.
inline std::string nc_written(const std::string& nc, const std::string& program) {
    return "NC 程式已寫入檔案:\n" + nc + "\n大小: " + std::to_string(program.size()) + " 位元組";
}

class SignFrame : public StartedFrame {
protected:
    void SetUp() override {
        xdg_dirs_ = true;
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        settle();
        msg_capture().clear();
    }
    void TearDown() override {
        view_cmd_dialogs().ask_open_path = nullptr;
        view_cmd_dialogs().ask_save_path = nullptr;
        ring_dialog_show_hook = nullptr;
        zigzag_dialog_show_hook = nullptr;
        set_modal_hook(nullptr);
        free_cut_list(&cut_list);
        reset_cut_state();
        StartedFrame::TearDown();
    }

    // The file dialogs answered with answered_path(): a started program has
    // its own.
    static void answer_files() {
        view_cmd_dialogs().ask_open_path = &answer_path;
        view_cmd_dialogs().ask_save_path = &answer_path;
    }
    // The program closed and started again on the same home folder.
    void restart() {
        stop();
        start();
        if (!startup_done) app_idle(0);
        settle();
        answer_files();
        msg_capture().clear();
    }
    void open(const std::string& path) {
        answer_files();
        answered_path() = path;
        command(ID_FILE_OPEN);
    }
    void save_as(const std::string& path) {
        answer_files();
        answered_path() = path;
        command(ID_FILE_SAVE_AS);
    }
    // The operator's shapes, in the drawing's order (the work area's frame
    // on its system layer is the program's).
    static std::vector<ENODE*> shapes() {
        std::vector<ENODE*> v;
        ENODE* e = draw_list.first;
        for (int i = 0; e && i < draw_list.no; ++i, e = e->next)
            if (!layer_table.IsSys(e->layer)) v.push_back(e);
        return v;
    }

    // The sign's oval as the operator draws it: the ellipse command, its
    // box from corner lo to corner hi typed.
    void draw_oval(const char* lo, const char* hi) {
        command(ID_DRAW_ELLIPSE);
        ASSERT_EQ(cur_cmd, ID_DRAW_ELLIPSE);
        type(lo);
        type(hi);
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(draw_list.last->type, ET_PLINE);
    }
    // The sign's lettering: text 14 mm high typed at (35, 38) in the Ming
    // font the program starts with, through the text command.
    void type_lettering(const char* text) {
        ASSERT_EQ(std::string(ch_font_catalog.GetDisplayName(ch_font_catalog.GetCurrent())), "MV Ming");
        text_height = 14;
        text_width = 14;
        command(ID_TEXT_DTEXT);
        ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
        type("35,38");
        type_on_view(view_, text);
        key(Qt::Key_Escape);
        ASSERT_EQ(cur_cmd, 0);
    }

    // A cutting command over everything select-all takes, its dialog
    // answered OK with what it opens on, or with the fields `fill` sets in
    // it; `typed` (when given) goes to the command's prompt before the
    // selection, as the ring pocket's stepover does.  The messages it
    // showed.
    std::vector<std::string> cut_all(int id, std::function<void(QDialog&)> fill = {}, const char* typed = nullptr) {
        msg_capture().clear();
        static std::function<void(QDialog&)> fill_in;
        fill_in = std::move(fill);
        ModalGuard hook([](QDialog& d) {
            if (fill_in) fill_in(d);
            if (auto* ok = dlg_ctl<QPushButton>(&d, 1)) ok->click();
            return d.result();
        });
        ring_dialog_show_hook = [](RingPocketDialog& d) {
            if (fill_in) fill_in(d);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        };
        zigzag_dialog_show_hook = [](ZigzagPocketDialog& d) {
            if (fill_in) fill_in(d);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        };
        command(id);
        EXPECT_EQ(cur_cmd, id);
        if (typed) type(typed);
        command(ID_SELECT_ALL);
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
        ring_dialog_show_hook = nullptr;
        zigzag_dialog_show_hook = nullptr;
        fill_in = nullptr;
        EXPECT_EQ(cur_cmd, 0);
        std::vector<std::string> said;
        for (const MsgBoxRequest& b : msg_capture().boxes) said.push_back(big5_to_utf8(b.text));
        return said;
    }

    // The first tool of the table made a cutter of diameter dia in the tool
    // table dialog (feeds 100 and 50, 18000 rpm, the tip angle given: 0 for
    // a flat end): its row picked, the values typed, the row replaced, OK.
    // It is then the current tool.
    void make_tool(double dia, double angle = 0) {
        char typed_dia[32], typed_angle[32];
        std::snprintf(typed_dia, sizeof typed_dia, "%.6g", dia);
        std::snprintf(typed_angle, sizeof typed_angle, "%.6g", angle);
        ModalGuard hook([&typed_dia, &typed_angle](QDialog& d) {
            auto* dlg = dynamic_cast<ToolLibraryDialog*>(&d);
            if (!dlg) return d.result();
            auto* list = dlg_ctl<QTreeWidget>(dlg, 1264);
            list->setCurrentItem(list->topLevelItem(0));
            const struct {
                int id;
                const char* text;
            } typed[] = {{1223, typed_dia}, {1224, "100"}, {1225, "50"}, {1226, "18000"}, {1228, typed_angle}};
            for (const auto& t : typed) set_text(*dlg, t.id, t.text);
            dlg_ctl<QPushButton>(dlg, 1221)->click();
            dlg_ctl<QPushButton>(dlg, 1)->click();
            return dlg->result();
        });
        command(ID_MVCUT_SET_TOOL_LIB);
        ASSERT_EQ(cur_tool, 1);
        ASSERT_EQ(tool_diameter(1), dia);
        ASSERT_EQ(tool_angle(1), angle);
    }

    // A pocket's cutting dialog filled in as the sign jobs set it: tool 1,
    // rapid Z 5, work plane 0, cut depth -0.5, and for the zigzag pocket
    // its stepover in mm and its angle in degrees, no finishing pass.
    static void fill_pocket(QDialog& d, bool zigzag, double stepover, int angle) {
        set_text(d, 1227, "1");
        set_text(d, 1232, "5");
        set_text(d, 1234, "0");
        set_text(d, 1251, "-0.5");
        if (zigzag) {
            char step[32];
            std::snprintf(step, sizeof step, "%.6g", stepover);
            set_text(d, 1044, step);
            set_text(d, 1262, std::to_string(angle));
            set_text(d, 1260, "0");
            set_text(d, 1264, "0");
        }
    }

    // The cut path written to the file nc through the real G-code post (the
    // output dialog answered with the file and a serial number), and the
    // program read back; false when the file was not written.
    bool post_to_file(const std::string& nc, std::string* program) {
        {
            ModalGuard hook([&](QDialog& d) {
                auto* f = dynamic_cast<CNcFileDialog*>(&d);
                if (!f) return d.result();
                dlg_ctl<QRadioButton>(f, 1158)->click();
                dlg_ctl<QLineEdit>(f, 1159)->setText("1234");
                f->selectFile(QString::fromStdString(nc));
                f->accept();
                return f->result();
            });
            PluginBoxes plugin_boxes;
            // The post's window keeps its last lines a while once the job
            // is over (its cancel button greyed): the operator, having seen
            // them, closes it.
            QTimer closer;
            closer.setInterval(5);
            QObject::connect(&closer, &QTimer::timeout, [] {
                QWidget* w = QApplication::activeModalWidget();
                if (!w || w->objectName() != "377") return;
                const auto* cancel = w->findChild<QPushButton*>("2");
                if (cancel && !cancel->isEnabled()) w->close();
            });
            closer.start();
            msg_capture().clear();
            // A job past the machine's table is written when asked.
            msg_capture().answers.assign(2, ID_YES);
            command(ID_MVCUT_POST);
            for (const std::string& t : plugin_boxes.texts) ADD_FAILURE() << t;
        }
        return read_file_bytes(nc, *program);
    }
};

}  // namespace signtest
