// The operator's way of working in the started program, drawn at random from
// a seed: frames drawn (rectangles, ellipses by their box, closed
// polylines), texts typed in the shipped fonts (Latin and Chinese), the
// drawing moved, copied, turned, mirrored and scaled, steps undone and
// redone, layers made current, locked, made point-only, hidden and shown
// again through the layer bar, the drawing saved and opened again (after
// clearing it, or in the program started anew), each through its command
// and the real dispatcher.  Then the ring pocket, the zigzag pocket, the
// single-tool engraving and the contour cut run over everything select-all
// takes, and the cut path is written through the real G-code post.
//
// The test keeps its own account of the drawing: each frame's and each
// text's outlines are read once, when they are made, and then carried
// through the maps the test works out from the points it typed; an undo
// takes the account back a step as the undo ring does.  At the end:
//   - the drawing holds what the account holds, layer by layer;
//   - no cutting move of a pocket or a contour cut comes nearer than the
//     tool radius to a letter's outline or a frame's wall, and the
//     engraving runs on the outlines, every one of them;
//   - no step changed a shape on a layer that was locked, point-only or
//     hidden;
//   - the G-code, read back move by move (G0/G1/G2/G3 with I and J),
//     traces the cut path and keeps the same distances.
// Each sequence is reproduced by its seed: MV_SEQ_FIRST is the first seed,
// MV_SEQ_RUNS the number of sequences (3 by default), MV_SEQ_QUIET=1 says
// each failing seed on one line.
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/layerbar.h"
#include "app/viewcmds.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "tests/app/sign_model.h"
#include "tests/support/seeded_pick.h"
#include "text/textcfg.h"
#include "toolpath/tooltable.h"

namespace fs = std::filesystem;
using namespace signtest;

namespace {

// The layers the sequences draw on: rows 0-2 of the layer bar.
constexpr int kRows = 3;

// A frame or a text by the test's own reckoning.
struct Item {
    int uid = 0;
    bool text = false;
    int layer = 0;
    int chars = 0;        // characters with ink
    double height = 0;    // a text's character height as it stands
    oracle::Boundary outline;
    int version = 0;      // changed each time the item is moved
    double grown = 1;     // how much the item was scaled since it was read
};
using Items = std::vector<Item>;

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    std::string s = b;
    if (s == "-0.000") s = "0.000";
    return s;
}
std::string pt(double x, double y) { return num(x) + "," + num(y); }
double back(const std::string& typed) { return std::strtod(typed.c_str(), nullptr); }

void box_of(const oracle::Boundary& b, double out[4]) { oracle::bounds(b, out); }

// The smallest distance between two sets of pieces, never more than cap.
double gap(const oracle::Boundary& a, const oracle::Boundary& b, double cap) {
    if (a.empty() || b.empty()) return cap;
    double ba[4], bb[4];
    box_of(a, ba), box_of(b, bb);
    if (ba[0] > bb[2] + cap || bb[0] > ba[2] + cap || ba[1] > bb[3] + cap || bb[1] > ba[3] + cap) return cap;
    const oracle::Distance d(b);
    double best = cap;
    for (const oracle::Piece& p : a) best = std::min(best, d.to_piece(p, best));
    return best;
}

// The cutting moves of a run of the cut list, the curves (quadratic and
// cubic) among them as short chords of at most 0.02 mm of their control
// polygon, within 0.001 mm of any curve a glyph or a drawing bends.
std::vector<nctrace::Piece> path_of(const CUTHEAD& run) {
    std::vector<nctrace::Piece> out;
    for (const CUTNODE* n = run.first; n; n = n->next) {
        if (n->kind() != CT_BEZIER3 && n->kind() != CT_BEZIER4) {
            CUTNODE one = *n;
            one.prev = one.next = nullptr;
            const CUTHEAD alone{1, &one, &one};
            for (const nctrace::Piece& p : nctrace::computed_path(alone)) out.push_back(p);
            continue;
        }
        const DPT p0 = n->d.seg.from, p3 = n->d.seg.to, c1 = n->d.seg.c1, c2 = n->d.seg.c2;
        const bool cubic = n->kind() == CT_BEZIER4;
        const double poly = cubic ? std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                                        std::hypot(p3.x - c2.x, p3.y - c2.y)
                                  : std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(p3.x - c1.x, p3.y - c1.y);
        const int steps = std::clamp(static_cast<int>(std::ceil(poly / 0.02)), 1, 100000);
        auto at = [&](double t) {
            const double u = 1 - t;
            if (!cubic)
                return DPT{u * u * p0.x + 2 * u * t * c1.x + t * t * p3.x, u * u * p0.y + 2 * u * t * c1.y + t * t * p3.y};
            return DPT{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                       u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
        };
        DPT prev = p0;
        for (int k = 1; k <= steps; ++k) {
            const DPT q = k == steps ? p3 : at(static_cast<double>(k) / steps);
            out.push_back(nctrace::line_piece(prev, q));
            prev = q;
        }
    }
    return out;
}

// The cutting moves of a run of the cut list, as oracle pieces.
oracle::Boundary pieces_of(const CUTHEAD& run) {
    oracle::Boundary out;
    oracle::Piece o;
    for (const nctrace::Piece& p : path_of(run))
        if (oracle_piece(p, &o)) out.push_back(o);
    return out;
}

// What a shape on a protected layer is, to the last bit.
std::vector<double> signature(const ENODE* e) {
    std::vector<double> s{static_cast<double>(e->type), static_cast<double>(e->layer), static_cast<double>(e->id)};
    if (e->type == ET_INSERT) {
        const INSERT* i = as_insert(e);
        s.insert(s.end(), {i->x, i->y, i->xscale, i->yscale, i->slant, i->angle,
                           static_cast<double>(reinterpret_cast<uintptr_t>(i->block))});
    } else {
        for (const oracle::Piece& p : oracle::boundary_of(e))
            s.insert(s.end(), {static_cast<double>(p.kind), p.a.x, p.a.y, p.b.x, p.b.y, p.c.x, p.c.y});
    }
    return s;
}

class SignSequence : public SignFrame {
protected:
    void TearDown() override {
        view_cmd_dialogs().ask_open_path = nullptr;
        view_cmd_dialogs().ask_save_path = nullptr;
        view_cmd_dialogs().clear_dialog = nullptr;
        SignFrame::TearDown();
    }

    // ---- the program -------------------------------------------------------------

    // The program started anew on a home folder of its own.
    void fresh_program() {
        stop();
        // As a new process starts: nothing of the sequence before is left.
        reset_all_globals();
        // The sequence before is done with its home: a long run keeps one
        // home at a time, not one per sequence (tens of megabytes each).
        homes_.clear();
        homes_.push_back(std::make_unique<QTemporaryDir>());
        home_path_ = homes_.back()->path().toStdString();
        setenv("HOME", home_path_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_path_ + "/.local/share").c_str(), 1);
        const std::string cfg = home_path_ + "/.config";
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(cfg));
        init_folders("morvane");
        started();
    }
    void started() {
        start();
        if (!startup_done) app_idle(0);
        settle();
        msg_capture().clear();
        free_cut_list(&cut_list);
        reset_cut_state();
    }
    CLayerWatchList* bar() const { return frame_->layerBar()->list(); }
    int row_of(int layer) const {
        for (int r = 0; r < bar()->rowCount(); ++r)
            if (bar()->rowLayer(r) == layer) return r;
        return -1;
    }
    void press_bar(int row, int column) {
        const QPoint p = bar()->cellRect(row, column).center();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent ev(t, QPointF(p), QPointF(bar()->viewport()->mapToGlobal(p)), Qt::LeftButton,
                           t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(bar()->viewport(), &ev);
        }
        settle();
    }

    // An edit command over everything select-all takes, then the points
    // and answers typed.
    void edit_all(int id, const std::vector<std::string>& typed) {
        command(id);
        command(ID_SELECT_ALL);
        key(Qt::Key_Return);
        for (const std::string& t : typed) type(t.c_str());
        if (cur_cmd) key(Qt::Key_Escape);
    }

    // ---- the account ----------------------------------------------------------------

    struct Account {
        Items items;
    };
    // The undo ring as the test sees it: the accounts after each step, the
    // one shown at `at`, at most undo_depth steps back.
    std::vector<Account> ring_;
    size_t at_ = 0;
    // Redo brings back what the last undo took out, one step: it is ready
    // only right after an undo (two undos then two redos give one step back).
    bool redo_ready_ = false;
    std::map<int, int> state_;  // layer -> state
    int current_ = 0;           // the current layer
    Account saved_;
    std::map<int, int> saved_state_;
    bool have_saved_ = false;
    int next_uid_ = 1;

    Items& items() { return ring_[at_].items; }
    void push(Items now) {
        redo_ready_ = false;
        ring_.resize(at_ + 1);
        ring_.push_back(Account{std::move(now)});
        at_ = ring_.size() - 1;
        while (ring_.size() > static_cast<size_t>(undo_depth) + 1) ring_.erase(ring_.begin()), --at_;
    }
    bool selectable(const Item& i) const { return state_.at(i.layer) == LAYER_ON; }
    bool any_selectable() {
        for (const Item& i : items())
            if (selectable(i)) return true;
        return false;
    }
    // Items apart by more than the clearance: each cut around one keeps
    // clear of the others.
    bool apart(const Items& v) const {
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = i + 1; j < v.size(); ++j)
                if (gap(v[i].outline, v[j].outline, clearance_) < clearance_) return false;
        return true;
    }
    std::string near_pair(const Items& v) const {
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = i + 1; j < v.size(); ++j)
                if (const double g = gap(v[i].outline, v[j].outline, clearance_); g < clearance_)
                    return " (" + std::to_string(v[i].uid) + " and " + std::to_string(v[j].uid) + " " + std::to_string(g) + ")";
        return "";
    }
    // Steps between two accounts touch only items on shown, unlocked layers.
    bool touches_protected(const Items& a, const Items& b) const {
        std::map<int, std::pair<int, int>> seen;  // uid -> (layer, version)
        for (const Item& i : a) seen[i.uid] = {i.layer, i.version};
        for (const Item& i : b) {
            auto it = seen.find(i.uid);
            const bool same = it != seen.end() && it->second.second == i.version;
            if (!same && state_.at(i.layer) != LAYER_ON) return true;
            if (it != seen.end()) seen.erase(it);
        }
        for (const auto& [uid, lv] : seen)
            if (state_.at(lv.first) != LAYER_ON) return true;
        return false;
    }

    // ---- the drawing against the account ---------------------------------------------

    // Frames (closed polylines) and characters with ink on a layer.
    static std::vector<ENODE*> frames_on(int layer) {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->layer == layer && e->type == ET_PLINE) v.push_back(e);
        return v;
    }
    static std::vector<INSERT*> chars_on(int layer) {
        std::vector<INSERT*> v;
        for (INSERT* i : characters())
            if (i->layer == layer) v.push_back(i);
        return v;
    }
    // The shapes on the layers protected in `states`, layer by layer.
    static std::map<int, std::vector<std::vector<double>>> protected_shapes(const std::map<int, int>& states) {
        std::map<int, std::vector<std::vector<double>>> m;
        for (ENODE* e = draw_list.first; e; e = e->next) {
            auto it = states.find(e->layer);
            if (it != states.end() && it->second != LAYER_ON) m[e->layer].push_back(signature(e));
        }
        return m;
    }

    // The counts of frames and characters on each layer, and the layers'
    // states, as the account has them; "" when they agree.
    std::string counts_differ() {
        std::ostringstream out;
        for (const auto& [layer, st] : state_) {
            int frames = 0, chars = 0;
            for (const Item& i : items())
                if (i.layer == layer) (i.text ? chars += i.chars : ++frames);
            const int df = static_cast<int>(frames_on(layer).size()), dc = static_cast<int>(chars_on(layer).size());
            if (df != frames || dc != chars)
                out << "layer " << layer << " holds " << df << " frames and " << dc << " characters, not " << frames
                    << " and " << chars << "; ";
            if (layer_table.GetState(layer) != st)
                out << "layer " << layer << " is in state " << layer_table.GetState(layer) << ", not " << st << "; ";
        }
        return out.str();
    }
    // The outlines on each layer against the account's, both ways.
    std::string outlines_differ() {
        std::ostringstream out;
        for (const auto& [layer, st] : state_) {
            oracle::Boundary drawn, held, drawn_frames, held_frames;
            for (const INSERT* c : chars_on(layer)) oracle::append(drawn, outlines_of(c));
            for (const ENODE* f : frames_on(layer)) oracle::append(drawn_frames, oracle::boundary_of(f));
            for (const Item& i : items())
                if (i.layer == layer) oracle::append(i.text ? held : held_frames, i.outline);
            const struct {
                const char* what;
                const oracle::Boundary &a, &b;
            } pairs[] = {{"letters", drawn, held}, {"frames", drawn_frames, held_frames}};
            for (const auto& p : pairs) {
                if (p.a.empty() != p.b.empty()) continue;  // counted already
                if (p.a.empty()) continue;
                const oracle::Distance to_a(p.a), to_b(p.b);
                double worst = 0;
                DPT where{};
                for (const DPT& q : oracle::densify(p.a, 0.25))
                    if (const double d = to_b(q, 1.0); d > worst) worst = d, where = q;
                for (const DPT& q : oracle::densify(p.b, 0.25))
                    if (const double d = to_a(q, 1.0); d > worst) worst = d, where = q;
                if (worst > kFit)
                    out << "the " << p.what << " on layer " << layer << " stand " << worst
                        << " from where the test has them, near " << where.x << "," << where.y << "; ";
            }
        }
        return out.str();
    }

    // ---- steps ---------------------------------------------------------------------

    bool fail(const std::string& why) {
        if (fault_.empty()) fault_ = why;
        return false;
    }
    void log(const std::string& s) { steps_ += "  " + s + "\n"; }

    // A new item made by the last command: kept when apart from the others,
    // else the command is undone.
    void made(Item item) {
        item.uid = next_uid_++;
        item.layer = current_;
        Items now = items();
        now.push_back(item);
        push(now);
        if (!apart(now)) {
            log("  too near another: undo" + near_pair(now));
            command(ID_EDIT_UNDO);
            --at_;
        }
    }

    void draw_frame(seeded::Rng& rng) {
        const double w = seeded::pick_on_grid(rng, 40, 170, 1);
        double h = seeded::pick_on_grid(rng, 25, 90, 1);
        const double x = seeded::pick_on_grid(rng, -150, 250, 1), y = seeded::pick_on_grid(rng, -100, 200, 1);
        const int kind = seeded::pick_int(rng, 0, 2);
        // The ellipse command draws a circle for a square box; frames here
        // are polylines.
        if (kind == 1 && std::fabs(w - h) < 0.05) h += 1;
        const size_t before = static_cast<size_t>(draw_list.no);
        if (kind == 0) {
            log("rectangle " + pt(x, y) + " " + pt(x + w, y + h));
            command(ID_DRAW_RECTANGLE);
            type(pt(x, y).c_str());
            type(pt(x + w, y + h).c_str());
        } else if (kind == 1) {
            log("ellipse " + pt(x, y) + " " + pt(x + w, y + h));
            command(ID_DRAW_ELLIPSE);
            type(pt(x, y).c_str());
            type(pt(x + w, y + h).c_str());
        } else {
            // A convex polygon of 3 to 8 corners round the box's centre.
            const int n = seeded::pick_int(rng, 3, 8);
            const double t0 = seeded::pick_on_grid(rng, 0, 6.28, 3);
            std::string s = "polyline";
            pline_seg_mode = ID_DRAW_PLINE_LINE;
            command(ID_DRAW_PLINE);
            for (int k = 0; k < n; ++k) {
                const double t = t0 + 2 * nctrace::kPi * k / n;
                const std::string p = pt(x + w / 2 + w / 2 * std::cos(t), y + h / 2 + h / 2 * std::sin(t));
                s += " " + p;
                type(p.c_str());
            }
            type("C");
            log(s + " C");
        }
        if (cur_cmd) key(Qt::Key_Escape);
        if (static_cast<size_t>(draw_list.no) != before + 1 || draw_list.last->type != ET_PLINE)
            return (void)fail("the frame was not drawn");
        Item f;
        f.outline = oracle::boundary_of(draw_list.last);
        made(f);
    }

    void type_text(seeded::Rng& rng) {
        static const char* kLatin[] = {"A", "B", "E", "G", "K", "M", "O", "P", "R", "S", "W", "a", "e",
                                       "g", "o", "s", "0", "2", "4", "6", "8", "&", "@"};
        static const char* kChinese[] = {"開", "幕", "誌", "慶"};
        const int n = seeded::pick_int(rng, 1, 5);
        std::string text;
        for (int k = 0; k < n; ++k)
            text += seeded::pick_int(rng, 0, 2) == 0 ? kChinese[seeded::pick_int(rng, 0, 3)]
                                                     : kLatin[seeded::pick_int(rng, 0, 22)];
        const double h = seeded::pick_on_grid(rng, 8, 20, 1);
        // Inside a frame of the account, or anywhere.
        double x = seeded::pick_on_grid(rng, -150, 250, 1), y = seeded::pick_on_grid(rng, -100, 200, 1);
        // Frames that hold no text yet come first.
        std::vector<const Item*> frames, empty;
        for (const Item& i : items()) {
            if (i.text) continue;
            frames.push_back(&i);
            double b[4];
            box_of(i.outline, b);
            bool holds = false;
            for (const Item& t : items()) {
                double tb[4];
                if (!t.text) continue;
                box_of(t.outline, tb);
                holds |= tb[0] > b[0] && tb[2] < b[2] && tb[1] > b[1] && tb[3] < b[3];
            }
            if (!holds) empty.push_back(&i);
        }
        if (!empty.empty()) frames = empty;
        if (!frames.empty() && seeded::pick_int(rng, 0, 3) > 0) {
            double b[4];
            box_of(frames[seeded::pick_int(rng, 0, static_cast<int>(frames.size()) - 1)]->outline, b);
            x = std::round(((b[0] + b[2]) / 2 - n * h * 0.55) * 10) / 10;
            y = std::round(((b[1] + b[3]) / 2 - h / 2) * 10) / 10;
        }
        const int ch = seeded::pick_int(rng, 0, static_cast<int>(ch_fonts_.size()) - 1);
        const int en = seeded::pick_int(rng, 0, static_cast<int>(en_fonts_.size()) - 1);
        ch_font_catalog.Select(ch_fonts_[ch]);
        en_font_catalog.Select(en_fonts_[en]);
        log("text \"" + text + "\" at " + pt(x, y) + " " + num(h) + " mm in " +
            big5_to_utf8(ch_font_catalog.GetDisplayName(ch_fonts_[ch])) + " / " +
            big5_to_utf8(en_font_catalog.GetDisplayName(en_fonts_[en])));
        text_height = h;
        text_width = h;
        std::vector<INSERT*> had = characters();
        command(ID_TEXT_DTEXT);
        type(pt(x, y).c_str());
        type_on_view(view_, text);
        key(Qt::Key_Escape);
        if (cur_cmd) return (void)fail("the text command still runs");
        Item t;
        t.text = true;
        t.height = h;
        for (INSERT* c : characters())
            if (std::find(had.begin(), had.end(), c) == had.end()) {
                oracle::append(t.outline, outlines_of(c));
                ++t.chars;
            }
        if (t.chars == 0) return (void)fail("no character was typed");
        made(t);
    }

    // An edit of everything select-all takes, by a map the test works out
    // from what it types; refused by the test when it would bring items
    // together or make a text too small or too large to cut.
    void edit(seeded::Rng& rng, int what) {
        if (!any_selectable()) return;
        Map m;
        bool copy = false;
        std::vector<std::string> typed;
        int id = 0;
        std::string name;
        double k = 1;
        const std::string b = pt(seeded::pick_on_grid(rng, -50, 150, 1), seeded::pick_on_grid(rng, -50, 100, 1));
        const double bx = back(b), by = back(b.substr(b.find(',') + 1));
        if (what == 0 || what == 1) {
            double dx = seeded::pick_on_grid(rng, -120, 120, 3), dy = seeded::pick_on_grid(rng, -80, 80, 3);
            if (what == 0 && seeded::pick_int(rng, 0, 3) == 0) dx = 0, dy = 0.001;  // a hair
            const std::string to = pt(bx + dx, by + dy);
            id = what == 0 ? ID_EDIT_MOVE : ID_EDIT_COPY_SINGLE;
            name = what == 0 ? "move" : "copy";
            typed = {b, to};
            m = Map::shift(back(to) - bx, back(to.substr(to.find(',') + 1)) - by);
            copy = what == 1;
        } else if (what == 2) {
            const std::string deg = num(seeded::pick_on_grid(rng, -180, 180, 1));
            id = ID_EDIT_ROTATE, name = "rotate";
            typed = {b, deg, ""};
            m = Map::turn(DPT{bx, by}, back(deg));
        } else if (what == 3) {
            const double t = seeded::pick_on_grid(rng, 0, 3.14, 2);
            const std::string q = pt(bx + 50 * std::cos(t), by + 50 * std::sin(t));
            id = ID_EDIT_MIRROR, name = "mirror";
            typed = {b, q, ""};
            m = Map::reflect(DPT{bx, by}, DPT{back(q), back(q.substr(q.find(',') + 1))});
        } else {
            const std::string f = num(seeded::pick_on_grid(rng, 0.6, 1.6, 2));
            k = back(f);
            id = ID_EDIT_SCALE_SAME, name = "scale";
            typed = {b, f};
            m = Map::scale(DPT{bx, by}, k);
        }
        Items now;
        for (const Item& i : items()) {
            if (copy || !selectable(i)) now.push_back(i);
            if (!selectable(i)) continue;
            Item j = i;
            j.outline = mapped(i.outline, m);
            j.height *= k;
            j.grown *= k;
            if (j.text && (j.height < 6 || j.height > 40)) return;
            if (copy) j.uid = next_uid_++;
            ++j.version;
            now.push_back(j);
        }
        if (!apart(now)) return;
        std::string s = name;
        for (const std::string& t : typed) s += " [" + t + "]";
        log(s);
        edit_all(id, typed);
        if (cur_cmd) return (void)fail(name + " still runs");
        push(now);
    }

    void undo_redo(bool redo) {
        if (redo ? !redo_ready_ || at_ + 1 >= ring_.size() : at_ == 0) return;
        const size_t to = redo ? at_ + 1 : at_ - 1;
        // Not back to a step the test itself undid for bringing items together.
        if (touches_protected(ring_[at_].items, ring_[to].items) || !apart(ring_[to].items)) return;
        log(redo ? "redo" : "undo");
        command(redo ? ID_EDIT_REDO : ID_EDIT_UNDO);
        at_ = to;
        redo_ready_ = !redo;
    }

    void layer_step(seeded::Rng& rng) {
        const int row = seeded::pick_int(rng, 0, kRows - 1), layer = bar()->rowLayer(row);
        if (seeded::pick_int(rng, 0, 2) == 0) {
            if (state_[layer] != LAYER_ON) return;
            log("layer " + std::to_string(layer) + " made current");
            press_bar(row, 1);
            current_ = layer;
            return;
        }
        static const int kStates[] = {LAYER_ON, LAYER_ON, LAYER_LOCK, LAYER_POINT, LAYER_OFF};
        const int want = kStates[seeded::pick_int(rng, 0, 4)];
        if (want == state_[layer] || (layer == current_ && want != LAYER_ON)) return;
        log("layer " + std::to_string(layer) + " to state " + std::to_string(want) + " on the layer bar");
        for (int n = 0; n < 4 && layer_table.GetState(layer) != want; ++n) press_bar(row, 0);
        state_[layer] = want;
    }

    void save() {
        if (items().empty()) return;  // an empty drawing is not saved
        file_ = home_path_ + "/招牌 " + std::to_string(seed_) + ".WRD";
        g_path = file_;
        log("save as");
        // A drawing whose opening was undone is written as it stands when
        // the operator says yes to the question.
        msg_capture().answers.assign(1, ID_YES);
        command(ID_FILE_SAVE_AS);
        msg_capture().answers.clear();
        if (!fs::exists(fs::u8path(file_))) return (void)fail("the drawing was not saved");
        saved_ = ring_[at_];
        saved_state_ = state_;
        saved_current_ = current_;
        have_saved_ = true;
    }

    void reopen(seeded::Rng& rng) {
        if (!have_saved_) return;
        const std::string file = file_;
        if (seeded::pick_int(rng, 0, 1) == 0) {
            log("clear all, then open");
            view_cmd_dialogs().clear_dialog = [](int, int* cd, int* cc) {
                *cd = 1, *cc = 0;
                return 1;
            };
            command(ID_EDIT_CLEAR);
            view_cmd_dialogs().clear_dialog = nullptr;
            if (!characters().empty() || !frames_on(0).empty()) return (void)fail("clear all left shapes");
        } else {
            log("restart, then open");
            stop();
            started();
            hooks();
        }
        g_path = file;
        command(ID_FILE_OPEN);
        ring_.assign({Account{}, saved_});
        at_ = 1;
        redo_ready_ = false;
        state_ = saved_state_;
        // The current layer is the one the opened drawing names.
        current_ = layer_table.GetCurrent();
    }

    void hooks() {
        view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
            *type = 1;
            *path = g_path;
            return 1;
        };
        view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
            *type = 1;
            *path = g_path;
            return 1;
        };
    }

    // ---- the sequence ----------------------------------------------------------------

    void run(int seed) {
        seed_ = seed;
        fault_.clear();
        steps_.clear();
        ring_.assign(1, Account{});
        at_ = 0;
        redo_ready_ = false;
        have_saved_ = false;
        state_.clear();
        for (int r = 0; r < kRows; ++r) state_[bar()->rowLayer(r)] = LAYER_ON;
        current_ = layer_table.GetCurrent();
        hooks();
        r_ = tool_radius(cur_tool);
        clearance_ = 2 * r_ + 0.5;
        ch_fonts_.clear(), en_fonts_.clear();
        // The program's own fonts that have outlines (not the single-line one).
        for (int i = 0; i < ch_font_catalog.GetOwnCount(); ++i)
            if (std::string(ch_font_catalog.GetDisplayName(i)) != "MV Single Line") ch_fonts_.push_back(i);
        for (int i = 0; i < en_font_catalog.GetOwnCount(); ++i)
            if (std::string(en_font_catalog.GetDisplayName(i)) != "MV Single Line") en_fonts_.push_back(i);
        if (ch_fonts_.empty() || en_fonts_.empty()) return (void)fail("no outline fonts");

        seeded::Rng rng(static_cast<unsigned>(seed));
        // The sign first: a frame and a text, then whatever the operator does.
        draw_frame(rng);
        type_text(rng);
        const int steps = seeded::pick_int(rng, 4, 14);
        for (int s = 0; s < steps && fault_.empty(); ++s) {
            // The layers protected before the step, and their shapes.
            const std::map<int, int> states = state_;
            const auto before = protected_shapes(states);
            bool reopened = false;
            switch (seeded::pick_int(rng, 0, 15)) {
            case 0:
            case 1: draw_frame(rng); break;
            case 2:
            case 3: type_text(rng); break;
            case 4:
            case 5: edit(rng, 0); break;
            case 6: edit(rng, 1); break;
            case 7: edit(rng, 2); break;
            case 8: edit(rng, 3); break;
            case 9: edit(rng, 4); break;
            case 10:
            case 11: undo_redo(false); break;
            case 12: undo_redo(true); break;
            case 13: layer_step(rng); break;
            case 14: save(); break;
            case 15:
                reopen(rng);
                reopened = true;
                break;
            }
            if (!fault_.empty()) break;
            if (const std::string d = counts_differ(); !d.empty()) return (void)fail(d);
            if (!reopened && protected_shapes(states) != before)
                return (void)fail("a shape on a protected layer changed");
        }
        if (!fault_.empty()) return;
        if (const std::string d = outlines_differ(); !d.empty()) return (void)fail(d);
        // Something to cut: every layer shown again when nothing is.
        bool letters = false;
        for (const Item& i : items()) letters |= i.text && selectable(i);
        if (!letters)
            for (int r = 0; r < kRows; ++r) {
                const int layer = bar()->rowLayer(r);
                if (state_[layer] == LAYER_ON) continue;
                log("layer " + std::to_string(layer) + " shown on the layer bar");
                for (int n = 0; n < 4 && layer_table.GetState(layer) != LAYER_ON; ++n) press_bar(r, 0);
                state_[layer] = LAYER_ON;
            }
        if (const std::string d = counts_differ(); !d.empty()) return (void)fail(d);
        cut_and_post();
    }

    // The four cuts over everything select-all takes and the G-code post,
    // checked against the account.
    void cut_and_post() {
        oracle::Boundary all;
        for (const Item& i : items())
            if (selectable(i)) oracle::append(all, i.outline);
        if (all.empty()) return;
        log("ring pocket, zigzag pocket, contour cut, engraving, post");
        // The test read each outline's curves as arcs at the size it was
        // made; scaled since, that reading's part of the tolerance grew
        // with it.
        double grown = 1;
        for (const Item& i : items())
            if (selectable(i)) grown = std::max(grown, i.grown);
        const double kFit = SignSequence::kFit * grown;
        const oracle::Distance to_all(all);
        const struct {
            const char* name;
            int id;
        } clearing[] = {{"ring pocket", ID_MVCUT_ISLAND}, {"zigzag pocket", ID_MVCUT_POCKET}, {"contour cut", ID_MVCUT_CONTOUR}};
        for (const auto& c : clearing) {
            CUTNODE* const last = cut_list.last;
            for (const std::string& said : cut_all(c.id))
                if (said.find("沒有圖形資料") != std::string::npos || said.find("讀不出") != std::string::npos)
                    return (void)fail(std::string(c.name) + " says: " + said);
            CUTHEAD after = cut_list;
            after.first = last ? last->next : cut_list.first;
            const oracle::Boundary moves = pieces_of(after);
            if (c.id == ID_MVCUT_CONTOUR && moves.empty()) return (void)fail("the contour cut cuts nothing");
            DPT where{};
            const double d = nearest(to_all, moves, 2 * r_, &where);
            if (d < r_ - kFit) {
                std::ostringstream o;
                o << c.name << " cuts " << d << " from an outline (tool radius " << r_ << ") near " << where.x << ","
                  << where.y;
                return (void)fail(o.str());
            }
        }
        // The engraving runs on the outlines and misses none of them.
        const std::vector<nctrace::Piece> earlier = path_of(cut_list);
        const size_t before = earlier.size();
        CUTNODE* const last = cut_list.last;
        std::vector<int> unpicked;  // characters select-all left out of the engraving
        {
            command(ID_MVCUT_SINGLE);
            command(ID_SELECT_ALL);
            for (INSERT* c : characters())
                if ((c->flags & EF_SEL_MASK) == 0 && state_[c->layer] == LAYER_ON) unpicked.push_back(c->id);
            key(Qt::Key_Return);
            if (cur_cmd) key(Qt::Key_Escape);
        }
        // The engraving's own moves: those after the last record before it.
        CUTHEAD after = cut_list;
        after.first = last ? last->next : cut_list.first;
        const oracle::Boundary moves = pieces_of(after);
        if (moves.empty()) return (void)fail("the engraving cuts nothing");
        {
            const std::vector<nctrace::Piece> now = path_of(cut_list);
            if (now.size() < earlier.size())
                return (void)fail("the engraving changed the cut path before it");
            for (size_t k = 0; k < earlier.size(); ++k)
                if (now[k].kind != earlier[k].kind || now[k].a.x != earlier[k].a.x || now[k].a.y != earlier[k].a.y ||
                    now[k].b.x != earlier[k].b.x || now[k].b.y != earlier[k].b.y)
                    return (void)fail("the engraving changed the cut path before it, at move " + std::to_string(k));
        }
        {
            const oracle::Distance to_moves(moves);
            double off = 0, missed = 0;
            DPT where{}, miss{};
            for (const DPT& q : oracle::densify(moves, 0.1))
                if (const double d = to_all(q, 1.0); d > off) off = d, where = q;
            for (const DPT& q : oracle::densify(all, 0.1))
                if (const double d = to_moves(q, 2.0); d > missed) missed = d, miss = q;
            std::ostringstream o;
            if (off > kFit) o << "the engraving strays " << off << " from the outlines near " << where.x << "," << where.y;
            if (missed > kFit) {
                o << "the engraving passes " << missed << " from an outline near " << miss.x << "," << miss.y;
                for (const Item& i : items())
                    if (selectable(i) && oracle::Distance(i.outline)(miss, 1.0) < 1e-6)
                        o << " (" << (i.text ? "a text" : "a frame") << " on layer " << i.layer << ")";
                o << "; " << unpicked.size() << " characters not picked";
                for (INSERT* c : characters()) {
                    const oracle::Boundary ol = outlines_of(c);
                    if (ol.empty() || oracle::Distance(ol)(miss, 1.0) > 1e-3) continue;
                    double nearest_move = 1e9;
                    for (const DPT& q : oracle::densify(ol, 0.2)) nearest_move = std::min(nearest_move, to_moves(q, 50));
                    o << "; the character " << c->code << " id " << c->id << " at " << c->x << "," << c->y << " scales "
                      << c->xscale << "," << c->yscale << " angle " << c->angle << " slant " << c->slant << " flags "
                      << c->flags << " group " << c->group << ", its nearest move " << nearest_move;
                    XFORM m;
                    const int mir = insert_xform(c, &m);
                    EHEAD tmp;
                    ehead_init(&tmp);
                    BLOCK* b = resolve_block(c->block);
                    const int rc = xform_copy_ehead(&b->members, &m, mir, (c->flags & EF_DISTORTED) ? 1 : 0, &tmp);
                    o << "; its copy " << rc << " of " << tmp.no << " members from " << b->members.no;
                    if (rc >= 0) {
                        const oracle::Boundary cb = oracle::boundary_of(tmp);
                        o << ", " << cb.size() << " pieces, " << (cb.empty() ? -1.0 : oracle::Distance(cb)(miss, 50))
                          << " from the point";
                    }
                    ehead_free(&tmp);
                }
            }
            if (!o.str().empty()) {
                std::map<int, int> kinds;
                for (const CUTNODE* n = cut_list.first; n; n = n->next) ++kinds[static_cast<int>(n->kind())];
                o << "; the cut list holds";
                for (const auto& [k, c] : kinds) o << " " << c << " of kind " << k;
                {
                    const std::vector<nctrace::Piece> all_now = path_of(cut_list);
                    double best = 1e9;
                    size_t at = 0;
                    for (size_t k = 0; k < all_now.size(); ++k)
                        if (const double d = all_now[k].distance(miss); d < best) best = d, at = k;
                    o << "; the cut path passes " << best << " from it at move " << at << " of " << all_now.size()
                      << " (kind " << all_now[at].kind << ", the engraving from move " << before << ", "
                      << path_of(after).size() << " moves of its own)";
                }
                fail(o.str());
                miss_ = miss;
            }
        }

        // The G-code read back traces the cut path and keeps its distances.
        const std::vector<nctrace::Piece> computed = path_of(cut_list);
        const DPT3 origin = prog_origin;
        const double safe_z = z_rapid, deepest = std::min(z_cut_depth, z_work_plane);
        std::string program;
        if (!post_to_file(home_path_ + "/SEQ.NC", &program)) return (void)fail("the G-code was not written");
        nctrace::NcRetrace trace(safe_z, deepest, origin);
        trace.run(program);
        if (!fault_.empty()) {
            double d = 1e9;
            for (const nctrace::Piece& p : trace.cut) d = std::min(d, p.distance(miss_));
            fault_ += "; the G-code passes " + std::to_string(d) + " from it";
            return;
        }
        if (!trace.faults.empty()) return (void)fail("the G-code: " + trace.faults.front());
        // The post writes ends and centres to 0.001 mm and a curve as arcs
        // within 0.01 mm of it.
        constexpr double kPost = 0.012;
        DPT where{};
        if (const double d = nctrace::worst_distance(trace.cut, computed, &where); d > kPost) {
            std::ostringstream o;
            o << "the G-code cuts " << d << " off the cut path near " << where.x << "," << where.y;
            return (void)fail(o.str());
        }
        // A piece shorter than the post writes (a loop of a few ten-thousandths
        // where a ring closes on a point) is a plunge there, with no move.
        std::vector<nctrace::Piece> written;
        for (const nctrace::Piece& p : computed)
            if (p.kind == nctrace::Piece::kPoint || p.length() >= 0.001) written.push_back(p);
        if (const double d = nctrace::worst_distance(written, trace.cut, &where); d > kPost) {
            std::ostringstream o;
            o << "the G-code leaves out a cut " << d << " long near " << where.x << "," << where.y;
            return (void)fail(o.str());
        }
        for (const nctrace::Piece& p : trace.cut) {
            const int n = std::max(1, static_cast<int>(std::ceil(p.length() / 0.05)));
            for (int i = 0; i <= n; ++i) {
                const DPT q = p.at(static_cast<double>(i) / n);
                const double d = to_all(q, r_);
                if (d > kFit && d < r_ - kFit) {
                    std::ostringstream o;
                    o << "the G-code cuts " << d << " from an outline at " << q.x << "," << q.y;
                    return (void)fail(o.str());
                }
            }
        }
    }

    // The letters are read by the test from each glyph's members, their
    // curves made arcs within 0.015 mm by the program's conversion; the
    // pockets read the placed copies and make their curves arcs again
    // within the same tolerance.  Two such fits put the two readings of one
    // curve up to 0.03 mm apart; a cut through a letter comes 0.
    static constexpr double kFit = 0.03;

    static inline std::string g_path;
    std::vector<std::unique_ptr<QTemporaryDir>> homes_;
    std::vector<int> ch_fonts_, en_fonts_;
    std::string file_, fault_, steps_;
    int seed_ = 0, saved_current_ = 0;
    double r_ = 0, clearance_ = 0;
    DPT miss_{};
};

}  // namespace

TEST_F(SignSequence, SeededOperatorSequencesKeepLettersWallsAndProtectedLayers) {
    const int runs = seeded::env_count("MV_SEQ_RUNS", 3);
    const int first = seeded::env_count("MV_SEQ_FIRST", 1);
    const bool quiet = seeded::env_count("MV_SEQ_QUIET", 0) != 0;
    int failed = 0;
    for (int seed = first; seed < first + runs; ++seed) {
        if (seed != first) fresh_program();
        run(seed);
        if (fault_.empty()) continue;
        ++failed;
        if (quiet)
            std::printf("seed %d: %s\n", seed, fault_.c_str());
        else
            ADD_FAILURE() << "seed " << seed << ": " << fault_ << "\nafter the steps:\n" << steps_;
        std::fflush(stdout);
    }
    std::printf("%d of %d sequences from seed %d failed\n", failed, runs, first);
    EXPECT_EQ(failed, 0);
}
