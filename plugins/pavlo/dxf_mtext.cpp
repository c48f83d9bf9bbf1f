/*
 * Turns the groups of one MTEXT entity into a multiline record, and that record into single-line
 * text records. read_mtext collects the groups and either hands the record to the current target
 * or passes it to explode_mtext and frees it. explode_mtext gathers the parser's runs in a
 * LineStats until a run ends the paragraph, then converts the collected text piece by piece. The
 * lines are first laid out around the origin in a private list, and only when their total extent
 * is known are they turned, shifted to the insertion point and spliced into the target.
 */
#include "plugins/pavlo/dxf_mtext.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/mtext.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_reader.h"
#include "plugins/pavlo/dxf_text.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr int kLineMax = 1009;
constexpr int kLineCap = 1024;

// One font name with the number of visible characters set in it.
struct Tally {
    std::string name;
    long long count = 0;
};

// What the characters of one paragraph carry.
struct LineStats {
    std::string text;
    long long bold = 0, plain = 0, italic = 0, upright = 0, under = 0, nounder = 0, over = 0, noover = 0;
    long long ttf = 0, notttf = 0;
    // Heights and colours are kept in order of first appearance, which decides ties in height()
    // and colour().
    std::vector<std::pair<double, long long>> heights;
    std::vector<std::pair<int, long long>> colours;
    std::vector<Tally> dbcs_fonts, sbcs_fonts, file_fonts;

    void reset() { *this = LineStats{}; }

    static void add_to(std::vector<Tally>& list, const std::string& font, long long n) {
        for (auto& t : list)
            if (t.name == font) {
                t.count += n;
                return;
            }
        list.push_back(Tally{font, n});
    }

    // Adds one run to the paragraph. Its visible characters are counted once and that count is
    // booked under each style, the height, the colour and one font list.
    void add(const MTextRun& r) {
        if (r.text.empty()) return;
        text += r.text;
        long long single = 0, dbl = 0;
        const size_t n = r.text.size();
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(r.text[i]);
            if (c == ' ' || c == '\t') continue;
            // Blanks, control bytes and 0x80 to 0xA0 are not counted. A byte above 0xA0 takes the
            // byte after it as its second half, so a lone one at the end of the run is not counted
            // either.
            if (c >= 0x21 && c <= 0x7F) {
                ++single;
            } else if (c > 0xA0 && i + 1 < n) {
                ++dbl;
                ++i;
            }
        }
        // A run that mixes both widths counts wholly as double-byte: 3 single and 2 double give
        // dbl 5 and single 0, so its font lands in dbcs_fonts.
        if (single && dbl) {
            dbl += single;
            single = 0;
        }
        const long long vis = single + dbl;
        (r.flags & MTextRun::kBold ? bold : plain) += vis;
        (r.flags & MTextRun::kItalic ? italic : upright) += vis;
        (r.flags & MTextRun::kUnderline ? under : nounder) += vis;
        (r.flags & MTextRun::kOverline ? over : noover) += vis;
        (r.flags & MTextRun::kFileFont ? notttf : ttf) += vis;
        bool found = false;
        for (auto& h : heights)
            if (std::fabs(h.first - r.height) <= 0.01) {
                h.second += vis;
                found = true;
                break;
            }
        if (!found) heights.emplace_back(r.height, vis);
        found = false;
        for (auto& c : colours)
            if (c.first == r.colour) {
                c.second += vis;
                found = true;
                break;
            }
        if (!found) colours.emplace_back(r.colour, vis);
        if (r.flags & MTextRun::kFileFont) {
            // An entry without a name takes the first named font that comes.
            if (!r.font.empty())
                for (auto& t : file_fonts)
                    if (t.name.empty()) {
                        t.name = r.font;
                        break;
                    }
            add_to(file_fonts, r.font, vis);
        } else if (dbl) {
            add_to(dbcs_fonts, r.font, dbl);
        } else {
            // A font already seen with double-byte text keeps collecting there, so one font is not
            // split over two lists by a later single-byte run.
            bool in_dbcs = false;
            for (auto& t : dbcs_fonts)
                if (t.name == r.font) {
                    t.count += single;
                    in_dbcs = true;
                    break;
                }
            if (!in_dbcs) add_to(sbcs_fonts, r.font, single);
        }
    }

    // The height most visible characters have; on a tie the earlier one. Starting at -1 lets a
    // paragraph of blanks still give its first height, and 1.0 is left only when no run was added.
    double height() const {
        double h = 1.0;
        long long best = -1;
        for (const auto& e : heights)
            if (e.second > best) {
                best = e.second;
                h = e.first;
            }
        return h;
    }

    // False, with *out untouched, only when no run was added; a count of 0 still yields a colour.
    bool colour(int* out) const {
        long long best = -1;
        for (const auto& e : colours)
            if (e.second > best) {
                best = e.second;
                *out = e.first;
            }
        return best >= 0;
    }

    // The first list that is not empty decides, whatever the later ones count: 2 characters in
    // dbcs_fonts win over 50 in sbcs_fonts. Within a list the earlier entry wins a tie.
    std::string font() const {
        for (const auto* list : {&dbcs_fonts, &sbcs_fonts, &file_fonts}) {
            if (list->empty()) continue;
            const Tally* best = &(*list)[0];
            for (const auto& t : *list)
                if (t.count > best->count) best = &t;
            return best->name;
        }
        return {};
    }
};

// Undoes the widening in read_mtext, which stores one file byte per unit, so that the parser sees
// the bytes again. Null gives an empty string.
std::string low_bytes(const char16_t* w) {
    std::string s;
    if (w)
        for (; *w; ++w) s += static_cast<char>(*w & 0xFF);
    return s;
}

}  // namespace

int explode_mtext(const IMPORT_MTEXT* m, IMPORT_EHEAD* target) {
    if (!m) return 0;
    const bool mirrored = m->mirrored != 0;
    // For a mirrored record the lines are turned by the negated angle because place() flips y
    // afterwards; the two together make the baseline run along m->rot again.
    const double th = mirrored ? -m->rot : m->rot;
    MTextParser parser(low_bytes(m->contents.w), m->colour, m->height, dxf_version_code());
    parser.Parse();

    int hj = 0, vj = 0;
    // The attachment numbers 1 to 9 run in rows of three, so the column gives the horizontal
    // justification: 1, 4, 7 stay 0.
    switch (m->attach) {
    case 2: case 5: case 8: hj = 1; break;
    case 3: case 6: case 9: hj = 2; break;
    default: break;
    }
    const bool down = m->direction != 3;
    // Only direction 3 sets a vertical justification per record, from the row of the attachment;
    // for the others the row is handled by the offset computed after the loop.
    if (!down) vj = (m->attach >= 4 && m->attach <= 6) ? 2 : (m->attach >= 1 && m->attach <= 3) ? 3 : 1;

    IMPORT_EHEAD made;
    ehead_init(&made);
    double x = 0, y = 0, h_first = 0, h_last = 0;
    int lines = 0;
    LineStats st;
    std::vector<char16_t> units(kLineCap);
    const bool no_specials = import_option(IMPORT_OPT_KEEP_ESCAPES);
    const bool wide = import_option(IMPORT_OPT_WIDE);
    std::string style = low_bytes(m->style.w);

    for (int i = 0; i < parser.RunCount(); ++i) {
        const MTextRun& r = *parser.GetRun(i);
        st.add(r);
        // Output waits for the run that ends the paragraph, since height, font and styles depend
        // on all of its runs.
        if (!(r.flags & MTextRun::kLineEnd)) continue;
        const double h = st.height();
        const MTextRun& last = r;
        size_t pos = 0;
        const std::string& text = st.text;
        while (pos < text.size()) {
            int n = 0;
            bool db = false;
            size_t next = convert_dxf_string(std::string_view(text).substr(pos), kLineMax, kLineCap, units.data(), &n,
                                             &db, no_specials, wide);
            // Nothing consumed and nothing made would loop forever. A 0 with units made means that
            // the rest of the text was used up.
            if (next == 0 && n == 0) break;
            pos += next == 0 ? text.size() : next;
            // A blank piece makes no record and does not move the writing position.
            if (n == 0 || is_blank_text(units.data(), n)) continue;
            if (lines > 0) {
                // The step is taken before a line is placed, with that line's own height: spacing
                // 1.0 and height 2 move it by 3 units.
                if (down)
                    y -= (m->linespacing + 0.5) * h;
                else
                    x += (m->linespacing + 0.5) * h;
            } else {
                h_first = h;
            }
            h_last = h;
            ++lines;
            double wf = last.width_factor >= 0.0001 ? last.width_factor : 1.0;
            double ob = std::fabs(last.oblique) >= 0.0001 ? last.oblique : 0.0;
            IMPORT_TEXT* t = import_new_text(&made, h, wf, IPT{x, y}, th, ob);
            if (!t) continue;
            t->genflags = 0;
            t->hjust = hj;
            t->vjust = vj;
            t->chars = static_cast<char16_t*>(import_alloc_quiet((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
            if (!t->chars) {
                ehead_unlink(&made, t);
                import_free_node(t);
                continue;
            }
            std::memcpy(t->chars, units.data(), static_cast<size_t>(n) * sizeof(char16_t));
            t->count = n;
            std::string font = st.font();
            if (!font.empty()) istr_assign(&t->font, font);
            if (!style.empty()) istr_assign(&t->style, style);
            int c;
            if (st.colour(&c)) t->colour = static_cast<uint8_t>(map_dxf_color(c) & 0xFF);
            // 0x70F covers exactly the bits decided below, so other flags of a new record survive.
            // A style needs a strict majority; on a tie it stays off.
            int32_t f = t->tflags & ~0x70F;
            if (st.bold > st.plain) f |= 1;
            if (st.italic > st.upright) f |= 2;
            if (st.under > st.nounder) f |= 4;
            if (st.over > st.noover) f |= 8;
            if (st.ttf == 0) f |= 0x100;
            if (db) f |= 0x200;
            if (!down) f |= 0x400;
            t->tflags = f;
        }
        st.reset();
    }

    double bx = 0, by = 0;
    // Finds the attachment point in layout coordinates. Three lines of height 2 at spacing 1.0 end
    // at y = -6: a top attachment gives 2, a middle one (-6 + 2) / 2 = -2, a bottom one -6.
    if (!down) {
        switch (m->attach) {
        case 3: case 6: case 9: bx = x + h_last; break;
        case 2: case 5: case 8: bx = (x + h_last) / 2; break;
        default: break;
        }
    } else if (m->attach >= 1 && m->attach <= 3) {
        by = h_first;
    } else if (m->attach >= 4 && m->attach <= 6) {
        by = (y + h_first) / 2;
    } else if (m->attach >= 7 && m->attach <= 9) {
        by = y;
    }
    const double c = std::cos(th), s = std::sin(th);
    auto place = [&](IPT p) {
        IPT q{p.x * c - p.y * s, p.x * s + p.y * c};
        if (mirrored) q.y = -q.y;
        return q;
    };
    IPT off = place(IPT{bx, by});
    for (IMPORT_NODE* n = made.first; n; n = n->next) {
        auto* t = static_cast<IMPORT_TEXT*>(n);
        IPT q = place(t->align1);
        // Subtracting the placed attachment point makes it fall on m->pt, whatever the angle or
        // mirroring.
        t->align1 = t->align2 = IPT{m->pt.x + q.x - off.x, m->pt.y + q.y - off.y};
        if (mirrored) {
            t->genflags = 2;
            t->rot = -th - kPi;
        }
    }
    // The records change owner here; without a target nobody would take them, so they are freed.
    if (target)
        ehead_splice(target, &made);
    else
        import_free_list(&made);
    return 0;
}

int read_mtext() {
    DxfState& s = dxf();
    ocs_reset();
    std::string contents, style;
    IPT pt{0, 0};
    IPT dir{0, 0};
    double height = 0, refwidth = 0, spacing = 1.0, rot = 0;
    int attach = 1, direction = 1, lsstyle = 1;
    int last_rot = 0;  // 1: group 50 came last, 2: groups 11/21
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        switch (s.code) {
        // Long contents arrive in several groups and are joined in file order, from s.full because
        // s.value is cut at kDxfValueMax.
        case 1:
        case 3: contents.append(s.full); break;
        case 7: style.assign(s.value); break;
        case 10: pt.x = dxf_double(s.value); break;
        case 20: pt.y = dxf_double(s.value); break;
        case 11: dir.x = dxf_double(s.value); last_rot = 2; break;
        case 21: dir.y = dxf_double(s.value); last_rot = 2; break;
        case 40: height = dxf_double(s.value); break;
        case 41: {
            double w = dxf_double(s.value);
            if (w > 1e-6) refwidth = w;
            break;
        }
        case 44: spacing = std::min(4.0, std::max(0.25, dxf_double(s.value))); break;
        case 50: rot = dxf_double(s.value) * kDegToRad; last_rot = 1; break;
        case 71: {
            int a = dxf_int(s.value);
            if (a >= 1 && a <= 9) attach = a;
            break;
        }
        case 72: {
            int d = dxf_int(s.value);
            if (d == 1 || d == 3 || d == 5) direction = d;
            break;
        }
        case 73: {
            int l = dxf_int(s.value);
            if (l == 1 || l == 2) lsstyle = l;
            break;
        }
        default: dxf_common_group(s.code, s.value); break;
        }
    }
    // The angle and the direction vector both set the rotation, and the one that came last in the
    // file counts. A vector of no length gives 0.
    if (last_rot == 2) rot = (std::fabs(dir.x) <= 1e-6 && std::fabs(dir.y) <= 1e-6) ? 0 : std::atan2(dir.y, dir.x);
    // Must be taken before ocs_reset clears the extrusion.
    const bool mirrored = s.ocs.state == 2;
    ocs_reset();
    if (import_option(IMPORT_OPT_NO_TEXT) || contents.empty()) return 0;
    std::u16string w(contents.size(), u'\0');
    for (size_t i = 0; i < contents.size(); ++i) w[i] = static_cast<unsigned char>(contents[i]);
    IMPORT_MTEXT* m = import_new_mtext(nullptr, w.c_str(), height, pt, rot, refwidth);
    if (!m) return IMPORT_ERR_MEMORY;
    m->linespacing = spacing;
    m->attach = attach;
    m->direction = direction;
    m->lsstyle = lsstyle;
    m->mirrored = mirrored ? 1 : 0;
    if (!style.empty()) {
        istr_assign(&m->style, style);
        if (!m->style.w) {
            import_free_node(m);
            return IMPORT_ERR_MEMORY;
        }
    }
    // Either the target takes the record over, or it is freed here; in the exploded case it is
    // only a source and is freed after use.
    if (import_option(IMPORT_OPT_KEEP_MTEXT)) {
        if (IMPORT_EHEAD* h = import_target())
            ehead_append(h, m);
        else
            import_free_node(m);
        return 0;
    }
    explode_mtext(m, import_target());
    import_free_node(m);
    return 0;
}
