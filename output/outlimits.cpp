#include "output/outlimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/docstate.h"
#include "core/layer.h"
#include "core/messages.h"
#include "output/plotjob.h"
#include "output/plotsend.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/strtab.h"

namespace {

constexpr int kStrMoreNamed = 2773;
constexpr int kStrMaterial = 2777;
constexpr int kStrTable = 2778;
constexpr int kStrClipped = 2779;
constexpr int kStrAsPosted = 2780;
constexpr int kStrCutPath = 2799;
constexpr int kNamed = 8;

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void add(DPT p) { add(p.x, p.y); }
    bool empty() const { return x0 > x1; }
    void to(double b[4]) const {
        b[0] = x0;
        b[1] = y0;
        b[2] = x1;
        b[3] = y1;
    }
};

// An arc from a to b about c: its ends and the quadrant points it passes.
void add_arc(Box* box, DPT a, DPT b, DPT c, bool ccw) {
    box->add(a);
    box->add(b);
    const double r = std::hypot(a.x - c.x, a.y - c.y);
    const double two_pi = 2 * std::acos(-1.0);
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    double sweep = std::atan2(b.y - c.y, b.x - c.x) - a0;
    if (ccw) {
        while (sweep <= 0) sweep += two_pi;
    } else {
        while (sweep >= 0) sweep -= two_pi;
    }
    for (int q = -8; q <= 8; ++q) {
        const double at = q * two_pi / 4;
        const double t = ccw ? at - a0 : a0 - at;
        if (t > 0 && t < std::fabs(sweep)) box->add(c.x + r * std::cos(at), c.y + r * std::sin(at));
    }
}

// A curve from p0 to p3 (controls p1, p2) at fine steps.
void add_cubic(Box* box, DPT p0, DPT p1, DPT p2, DPT p3) {
    constexpr int kSteps = 256;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps, u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        box->add(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
    }
}

// How far past a rectangle still counts as on it: rounding, not a cut.
double slack(const double r[4]) {
    return 1e-6 * std::max({1.0, std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2]), std::fabs(r[3])});
}

bool reaches_past(const double b[4], const double r[4]) {
    const double e = slack(r);
    return b[0] < r[0] - e || b[1] < r[1] - e || b[2] > r[2] + e || b[3] > r[3] + e;
}

bool overlaps(const double a[4], const double b[4], double e) {
    return a[0] <= b[2] + e && b[0] <= a[2] + e && a[1] <= b[3] + e && b[1] <= a[3] + e;
}

std::string corners(const double b[4]) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%.2f,%.2f)-(%.2f,%.2f)", b[0], b[1], b[2], b[3]);
    return buf;
}

std::string format1(int id, const std::string& arg) {
    std::string text(std::string(load_str(id)).size() + arg.size() + 64, '\0');
    const int n = std::snprintf(text.data(), text.size(), load_str(id), arg.c_str());
    text.resize(n > 0 ? std::min(static_cast<size_t>(n), text.size() - 1) : 0);
    return text;
}

}  // namespace

bool cut_record_box(const CUTNODE* n, double box[4]) {
    Box b;
    const CutSeg& s = n->d.seg;
    switch (n->kind()) {
    case CT_LINE:
        b.add(s.from);
        b.add(s.to);
        break;
    case CT_ARC_CW:
    case CT_ARC_CCW:
        add_arc(&b, s.from, s.to, s.c1, n->kind() == CT_ARC_CCW);
        break;
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW: {
        const CutCircle& c = n->d.circle;
        const double r = std::fabs(c.radius);
        b.add(c.from);
        b.add(c.centre.x - r, c.centre.y - r);
        b.add(c.centre.x + r, c.centre.y + r);
        break;
    }
    case CT_DRILL:
        b.add(n->d.drill.to);
        break;
    case CT_BEZIER3: {
        // The quadratic's cubic form: controls at two thirds towards c1.
        const DPT c1{s.from.x + 2.0 / 3 * (s.c1.x - s.from.x), s.from.y + 2.0 / 3 * (s.c1.y - s.from.y)};
        const DPT c2{s.to.x + 2.0 / 3 * (s.c1.x - s.to.x), s.to.y + 2.0 / 3 * (s.c1.y - s.to.y)};
        add_cubic(&b, s.from, c1, c2, s.to);
        break;
    }
    case CT_BEZIER4:
        add_cubic(&b, s.from, s.c1, s.c2, s.to);
        break;
    case CT_LINE3D:
        b.add(n->d.line3d.from.x, n->d.line3d.from.y);
        b.add(n->d.line3d.to.x, n->d.line3d.to.y);
        break;
    default:
        return false;
    }
    if (b.empty() || !std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1))
        return false;
    b.to(box);
    return true;
}

std::vector<CutRun> cut_runs(const CUTHEAD& list) {
    std::vector<CutRun> runs;
    Box run;
    auto close = [&] {
        if (run.empty()) return;
        CutRun r;
        run.to(r.box);
        runs.push_back(r);
        run = Box{};
    };
    for (const CUTNODE* n = list.first; n; n = n->next) {
        if (n->kind() == CT_RAPID) {
            close();
            continue;
        }
        double b[4];
        if (!cut_record_box(n, b)) continue;
        run.add(b[0], b[1]);
        run.add(b[2], b[3]);
    }
    close();
    return runs;
}

std::vector<PastLimit> engrave_past_limits(const CUTHEAD& path, const EHEAD& drawing,
                                           const std::vector<OutLimit>& limits) {
    std::vector<CutRun> past_runs;
    std::vector<unsigned> run_limits;
    for (const CutRun& r : cut_runs(path)) {
        unsigned bits = 0;
        for (size_t k = 0; k < limits.size(); ++k)
            if (reaches_past(r.box, limits[k].r)) bits |= 1u << k;
        if (bits) {
            past_runs.push_back(r);
            run_limits.push_back(bits);
        }
    }
    std::vector<PastLimit> out;
    if (past_runs.empty()) return out;
    // The limits of each run that the shapes named account for: a shape
    // past the material alone does not account for the run's way past the
    // table, which is then named as the run's own.
    std::vector<unsigned> covered(past_runs.size(), 0);
    const int sys = layer_table.FindSys();
    for (const ENODE* e = drawing.first; e; e = e->next) {
        if (e->type == ET_POINT || e->layer == sys || layer_table.GetState(e->layer) == LAYER_OFF) continue;
        PastLimit p;
        if (!plot_entity_box(e, p.box)) continue;
        for (size_t i = 0; i < past_runs.size(); ++i) {
            unsigned bits = 0;
            for (size_t k = 0; k < limits.size(); ++k)
                if ((run_limits[i] >> k & 1u) && reaches_past(p.box, limits[k].r)) bits |= 1u << k;
            if (!bits || !overlaps(p.box, past_runs[i].box, slack(past_runs[i].box))) continue;
            p.limits |= bits;
            covered[i] |= bits;
        }
        if (p.limits) {
            p.e = e;
            out.push_back(p);
        }
    }
    for (size_t i = 0; i < past_runs.size(); ++i) {
        const unsigned left = run_limits[i] & ~covered[i];
        if (!left) continue;
        PastLimit p;
        std::copy(past_runs[i].box, past_runs[i].box + 4, p.box);
        p.limits = left;
        out.push_back(p);
    }
    return out;
}

std::string engrave_limits_text(const std::vector<OutLimit>& limits, const std::vector<PastLimit>& past,
                                bool clipped) {
    unsigned passed = 0;
    for (const PastLimit& p : past) passed |= p.limits;
    std::string which;
    for (size_t k = 0; k < limits.size(); ++k) {
        if (!(passed >> k & 1u)) continue;
        if (!which.empty()) which += utf8_to_big5("、");
        which += format1(limits[k].kind == OutLimit::kMaterial ? kStrMaterial : kStrTable, corners(limits[k].r));
    }
    std::string list;
    int named = 0;
    for (const PastLimit& p : past) {
        if (named == kNamed) {
            char more[128];
            std::snprintf(more, sizeof more, load_str(kStrMoreNamed), static_cast<int>(past.size()));
            list += "  ";
            list += more;
            list += "\n";
            break;
        }
        list += "  " + (p.e ? plot_shape_name(p.e) : std::string(load_str(kStrCutPath))) + " " + corners(p.box) + "\n";
        ++named;
    }
    if (!list.empty()) list.pop_back();
    const char* fmt = load_str(clipped ? kStrClipped : kStrAsPosted);
    std::string text(std::string(fmt).size() + which.size() + list.size() + 64, '\0');
    const int n = std::snprintf(text.data(), text.size(), fmt, which.c_str(), list.c_str());
    text.resize(n > 0 ? std::min(static_cast<size_t>(n), text.size() - 1) : 0);
    return text;
}

bool engrave_limits_ok(const CUTHEAD& path, const EHEAD& drawing, const double base[2], const double size[2],
                       const double table[2], bool clipped) {
    std::vector<OutLimit> limits(2);
    limits[0].kind = OutLimit::kMaterial;
    limits[0].r[0] = std::min(base[0], base[0] + size[0]);
    limits[0].r[1] = std::min(base[1], base[1] + size[1]);
    limits[0].r[2] = std::max(base[0], base[0] + size[0]);
    limits[0].r[3] = std::max(base[1], base[1] + size[1]);
    limits[1].kind = OutLimit::kTable;
    // A table the settings give no size says nothing about the machine.
    if (!table || !(table[0] > 0 && table[1] > 0))
        limits.pop_back();
    else
        limits[1].r[2] = table[0], limits[1].r[3] = table[1];
    const std::vector<PastLimit> past = engrave_past_limits(path, drawing, limits);
    if (past.empty()) return true;
    MsgBoxRequest q;
    q.title = app_title;
    q.text = engrave_limits_text(limits, past, clipped);
    q.icon = MB_ICON_WARNING;
    q.buttons = MB_YESNO_;
    q.default_button = 2;
    return show_msg_box(q) == ID_YES;
}
