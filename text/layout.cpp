/*
 * Turns character codes into a row or column of INSERTs that refer to shared glyph BLOCKs, loading
 * a glyph from an own font file or a TrueType font when no BLOCK holds it yet. Each layout picks
 * the font by code, places the INSERT at the pen, attaches the BLOCK and moves the pen on by cell,
 * profile or pair kerning. Own fonts are read through the global font_fd and leave their profiles
 * in glyph_trailer, so the reading of a glyph must come right before its kerning. The kerning
 * state, group_serial and layout_end_pen are globals too, so layouts cannot run side by side. The
 * remaining routines measure a laid text, name a missing glyph, and rebind one INSERT to another
 * font.
 */
#include "text/layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/fontcat.h"
#include "core/island.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/hookguard.h"
#include "platform/reset.h"
#include "text/fontfile.h"
#include "text/textcfg.h"
#include "text/ttfreader.h"

// The right profile of the last glyph kerned by profile, in 1/10000 of the cell width; 10000 in
// each slice stands for a full cell with nothing to tuck under.
int16_t kern_prev_right[41];
// The largest value of that profile, which is how far the pen was moved for the glyph before
// spacing.
int kern_prev_extent;

namespace {

constexpr unsigned kChineseFirst = 0xA140;
// Being above kChineseFirst, this value passes the Chinese tests as well, which matters for blanks
// at either end of a text.
constexpr unsigned kNoCode = 0xFFFF;
// Set in the flags of an INSERT whose glyph stream contains arcs. The BLOCK does not record it, so
// each new INSERT has to find it out.
constexpr uint32_t kArcsFlag = 0x200;

void reset_layout_state() {
    reset_kern_profile();
    glyph_trailer = GlyphTrailer{};
}
const bool registered_ = register_reset(&reset_layout_state);

// The font a code takes, with the file of an own font opened once per run.
struct FontUse {
    FontCatalog* cat = nullptr;
    int index = 0;
    std::string name;  // file base name: the font name of glyph BLOCKs
    std::string path;
    int ttf_kind = 0;
    int face_index = -1;
    int dir_offset = 0;
    int scrambled = 0;
    int fd = -1;
    bool chosen = false;

    // The first call fixes the font for the whole run; later calls return at once, even if the
    // catalog's current font has changed since.
    bool choose(FontCatalog* c) {
        if (chosen) return true;
        chosen = true;
        cat = c;
        index = c->GetCurrent();
        name = c->GetFileName(index);
        if (name.size() > 79) name.resize(79);
        path = c->GetPathBuf(index);
        ttf_kind = c->GetTtfKind(index);
        c->GetTtfInfo(index, &face_index, &dir_offset);
        scrambled = c->IsScrambled(index);
        return true;
    }
    // Opens an own font file; false (message 3001 shown) when it cannot be.
    bool open_own() {
        // A TrueType font needs no descriptor here, as its reader opens the file by path.
        if (ttf_kind != 0 || fd >= 0) return true;
        fd = name.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_id(3001);
            return false;
        }
        return true;
    }
    ~FontUse() {
        if (fd >= 0) ::close(fd);
        // Keeps the global from naming a descriptor that has just been closed and may be given to
        // another file.
        if (font_fd == fd) font_fd = -1;
    }
};

// The font name field of a BLOCK: at most 9 characters and a zero.
void set_block_font(BLOCK* b, const std::string& name) {
    std::memset(b->font, 0, sizeof b->font);
    std::strncpy(b->font, name.c_str(), sizeof b->font);
    b->font[sizeof b->font - 1] = '\0';
}

// Must cut names to the same 9 characters that set_block_font stores, or a lookup by a longer name
// would miss the BLOCK made for it.
std::string block_font_name(const std::string& name) { return name.substr(0, 9); }

// A new BLOCK holding the entities (taken over), the code and font name,
// referenced once; null when it cannot be made (the entities freed).
BLOCK* make_glyph_block(EHEAD* ents, unsigned code, const std::string& font) {
    BLOCK* b = new_block(&block_list);
    if (!b) {
        // The entities are freed here on failure, so a caller must not free them a second time.
        ehead_free(ents);
        return nullptr;
    }
    ehead_init(&b->members);
    ehead_splice(&b->members, ents);
    b->code = static_cast<uint16_t>(code);
    set_block_font(b, font);
    // Starting at 0 and adding one reference leaves the count at 1, for the INSERT that will hold
    // the BLOCK.
    b->refs = 0;
    addref_block(b);
    return b;
}

// Looks ahead past any run of blanks; kNoCode when nothing but blanks follows.
unsigned next_nonblank(const uint16_t* codes, int count, int i) {
    for (int k = i + 1; k < count; ++k)
        if (codes[k] != 32) return codes[k];
    return kNoCode;
}

// Finds or loads the glyph BLOCK of the code for the INSERT; false when the
// font has no glyph for it (the INSERT then points to the default BLOCK).
// `offset` is the own font's glyph offset (0 none).
bool attach_glyph(INSERT* ins, FontUse& f, unsigned code, uint32_t offset, EHEAD* laid, bool want_trailer) {
    const std::string font = block_font_name(f.name);
    if (f.ttf_kind == 0 && offset == 0) return false;
    // A glyph already in the drawing is shared, not loaded again; just its reference count and the
    // arcs flag need care.
    if (BLOCK* b = find_glyph_block(font.c_str(), code)) {
        addref_block(b);
        ins->block = b;
        if (f.ttf_kind == 0) {
            const int arcs = glyph_has_arcs(&draw_list, b, laid, f.fd, offset, f.scrambled);
            ins->flags = arcs ? (ins->flags | kArcsFlag) : (ins->flags & ~kArcsFlag);
            // With the BLOCK reused, the glyph's entities are not read, so the stream is run
            // through once to leave this glyph's profiles in glyph_trailer. Without it the kerning
            // would use those of whichever glyph was read before.
            if (want_trailer && code <= 255) {
                font_fd = f.fd;
                lseek(f.fd, offset, SEEK_SET);
                skip_glyph_stream(f.scrambled);
            }
        } else {
            ins->flags &= ~kArcsFlag;
        }
        return true;
    }
    EHEAD ents;
    ehead_init(&ents);
    int arcs = 0;
    bool ok;
    if (f.ttf_kind != 0) {
        ok = load_ttf_glyph(&ents, f.path, code, f.face_index, f.dir_offset, 1) > 0;
    } else {
        font_fd = f.fd;
        lseek(f.fd, offset, SEEK_SET);
        arcs = read_glyph_entities_attr(&ents, f.scrambled);
        ok = arcs != -1;
    }
    if (!ok) {
        // A read that fails midway may have left some entities behind.
        ehead_free(&ents);
        return false;
    }
    BLOCK* b = make_glyph_block(&ents, code, font);
    if (!b) return false;
    ins->block = b;
    ins->flags = arcs > 0 ? (ins->flags | kArcsFlag) : (ins->flags & ~kArcsFlag);
    return true;
}

// Picks the font of a code and, for an own font, its glyph offset; false
// when the own font file cannot be opened.
bool font_of(unsigned code, FontUse& en, FontUse& ch, FontUse** use, uint32_t* offset) {
    const bool chinese = code >= kChineseFirst;
    FontUse& f = chinese ? ch : en;
    f.choose(chinese ? &ch_font_catalog : &en_font_catalog);
    if (!f.open_own()) return false;
    *use = &f;
    *offset = 0;
    if (f.ttf_kind == 0) {
        // The index readers take no descriptor, so font_fd must point at this font first; English
        // and Chinese fonts may alternate from one code to the next.
        font_fd = f.fd;
        *offset = chinese ? read_dbcs_index_entry(code, f.scrambled) : read_sbcs_index_entry(code, f.scrambled);
    }
    return true;
}

}  // namespace

// Tries the cheap sources first: an INSERT of the same BLOCK in the drawing, then one in the text
// being laid out, whose flag is copied. Failing both, it runs through the glyph stream in the
// file. Without a file or an offset the answer is 0.
int glyph_has_arcs(EHEAD* drawing, BLOCK* b, EHEAD* laid, int fd, uint32_t offset, int scrambled) {
    INSERT* other = find_insert_of_block(drawing, b);
    if (!other && laid) other = find_insert_of_block(laid, b);
    if (other) return (other->flags & kArcsFlag) ? 1 : 0;
    if (fd < 0 || offset == 0) return 0;
    const HookGuard<int> reading(font_fd, fd);
    lseek(fd, offset, SEEK_SET);
    return skip_glyph_stream(scrambled) > 0 ? 1 : 0;
}

// Makes the next glyph start afresh. With both values at 10000 the kerning shift is just minus the
// glyph's smallest left value, so its ink begins at the pen: a smallest left of 800 moves it back
// by 0.08 of the cell width.
void reset_kern_profile() {
    for (int16_t& v : kern_prev_right) v = 10000;
    kern_prev_extent = 10000;
}

// The slice where the two glyphs would touch first: the smallest left minus previous right. The
// 10000 is added to every candidate and so does not change the choice; on a tie the lower slice
// wins.
int tightest_slice(const int16_t* prev_right, const int16_t* left) {
    int j = 0;
    int best = left[0] - prev_right[0] + 10000;
    for (int k = 1; k < 41; ++k) {
        const int v = left[k] - prev_right[k] + 10000;
        if (v < best) {
            best = v;
            j = k;
        }
    }
    return j;
}

// Slices with values of 0 or less are passed over; if none is positive, the last slice, 40, is
// returned.
int widest_slice(const int16_t* right) {
    int i = 40;
    bool found = false;
    for (int k = 0; k < 41; ++k)
        if (right[k] > 0 && (!found || right[k] > right[i])) {
            i = k;
            found = true;
        }
    return i;
}

void apply_eng_scale(INSERT* ins) {
    if (!ins || ins->code < 32 || ins->code > 255 || std::fabs(eng_scale - 1.0) <= 1e-6) return;
    // Must come before yscale changes, as it uses the old height. It keeps the character centred:
    // height 10 at scale 0.8 is raised by 1 and becomes 8 high.
    if (eng_adjust_height) ins->y += (1.0 - eng_scale) * ins->yscale / 2.0;
    ins->xscale = static_cast<float>(ins->xscale * eng_scale);
    ins->yscale = static_cast<float>(ins->yscale * eng_scale);
}

// The absolute value keeps the pen moving forward for mirrored text too. A width of 2 with spacing
// 0.1 advances by 2.2.
void advance_by_cell(const INSERT* ins, double* pen) {
    const double spacing = ins->code < kChineseFirst ? eng_char_spacing : char_spacing;
    *pen += std::fabs(ins->xscale) * (spacing + 1.0);
}

void advance_point(DPT* p, double distance, double angle) {
    p->x += distance * std::cos(angle);
    p->y += distance * std::sin(angle);
}

// The pen after the last layout: an x for horizontal text, a y for vertical text.
double layout_end_pen = 0.0;

int layout_text_horizontal(EHEAD* out, double xscale, double yscale, double slant, double rotation,
                           double ch_spacing, double en_spacing, int kerning, const uint16_t* codes, int count) {
    ehead_free(out);
    reset_kern_profile();
    double pen = 0.0;
    unsigned prev = kNoCode;  // the previous non-blank code
    FontUse en, ch;
    // The files are read through font_fd while the text is laid out; it is
    // back before the files close, however the layout ends.
    const HookGuard<int> fd_back(font_fd);
    for (int i = 0; i < count; ++i) {
        const unsigned code = codes[i];
        FontUse* f = nullptr;
        uint32_t offset = 0;
        // A font that cannot be opened ends the loop, not the call: the characters laid so far
        // stay in out and the result is still 1.
        if (!font_of(code, en, ch, &f, &offset)) break;
        INSERT* ins = new_insert(out, pen, 0.0, xscale, yscale, slant, rotation);
        if (!ins) break;
        ins->code = static_cast<uint16_t>(code);
        // All characters of one call share this number; it is raised at the end so that the next
        // text forms a group of its own.
        ins->group = group_serial;
        apply_eng_scale(ins);

        const bool has_glyph = f->ttf_kind != 0 || offset > 0;
        if (has_glyph) {
            if (!attach_glyph(ins, *f, code, offset, out, true)) {
                ins->block = ref_default_block();
                // A character without a usable profile breaks the kerning chain, so the next one
                // must not be fitted against the glyph before it.
                reset_kern_profile();
                advance_by_cell(ins, &pen);
                if (code != 32) prev = code;
                continue;
            }
        } else {
            ins->block = ref_default_block();
            reset_kern_profile();
            // With kerning on, a blank is as wide as a Chinese cell when the nearest non-blank
            // codes on both sides are Chinese. The start and the end of the text pass for Chinese
            // here, through the value of kNoCode.
            if (code == 32 && kerning && prev >= kChineseFirst && next_nonblank(codes, count, i) >= kChineseFirst)
                pen += (ch_spacing + 1.0) * xscale;
            else if (code == 32)
                pen += (eng_space_width + en_spacing) * ins->xscale;
            else
                advance_by_cell(ins, &pen);
            if (code != 32) prev = code;
            continue;
        }

        if (code >= kChineseFirst) {
            reset_kern_profile();
            advance_by_cell(ins, &pen);
        } else {
            if (i > 0 && codes[i - 1] >= kChineseFirst) {
                // The Chinese spacing that followed the Chinese character is
                // replaced by the English one: the spacing taken off is the
                // one its cell advance added (the Chinese spacing of the
                // text settings), whatever spacing the caller asked of the
                // blanks.  A text read from a drawing file is laid out with
                // spacings of its own, and took off more than was added.
                reset_kern_profile();
                ins->x = ins->x - std::fabs(static_cast<float>(xscale)) * char_spacing + ins->xscale * en_spacing;
            }
            if (!kerning) {
                advance_by_cell(ins, &pen);
            } else if (f->ttf_kind == 0) {
                const int16_t* left = glyph_trailer.left;
                const int16_t* right = glyph_trailer.right;
                const int j = tightest_slice(kern_prev_right, left);
                // Leaves exactly en_spacing between the glyphs at their tightest slice. With
                // previous right 7000, extent 8000, left 500 and width 10 the shift is (7000 - 500
                // - 8000) x 10 x 0.0001 = -1.5. The pen stood 8 plus spacing past the previous x,
                // so the ink at that slice now starts at 7 plus spacing, where the previous ink
                // ended at 7.
                ins->x += (kern_prev_right[j] - left[j] - kern_prev_extent) * ins->xscale * 0.0001;
                // Copied, because glyph_trailer is overwritten when the next glyph is read.
                std::memcpy(kern_prev_right, right, sizeof kern_prev_right);
                kern_prev_extent = right[widest_slice(right)];
                pen = ins->x + (kern_prev_extent * 0.0001 + en_spacing) * ins->xscale;
            } else {
                // prev skips blanks, so the pair may be two letters with a blank between them.
                const double k = ttf_pair_kerning(f->path, prev, code, f->face_index, f->dir_offset);
                if (prev != kNoCode) ins->x += ins->xscale * en_spacing;
                ins->x += ins->xscale * k;
                // The pen goes to the right edge of the measured box, without spacing; the next
                // TrueType glyph adds en_spacing itself, before its pair kerning.
                measure_entity(ins);
                pen = ins->box[2];
            }
        }
        if (code != 32) prev = code;
    }
    layout_end_pen = pen;
    ++group_serial;
    return 1;
}

int layout_text_horizontal_str(EHEAD* out, double xscale, double yscale, double slant, double rotation,
                               double ch_spacing, double en_spacing, int kerning, const char* text) {
    uint16_t codes[255];
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p && n < 255) {
        // ASCII bytes stand for themselves, and a lead byte above 160 joins the byte after it: A4
        // 40 gives 0xA440. A lead byte at the very end and other bytes are dropped one at a time.
        // Codes past the 255th are cut off.
        if (*p >= 32 && *p <= 127) {
            codes[n++] = *p++;
        } else if (*p > 160 && p[1]) {
            codes[n++] = static_cast<uint16_t>((p[0] << 8) | p[1]);
            p += 2;
        } else {
            ++p;
        }
    }
    return layout_text_horizontal(out, xscale, yscale, slant, rotation, ch_spacing, en_spacing, kerning, codes, n);
}

int layout_text_vertical(EHEAD* out, double xscale, double yscale, double slant, double rotation, double spacing,
                         const uint16_t* codes, int count) {
    ehead_free(out);
    // An INSERT is placed by its lower edge, so the first character sits one height below 0 and
    // the column grows downwards.
    double pen = -yscale;
    FontUse en, ch;
    const HookGuard<int> fd_back(font_fd);
    for (int i = 0; i < count; ++i) {
        const unsigned code = codes[i];
        FontUse* f = nullptr;
        uint32_t offset = 0;
        if (!font_of(code, en, ch, &f, &offset)) break;
        INSERT* ins = new_insert(out, 0.0, pen, xscale, yscale, slant, rotation);
        if (!ins) break;
        ins->code = static_cast<uint16_t>(code);
        ins->group = group_serial;
        apply_eng_scale(ins);
        // No profiles are asked for, as vertical text is not kerned. A blank without a glyph also
        // gets the default BLOCK and a full step.
        if (!attach_glyph(ins, *f, code, offset, out, false)) ins->block = ref_default_block();
        // One height plus the spacing's share of the width; a character of
        // no height steps by the spacing alone (not by 0 x 0/0).
        if (ins->yscale != 0.0)
            pen -= ins->yscale * (1.0 + ins->xscale * spacing / ins->yscale);
        else
            pen -= ins->xscale * spacing;
    }
    layout_end_pen = pen;
    ++group_serial;
    return 1;
}

// The default BLOCK serves as the mark of a missing glyph. Blanks are exempt, since the layouts
// give it to them as well; 0 means that nothing is missing.
unsigned first_missing_glyph(const EHEAD* laid) {
    const BLOCK* none = default_block();
    if (!laid || !none) return 0;
    for (const ENODE* e = laid->first; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        const INSERT* i = static_cast<const INSERT*>(e);
        if (i->code != 32 && i->block == none) return i->code;
    }
    return 0;
}

void format_missing_glyph(char* out, size_t size, unsigned code) {
    if (!out || size == 0) return;
    char ch[8];
    // Two-byte codes appear as their raw bytes and visible ASCII as the character; the rest appear
    // as hexadecimal, so that code 7 reads 0007.
    if (code >= 0x8000 && code <= 0xFFFF)
        std::snprintf(ch, sizeof ch, "%c%c", static_cast<char>(code >> 8), static_cast<char>(code & 0xFF));
    else if (code > 32 && code < 127)
        std::snprintf(ch, sizeof ch, "%c", static_cast<char>(code));
    else
        std::snprintf(ch, sizeof ch, "%04X", code & 0xFFFF);
    std::snprintf(out, size, load_str(3141), ch);
}

double text_end_x(EHEAD* list) {
    if (!list || !list->last || list->last->type != ET_INSERT) return 0.0;
    const INSERT* last = static_cast<const INSERT*>(list->last);
    // Two-byte characters count as a full cell wide, whatever their ink.
    if (last->code >= 0x100) return last->x + last->xscale;
    // A detached, upright copy is measured, so that slant and rotation do not widen the box and
    // the laid text stays as it is.
    INSERT copy = *last;
    copy.prev = copy.next = nullptr;
    copy.slant = 0.0f;
    copy.angle = 0.0f;
    if (measure_entity(&copy) && copy.box[2] >= copy.box[0]) {
        const double right = copy.box[2];
        // A right edge that coincides with x means there is no ink to measure, so the cell width
        // is used instead.
        if (std::fabs(right - copy.x) >= 0.0001) return right;
    }
    return copy.x + std::fabs(copy.xscale);
}

// The distance from y = 0 down to the foot of the last character, as a positive number: the cell's
// lower edge for two-byte codes, the measured ink for others.
double text_end_y(EHEAD* list) {
    if (!list || !list->last || list->last->type != ET_INSERT) return 0.0;
    const INSERT* last = static_cast<const INSERT*>(list->last);
    if (last->code >= 0x100) return std::fabs(last->y);
    INSERT copy = *last;
    copy.prev = copy.next = nullptr;
    copy.slant = 0.0f;
    copy.angle = 0.0f;
    if (measure_entity(&copy) && copy.box[3] >= copy.box[1]) return std::fabs(copy.box[1]);
    return std::fabs(copy.y);
}

// --- TrueType glyphs ----------------------------------------------------------

namespace {

// The outline drawn by draw (on the opened reader, size 1 x 1) as
// polylines in out; see load_ttf_glyph.
int load_ttf_outline(EHEAD* out, const std::string& path, int face_index, int dir_offset, int nest,
                     const std::function<int(TtfReader&)>& draw) {
    ehead_free(out);
    // The current attributes are replaced while the outline is built, since new entities are
    // stamped with them, and put back before returning.
    const int layer = cur_layer, color = cur_color, ltype = cur_ltype;
    const int b_layer = layer_table.Find("*B");
    cur_layer = b_layer >= 0 ? b_layer : 0;
    cur_color = 254;
    cur_ltype = 254;

    // One working polyline, never part of out, collects the contour being drawn; finish empties it
    // for the next one.
    PNODE* work = new_pline(nullptr, DPT{0, 0}, DPT{0, 0});
    int contours = 0;
    // Moves the working polyline's segments into the list: one segment as
    // an entity of its own, more as a polyline.
    auto finish = [&] {
        if (!work) return;
        if (work->segs.no == 1 && contours > 0) {
            ENODE* s = work->segs.first;
            // Unlinked first, so that the freeing of the working segments below does not take it
            // along.
            pline_remove_seg(work, s);
            s->prev = s->next = nullptr;
            ehead_append(out, s);
        } else if (work->segs.no >= 2) {
            PNODE* p = new_pline(nullptr, work->sp, work->ep);
            if (p) {
                // The list head is handed over and the working one emptied before pline_free_segs
                // runs; otherwise the segments would be freed while p still holds them.
                EHEAD segs = work->segs;
                ehead_init(&work->segs);
                p->segs = segs;
                p->ep = work->ep;
                p->layer = static_cast<uint8_t>(cur_layer);
                p->color = static_cast<uint8_t>(cur_color);
                p->ltype = static_cast<uint8_t>(cur_ltype);
                pline_update_closed(p);
                ehead_append(out, p);
                measure_entity(p);
            }
        }
        pline_free_segs(work);
    };
    TtfReader r = face_index >= 0 ? TtfReader(face_index, static_cast<uint32_t>(dir_offset)) : TtfReader();
    int result = r.OpenWithCallbacks(
        path,
        [&](double x, double y) {
            // The reader reports where a contour starts but not where it ends, so each start
            // closes off the one before, and the last contour is finished after drawing.
            finish();
            ++contours;
            if (work) work->sp = work->ep = DPT{x, y};
        },
        [&](double x, double y) {
            if (work) CREAT_SET_PLINE(work, DPT{x, y});
        },
        [&](double x1, double y1, double x2, double y2, double x3, double y3) {
            // The end point is passed ahead of the two control points, unlike the order in which
            // the reader delivers them.
            if (work) CREAT_SET_PBEZ4_XY(work, x3, y3, x1, y1, x2, y2);
        });
    if (result == 0) {
        r.SetSize(1.0, 1.0);
        result = draw(r);
    } else {
        // A positive open error becomes -1, because callers take any result above 0 for a drawn
        // glyph.
        result = result < 0 ? result : -1;
    }
    r.Close();
    // Has to run before the attributes are put back, as the last polyline still takes its layer,
    // color and line type from them.
    finish();
    if (work) free_enode(work);
    cur_layer = layer;
    cur_color = color;
    cur_ltype = ltype;
    if (nest == 1) orient_islands(out, WIND_CCW, WIND_CW);
    return result;
}

}  // namespace

int load_ttf_glyph(EHEAD* out, const std::string& path, unsigned code, int face_index, int dir_offset, int nest) {
    return load_ttf_outline(out, path, face_index, dir_offset, nest, [code](TtfReader& r) { return r.DrawGlyph(code); });
}

int load_ttf_unicode_glyph(EHEAD* out, const std::string& path, uint32_t code_point, int face_index, int dir_offset,
                           int nest) {
    return load_ttf_outline(out, path, face_index, dir_offset, nest, [code_point](TtfReader& r) {
        const unsigned glyph = r.UnicodeGlyphIndex(code_point);
        // Index 0 is the missing-glyph shape of a TrueType font, so it is reported as empty and
        // not drawn.
        return glyph == 0 ? static_cast<int>(TTF_EMPTY) : r.DrawGlyphIndex(glyph);
    });
}

// Opens the font anew for every pair. A font that cannot be opened or has no kerning gives 0,
// which leaves the pair unshifted.
double ttf_pair_kerning(const std::string& path, unsigned prev, unsigned code, int face_index, int dir_offset) {
    TtfReader r = face_index >= 0 ? TtfReader(face_index, static_cast<uint32_t>(dir_offset)) : TtfReader();
    if (r.Open(path) != 0 || !r.HasKerning()) return 0.0;
    return r.GetKerning(prev, code);
}

// The caller chooses the source through font_fd: an open descriptor means an own font, a negative
// one the TrueType file at ttf_path. The INSERT ends up with some BLOCK in each case, the default
// one if the glyph cannot be loaded, and the result is 1 either way.
int rebind_glyph(INSERT* ch, const char* font, const char* ttf_path, unsigned code, int face_index,
                 int face_offset) {
    const std::string name = block_font_name(font ? font : "");
    release_block(ch->block);
    ch->block = nullptr;
    // An own font's glyph offset, 0 when the font has none for the code.
    auto own_offset = [&](int* scrambled) -> uint32_t {
        // pread leaves the file position alone; a failed read counts as not scrambled.
        char mark = 0;
        *scrambled = (font_fd >= 0 && pread(font_fd, &mark, 1, 37) == 1 && mark == 'P') ? 1 : 0;
        if (font_fd < 0) return 0;
        return code < kChineseFirst ? read_sbcs_index_entry(code, *scrambled)
                                    : read_dbcs_index_entry(code, *scrambled);
    };
    if (BLOCK* b = find_glyph_block(name.c_str(), code)) {
        ch->block = resolve_addref_block(b);
        int scrambled = 0;
        const uint32_t offset = ttf_path ? 0 : own_offset(&scrambled);
        const int arcs = ttf_path ? 0 : glyph_has_arcs(&draw_list, ch->block, nullptr, font_fd, offset, scrambled);
        ch->flags = arcs ? (ch->flags | kArcsFlag) : (ch->flags & ~kArcsFlag);
        ch->code = static_cast<uint16_t>(code);
        insert_check_shape(ch);
        return 1;
    }
    EHEAD ents;
    ehead_init(&ents);
    int arcs = 0;
    bool ok = false;
    if (font_fd < 0) {
        ok = ttf_path && load_ttf_glyph(&ents, ttf_path, code, face_index, face_offset, 1) > 0;
    } else {
        int scrambled = 0;
        const uint32_t offset = own_offset(&scrambled);
        if (offset != 0 && lseek(font_fd, offset, SEEK_SET) >= 0) {
            arcs = read_glyph_entities_attr(&ents, scrambled);
            ok = arcs != -1;
        }
    }
    BLOCK* b = ok ? make_glyph_block(&ents, code, name) : nullptr;
    // Limited to a failed load: after a successful one make_glyph_block has already taken over or
    // freed the entities.
    if (!ok) ehead_free(&ents);
    if (!b) {
        // A missing glyph shows as the default shape.
        ch->block = ref_default_block();
        ch->flags &= ~(static_cast<uint32_t>(EF_DISTORTED) | kArcsFlag);
    } else {
        ch->block = b;
        ch->flags = arcs > 0 ? (ch->flags | kArcsFlag) : (ch->flags & ~kArcsFlag);
    }
    ch->code = static_cast<uint16_t>(code);
    // Called once the BLOCK, flags and code are all in place, here as in the shared-BLOCK path
    // above.
    insert_check_shape(ch);
    return 1;
}
