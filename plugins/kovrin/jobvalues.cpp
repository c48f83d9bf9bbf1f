/*
 * Keeps the state of the job being written and lets it be read, assigned and written out as text
 * by numeric ids. Reading, assigning and text output each map an id to a member of the shared
 * post_job or to an entry of post_table, converting between integer, real and text on the way.
 * Statistics come from one walk over the cut path list, made at the first request and kept until
 * the job is reset or the tool list is rebuilt. A reset clears the number formats, the list and
 * the tools, so these have to be set up after it and before values are asked for.
 */
#include "plugins/kovrin/jobvalues.h"

#include <cmath>
#include <limits>
#include <new>

#include "core/cutrec.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "plugins/kovrin/posttable.h"

PostJob post_job;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A byte string cut to at most n bytes without splitting a double-byte
// character.
std::string cut_text(const char* s, size_t n) {
    std::string out;
    size_t i = 0;
    while (s[i]) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A lead byte counts as half of a pair only when another byte follows, so the copy never
        // steps over the terminator. With n = 19 and 18 single bytes before a pair, i + w is 20,
        // the loop stops and 18 bytes are kept.
        const size_t w = (c >= 0x81 && c <= 0xFE && s[i + 1]) ? 2 : 1;
        if (i + w > n) break;
        out.append(s + i, w);
        i += w;
    }
    return out;
}

// A real rounded half up (add 0.5, cut), held inside the integer range.
int round_to_int(double v) {
    // Infinities and nan become 0 here; only finite values reach the clamping below.
    if (!std::isfinite(v)) return 0;
    const double r = std::trunc(v + 0.5);
    // The limits are tested while the value is still a double, because converting an out-of-range
    // double to int is undefined behaviour.
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// Text is parsed as a number and a value of kind PV_NONE counts as 0, so the conversion itself has
// no way to report a failure.
int value_as_int(const POST_VALUE& v) {
    switch (v.kind) {
    case PV_INT: return v.v.i;
    case PV_REAL: return round_to_int(v.v.d);
    case PV_TEXT: return read_int_text(v.v.s);
    default: return 0;
    }
}

double value_as_real(const POST_VALUE& v) {
    switch (v.kind) {
    case PV_INT: return v.v.i;
    case PV_REAL: return v.v.d;
    case PV_TEXT: return read_real_text(v.v.s);
    default: return 0.0;
    }
}

std::string value_as_text(const POST_VALUE& v) {
    switch (v.kind) {
    case PV_INT: return std::to_string(v.v.i);
    case PV_REAL: return real_text_f(v.v.d);
    case PV_TEXT: return v.v.s ? v.v.s : "";
    default: return "";
    }
}

void set_int(POST_VALUE* out, int i) {
    out->kind = PV_INT;
    out->v.i = i;
}
void set_real(POST_VALUE* out, double d) {
    out->kind = PV_REAL;
    out->v.d = d;
}
void set_text(POST_VALUE* out, const std::string& s) {
    out->kind = PV_TEXT;
    // Only the pointer is stored, so the string passed in must outlive the value and stay
    // unchanged while the value is in use.
    out->v.s = s.c_str();
}

// The text targets of assignments: id -> the string it writes and its
// length limit.
std::string* text_target(int id, size_t* limit) {
    *limit = 19;
    switch (id) {
    case 200: *limit = 259; return &post_job.prog_name;
    case 201: *limit = 79; return &post_job.remark;
    case 206: return &post_table.quoted[301];
    case 207: return &post_table.quoted[302];
    // The arc, circle and drill codes share the drill code as their one
    // assignable text.
    case 208:
    case 209:
    case 210: return &post_table.quoted[329];
    case 218: return &post_table.quoted[306];
    default: return nullptr;
    }
}

// Gives the member behind an assignable real id. The differences 403-405 and 409-411 are computed
// on reading and have no storage of their own, so they yield null and set_symbol_value goes on to
// its integer ids.
double* real_target(int id) {
    switch (id) {
    case 400: return &post_job.target.x;
    case 401: return &post_job.target.y;
    case 402: return &post_job.target.z;
    case 406: return &post_job.centre.x;
    case 407: return &post_job.centre.y;
    case 408: return &post_job.centre.z;
    case 412: return &post_job.radius;
    case 413: return &post_job.home.x;
    case 414: return &post_job.home.y;
    case 415: return &post_job.home.z;
    case 416: return &post_job.zero_set.x;
    case 417: return &post_job.zero_set.y;
    case 418: return &post_job.zero_set.z;
    case 419: return &post_job.cur.x;
    case 420: return &post_job.cur.y;
    case 421: return &post_job.cur.z;
    case 423: return &post_job.tooldia;
    case 424: return &post_job.feed;
    case 425: return &post_job.zfeed;
    default: return nullptr;
    }
}

// The real value of a position id 400-421 (statistics and 422-425 apart).
bool position_value(int id, double* v) {
    const PostJob& j = post_job;
    switch (id) {
    case 400: *v = j.target.x; return true;
    case 401: *v = j.target.y; return true;
    case 402: *v = j.target.z; return true;
    // Distance still to go from the tool's present place: target.x 30 with cur.x 10 gives 20. The
    // result is right only while cur has not yet been moved on to the target.
    case 403: *v = j.target.x - j.cur.x; return true;
    case 404: *v = j.target.y - j.cur.y; return true;
    case 405: *v = j.target.z - j.cur.z; return true;
    case 406: *v = j.centre.x; return true;
    case 407: *v = j.centre.y; return true;
    case 408: *v = j.centre.z; return true;
    case 409: *v = j.centre.x - j.cur.x; return true;
    case 410: *v = j.centre.y - j.cur.y; return true;
    case 411: *v = j.centre.z - j.cur.z; return true;
    case 412: *v = j.radius; return true;
    case 413: *v = j.home.x; return true;
    case 414: *v = j.home.y; return true;
    case 415: *v = j.home.z; return true;
    case 416: *v = j.zero_set.x; return true;
    case 417: *v = j.zero_set.y; return true;
    case 418: *v = j.zero_set.z; return true;
    case 419: *v = j.cur.x; return true;
    case 420: *v = j.cur.y; return true;
    case 421: *v = j.cur.z; return true;
    default: return false;
    }
}

bool is_statistics_id(int id) { return (id >= 600 && id <= 610) || (id >= 620 && id <= 632); }

// A statistics value: kind and value.
int statistics_value(int id, POST_VALUE* out) {
    const PostStats& s = post_statistics();
    // Ids 620-630 give the same values as 600-610, so 625 becomes 605 and reads min_y. Ids 631 and
    // 632 are answered before the switch, which has no case for them.
    const int k = id >= 620 ? id - 20 : id;
    if (id == 631 || id == 632) {
        set_real(out, 0.0);
        return PV_REAL;
    }
    switch (k) {
    case 600: set_real(out, s.move_length); break;
    case 601: set_real(out, s.cut_length); break;
    case 602: set_real(out, s.max_x - s.min_x); break;
    case 603: set_real(out, s.max_y - s.min_y); break;
    case 604: set_real(out, s.min_x); break;
    case 605: set_real(out, s.min_y); break;
    case 606: set_real(out, s.max_x); break;
    case 607: set_real(out, s.max_y); break;
    case 608: set_int(out, s.pin_holes); break;
    case 609: set_int(out, s.drills); break;
    case 610: set_int(out, s.pin_holes + s.drills); break;
    default: return 0;
    }
    return out->kind;
}

// --- statistics --------------------------------------------------------------

DPT cubic_at(DPT p0, DPT p1, DPT p2, DPT p3, double t) {
    const double u = 1.0 - t;
    // The cubic Bezier weights, which add up to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8. At t
    // = 0 and t = 1 the curve meets p0 and p3 exactly.
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// A four-point curve as a polyline at equal parameter steps: 8 first, then
// the chord length of those divided by the tolerance, from 8 to 97.
void add_curve(DPT p0, DPT p1, DPT p2, DPT p3, double tol, EBOX* box, double* length) {
    double first = 0.0;
    DPT prev = p0;
    for (int i = 1; i <= 8; ++i) {
        const DPT q = cubic_at(p0, p1, p2, p3, i / 8.0);
        first += pt_dist(prev, q);
        prev = q;
    }
    // A first length of 20 with a tolerance of 0.5 gives 40 steps; a length of 0.3 with 0.1 gives
    // 3, which is raised to 8.
    double steps = first / tol;
    // Written as a negated comparison so that nan also ends up as 8. Both limits are applied
    // before the cast, since a long curve with a tiny tolerance could exceed the integer range.
    if (!(steps >= 8.0)) steps = 8.0;
    if (steps > 97.0) steps = 97.0;
    const int n = static_cast<int>(steps);
    prev = p0;
    // The loop below starts at step 1, so the start point has to enter the box here.
    box->add(p0);
    for (int i = 1; i <= n; ++i) {
        const DPT q = cubic_at(p0, p1, p2, p3, static_cast<double>(i) / n);
        *length += pt_dist(prev, q);
        box->add(q);
        prev = q;
    }
}

void compute_statistics(PostStats* s) {
    *s = PostStats{};
    EBOX box;
    // The lower bound keeps add_curve from dividing by zero or by a negative tolerance.
    const double tol = post_job.tolerance > 1e-6 ? post_job.tolerance : 1e-6;
    const CUTHEAD* list = post_job.list;
    int count = 0;
    // The walk ends at a null link or after list->no records, whichever comes first, so a record
    // linked in without raising the count is not measured.
    for (const CUTNODE* n = list ? list->first : nullptr; n && count < list->no; n = n->next, ++count) {
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        // Rapid moves add length but do not touch the box: the extents cover cuts and hole
        // positions only.
        case CT_RAPID: s->move_length += pt_dist(d.seg.from, d.seg.to); break;
        case CT_LINE:
            s->cut_length += pt_dist(d.seg.from, d.seg.to);
            box.add(d.seg.from);
            box.add(d.seg.to);
            break;
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            const double r = pt_dist(d.seg.from, d.seg.c1);
            // With equal end points the angle between them says nothing about a full turn, so this
            // case is measured as a whole circle, box included, without arc_len and arc_box.
            if (std::fabs(d.seg.from.x - d.seg.to.x) <= 1e-8 && std::fabs(d.seg.from.y - d.seg.to.y) <= 1e-8) {
                // An arc back to its own start is the full turn it is cut as.
                s->cut_length += 2 * kPi * r;
                box.add(d.seg.c1.x - r, d.seg.c1.y - r);
                box.add(d.seg.c1.x + r, d.seg.c1.y + r);
            } else {
                s->cut_length += arc_len(static_cast<int>(n->kind()), d.seg.from, d.seg.to, d.seg.c1);
                EBOX a;
                arc_box(static_cast<int>(n->kind()), d.seg.from, d.seg.to, d.seg.c1, &a);
                box.add(a);
            }
            break;
        }
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            const double r = d.circle.radius;
            // The way to the circle: from the record's start to the point of
            // the circle nearest to it.
            s->move_length += std::fabs(pt_dist(d.circle.from, d.circle.centre) - r);
            // The absolute value also covers a start inside the circle: with radius 10, a start 50
            // from the centre gives 40 and a start 4 from it gives 6.
            s->cut_length += 2 * kPi * r;
            box.add(d.circle.centre.x - r, d.circle.centre.y - r);
            box.add(d.circle.centre.x + r, d.circle.centre.y + r);
            break;
        }
        case CT_DRILL:
            s->move_length += pt_dist(d.drill.from, d.drill.to);
            box.add(d.drill.to);
            // The kind of hole is a flag in the full type word, so it is tested on n->type and not
            // on kind(), which has already selected this case.
            if (n->type & CUT_DRILL_KIND)
                ++s->pin_holes;
            else
                ++s->drills;
            break;
        case CT_BEZIER3: {
            const DPT p0 = d.seg.from, c = d.seg.c1, p3 = d.seg.to;
            // Raises the three-point curve to an equal four-point one, so that add_curve serves
            // both: each inner point lies two thirds of the way from its end to c. For p0 (0,0), c
            // (3,6) and p3 (6,0) they are (2,4) and (4,4).
            const DPT c1{p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)};
            const DPT c2{p3.x + 2.0 / 3.0 * (c.x - p3.x), p3.y + 2.0 / 3.0 * (c.y - p3.y)};
            add_curve(p0, c1, c2, p3, tol, &box, &s->cut_length);
            break;
        }
        case CT_BEZIER4: add_curve(d.seg.from, d.seg.c1, d.seg.c2, d.seg.to, tol, &box, &s->cut_length); break;
        default: break;
        }
    }
    // With nothing cut or drilled the extents keep the zeros set at the start, instead of taking
    // the bounds of an empty box.
    if (!box.empty()) {
        s->min_x = box.min_x;
        s->min_y = box.min_y;
        s->max_x = box.max_x;
        s->max_y = box.max_y;
    }
}

}  // namespace

void post_job_reset() { post_job = PostJob{}; }

// Reads the format texts from post_table into the job, so the table must be loaded first, and a
// later post_job_reset discards the result.
void post_job_parse_formats() {
    PostJob& j = post_job;
    parse_int_format(post_table.Text(200).c_str(), &j.f_prog);
    parse_int_format(post_table.Text(201).c_str(), &j.f_seq);
    parse_int_format(post_table.Text(205).c_str(), &j.f_speed);
    parse_int_format(post_table.Text(206).c_str(), &j.f_tool);
    parse_int_format(post_table.Text(209).c_str(), &j.f_offset);
    parse_real_format(post_table.Text(203).c_str(), &j.f_coord);
    parse_real_format(post_table.Text(204).c_str(), &j.f_feed);
    parse_real_format(post_table.Text(208).c_str(), &j.f_208);
}

int build_tool_list(const CUTHEAD* list) {
    try {
        post_job.tools.clear();
        post_job.tool_cursor = 0;
        // Makes the next request compute the statistics again; they are taken from post_job.list,
        // not from the list passed here.
        post_job.stats_done = false;
        bool pending = false;
        int tool = 0;
        int count = 0;
        for (const CUTNODE* n = list ? list->first : nullptr; n && count < list->no; n = n->next, ++count) {
            const uint32_t k = n->kind();
            if (k == CT_TOOL) {
                pending = true;
                tool = n->d.ivalue;
            } else if (k < CT_MOTION_LIMIT && pending) {
                pending = false;
                // Only neighbouring repeats are dropped: cutting with tools 1, 1, 2, 1 gives the
                // list 1, 2, 1. A tool record followed by another before any motion leaves no
                // entry.
                if (post_job.tools.empty() || post_job.tools.back() != tool) post_job.tools.push_back(tool);
            }
        }
    } catch (const std::bad_alloc&) {
        // Tools added before memory ran out stay in post_job.tools, so the list may be incomplete
        // after this return.
        return -4;
    }
    return 0;
}

int get_symbol_value(int id, POST_VALUE* out) {
    POST_VALUE scratch;
    // A null out still runs the whole lookup, so asking only for the kind of id 303 moves the tool
    // cursor too.
    if (!out) out = &scratch;
    PostJob& j = post_job;
    double v = 0;
    if (position_value(id, &v)) {
        set_real(out, v);
        return PV_REAL;
    }
    if (is_statistics_id(id)) return statistics_value(id, out);
    switch (id) {
    case 200: set_text(out, j.prog_name); return PV_TEXT;
    case 201: set_text(out, j.remark); return PV_TEXT;
    case 206: set_text(out, post_table.Text(301)); return PV_TEXT;
    case 207: set_text(out, post_table.Text(302)); return PV_TEXT;
    case 208: set_text(out, post_table.Text(j.motion == 2 ? 303 : 304)); return PV_TEXT;
    case 209: set_text(out, post_table.Text(j.motion == 13 ? 327 : 326)); return PV_TEXT;
    case 210: set_text(out, post_table.Text(329)); return PV_TEXT;
    // States 0, 1 and 2 select texts 306, 307 and 308; a state outside that range falls back to
    // 306.
    case 211: set_text(out, post_table.Text(306 + (j.comp >= 0 && j.comp <= 2 ? j.comp : 0))); return PV_TEXT;
    case 218: set_text(out, post_table.Text(306)); return PV_TEXT;
    case 301: set_int(out, j.tool); return PV_INT;
    case 302: set_int(out, j.tools.empty() ? 0 : j.tools.front()); return PV_INT;
    case 303: {
        // The entry after the cursor, then the cursor moves on; 0 past the end.
        const int next = j.tool_cursor + 1;
        set_int(out, next < static_cast<int>(j.tools.size()) ? j.tools[static_cast<size_t>(next)] : 0);
        // With tools 5, 7, 9 successive reads give 7, 9, 0 and then 0 again. The first tool is
        // never returned here but through id 302, and the cursor stops at the list's size, so it
        // cannot grow without limit.
        if (j.tool_cursor < static_cast<int>(j.tools.size())) ++j.tool_cursor;
        return PV_INT;
    }
    case 304: set_int(out, j.d_no); return PV_INT;
    // Added as unsigned because overflow of a signed sum is undefined behaviour.
    case 305: set_int(out, static_cast<int>(static_cast<unsigned>(j.tool) + static_cast<unsigned>(post_table.h_offset)));
        return PV_INT;
    case 423: set_real(out, j.tooldia); return PV_REAL;
    case 424: set_real(out, j.feed); return PV_REAL;
    case 425: set_real(out, j.zfeed); return PV_REAL;
    case 426: set_real(out, j.speed); return PV_REAL;
    default: return 0;
    }
}

// Tries the text, real and integer targets in turn. A value of kind PV_NONE changes nothing but
// still returns the target's kind, which lets a caller find out whether and as what an id can be
// assigned.
int set_symbol_value(int id, const POST_VALUE& value) {
    size_t limit = 0;
    if (std::string* t = text_target(id, &limit)) {
        // The text is copied and cut before the target is replaced, so a value that points into
        // the target itself is still read correctly.
        if (value.kind != PV_NONE) *t = cut_text(value_as_text(value).c_str(), limit);
        return PV_TEXT;
    }
    if (double* r = real_target(id)) {
        if (value.kind != PV_NONE) *r = value_as_real(value);
        return PV_REAL;
    }
    int* i = id == 301 ? &post_job.tool : id == 304 ? &post_job.d_no : id == 426 ? &post_job.speed : nullptr;
    if (!i) return -1;
    if (value.kind != PV_NONE) *i = value_as_int(value);
    return PV_INT;
}

int value_text(int id, std::string* out) {
    if (!out) return 0;
    PostJob& j = post_job;
    std::string s;
    double v = 0;
    // In incremental mode X and Y are written as distances from the current position: target 30
    // and current 10 write 20. Only these two ids follow the mode; Z, id 402, is written as it
    // stands through position_value.
    if (id == 400 || id == 401) {
        v = id == 400 ? j.target.x - (post_table.incremental == 1 ? j.cur.x : 0.0)
                      : j.target.y - (post_table.incremental == 1 ? j.cur.y : 0.0);
        write_real_num(j.f_coord, v, &s);
    } else if (id >= 409 && id <= 411 && post_table.arc_form == 2) {
        // Arc form 2 writes the centre itself for these ids; in the other forms they fall through
        // to position_value, which gives the offset from the current position.
        write_real_num(j.f_coord, id == 409 ? j.centre.x : id == 410 ? j.centre.y : j.centre.z, &s);
    } else if (position_value(id, &v)) {
        write_real_num(j.f_coord, v, &s);
    } else if (is_statistics_id(id)) {
        POST_VALUE pv;
        statistics_value(id, &pv);
        if (pv.kind == PV_INT)
            s = std::to_string(pv.v.i);
        else
            write_real_num(j.f_coord, pv.v.d, &s);
    } else {
        const NUM_FORMAT plain{};
        switch (id) {
        case 422: write_real_num(plain, j.toolcomp, &s); break;
        case 423:
            // A missing diameter is replaced by toolcomp and stored in the job, so later reads of
            // id 423 through get_symbol_value see the replacement as well.
            if (!(j.tooldia > 1e-6)) j.tooldia = j.toolcomp;
            write_real_num(plain, j.tooldia, &s);
            break;
        case 424: write_real_num(j.f_feed, j.feed, &s); break;
        case 425: write_real_num(j.f_feed, j.zfeed, &s); break;
        case 426: write_int_num(j.f_speed, j.speed, &s); break;
        case 301: write_int_num(j.f_tool, j.tool, &s); break;
        case 304:
            // Offset number 0 appends nothing but still counts as success.
            if (j.d_no != 0) write_int_num(j.f_offset, j.d_no, &s);
            break;
        case 302:
        case 303:
        // These ids are accepted with an empty text. Unlike get_symbol_value, this does not move
        // the tool cursor for id 303.
        case 305: break;
        // Leaves before anything is appended, so *out is unchanged for an id without text, which
        // includes the text ids such as 200.
        default: return 0;
        }
    }
    *out += s;
    return 1;
}

// The list and the tolerance must be in place before the first call, as later changes to them go
// unnoticed while stats_done is set. The reference is to the job's own member, so a reset or a new
// computation changes what it shows.
const PostStats& post_statistics() {
    if (!post_job.stats_done) {
        compute_statistics(&post_job.stats);
        post_job.stats_done = true;
    }
    return post_job.stats;
}
