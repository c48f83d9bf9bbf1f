#include "output/plotjob.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/docstate.h"
#include "core/entity.h"
#include "core/messages.h"
#include "outkit/plotprogress.h"
#include "output/cutmods.h"
#include "output/cutorder.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
#include "output/plotsend.h"
#include "output/userplot.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "platform/strtab.h"

int plot_range = 0;
int plot_border = 0;
double plot_scale = 1.0;
int plot_rotate = 0;
int plot_copies = 1;
int plot_place_on_screen = 0;
int plot_tile_pause = 0;
int plot_tile_equal = 0;

namespace {

constexpr int kStrOverlap = 2758;
constexpr int kStrMisfits = 2771;
constexpr int kStrNothingToSend = 2772;
constexpr int kStrMoreMisfits = 2773;
constexpr int kStrText = 2774;
constexpr int kStrWindowCuts = 2775;
constexpr int kStrWindowOrMediumCuts = 2776;
constexpr int kStrCopiesDoNotFit = 2768;
// The names of the entity types start after this string id (2661 line ...).
constexpr int kStrTypeNames = 2660;
constexpr int kMisfitsNamed = 8;
constexpr int kStrContinuous = 2755;
constexpr int kStrTilePause = 2754;
// More tiles than this in either direction is no layout an operator meant.
constexpr double kMaxTiles = 10000;

PlotOwnerHandler g_owner_handler = nullptr;
int g_last_continuous = 0;

void reset_plot_job() {
    plot_range = 0;
    plot_border = 0;
    plot_scale = 1.0;
    plot_rotate = 0;
    plot_copies = 1;
    plot_place_on_screen = 0;
    plot_tile_pause = 0;
    plot_tile_equal = 0;
    g_owner_handler = nullptr;
    g_last_continuous = 0;
}
const bool registered_ = register_reset(&reset_plot_job);

int unit_index() { return (plot_unit >= 0 && plot_unit <= 2) ? plot_unit : 0; }

// Drawing units to steps: translation of (tx, ty) to the origin, scaling by
// the job's steps, a turn by -90 degrees when rotated, then a translation
// by (ex, ey) steps.
XFORM place_xform(double tx, double ty, int rotate, double ex, double ey) {
    const double s = plot_steps;
    if (!rotate) return XFORM{s, 0, 0, s, ex - s * tx, ey - s * ty};
    // (x, y) -> (y, -x)
    return XFORM{0, -s, s, 0, ex - s * ty, ey + s * tx};
}

// The walk of a copy or a fitted job: the optimised order when "Sort" is
// set.
int send_entities() { return cfg_plot_sort ? plot_entities_sorted(&draw_list) : plot_entities(&draw_list); }

// A rectangle with clipping off and half-cut suspended.
int send_border(double x0, double y0, double x1, double y1) {
    const int clip = plot_clip_on;
    plot_clip_on = 0;
    halfcut_suspend();
    const int r = plot_rect(x1, y0, x0, y1);
    halfcut_resume();
    plot_clip_on = clip;
    return r;
}

// A page-advance text of the user model: its one integer conversion (the
// definition reader keeps no other) filled with v; "%%" stands for "%".
std::string fill_advance(const std::string& fmt, int32_t v) {
    std::string out;
    bool done = false;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t len = fmt.compare(i, 3, "%ld") == 0 ? 3 : (fmt.compare(i, 2, "%d") == 0 ? 2 : 0);
        if (len == 0 || done) return {};  // not a text the reader lets through
        char buf[16];
        std::snprintf(buf, sizeof buf, "%" PRId32, v);
        out += buf;
        done = true;
        i += len - 1;
    }
    return done ? out : std::string();
}

int32_t to_i32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The name of tile k: the extension of the output name replaced by ".%03d".
std::string tile_file_name(const std::string& path, int k) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot)
                                                                                                 : path;
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03d", k);
    return base + ext;
}

// The edges of a tile with half-cut suspended, then the pen-up move to its
// far lower (rotated: upper) right corner.
int send_tile_edges(const double w[4], bool first_col, bool last_col, bool first_row, bool last_row, int continuous) {
    const double x0 = w[0], y0 = w[1], x1 = w[2], y1 = w[3];
    const bool b = plot_border != 0;
    int r = 0;
    halfcut_suspend();
    auto edge = [&](bool on, double ax, double ay, double bx, double by) {
        if (r == 0 && on) r = plot_line(ax, ay, bx, by);
    };
    if (!plot_rotate) {
        edge(last_col ? b : !continuous, x1, y0, x1, y1);  // right
        edge(last_row ? b : true, x1, y1, x0, y1);         // top
        edge(first_col ? b : !continuous, x0, y1, x0, y0); // left
        edge(first_row ? b : true, x0, y0, x1, y0);        // bottom
        if (r == 0) r = plot_move(x0, y0, x1, y0);
    } else {
        edge(last_row ? b : true, x1, y1, x0, y1);   // top
        edge(first_col ? b : true, x0, y1, x0, y0);  // left
        edge(first_row ? b : true, x0, y0, x1, y0);  // bottom
        edge(last_col ? b : true, x1, y0, x1, y1);   // right
        if (r == 0) r = plot_move(x1, y0, x1, y1);
    }
    halfcut_resume();
    return r;
}

// A pen-up move without clipping.
int move_unclipped(double x, double y) {
    const int clip = plot_clip_on;
    plot_clip_on = 0;
    const DPT at = plot_job_state().reached;
    const int r = plot_move(at.x < -1e29 ? x : at.x, at.y < -1e29 ? y : at.y, x, y);
    plot_clip_on = clip;
    return r;
}

// The page advance after a tile.
int tile_page_advance(const double w[4], const TileGrid& grid, double gap, bool asked, int continuous) {
    const double mm = unit_factors[unit_index()];
    const bool gap_counts = gap > 0.0001 && !continuous;
    int r = 0;
    if (plot_model == 3) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "!PG%" PRId32 ";", gap_counts ? to_i32(gap * mm) : 0);
        r = plot_write(buf);
    } else if (asked) {
        int32_t back = 0;
        if (!user_plotter.no_back_move) {
            int32_t bx = 0, by = 0, ax = 0, ay = 0;
            const bool known = plot_last_sent(&bx, &by);
            r = move_unclipped(plot_rotate ? w[2] : w[0], w[1]);
            if (r == 0 && known && plot_last_sent(&ax, &ay)) back = bx - ax;
        }
        if (r == 0) {
            const int32_t v = gap_counts ? to_i32(back + gap * mm) : back;
            const std::string text = fill_advance(user_text(5), v);
            if (!text.empty()) r = plot_write(text.c_str());
        }
    } else if (gap > 0.0001) {
        const double g = gap / plot_scale_job;
        r = plot_rotate ? move_unclipped(w[0] + grid.pitch_x, w[3] + g) : move_unclipped(w[2] + g, w[1]);
    }
    if (r == 0 && plot_model == 10 && !user_text(4).empty()) r = plot_write(user_text(4).c_str());
    return r;
}

// Extents of a set of points, grown one point at a time.
struct Extents {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return x0 > x1; }
};

bool in_rect(double x, double y, const double r[4], double eps) {
    return x >= r[0] - eps && x <= r[2] + eps && y >= r[1] - eps && y <= r[3] + eps;
}

// The extents of the part of an entity inside the rectangle r: exact for
// lines and circles, arcs followed in fine steps, polylines segment by
// segment, the other types (curves, instances) their extents cut to r.
// False when no part lies inside.
bool part_inside(const ENODE* e, const double r[4], double eps, double out[4]) {
    Extents x;
    if (e->type == ET_LINE) {
        // The segment cut to the rectangle (parameters along it).
        const SNODE* s = as_seg(e);
        const double dx = s->ep.x - s->sp.x, dy = s->ep.y - s->sp.y;
        double t0 = 0, t1 = 1;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {s->sp.x - (r[0] - eps), (r[2] + eps) - s->sp.x, s->sp.y - (r[1] - eps),
                             (r[3] + eps) - s->sp.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
        x.add(s->sp.x + t0 * dx, s->sp.y + t0 * dy);
        x.add(s->sp.x + t1 * dx, s->sp.y + t1 * dy);
    } else if (e->type == ET_CIRCLE) {
        // The quadrant points inside and where the circle crosses the sides.
        const CNODE* c = as_circle(e);
        const double cx = c->cp.x, cy = c->cp.y, rad = c->rad;
        const double quad[4][2] = {{cx + rad, cy}, {cx, cy + rad}, {cx - rad, cy}, {cx, cy - rad}};
        for (const auto& q : quad)
            if (in_rect(q[0], q[1], r, eps)) x.add(q[0], q[1]);
        for (int side = 0; side < 4; ++side) {
            const bool vertical = side % 2 == 0;
            const double at = r[side];  // x0, y0, x1, y1
            const double d = at - (vertical ? cx : cy);
            if (std::fabs(d) > rad) continue;
            const double h = std::sqrt(std::max(0.0, rad * rad - d * d));
            for (double sign : {-1.0, 1.0}) {
                const double px = vertical ? at : cx + sign * h, py = vertical ? cy + sign * h : at;
                if (in_rect(px, py, r, eps)) x.add(px, py);
            }
        }
    } else if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
        const SNODE* s = as_seg(e);
        const double rad = std::hypot(s->sp.x - s->cp.x, s->sp.y - s->cp.y);
        const double a0 = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x);
        double sweep = std::atan2(s->ep.y - s->cp.y, s->ep.x - s->cp.x) - a0;
        const double two_pi = 2 * std::acos(-1.0);
        if (e->type == ET_ARC_CCW) {
            while (sweep <= 0) sweep += two_pi;
        } else {
            while (sweep >= 0) sweep -= two_pi;
        }
        constexpr int kSteps = 1024;
        for (int i = 0; i <= kSteps; ++i) {
            const double a = a0 + sweep * i / kSteps;
            const double px = s->cp.x + rad * std::cos(a), py = s->cp.y + rad * std::sin(a);
            if (in_rect(px, py, r, eps)) x.add(px, py);
        }
    } else if (e->type == ET_PLINE) {
        // Its segments, each by its own kind: a frame round the rectangle
        // has no part inside it.
        for (const ENODE* seg = as_pline(e)->segs.first; seg; seg = seg->next) {
            double b[4];
            if (!part_inside(seg, r, eps, b)) continue;
            x.add(b[0], b[1]);
            x.add(b[2], b[3]);
        }
    } else {
        double b[4];
        if (!plot_entity_box(e, b)) return false;
        if (b[0] > r[2] + eps || b[1] > r[3] + eps || b[2] < r[0] - eps || b[3] < r[1] - eps) return false;
        x.add(std::max(b[0], r[0]), std::max(b[1], r[1]));
        x.add(std::min(b[2], r[2]), std::min(b[3], r[3]));
    }
    if (x.empty()) return false;
    out[0] = x.x0;
    out[1] = x.y0;
    out[2] = x.x1;
    out[3] = x.y1;
    return true;
}

}  // namespace

PlotOwnerHandler set_plot_owner_handler(PlotOwnerHandler h) {
    PlotOwnerHandler old = g_owner_handler;
    g_owner_handler = h;
    return old;
}
PlotOwnerHandler plot_owner_handler() { return g_owner_handler; }

void TileGrid::window(int ix, int iy, double w[4]) const {
    w[0] = x0 + ix * step_x;
    w[1] = y0 + iy * step_y;
    w[2] = ix == nx - 1 ? last_x1 : w[0] + pitch_x;
    w[3] = iy == ny - 1 ? last_y1 : w[1] + pitch_y;
}

bool plot_tile_sizes_ok(double area_w, double area_h, double gap, double overlap, int rotate, int continuous) {
    double tw = area_w - gap, th = area_h;
    if (rotate) std::swap(tw, th);
    const double ov = continuous ? 0 : overlap;
    // NaN fails every comparison and is refused with the rest.
    return ov >= 0 && tw - ov > 0 && th - ov > 0;
}

int plot_check_tile_sizes(double area_w, double area_h, double gap, double overlap, int rotate, int continuous) {
    if (plot_tile_sizes_ok(area_w, area_h, gap, overlap, rotate, continuous)) return 0;
    error_box(load_str(kStrOverlap));
    return PLOT_PORT_FAILED;
}

int plot_tile_grid(double a, double b, double c, double d, const double clip[4], double scale, int rotate,
                   int continuous, int equal, double gap, double overlap, TileGrid* grid) {
    if (!(scale > 0)) return PLOT_PORT_FAILED;
    const double area_w = clip[2] - clip[0], area_h = clip[3] - clip[1];
    if (!plot_tile_sizes_ok(area_w, area_h, gap, overlap, rotate, continuous)) return PLOT_PORT_FAILED;
    double tw = area_w - gap, th = area_h;
    if (rotate) std::swap(tw, th);
    const double ov = continuous ? 0 : overlap;
    const double g = gap;
    // Counts in sheet units; the gap runs round the whole drawing.
    const double fx = (2 * g + scale * (c - a) - ov - 0.0001) / (tw - ov);
    const double fy = (2 * g + scale * (d - b) - ov - 0.0001) / (th - ov);
    if (!(fx < kMaxTiles) || !(fy < kMaxTiles)) return PLOT_PORT_FAILED;
    TileGrid t;
    t.nx = static_cast<int>(std::max(0.0, fx)) + 1;
    t.ny = static_cast<int>(std::max(0.0, fy)) + 1;
    // Gap and overlap are sheet lengths: drawing units at the scale.
    const double gd = g / scale, od = ov / scale;
    if (equal) {
        t.pitch_x = (2 * gd + od * (t.nx - 1) + (c - a)) / t.nx;
        t.pitch_y = (2 * gd + od * (t.ny - 1) + (d - b)) / t.ny;
    } else {
        t.pitch_x = tw / scale;
        t.pitch_y = th / scale;
    }
    t.step_x = t.pitch_x - od;
    t.step_y = t.pitch_y - od;
    t.x0 = a - gd;
    t.y0 = b - gd;
    t.last_x1 = c + gd + 0.0001;
    t.last_y1 = d + gd + 0.0001;
    *grid = t;
    return 0;
}

bool plot_tiles_ask_continuous() {
    return !plot_rotate && (plot_model == 3 || (plot_model == 10 && !user_text(5).empty()));
}

int plot_ask_continuous() {
    if (!plot_tiles_ask_continuous()) return 0;
    MsgBoxRequest r;
    r.title = app_title;
    r.text = load_str(kStrContinuous);
    r.icon = MB_ICON_QUESTION;
    r.buttons = MB_YESNO_;
    r.default_button = g_last_continuous ? 1 : 2;
    g_last_continuous = show_msg_box(r) == ID_YES ? 1 : 0;
    return g_last_continuous;
}

int plot_rect(double x1, double y0, double x0, double y1) {
    int r = plot_line(x1, y0, x0, y0);
    if (r == 0) r = plot_line(x0, y0, x0, y1);
    if (r == 0) r = plot_line(x0, y1, x1, y1);
    if (r == 0) r = plot_line(x1, y1, x1, y0);
    return r;
}

void plot_single_room(double* w, double* h) {
    *w = hard_clip[2] - std::max(0.0, hard_clip[0]);
    *h = hard_clip[3] - std::max(0.0, hard_clip[1]);
}

void plot_single_window(double x0, double y0, double* x1, double* y1, double scale) {
    if (!(scale > 0)) scale = 1.0;
    double cw, ch;
    plot_single_room(&cw, &ch);
    const double max_w = plot_rotate ? ch : cw, max_h = plot_rotate ? cw : ch;
    if (scale * (*x1 - x0) > max_w) *x1 = x0 + max_w / scale;
    if (scale * (*y1 - y0) > max_h) *y1 = y0 + max_h / scale;
}

int plot_marked_count() {
    int n = 0;
    double box[4];
    for (const ENODE* e = draw_list.first; e; e = e->next)
        if (plot_marked(e) && plot_entity_box(e, box)) ++n;
    return n;
}

std::string plot_shape_name(const ENODE* e) {
    if (e->type == ET_INSERT && static_cast<const INSERT*>(e)->code != 0) {
        // A character of a text: the word and the character itself.
        const unsigned code = static_cast<const INSERT*>(e)->code;
        std::string name = load_str(kStrText);
        name += " ";
        if (code > 0xFF) name += static_cast<char>(code >> 8);
        name += static_cast<char>(code & 0xFF);
        return name;
    }
    return load_str(kStrTypeNames + e->type);
}

PlotFit plot_single_fit(const PlotJobBlock& job) {
    PlotFit fit;
    double x1 = job.x1, y1 = job.y1;
    plot_single_window(job.x0, job.y0, &x1, &y1, job.scale);
    const double w[4] = {job.x0, job.y0, x1, y1};
    std::copy(w, w + 4, fit.window);
    fit.window_cut = x1 != job.x1 || y1 != job.y1;
    // Lengths this small are rounding, not shapes out of the window.
    const double eps = 1e-6 * std::max({1.0, std::fabs(job.x1 - job.x0), std::fabs(job.y1 - job.y0)});
    for (const ENODE* e = draw_list.first; e; e = e->next) {
        double b[4], whole[4];
        if (!plot_marked(e) || !plot_entity_box(e, b)) continue;
        std::copy(b, b + 4, whole);
        const double chosen[4] = {job.x0, job.y0, job.x1, job.y1};
        if (job.window_chosen) {
            // A shape wholly outside the operator's window was left out by
            // his choice; one that crosses its sides would be cut in two.
            if (!part_inside(e, chosen, eps, b)) continue;
        }
        // Something to send: a part of it inside the window (a shape whose
        // box only lies over the window sends nothing).
        double inside[4];
        if (part_inside(e, w, eps, inside)) ++fit.sendable;
        const double* reach = job.window_chosen ? whole : b;
        if (reach[0] < w[0] - eps || reach[1] < w[1] - eps || reach[2] > w[2] + eps || reach[3] > w[3] + eps) {
            PlotMisfit m{e, {}};
            std::copy(whole, whole + 4, m.box);
            m.by_window = job.window_chosen && (whole[0] < chosen[0] - eps || whole[1] < chosen[1] - eps ||
                                                whole[2] > chosen[2] + eps || whole[3] > chosen[3] + eps);
            fit.cut.push_back(m);
        }
    }
    return fit;
}

std::string plot_misfit_text(const PlotFit& fit) {
    auto corners = [](const double b[4]) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "(%.2f,%.2f)-(%.2f,%.2f)", b[0], b[1], b[2], b[3]);
        return std::string(buf);
    };
    std::string list;
    int named = 0;
    for (const PlotMisfit& m : fit.cut) {
        if (named == kMisfitsNamed) {
            char more[128];
            std::snprintf(more, sizeof more, load_str(kStrMoreMisfits), static_cast<int>(fit.cut.size()));
            list += "  ";
            list += more;
            list += "\n";
            break;
        }
        list += "  " + plot_shape_name(m.e) + " " + corners(m.box) + "\n";
        ++named;
    }
    if (!list.empty()) list.pop_back();
    // The medium's question when only the medium cuts; the window's when
    // the operator's window does, alone (it was not cut down) or with it.
    bool by_window = false, by_medium = false;
    for (const PlotMisfit& m : fit.cut) (m.by_window ? by_window : by_medium) = true;
    const int id = !by_window ? kStrMisfits : (fit.window_cut || by_medium) ? kStrWindowOrMediumCuts : kStrWindowCuts;
    std::string text(list.size() + 1024, '\0');
    const int n = std::snprintf(text.data(), text.size(), load_str(id), corners(fit.window).c_str(),
                                list.c_str());
    text.resize(n > 0 ? std::min(static_cast<size_t>(n), text.size() - 1) : 0);
    return text;
}

void CopyLayout::offset(int i, double* x, double* y) const {
    *x = (i / rows) * pitch_x;
    *y = (i % rows) * pitch_y;
}

int plot_copy_layout(double x0, double y0, double scale, int copies, CopyLayout* out) {
    double ex0, ey0, ex1, ey1;
    if (plot_extents(&draw_list, &ex0, &ey0, &ex1, &ey1) != 0) return PLOT_OPEN_FAILED;
    if (!(scale > 0)) scale = 1.0;
    const double W = scale * (ex1 - ex0), H = scale * (ey1 - ey0);
    const double ox = std::max(0.0, scale * (ex0 - x0)), oy = std::max(0.0, scale * (ey0 - y0));
    // Columns and rows count from the room in front of the origin: on a
    // plotter whose origin is the middle of its sheet the copies have the
    // upper right quarter, not the whole clip area.
    double cw, ch;
    plot_single_room(&cw, &ch);
    // The copy grid in sheet units: a copy covers w x h of the sheet.
    const double g = cfg_plot_paper_gap;
    const double pitch_gap = plot_border ? 2 * g : g;
    CopyLayout l;
    l.w = plot_rotate ? H : W;
    l.h = plot_rotate ? W : H;
    l.ox = plot_rotate ? oy : ox;
    l.oy = plot_rotate ? ox : oy;
    l.pitch_x = l.w + pitch_gap;
    l.pitch_y = l.h + pitch_gap;
    const double lead = plot_border ? 0 : g;
    l.rows = std::max(1, to_i32((lead + ch - l.oy) / l.pitch_y));
    // The first column always goes out; each further column only when it
    // ends within the clip area.
    const int n = std::max(0, copies);
    const int columns = n / l.rows + (n % l.rows != 0);
    int fit = std::min(columns, 1);
    while (fit < columns && !(l.ox + fit * l.pitch_x + l.w > hard_clip[2])) ++fit;
    l.placed = static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(fit) * l.rows));
    *out = l;
    return 0;
}

std::string plot_copies_text(int asked, int placed) {
    // The part of the clip area the copies have: from the origin on.
    char area[160];
    std::snprintf(area, sizeof area, "(%.2f,%.2f)-(%.2f,%.2f)", std::max(0.0, hard_clip[0]),
                  std::max(0.0, hard_clip[1]), hard_clip[2], hard_clip[3]);
    char text[600];
    std::snprintf(text, sizeof text, load_str(kStrCopiesDoNotFit), asked, area, placed, asked - placed, placed);
    return text;
}

int plot_single(double x0, double y0, double x1, double y1, double scale) {
    return plot_single(x0, y0, x1, y1, scale, plot_copies);
}

int plot_single(double x0, double y0, double x1, double y1, double scale, int copies) {
    double ex0, ey0, ex1, ey1;
    if (plot_extents(&draw_list, &ex0, &ey0, &ex1, &ey1) != 0) return PLOT_OPEN_FAILED;
    if (!(scale > 0)) scale = 1.0;
    CopyLayout layout;
    if (plot_copy_layout(x0, y0, scale, copies, &layout) != 0) return PLOT_OPEN_FAILED;
    // The window cut down to the clip area (its sides exchanged when
    // rotated).
    plot_single_window(x0, y0, &x1, &y1, scale);
    const double g = cfg_plot_paper_gap;

    int r = plot_open();
    if (r != PLOT_OK) return r;
    plot_progress_reset();
    plot_scale = scale;
    r = plot_job_init(plot_model, x0, y0, x1, y1, scale);
    if (r == 1) r = 0;  // a model without a language sends nothing
    plot_clip_on = 1;
    // The window's corner, or the extents' when they start inside it, goes
    // to the sheet's origin; a turned copy is lifted by its height so that
    // it covers the same quarter of the sheet.  A turned copy taller than
    // the room in front of the origin is lifted by the room's height, so
    // the part the window keeps ends at the clip area's top: lifted by its
    // whole height it ran past the top of the sheet.  The origin stays
    // where the plotter has it, also in the middle of a centred sheet.
    const double ox = plot_rotate ? layout.oy : layout.ox, oy = plot_rotate ? layout.ox : layout.oy;
    const double tx = x0 + ox / scale, ty = y0 + oy / scale;
    double room_w, room_h;
    plot_single_room(&room_w, &room_h);
    const double lift = std::min(layout.h, room_h);
    const XFORM base = place_xform(tx, ty, plot_rotate, 0, plot_rotate ? lift * steps_per_unit : 0);
    // The border box: the extents grown by the gap, no larger than the
    // window (both compared as sheet lengths).  Where the window starts or
    // ends inside the extents, the box goes round the part it keeps: round
    // the whole extents it lay over the parts cut away, off the sheet.
    const double gd = g / scale;
    double bx0 = std::max(ex0, x0) - gd, by0 = std::max(ey0, y0) - gd;
    double bx1 = std::min(ex1, x1) + gd, by1 = std::min(ey1, y1) + gd;
    if (scale * (bx1 - bx0) > scale * (x1 - x0)) bx1 = bx0 + (x1 - x0);
    if (scale * (by1 - by0) > scale * (y1 - y0)) by1 = by0 + (y1 - y0);

    // Only the copies the sheet takes: the rest were asked about before
    // the job started.
    double right = layout.w;
    for (int copy = 0; r == 0 && copy < layout.placed; ++copy) {
        double col_x, row_y;
        layout.offset(copy, &col_x, &row_y);
        plot_xform = base;
        plot_xform.e += col_x * steps_per_unit;
        plot_xform.f += row_y * steps_per_unit;
        plot_set_sent(INT32_MIN, INT32_MIN, DPT{-1e30, -1e30});
        right = col_x + layout.w;
        r = send_entities();
        if (r == 0 && plot_border) r = send_border(bx0, by0, bx1, by1);
    }
    if (r == 0) {
        const double spu = steps_per_unit;
        plot_xform = XFORM{spu, 0, 0, spu, 0, 0};
        r = plot_end_move(cfg_plot_end_pos, hard_clip[0], hard_clip[1], right + g, hard_clip[3]);
    }
    if (r == 0) r = plot_command(PCMD_END, 0);
    r = plot_close(r);
    return r;
}

int plot_tiled(double a, double b, double c, double d, void* owner, int continuous) {
    const bool asked = plot_tiles_ask_continuous();
    if (!asked) continuous = 0;
    const double g = cfg_plot_paper_gap;
    TileGrid grid;
    const int check = plot_tile_grid(a, b, c, d, hard_clip, plot_scale, plot_rotate, continuous, plot_tile_equal, g,
                                     cfg_plot_panel_overlay, &grid);
    if (check != 0) return check;
    // The clip area with its right edge taken in by the gap.
    const double clip_x0 = hard_clip[0], clip_y0 = hard_clip[1], clip_y1 = hard_clip[3];

    int r = plot_open();
    if (r != PLOT_OK) return r;
    const std::string base_path = plot_path;
    const std::string command = cmd_name;
    for (int iy = 0; r == 0 && iy < grid.ny; ++iy) {
        for (int ix = 0; r == 0 && ix < grid.nx; ++ix) {
            const int k = iy * grid.nx + ix;
            if (plot_way == 2 && k > 0) {
                const std::string name = tile_file_name(base_path, k);
                const int switched = plot_switch_file(name);
                if (switched != 0) {
                    // The job runner shows the file error with this name.
                    if (switched == PLOT_OPEN_FAILED) plot_path = name;
                    r = switched;
                    break;
                }
                if (PlotOwnerHandler h = g_owner_handler) {
                    const std::string text = command + " " + name;
                    plot_progress_post_ui([h, owner, text] { h(owner, kPlotTileFileMsg, text); });
                }
            }
            if (plot_way == 0 && plot_tile_pause) {
                // Asked on the user-interface thread, which owns the string
                // table's buffers and the message boxes.
                const int answer = plot_progress_call_ui([] {
                    MsgBoxRequest q;
                    q.title = app_title;
                    q.text = load_str(kStrTilePause);
                    q.icon = MB_ICON_QUESTION;
                    q.buttons = MB_OKCANCEL_;
                    return show_msg_box(q);
                });
                if (answer == ID_CANCEL) {
                    r = PLOT_CANCEL;
                    break;
                }
            }
            double w[4];
            grid.window(ix, iy, w);
            r = plot_job_init(plot_model, w[0], w[1], w[2], w[3], plot_scale);
            if (r == 1) r = 0;  // a model without a language sends nothing
            plot_clip_on = 1;
            plot_xform = place_xform(w[0], w[1], plot_rotate, clip_x0 * steps_per_unit,
                                     (plot_rotate ? clip_y1 : clip_y0) * steps_per_unit);
            plot_progress_reset();
            if (r == 0) r = plot_entities(&draw_list);
            if (r == 0)
                r = send_tile_edges(w, ix == 0, ix == grid.nx - 1, iy == 0, iy == grid.ny - 1, continuous);
            if (r == 0) r = tile_page_advance(w, grid, g, asked, continuous);
        }
    }
    r = plot_close(r);
    return r;
}

int plot_fitted() {
    double x0, y0, x1, y1;
    if (plot_extents(&draw_list, &x0, &y0, &x1, &y1) != 0) return PLOT_OK;
    int r = plot_open();
    if (r != PLOT_OK) return r;
    plot_progress_reset();
    const double dx = (x1 - x0) * 0.05, dy = (y1 - y0) * 0.05;
    x0 -= dx;
    x1 += dx;
    y0 -= dy;
    y1 += dy;
    double scale = 1.0;
    const double sx = x1 > x0 ? media_size / (x1 - x0) : 0, sy = y1 > y0 ? cfg_plot_height / (y1 - y0) : 0;
    if (sx > 0 && sy > 0)
        scale = std::min(sx, sy);
    else if (sx > 0 || sy > 0)
        scale = std::max(sx, sy);  // a drawing without width or height
    plot_scale = scale;
    r = plot_job_init(plot_model, x0, y0, x1, y1, scale);
    if (r == 1) r = 0;
    plot_clip_on = 1;
    plot_xform = place_xform(x0, y0, 0, 0, 0);
    if (r == 0) r = send_entities();
    if (r == 0 && plot_border) r = send_border(x0, y0, x1, y1);
    if (r == 0) r = plot_end_move(cfg_plot_end_pos, x0, y0, x1, y1);
    if (r == 0) r = plot_command(PCMD_END, 0);
    r = plot_close(r);
    return r;
}

void plot_worker(PlotWorkerParam* param) {
    const auto* job = static_cast<const PlotJobBlock*>(param->user);
    int code;
    switch (job->mode) {
    case 2: code = plot_tiled(job->x0, job->y0, job->x1, job->y1, job->owner, job->continuous); break;
    case 3: code = plot_fitted(); break;
    default: {
        const int copies = job->copies >= 0 ? job->copies : plot_copies;
        code = plot_single(job->x0, job->y0, job->x1, job->y1, job->scale, copies);
        break;
    }
    }
    param->dialog->finish(code);
}

int plot_job_questions(PlotJobBlock* job) {
    // A job with nothing to send opens nothing and leaves no empty file.
    int sendable = plot_marked_count();
    if (sendable > 0 && job->mode != 2 && job->mode != 3) {
        const PlotFit fit = plot_single_fit(*job);
        sendable = fit.sendable;
        if (sendable > 0 && !fit.cut.empty()) {
            // Nothing is sent cut unless the operator says so.
            MsgBoxRequest q;
            q.title = app_title;
            q.text = plot_misfit_text(fit);
            q.icon = MB_ICON_WARNING;
            q.buttons = MB_YESNO_;
            q.default_button = 2;
            if (show_msg_box(q) != ID_YES) return PLOT_PORT_FAILED;
        }
    }
    // A plot by the extents of shapes that draw nothing (instances of empty
    // definitions, shapes on hidden layers only) has nothing to send.
    double ex[4];
    if (sendable > 0 && (job->mode == 2 || job->mode == 3) &&
        plot_extents(&draw_list, &ex[0], &ex[1], &ex[2], &ex[3]) != 0)
        sendable = 0;
    if (sendable == 0) {
        error_id(kStrNothingToSend);
        return PLOT_PORT_FAILED;
    }
    if (job->mode != 2 && job->mode != 3) {
        // Copies the sheet cannot take are not left out without a word:
        // the operator plots those that fit or nothing.
        CopyLayout layout;
        if (plot_copy_layout(job->x0, job->y0, job->scale, plot_copies, &layout) == 0) {
            job->copies = layout.placed;
            if (layout.placed < plot_copies) {
                MsgBoxRequest q;
                q.title = app_title;
                q.text = plot_copies_text(plot_copies, layout.placed);
                q.icon = MB_ICON_WARNING;
                q.buttons = MB_YESNO_;
                q.default_button = 2;
                if (show_msg_box(q) != ID_YES) return PLOT_PORT_FAILED;
            }
        }
    }
    if (job->mode == 2) {
        job->continuous = plot_ask_continuous();
        const int r = plot_check_tile_sizes(hard_clip[2] - hard_clip[0], hard_clip[3] - hard_clip[1],
                                            cfg_plot_paper_gap, cfg_plot_panel_overlay, plot_rotate,
                                            job->continuous);
        if (r != 0) return r;
    }
    return plot_open_prepare();
}

void plot_result_message(int code) {
    switch (code) {
    case PLOT_CANCEL: error_id(2008); break;
    case PLOT_WRITE_FAILED:
        // A serial line that failed is said with its port and how far the
        // plot got; any other channel's write error as such.
        if (!plot_fail_text.empty())
            msg_box_beep(load_str(2001), plot_fail_text.c_str());
        else
            error_id(2025);
        break;
    case -4: error_id(2042); break;
    case PLOT_OPEN_FAILED:
    case PLOT_NO_QUEUE:
        // A port or a queue is named with what was tried; a file by its name.
        if (!plot_fail_text.empty())
            msg_box_beep(load_str(2001), plot_fail_text.c_str());
        else
            file_error(2021, plot_path.c_str());
        break;
    default: break;
    }
}
