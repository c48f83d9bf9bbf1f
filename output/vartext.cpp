/*
 * Finds the "&&" fields in drawn text and engraves, in their place, the next serial number or data
 * line. scan_var_fields splits a list into strings, and parse_string turns each string into fields
 * kept in reading order. output_var_copies later lays out the new characters in the string's own
 * frame, and finish_string aligns, turns, mirrors and cuts them. The fields point to the scanned
 * characters, so that list must stay alive and unchanged until the output is done. Serial offsets
 * and the data line position move on with each run, which is how successive copies get successive
 * values.
 */
#include "output/vartext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/fontcat.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "toolpath/engrave.h"

VarFieldList var_fields;
VAR_DATA_LINES var_data_lines;
// Combines VAR_SERIAL and VAR_DATA. While it is zero or negative, var_rebuild produces nothing and
// returns it as it is.
int var_field_mask = 0;

namespace {

VarUiRunner g_ui_runner;
VarDcSource g_dc_source = nullptr;

void vartext_reset() {
    var_fields.clear();
    var_data_lines = VAR_DATA_LINES{};
    var_field_mask = 0;
    g_ui_runner = nullptr;
    g_dc_source = nullptr;
}
const bool registered_ = register_reset(&vartext_reset);

// Limits both the characters of one scanned string and the bytes kept of one data line.
constexpr int kMaxStringChars = 259;

// Characters with codes below 32, on system layers or on invalid layers do not count as text, and
// they end the string they stand in.
bool is_text_char(const ENODE* e) {
    if (!e || e->type != ET_INSERT) return false;
    if (layer_table.IsValid(e->layer) == 0 || layer_table.IsSys(e->layer) != 0) return false;
    return as_insert(e)->code >= 32;
}

bool is_amp(uint16_t c) { return c == '&'; }

// First k >= i with c[k] and c[k + 1] both "&"; -1 when none.
int find_pair(const std::vector<uint16_t>& c, int i) {
    const int n = static_cast<int>(c.size());
    for (int k = std::max(i, 0); k < n - 1; ++k)
        if (is_amp(c[k]) && is_amp(c[k + 1])) return k;
    return -1;
}

// Reading order: the index before which a field with this box goes.
size_t reading_position(const VarFieldList& fields, double x1, double y1, double y2) {
    // Fields run from top to bottom, then left to right. Tops closer than one percent of the new
    // field's height share a line: with a height of 10, tops at 50 and 50.05 do.
    const double t = std::max((y2 - y1) * 0.01, 0.000001);
    for (size_t i = 0; i < fields.size(); ++i) {
        const VARFIELD& f = fields[i];
        if (std::fabs(f.y2 - y2) > t) {
            if (f.y2 < y2) return i;
        } else if (f.x1 > x1) {
            return i;
        }
    }
    return fields.size();
}

// The fields of one string of characters.
int parse_string(const std::vector<ENODE*>& chars, VarFieldList* fields) {
    // One code per character keeps the indexes of c and chars equal, so a position found in c also
    // names the character node.
    std::vector<uint16_t> c;
    c.reserve(chars.size());
    for (ENODE* e : chars) c.push_back(as_insert(e)->code);
    const int n = static_cast<int>(c.size());
    int a = find_pair(c, 0);
    if (a < 0) return 0;
    int mask = 0;
    VarFieldList found;
    while (a < n) {
        const int start = find_pair(c, a);
        // Leaving here, or at the missing closing pair below, gives up the whole string: fields
        // already found are still in the local list and are not passed on.
        if (start < 0) return 0;
        const int close = find_pair(c, start + 2);
        if (close < 0) return 0;
        // In "&&001&&1&&" the pairs stand at 0, 5 and 8, so the field ends with the third and has
        // 10 characters. In "&&A&&&&B&&" the pair after the closing one at 3 follows directly at
        // 5; it opens a new field, and the first ends at 3.
        const int next = find_pair(c, close + 2);
        const int end = (next >= 0 && next != close + 2) ? next : close;
        VARFIELD f;
        f.source = var_text_of(c.data() + start, end - start + 2);
        const int r = parse_var_field(f.source, &f.text, &f.step);
        if (r != -1) {
            mask |= r == 1 ? VAR_SERIAL : VAR_DATA;
            f.kind = r;
            f.length = end - start + 2;
            f.first = chars[start];
            f.last = chars[end + 1];
            // Bits 14 and 15 of the first character hold the alignment: finish_string takes 1 as
            // centred, 2 as right, 3 as fitted to the box width and 0 as left.
            f.align = static_cast<int>((f.first->flags >> 14) & 3);
            bool any = false;
            for (int k = start; k <= end + 1; ++k) {
                const INSERT* ins = as_insert(chars[k]);
                const double bx1 = std::min(ins->box[0], ins->box[2]), bx2 = std::max(ins->box[0], ins->box[2]);
                const double by1 = std::min(ins->box[1], ins->box[3]), by2 = std::max(ins->box[1], ins->box[3]);
                if (!any) {
                    f.x1 = bx1, f.y1 = by1, f.x2 = bx2, f.y2 = by2;
                    any = true;
                } else {
                    f.x1 = std::min(f.x1, bx1), f.y1 = std::min(f.y1, by1);
                    f.x2 = std::max(f.x2, bx2), f.y2 = std::max(f.y2, by2);
                }
            }
            found.push_back(std::move(f));
        }
        a = end + 2;
    }
    if (fields && !found.empty()) {
        // The fields of one string get a common box and are numbered from 1. The numbers tell
        // output_var_copies that a field continues the string before it. The common box makes
        // reading_position treat the parts alike, so a string inserted later cannot land between
        // them.
        if (found.size() > 1) {
            VARFIELD u = found[0];
            for (const VARFIELD& f : found) {
                u.x1 = std::min(u.x1, f.x1), u.y1 = std::min(u.y1, f.y1);
                u.x2 = std::max(u.x2, f.x2), u.y2 = std::max(u.y2, f.y2);
            }
            int part = 1;
            for (VARFIELD& f : found) {
                f.x1 = u.x1, f.y1 = u.y1, f.x2 = u.x2, f.y2 = u.y2;
                f.part = part++;
            }
        }
        const VARFIELD& head = found[0];
        const size_t at = reading_position(*fields, head.x1, head.y1, head.y2);
        fields->insert(fields->begin() + static_cast<std::ptrdiff_t>(at), found.begin(), found.end());
    }
    return mask;
}

// The map of the field's frame: mirror about the vertical line through p
// when m, then turn by -r about p (forward); and its inverse.
XFORM frame_xform(DPT p, double r, int m, bool inverse) {
    // forward: q -> R(-r) M (q - p) + p; inverse: q -> M R(r) (q - p) + p.
    const double mx = m ? -1.0 : 1.0;
    XFORM x{};
    if (!inverse) {
        const double cs = std::cos(-r), sn = std::sin(-r);
        x.a = cs * mx, x.b = sn * mx, x.c = -sn, x.d = cs;
    } else {
        const double cs = std::cos(r), sn = std::sin(r);
        x.a = mx * cs, x.b = sn, x.c = -mx * sn, x.d = cs;
    }
    // The offsets are chosen so that p is mapped onto itself.
    x.e = p.x - (x.a * p.x + x.c * p.y);
    x.f = p.y - (x.b * p.x + x.d * p.y);
    return x;
}

DPT apply(const XFORM& x, DPT q) { return DPT{x.a * q.x + x.c * q.y + x.e, x.b * q.x + x.d * q.y + x.f}; }

// A character turned by angle about c: its base point and its rotation.
void turn_insert(INSERT* ins, DPT c, double angle) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    const double dx = ins->x - c.x, dy = ins->y - c.y;
    ins->x = c.x + dx * cs - dy * sn;
    ins->y = c.y + dx * sn + dy * cs;
    ins->angle = static_cast<float>(ins->angle + angle);
}

// A character mirrored about the vertical line x = cx: the mirror image of
// its placement (rotation a, scales sx, sy, slant s) is the placement with
// rotation -a, x scale -sx and slant -s.
void mirror_insert(INSERT* ins, double cx) {
    ins->x = 2 * cx - ins->x;
    ins->xscale = -ins->xscale;
    ins->angle = -ins->angle;
    ins->slant = -ins->slant;
}

// A character's placement told with a y scale that is not negative: a
// negative y scale mirrors in y, which is a mirror in x and a half turn, so
// both scales change sign and the rotation turns by 180 degrees (the slant,
// a shear along the base line, stays).  The x scale's sign then says
// whether the character is turned over.
struct Upright {
    double xscale, yscale, slant, angle;
};
Upright upright(const INSERT* i) {
    // With scales 1 and -1 and no rotation this gives scales -1 and 1 and a half turn, so the
    // character counts as mirrored.
    if (i->yscale < 0) return {-i->xscale, -i->yscale, i->slant, i->angle + GEOM_PI};
    return {i->xscale, i->yscale, i->slant, i->angle};
}

// x extent of the laid-out characters' boxes.
bool measure_x(EHEAD* list, double* x1, double* x2) {
    bool any = false;
    for (ENODE* e = list->first; e; e = e->next) {
        measure_entity(e);
        const INSERT* ins = as_insert(e);
        const double a = std::min(ins->box[0], ins->box[2]), b = std::max(ins->box[0], ins->box[2]);
        if (!any) {
            *x1 = a, *x2 = b;
            any = true;
        } else {
            *x1 = std::min(*x1, a), *x2 = std::max(*x2, b);
        }
    }
    if (!any) *x1 = *x2 = 0.0;
    return any;
}

// Scales positions and widths about x = 0, so gaps shrink or grow in the same ratio. The boxes are
// out of date afterwards and must be measured again.
void scale_x(EHEAD* list, double k) {
    for (ENODE* e = list->first; e; e = e->next) {
        INSERT* ins = as_insert(e);
        ins->x *= k;
        ins->xscale = static_cast<float>(ins->xscale * k);
    }
}

// One string being built: its frame, box and the characters laid so far.
struct StringBuild {
    bool open = false;
    DPT p{0, 0};
    double r = 0;
    int m = 0;
    double y_first = 0;  // frame y of the first field's first character
    double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    bool has_box = false;
    EHEAD chars{};
    double pen = 0;      // where the next field's characters start
};

void add_box(StringBuild& s, double x1, double y1, double x2, double y2) {
    if (!s.has_box) {
        s.bx1 = x1, s.by1 = y1, s.bx2 = x2, s.by2 = y2;
        s.has_box = true;
    } else {
        s.bx1 = std::min(s.bx1, x1), s.by1 = std::min(s.by1, y1);
        s.bx2 = std::max(s.bx2, x2), s.by2 = std::max(s.by2, y2);
    }
}

// The box of the field in its string's frame.
void field_box(StringBuild& s, const VARFIELD& f) {
    // A string that is neither turned nor mirrored can use the box found during the scan.
    // Otherwise the characters are copied, brought upright and measured there, since the box of
    // slanting text would be too wide. The copy keeps the drawing itself unchanged.
    if (s.m == 1 || std::fabs(s.r) >= 0.0001) {
        EHEAD copy;
        ehead_init(&copy);
        for (ENODE* e = f.first; e; e = e->next) {
            copy_enode(&copy, e);
            if (e == f.last) break;
        }
        bool any = false;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        for (ENODE* e = copy.first; e; e = e->next) {
            if (e->type == ET_INSERT) {
                // Undoes the placement in the reverse of the order used by finish_string, which
                // turns first and mirrors second.
                if (s.m) mirror_insert(as_insert(e), s.p.x);
                turn_insert(as_insert(e), s.p, -s.r);
            }
            measure_entity(e);
            const INSERT* ins = as_insert(e);
            const double a = std::min(ins->box[0], ins->box[2]), b = std::max(ins->box[0], ins->box[2]);
            const double c = std::min(ins->box[1], ins->box[3]), d = std::max(ins->box[1], ins->box[3]);
            if (!any) {
                x1 = a, x2 = b, y1 = c, y2 = d;
                any = true;
            } else {
                x1 = std::min(x1, a), x2 = std::max(x2, b), y1 = std::min(y1, c), y2 = std::max(y2, d);
            }
        }
        ehead_free(&copy);
        if (any) add_box(s, x1, y1, x2, y2);
    } else {
        add_box(s, f.x1, f.y1, f.x2, f.y2);
    }
}

// Steps that finish a string: width, anchor, turn, move, engrave.
void finish_string(StringBuild& s, int align) {
    if (s.chars.no > 0) {
        double nx1 = 0, nx2 = 0;
        measure_x(&s.chars, &nx1, &nx2);
        const double box_w = s.bx2 - s.bx1;
        double w = nx2 - nx1;
        // Only fitted text is squeezed: in a box 80 wide, text 100 wide is scaled by 0.8. For the
        // other alignments W equals w, and wide text may run past the box.
        const double W = align == 3 ? box_w : w;
        if (w > 0.01 && W / w < 0.99) {
            scale_x(&s.chars, W / w);
            measure_x(&s.chars, &nx1, &nx2);
            w = nx2 - nx1;
        }
        // field_pt is the anchor in the string's frame and text_pt the same anchor in the new
        // text, which is laid out from the origin. Their difference is the move made below.
        DPT field_pt{s.bx1, s.p.y};
        DPT text_pt{nx1, 0.0};
        if (align == 1) {
            field_pt = DPT{(s.bx1 + s.bx2) / 2, s.p.y};
            text_pt = DPT{nx2 / 2, 0.0};
        } else if (align == 2) {
            field_pt = DPT{s.bx2, s.p.y};
            text_pt = DPT{nx2, 0.0};
        }
        const bool turned = std::fabs(s.r) >= 0.0001;
        if (turned || s.m == 1) {
            // The characters are turned and mirrored about the origin before they are moved, so
            // both anchors have to go through the same turn and mirror, each about its own centre.
            field_pt = apply(frame_xform(s.p, s.r, s.m, true), field_pt);
            text_pt = apply(frame_xform(DPT{0, 0}, s.r, s.m, true), text_pt);
        }
        if (align == 3) {
            const double ratio = w > 0.01 ? box_w / w : 1.0;
            if (ratio >= 1.01) {
                if (s.chars.no > 1) {
                    // Text 80 wide in a box 100 wide with 5 characters gets a gap of 5, so the
                    // characters move by 0, 5, 10, 15 and 20. The first one stays, which keeps the
                    // anchor valid. A single character is not spread, and the test avoids a
                    // division by zero.
                    const double gap = (box_w - w) / (s.chars.no - 1);
                    int k = 0;
                    for (ENODE* e = s.chars.first; e; e = e->next, ++k) as_insert(e)->x += k * gap;
                }
            } else if (std::fabs(ratio - 1.0) > 0.01) {
                scale_x(&s.chars, ratio);
            }
        }
        for (ENODE* e = s.chars.first; e; e = e->next) {
            INSERT* ins = as_insert(e);
            if (turned) turn_insert(ins, DPT{0, 0}, s.r);
            if (s.m) mirror_insert(ins, 0.0);
            ins->x += field_pt.x - text_pt.x;
            ins->y += field_pt.y - text_pt.y;
            measure_entity(e);
        }
        // Both options are global, so they are switched off just for these characters and put back
        // even when a cut fails and the loop stops early.
        const int pass_mode = single_pass_mode, shorter = single_shorter_path;
        single_pass_mode = 0;
        single_shorter_path = 0;
        for (ENODE* e = s.chars.first; e; e = e->next)
            if (cut_entity_single(e, nullptr) != 0) break;
        single_pass_mode = pass_mode;
        single_shorter_path = shorter;
        add_rapid_z(z_rapid);
        ehead_free(&s.chars);
    }
    // A fresh record closes the string, so the next field sets a new frame. The list head has to
    // be initialized again after the assignment.
    s = StringBuild{};
    ehead_init(&s.chars);
}

}  // namespace

std::vector<uint16_t> var_codes_of(const std::string& text) {
    std::vector<uint16_t> out;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        // A byte above 160 followed by a nonzero byte forms one code with the first byte on top:
        // A4 40 becomes 0xA440. Such a byte at the very end stands alone.
        if (b[i] > 160 && i + 1 < n && b[i + 1] != 0) {
            out.push_back(static_cast<uint16_t>(b[i] << 8 | b[i + 1]));
            ++i;
        } else {
            out.push_back(b[i]);
        }
    }
    return out;
}

std::string var_text_of(const uint16_t* codes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (codes[i] < 256) {
            out.push_back(static_cast<char>(codes[i]));
        } else {
            out.push_back(static_cast<char>(codes[i] >> 8));
            out.push_back(static_cast<char>(codes[i] & 0xFF));
        }
    }
    return out;
}

int parse_var_field(const std::string& field, std::string* text, int* step) {
    if (step) *step = 0;
    const size_t n = field.size();
    // "&&001&&1&&" gives text "001", step 1 and kind 1; "&&NAME&&" gives text "NAME" and kind 0.
    // The length test keeps the opening and closing pairs from overlapping. A step that is no
    // number reads as 0.
    if (n > 3 && field.compare(0, 2, "&&") == 0 && field.compare(n - 2, 2, "&&") == 0) {
        const std::string inner = field.substr(2, n - 4);
        const size_t at = inner.find("&&");
        if (at != std::string::npos && at > 0) {
            if (text) *text = inner.substr(0, at);
            if (step) *step = std::atoi(inner.c_str() + at + 2);
            return 1;
        }
        if (text) *text = inner;
        return 0;
    }
    if (text) *text = field;
    return -1;
}

// Adds the fields to the list without clearing it and returns the kinds found. With a null fields
// pointer it just reports the kinds.
int scan_var_fields(EHEAD* list, VarFieldList* fields) {
    if (!list) return 0;
    int mask = 0;
    std::vector<ENODE*> chars;
    uint32_t group = 0;
    auto flush = [&] {
        if (!chars.empty()) mask |= parse_string(chars, fields);
        chars.clear();
    };
    for (ENODE* e = list->first; e; e = e->next) {
        if (!is_text_char(e)) {
            flush();
            continue;
        }
        const uint32_t g = as_insert(e)->group;
        // The group is compared only inside a run, because the initial 0 belongs to no character.
        if (!chars.empty() && g != group) flush();
        group = g;
        chars.push_back(e);
        if (static_cast<int>(chars.size()) >= kMaxStringChars) flush();
    }
    flush();
    return mask;
}

// Each call with a nonzero step uses up a number, even when out is null. "A007" with step 5 and
// offset 0 gives "A007", then "A012". The digit count is a minimum width, so "99" can grow to
// "100"; a text without final digits gets the number appended.
int var_field_text(VARFIELD& f, uint16_t* out, int max) {
    std::vector<uint16_t> codes = var_codes_of(f.text);
    if (f.kind == 1 && f.step != 0) {
        const std::string& t = f.text;
        size_t k = 0;
        while (k < t.size() && t[t.size() - 1 - k] >= '0' && t[t.size() - 1 - k] <= '9') ++k;
        const long long number = k ? std::atoll(t.c_str() + t.size() - k) : 0;
        char num[64];
        std::snprintf(num, sizeof num, "%0*lld", static_cast<int>(k), number + f.offset);
        if (k == 0) std::snprintf(num, sizeof num, "%lld", number + f.offset);
        codes = var_codes_of(t.substr(0, t.size() - k) + num);
        f.offset += f.step;
    }
    const int n = std::min(static_cast<int>(codes.size()), std::max(max, 0));
    if (out) std::copy(codes.begin(), codes.begin() + n, out);
    return n;
}

// The first bytes of a data line that fit a string: at most kMaxStringChars,
// never ending inside a two-byte character.
static size_t data_line_fit(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        // After 258 single bytes a two-byte character would reach 260, so the text stops at 258.
        const size_t n = static_cast<unsigned char>(s[i]) > 160 && i + 1 < s.size() ? 2 : 1;
        if (i + n > static_cast<size_t>(kMaxStringChars)) break;
        i += n;
    }
    return i;
}

int read_var_data_file(const char* path, VAR_DATA_LINES* lines) {
    if (!lines) return 0;
    lines->lines.clear();
    lines->next = 0;
    // Set before the file is opened, so a failed attempt also leaves the list empty and marked as
    // read.
    lines->read = 1;
    std::ifstream in;
    if (path) in.open(path, std::ios::binary);
    if (!in) return 0;
    // Every line is kept as an entry: a file far larger than a list of
    // texts would take memory without end, and is refused from its size.
    if (file_larger_than(path, kDataFileMaxBytes)) {
        file_too_large_error(path, kDataFileMaxBytes);
        return 0;
    }
    // One entry per line of the file, whatever its length: a line longer
    // than a string holds keeps its first part, so the lines after it still
    // go to their own copies.
    std::string s;
    while (std::getline(in, s)) {
        s.resize(std::strlen(s.c_str()));  // a NUL ends the text of its line
        while (!s.empty() && s.back() == '\r') s.pop_back();
        s.resize(data_line_fit(s));
        if (lines->trim_right)
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        if (lines->trim_left) {
            size_t i = 0;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            s.erase(0, i);
        }
        // Tested after trimming, so a line of blanks is skipped only when trimming emptied it. An
        // empty line that is kept still takes its turn and leaves its field blank in the output.
        if (lines->skip_empty && s.empty()) continue;
        lines->lines.push_back(std::move(s));
    }
    return 1;
}

// This is the number of data lines that one copy uses up.
int count_data_fields(const VarFieldList& fields) {
    return static_cast<int>(std::count_if(fields.begin(), fields.end(), [](const VARFIELD& f) { return f.kind == 0; }));
}

void clear_var_fields(VarFieldList& fields) { fields.clear(); }

// Engraves one copy of the fields. It advances the serial offsets and lines.next, so a second call
// produces the following copy and not the same one.
int output_var_copies(CUTHEAD* list, VarFieldList& fields, VAR_DATA_LINES& lines) {
    (void)list;  // the builders append to cut_list
    checkpoint_cut_list(1, nullptr);
    flush_cut_modal();
    cut_z = z_cut_depth;
    // Fields may select other fonts, so the current choice is remembered here and restored at the
    // end.
    const int en_cur = en_font_catalog.GetCurrent();
    const int ch_cur = ch_font_catalog.GetCurrent();

    StringBuild s;
    ehead_init(&s.chars);
    for (size_t i = 0; i < fields.size(); ++i) {
        VARFIELD& f = fields[i];
        const bool continues = i + 1 < fields.size() && fields[i + 1].part >= 2;
        const Upright first = upright(as_insert(f.first));
        // The frame comes from the string's first field.
        if (!s.open) {
            s.open = true;
            s.p = DPT{as_insert(f.first)->x, as_insert(f.first)->y};
            s.r = first.angle;
            s.m = first.xscale < -0.000001 ? 1 : 0;
            // finish_string turns before it mirrors, and mirroring reverses a rotation. A mirrored
            // string at 30 degrees is therefore kept as -30, which the mirror brings back to 30.
            if (s.m) s.r = -s.r;
            s.y_first = s.p.y;
        }
        // The box grows even when the field turns out to have no data, so the alignment still
        // covers the full width of the string.
        field_box(s, f);

        std::vector<uint16_t> codes;
        bool skip = false;
        if (f.kind == 1) {
            codes.resize(512);
            codes.resize(static_cast<size_t>(var_field_text(f, codes.data(), static_cast<int>(codes.size()))));
        } else {
            // The position moves on for missing and empty lines as well, which keeps the later
            // fields in step with their own lines.
            const int idx = lines.next++;
            if (idx < 0 || idx >= static_cast<int>(lines.lines.size()) || lines.lines[static_cast<size_t>(idx)].empty())
                skip = true;
            else
                codes = var_codes_of(lines.lines[static_cast<size_t>(idx)]);
        }
        if (!skip && !codes.empty()) {
            // Fonts of the field's characters.
            int seen = 0;
            bool en_set = false, ch_set = false;
            for (ENODE* e = f.first; e && seen < f.length; e = e->next, ++seen) {
                if (e->type != ET_INSERT) continue;
                const INSERT* ins = as_insert(e);
                const BLOCK* b = resolve_block(ins->block);
                if (!b || b == default_block()) {
                    if (e == f.last) break;
                    continue;
                }
                // The extra byte ends a font name that fills its whole array.
                char name[sizeof b->font + 1] = {};
                std::memcpy(name, b->font, sizeof b->font);
                // The first single-byte character and the first one above 0xA13F decide the two
                // fonts. Each is looked up once; when the name is unknown, the font selected
                // before stays in use.
                if (!en_set && ins->code <= 255) {
                    const int k = en_font_catalog.FindByName(name);
                    if (k >= 0) en_font_catalog.Select(k);
                    en_set = true;
                } else if (!ch_set && ins->code > 0xA13F) {
                    const int k = ch_font_catalog.FindByName(name);
                    if (k >= 0) ch_font_catalog.Select(k);
                    ch_set = true;
                }
                if (e == f.last) break;
            }
            EHEAD laid;
            ehead_init(&laid);
            // Laid out upright and unmirrored: the slant of a mirrored
            // string's characters is the mirror of the one laid out.
            layout_text_horizontal(&laid, std::fabs(first.xscale), first.yscale, s.m ? -first.slant : first.slant, 0.0,
                                   char_spacing, eng_char_spacing, 0, codes.data(), static_cast<int>(codes.size()));
            // A later field of the string continues on the same line.
            const double shift = s.pen;
            // layout_end_pen belongs to the layout just made and has to be read before the next
            // one. The shift was taken beforehand, so this field starts where the previous one
            // ended.
            s.pen += layout_end_pen;
            // The nodes are moved, not copied: each is unlinked before it is appended, and s.chars
            // owns it until finish_string frees the list.
            while (ENODE* e = laid.first) {
                ehead_unlink(&laid, e);
                as_insert(e)->x += shift;
                ehead_append(&s.chars, e);
            }
        }
        if (continues) continue;
        finish_string(s, f.align);
    }
    finish_string(s, 0);
    en_font_catalog.Select(en_cur);
    ch_font_catalog.Select(ch_cur);
    return 1;
}

// The checkpoint comes before the output; without a source set, it receives a null device context.
int var_rebuild(CUTHEAD* list) {
    if (var_field_mask <= 0) return var_field_mask;
    checkpoint_cut_list(0, g_dc_source ? g_dc_source() : nullptr);
    return output_var_copies(list, var_fields, var_data_lines);
}

// This is the call that fill_post_param hands to the post for multi-plate jobs. The lambda writes
// to the local r, so the runner has to finish it before returning; one that merely queued the work
// would yield 0 and leave a dangling reference.
extern "C" int var_rebuild_callback(CUTHEAD* list) {
    if (!g_ui_runner) return var_rebuild(list);
    int r = 0;
    g_ui_runner([&] { r = var_rebuild(list); });
    return r;
}

void set_var_ui_runner(VarUiRunner runner) { g_ui_runner = std::move(runner); }
void set_var_dc_source(VarDcSource fn) { g_dc_source = fn; }
