/*
 * Runs the interactive command that places one glyph of a symbol font in the drawing as an
 * instance of a new block, once or four times around a rectangle. cmd_symbol_border receives the
 * events; start runs the dialog, loads the glyph as a drag image and asks for the base point.
 * Points and typed text then move the command from step to step through ask, skipping the size or
 * angles if the dialog gave them. make_instances builds the block and its inserts, and finish
 * cleans up on completion and on cancel. The sym_ settings outlive a run, while g is made afresh
 * by each start.
 */
#include "text/symcmd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/cmdconv.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/hookguard.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/fontfile.h"
#include "text/layout.h"
#include "text/symboldlg.h"
#include "text/textcfg.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/typed.h"

// Zero-based, while the dialog's code is one-based: index 0 is shown there as code 1. The angles
// below are in radians, and the height and width are zero until a first run fills them in.
int sym_index = 0;
int sym_size_given = 0;
int sym_angle_given = 0;
int sym_fixed_ratio = 1;
double sym_height = 0;
double sym_width = 0;
double sym_slant = 0;
double sym_rotation = 0;

namespace {

constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;
constexpr int STR_ENTER_WIDTH = 3111;
constexpr int STR_ENTER_HEIGHT = 3112;
constexpr int STR_SLANT = 3102;
constexpr int STR_ROTATION = 3103;
constexpr int STR_NO_SYMBOL_FILE = 3004;
constexpr int STR_NO_FIGURE = 2041;
constexpr int STR_ZERO_VECTOR = 3005;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
// Compared with plain lengths in most tests, but with a squared length at the second corner, where
// it therefore means a distance of 0.0001.
constexpr double kTiny = 1e-8;
// A hair above 90 so that a typed 90 or -90 passes the strict comparison in on_enter despite
// rounding.
constexpr double kSlantLimit = 90.00000000000003;  // degrees
constexpr uint32_t kArcsFlag = 0x200;
// Screen size of the drag image while no size is given; start converts it to world units, so it
// looks the same at any zoom.
constexpr int kPreviewPixels = 60;

// Optional; start tests it for null before calling it with the chosen font.
SymbolFontShownFn g_font_shown = nullptr;

// The command's state between its events.
struct SymbolCmd {
    // Holds the cursor position until the base point is picked. Once a second corner is taken,
    // base has the smaller x and y of the two points and corner the larger.
    DPT base{};
    DPT corner{};
    // The size and angles the drag image is shown with until they are given.
    double pw = 1, ph = 1, pslant = 0, prot = 0;
    // These three flags say which XOR images are on the screen. Drawing such an image twice
    // removes it, so an erase must run only while its flag is set.
    bool drag_shown = false;
    bool rect_shown = false;
    bool line_shown = false;
    // The caller's polar_readout, valid only while polar_saved is set; restore_polar puts it back
    // once and clears the flag.
    int polar_before = 0;
    bool polar_saved = false;
};
SymbolCmd g;

void reset_symbol_cmd() {
    sym_index = 0;
    sym_size_given = sym_angle_given = 0;
    sym_fixed_ratio = 1;
    sym_height = sym_width = sym_slant = sym_rotation = 0;
    g = SymbolCmd{};
    g_font_shown = nullptr;
}
// The initializer runs at program start, which is what gets the reset function registered.
const bool registered_ = register_reset(&reset_symbol_cmd);

bool four_copies() { return sym_arrange == ID_TEXT_SYMBOL_CORNER || sym_arrange == ID_TEXT_SYMBOL_BOUND; }

// --- the symbol's outline ---------------------------------------------------------------

// The current symbol of sym_font_catalog's current entry appended to out:
// 1 loaded (arcs: it has arcs or circles), 0 when the font has no glyph for
// it or it cannot be read.
int load_symbol(EHEAD* out, bool* arcs) {
    *arcs = false;
    FontCatalog& cat = sym_font_catalog;
    const int fi = cat.GetCurrent();
    if (cat.GetTtfKind(fi) != 0) {
        int face = -1, off = 0;
        cat.GetTtfInfo(fi, &face, &off);
        // This loader takes the one-based code, whereas the index table read below takes the
        // zero-based index. arcs stays false on this path, so TrueType instances do not get
        // kArcsFlag.
        return load_ttf_glyph(out, cat.GetPathBuf(fi), static_cast<unsigned>(sym_index + 1), face, off, 1) > 0 ? 1 : 0;
    }
    const int fd = ::open(cat.GetPathBuf(fi), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int scrambled = cat.IsScrambled(fi);
    int r = 0;
    {
        // The readers below take no descriptor argument, so they depend on font_fd. The inner
        // block ends the guard before the descriptor is closed.
        const HookGuard<int> reading(font_fd, fd);
        const uint32_t glyph = read_sbcs_index_entry(static_cast<unsigned>(sym_index), scrambled);
        // A zero entry means that the font has no glyph for this index. A failed seek is treated
        // the same way, and r stays 0.
        if (glyph != 0 && ::lseek(fd, glyph, SEEK_SET) == static_cast<off_t>(glyph)) {
            const int got = read_glyph_entities_attr(out, scrambled);
            if (got >= 0) {
                *arcs = got == 1;
                r = 1;
            }
        }
    }
    ::close(fd);
    return r;
}

// --- the drag image ---------------------------------------------------------------------------

void drag_erase(Dc* dc) {
    if (!g.drag_shown) return;
    drag_image_erase(DF_XOR + rb_color, dc);
    g.drag_shown = false;
}

void drag_show(double x, double y, double w, double h, double slant, double rot, Dc* dc) {
    // Erasing comes before make_place_xform overwrites drag_xform, because an XOR image vanishes
    // only if it is redrawn in exactly the same place. It also precedes the tests below, so the
    // flag is already clear if nothing new can be drawn.
    drag_erase(dc);
    if (!dc || dc->isNull() || !drag_list.first) return;
    make_place_xform(x, y, w, h, slant, rot, &drag_xform, &drag_mirrored);
    while (drag_drawn < drag_list.no) {
        const int before = drag_drawn;
        // A step that makes no progress ends the loop, which would otherwise never finish.
        if (drag_image_step(DF_XOR + rb_color, dc) == before) break;
    }
    g.drag_shown = true;
}

void line_erase(Dc* dc) {
    if (g.line_shown) rubber_line_erase(dc);
    g.line_shown = false;
}
void line_to(DPT p, Dc* dc) {
    rubber_line_to(p, dc);
    g.line_shown = true;
}
void rect_erase(Dc* dc) {
    if (g.rect_shown) rubber_rect_erase(dc);
    g.rect_shown = false;
}
void rect_to(DPT p, Dc* dc) {
    rect_erase(dc);
    // Anchored at the base point on each move, so the rectangle does not depend on what rb_anchor
    // was last used for.
    rb_anchor = g.base;
    rb_end = p;
    rubber_rect_draw(dc);
    g.rect_shown = true;
}

void erase_all(Dc* dc) {
    rect_erase(dc);
    line_erase(dc);
    drag_erase(dc);
}

void restore_polar() {
    if (!g.polar_saved) return;
    polar_readout = g.polar_before;
    g.polar_saved = false;
}

void finish(Dc* dc) {
    // The images must go first, since the drag list they are drawn from is emptied just below.
    erase_all(dc);
    EHEAD none;
    ehead_init(&none);
    drag_image_init(&none, &drag_list);  // the drag image's copies go
    restore_polar();
    end_command_nodc();
}

// --- making the instances -------------------------------------------------------------------

INSERT* add_copy(EHEAD* list, const INSERT* first, double x, double y, double turn) {
    // The copy shares the first insert's block, scale and slant; only its position and its angle
    // differ. turn is in radians and is added to the first copy's own rotation.
    INSERT* c = new_insert(list, x, y, first->xscale, first->yscale, first->slant, first->angle + turn);
    if (!c) return nullptr;
    c->block = first->block;
    // Each insert holds one reference to the block, so four copies leave its count at 4.
    addref_block(first->block);
    c->group = first->group;
    c->code = 0;
    c->flags = (c->flags & ~kArcsFlag) | (first->flags & kArcsFlag);
    insert_norm_angle(c);
    insert_check_shape(c);
    measure_entity(c);
    return c;
}

void make_instances(Dc* dc) {
    EHEAD ents;
    ehead_init(&ents);
    bool arcs = false;
    // The attributes pushed here apply only while the glyph's entities are created. They are
    // popped before the result is tested, so a failed load restores them too.
    push_attrs_b_layer();
    const int loaded = load_symbol(&ents, &arcs);
    pop_attrs();
    // Nothing is placed when the glyph is missing or empty; the callers go on to finish either
    // way.
    if (!loaded || !ents.first) {
        ehead_free(&ents);
        return;
    }
    EHEAD made;
    ehead_init(&made);
    INSERT* first = new_insert(&made, g.base.x, g.base.y, sym_width, sym_height, sym_slant, sym_rotation);
    if (!first) {
        ehead_free(&ents);
        return;
    }
    BLOCK* b = new_block(&block_list);
    if (!b) {
        ehead_free(&ents);
        ehead_free(&made);
        return;
    }
    ehead_init(&b->members);
    // The entities now belong to the block, which is why ents is not freed after this point.
    ehead_splice(&b->members, &ents);
    b->code = 0;
    std::memset(b->font, 0, sizeof b->font);
    // Copying one byte less than the cleared buffer holds keeps the name terminated even if it is
    // cut short.
    std::strncpy(b->font, sym_font_catalog.GetFileName(-1), sizeof b->font - 1);
    // Counting starts at zero, and the first insert takes its reference right below.
    b->refs = 0;
    addref_block(b);
    first->block = b;
    // All copies of one run carry this serial as their group; it is advanced once at the end so
    // that the next run gets another.
    first->group = group_serial;
    first->code = 0;
    if (arcs) first->flags |= kArcsFlag;
    insert_check_shape(first);
    measure_entity(first);

    if (four_copies()) {
        const double x0 = g.base.x, y0 = g.base.y, x1 = g.corner.x, y1 = g.corner.y;
        DPT at[3];
        // The copies go round the rectangle in quarter turns. With corners (0,0) and (10,6), the
        // first stays at (0,0) and the others stand at (10,0), (10,6) and (0,6), turned by 90, 180
        // and 270 degrees.
        if (sym_arrange == ID_TEXT_SYMBOL_CORNER) {
            at[0] = {x1, y0};
            at[1] = {x1, y1};
            at[2] = {x0, y1};
        } else {
            const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
            first->x = mx;
            measure_entity(first);
            // The box centre's offset from the insertion point along the
            // first copy's baseline; each copy is moved back by it.
            const double u = (first->box[0] + first->box[2]) / 2 - first->x;
            // For the rectangle (0,0) to (10,6) and a box reaching from x = 5 to 7 with the insert
            // at 5, u is 1. The first copy moves to (4,0) and the others go to (10,2), (6,6) and
            // (0,4), so each box is centred on its edge. Moving the insert makes its box stale,
            // hence the second measuring.
            first->x -= u;
            measure_entity(first);
            at[0] = {x1, my - u};
            at[1] = {mx + u, y1};
            at[2] = {x0, my + u};
        }
        // If a copy cannot be made the loop stops, and those already made are still added to the
        // drawing.
        for (int k = 0; k < 3; ++k)
            if (!add_copy(&made, first, at[k].x, at[k].y, (k + 1) * kPi / 2)) break;
    }
    // Stamping and drawing need the inserts still in their own list, so both come before the
    // splice into draw_list.
    stamp_ehead_record(&made);
    draw_ehead(&made, DRAW_NORMAL_EXT, dc);
    ehead_splice(&draw_list, &made);
    ++group_serial;
}

// --- the steps --------------------------------------------------------------------------------

void ask(int step, Dc* dc) {
    // Also called with the current step to ask again after a bad input. The defaults shown in the
    // prompts must match what on_enter takes for an empty text.
    cmd_step = step;
    switch (step) {
    case SYM_STEP_BASE: prompt_pt_default(STR_BASE_POINT, 0.0, 0.0); break;
    case SYM_STEP_WIDTH: prompt(STR_ENTER_WIDTH); break;
    case SYM_STEP_HEIGHT: prompt_num_default(STR_ENTER_HEIGHT, sym_width); break;
    case SYM_STEP_SLANT: prompt_num_default(STR_SLANT, 0.0); break;
    case SYM_STEP_ROTATION: prompt(STR_ROTATION); break;
    case SYM_STEP_CORNER: prompt(STR_SECOND_POINT); break;
    default: break;
    }
    // At the first step g.base is only the cursor position, so it is not yet published as the base
    // for relative input and rubber lines.
    if (step != SYM_STEP_BASE) {
        base_pt = g.base;
        base_pt_set = 1;
        rb_anchor = g.base;
    }
    input_point(CMD_START, dc);
}

// The slant and rotation are known.
void after_angles(Dc* dc) {
    erase_all(dc);
    if (!four_copies()) {
        make_instances(dc);
        finish(dc);
        return;
    }
    // start has already replaced polar_readout. Restoring it before saving again keeps the user's
    // own value in polar_before, rather than the 1 set by start.
    restore_polar();
    g.polar_before = polar_readout;
    g.polar_saved = true;
    polar_readout = 0;  // offsets from the base point
    ask(SYM_STEP_CORNER, dc);
}

void after_size(Dc* dc) {
    if (sym_angle_given)
        after_angles(dc);
    else
        ask(SYM_STEP_SLANT, dc);
}

void take_base(DPT p, Dc* dc) {
    g.base = p;
    ref_pt = p;
    // The drag image still hangs at the cursor from the first step and must go before the next
    // step draws at the base point.
    erase_all(dc);
    if (sym_size_given)
        after_size(dc);
    else
        ask(SYM_STEP_WIDTH, dc);
}

// The slant of the line from the base point to p, measured from the
// vertical; false for a horizontal line.
bool slant_of(DPT p, double* out) {
    const double dx = p.x - g.base.x, dy = p.y - g.base.y;
    if (std::fabs(dy) < kTiny) return false;
    // A vertical line is upright, and taking it here avoids dividing by a dx near zero.
    if (std::fabs(dx) < kTiny) {
        *out = 0;
        return true;
    }
    double a = std::atan(dy / dx);
    // Folding the angle into 0 to 180 degrees makes a line and its reverse give the same slant. An
    // offset of (1,1) gives 45 and a slant of 45 degrees; (-1,1) gives -45, folded to 135, and a
    // slant of -45.
    if (a < 0) a += kPi;
    *out = kPi / 2 - a;
    return true;
}

double rotation_of(DPT p) {
    const double dx = p.x - g.base.x, dy = p.y - g.base.y;
    // A point on the base has no direction and counts as no rotation, so this step accepts any
    // point.
    if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) return 0;
    return std::atan2(dy, dx);
}

void on_point(DPT p, Dc* dc) {
    switch (cmd_step) {
    case SYM_STEP_BASE: take_base(p, dc); return;
    case SYM_STEP_WIDTH:
    case SYM_STEP_HEIGHT: {
        // Width and height are both the plain distance from the base point, whatever its
        // direction.
        const double d = std::hypot(p.x - g.base.x, p.y - g.base.y);
        if (d < kTiny) {
            error_id(STR_ZERO_VECTOR);
            ask(cmd_step, dc);
            return;
        }
        if (cmd_step == SYM_STEP_WIDTH) {
            // Written straight to the lasting setting as well as to the drag image's size, so a
            // later cancel does not bring back the old value.
            sym_width = g.pw = d;
            ask(SYM_STEP_HEIGHT, dc);
        } else {
            sym_height = g.ph = d;
            after_size(dc);
        }
        return;
    }
    case SYM_STEP_SLANT: {
        double s = 0;
        if (!slant_of(p, &s)) {
            error_id(STR_ZERO_VECTOR);
            ask(cmd_step, dc);
            return;
        }
        sym_slant = g.pslant = s;
        ask(SYM_STEP_ROTATION, dc);
        return;
    }
    case SYM_STEP_ROTATION:
        sym_rotation = g.prot = rotation_of(p);
        after_angles(dc);
        return;
    case SYM_STEP_CORNER: {
        const double dx = p.x - g.base.x, dy = p.y - g.base.y;
        if (dx * dx + dy * dy <= kTiny) {
            reprompt_beep();
            ask(cmd_step, dc);
            return;
        }
        erase_all(dc);
        const DPT a = g.base;
        // Any two opposite corners may be picked: (10,0) and (0,6) become base (0,0) and corner
        // (10,6), the order in which make_instances lays out the copies.
        g.base = {std::fmin(a.x, p.x), std::fmin(a.y, p.y)};
        g.corner = {std::fmax(a.x, p.x), std::fmax(a.y, p.y)};
        make_instances(dc);
        finish(dc);
        return;
    }
    default: return;
    }
}

// A typed number: true with *v; an empty text gives false with *empty.
bool typed_number(double* v, bool* empty) {
    const char* s = typed_text;
    while (*s == ' ' || *s == '\t') ++s;
    *empty = *s == '\0';
    if (*empty || typed_value(s, nullptr) == -2) return false;
    char* end = nullptr;
    const double r = std::strtod(s, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The whole text must be a finite number with only blanks around it: "12 " is taken, "12x" and
    // "inf" are not.
    if (!end || end == s || *end || !std::isfinite(r)) return false;
    *v = r;
    return true;
}

void on_enter(Dc* dc) {
    double v = 0;
    bool empty = false;
    // An accepted input returns from inside the switch. Whatever breaks out of it, including any
    // text at the second corner step, ends in the beep and the same question again.
    const bool number = typed_number(&v, &empty);
    switch (cmd_step) {
    case SYM_STEP_BASE:
        if (empty) {
            take_base(DPT{0, 0}, dc);
            return;
        }
        break;
    case SYM_STEP_WIDTH:
        // An empty text is refused here because the width has no default, unlike the height, which
        // falls back to the width.
        if (number && v > kTiny) {
            sym_width = g.pw = v;
            ask(SYM_STEP_HEIGHT, dc);
            return;
        }
        break;
    case SYM_STEP_HEIGHT:
        if (empty || (number && v > kTiny)) {
            sym_height = g.ph = empty ? sym_width : v;
            after_size(dc);
            return;
        }
        break;
    case SYM_STEP_SLANT:
        if (empty || (number && std::fabs(v) < kSlantLimit)) {
            // Typed angles are in degrees and stored in radians, so 45 becomes about 0.785.
            sym_slant = g.pslant = empty ? 0.0 : v * kDegToRad;
            ask(SYM_STEP_ROTATION, dc);
            return;
        }
        break;
    case SYM_STEP_ROTATION:
        if (empty || number) {
            sym_rotation = g.prot = empty ? 0.0 : v * kDegToRad;
            after_angles(dc);
            return;
        }
        break;
    default: break;
    }
    reprompt_beep();
    ask(cmd_step, dc);
}

void on_move(Dc* dc) {
    DPT p;
    cur_input_point(&p);
    const double dist = std::hypot(p.x - g.base.x, p.y - g.base.y);
    switch (cmd_step) {
    // No base point exists yet, so the image follows the cursor and no rubber line is drawn.
    case SYM_STEP_BASE: drag_show(p.x, p.y, g.pw, g.ph, g.pslant, g.prot, dc); return;
    // With the cursor on the base point the distance would flatten the image to nothing, so a
    // width of 1 is shown instead.
    case SYM_STEP_WIDTH: drag_show(g.base.x, g.base.y, dist < kTiny ? 1.0 : dist, g.ph, g.pslant, g.prot, dc); break;
    case SYM_STEP_HEIGHT: drag_show(g.base.x, g.base.y, sym_width, dist < kTiny ? 1.0 : dist, g.pslant, g.prot, dc); break;
    case SYM_STEP_SLANT: {
        double s = 0;
        // A horizontal line has no slant; the image is then shown upright, though on_point refuses
        // such a point.
        if (!slant_of(p, &s)) s = 0;
        drag_show(g.base.x, g.base.y, sym_width, sym_height, s, 0.0, dc);
        break;
    }
    case SYM_STEP_ROTATION:
        drag_show(g.base.x, g.base.y, sym_width, sym_height, sym_slant, rotation_of(p), dc);
        break;
    case SYM_STEP_CORNER: rect_to(p, dc); return;
    default: return;
    }
    line_to(p, dc);
}

// The start: the dialog, the symbol, the drag image.
void start(Dc* dc) {
    reset_cmd_state(0);
    set_cmd_name_menu(MENU_SYMBOL_ARRANGE, sym_arrange, 0);
    g = SymbolCmd{};
    // Saved before any early exit, because finish relies on it to put the readout back.
    g.polar_before = polar_readout;
    g.polar_saved = true;
    polar_readout = 1;
    if (sym_font_catalog.GetCount() == 0) {
        error_id(STR_NO_SYMBOL_FILE);
        finish(dc);
        return;
    }
    // If either size is practically zero, as after a reset, all four values are taken from the
    // current text settings, the angles included.
    if (std::fabs(sym_height) <= 0.0001 || std::fabs(sym_width) <= 0.0001) {
        sym_height = text_height;
        sym_width = text_width;
        sym_slant = text_slant;
        sym_rotation = text_rotation;
    }
    // Local copies go to the dialog, so cancelling leaves the font and symbol as they were.
    int font = sym_font_catalog.GetCurrent(), symbol = sym_index;
    if (run_symbol_insert_dlg(&font, &symbol) != 1) {
        finish(dc);
        return;
    }
    sym_font_catalog.Select(font);
    sym_index = symbol;
    if (g_font_shown) g_font_shown(sym_font_catalog.GetCurrent());

    EHEAD ents;
    ehead_init(&ents);
    bool arcs = false;
    if (!load_symbol(&ents, &arcs)) {
        ehead_free(&ents);
        finish(dc);
        return;
    }
    // A glyph that loads but has no entities gets a message, whereas a failed load above ends the
    // command silently. The list is empty here, so there is nothing to free.
    if (!ents.first) {
        error_id(STR_NO_FIGURE);
        finish(dc);
        return;
    }
    for (ENODE* e = ents.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | 1u;
    // The drag image keeps its own copies, so the loaded entities can be freed at once.
    // make_instances loads the glyph again for the block.
    drag_image_init(&ents, &drag_list);
    ehead_free(&ents);

    const double preview = dev_to_world_len(kPreviewPixels);
    g.pw = sym_size_given ? sym_width : preview;
    g.ph = sym_size_given ? sym_height : preview;
    g.pslant = sym_angle_given ? sym_slant : 0.0;
    g.prot = sym_angle_given ? sym_rotation : 0.0;
    DPT p;
    cur_input_point(&p);
    g.base = p;
    ask(SYM_STEP_BASE, dc);
}

void show_step_prompt() {
    // Shows the prompt alone, without the input_point restart that ask does, so a menu pick does
    // not disturb the step in progress.
    switch (cmd_step) {
    case SYM_STEP_BASE: prompt_pt_default(STR_BASE_POINT, 0.0, 0.0); break;
    case SYM_STEP_WIDTH: prompt(STR_ENTER_WIDTH); break;
    case SYM_STEP_HEIGHT: prompt_num_default(STR_ENTER_HEIGHT, sym_width); break;
    case SYM_STEP_SLANT: prompt_num_default(STR_SLANT, 0.0); break;
    case SYM_STEP_ROTATION: prompt(STR_ROTATION); break;
    default: prompt(STR_SECOND_POINT); break;
    }
}

}  // namespace

int run_symbol_insert_dlg(int* font_index, int* symbol_index) {
    CSymbolInsertDlg dlg;
    dlg.SetCodeRange(SYM_KIND_SYMBOL);
    dlg.catalog = &sym_font_catalog;
    dlg.font_index = *font_index;
    // The dialog counts codes from 1 and works in degrees, so the index and the angles are
    // converted here and back after OK.
    dlg.code = *symbol_index + 1;
    dlg.code_text = QString::number(dlg.code);
    dlg.all_codes = 0;
    dlg.keep_empty = 0;
    dlg.arrange = sym_arrange == ID_TEXT_SYMBOL_CORNER ? 1 : sym_arrange == ID_TEXT_SYMBOL_BOUND ? 2 : 0;
    dlg.slant = sym_slant * kRadToDeg;
    dlg.rotation = sym_rotation * kRadToDeg;
    dlg.height = sym_height;
    dlg.width = sym_width;
    dlg.size_given = sym_size_given;
    dlg.fixed_ratio = sym_fixed_ratio;
    dlg.angle_given = sym_angle_given;
    // Leaving before any assignment keeps every setting unchanged on cancel.
    if (dlg.DoModal() != kSymDlgOk) return -1;
    *font_index = dlg.font_index;
    *symbol_index = dlg.code - 1;
    sym_arrange = dlg.arrange == 1 ? ID_TEXT_SYMBOL_CORNER : dlg.arrange == 2 ? ID_TEXT_SYMBOL_BOUND : ID_TEXT_SYMBOL_SINGLE;
    sym_size_given = dlg.size_given;
    sym_angle_given = dlg.angle_given;
    sym_fixed_ratio = dlg.fixed_ratio;
    // Sizes and angles left unchecked in the dialog keep their earlier values. With the fixed
    // ratio set, the height serves as the width too.
    if (sym_size_given) {
        sym_height = dlg.height;
        sym_width = sym_fixed_ratio ? dlg.height : dlg.width;
    }
    if (sym_angle_given) {
        sym_slant = dlg.slant * kDegToRad;
        sym_rotation = dlg.rotation * kDegToRad;
    }
    return 1;
}

void set_symbol_font_shown_fn(SymbolFontShownFn fn) { g_font_shown = fn; }

int cmd_symbol_border(int event, Dc* dc) {
    switch (event) {
    case CMD_START: start(dc); return 0;
    case CMD_HELP:
        if (cmd_step <= SYM_STEP_ROTATION) popup_cmd_menu(MENU_SYMBOL_ARRANGE);
        return 0;
    case ID_TEXT_SYMBOL:
        // An item of menu 361 was picked while the command runs.
        if (last_cmd >= ID_TEXT_SYMBOL_SINGLE && last_cmd <= ID_TEXT_SYMBOL_BOUND) sym_arrange = last_cmd;
        // The arrangement is next consulted in after_angles, so a change made before then decides
        // whether a second corner is asked for.
        set_cmd_name_menu(MENU_SYMBOL_ARRANGE, sym_arrange, 0);
        show_step_prompt();
        return 0;
    case WM_LBUTTONDOWN: on_point(input_pt, dc); return 0;
    case CMD_ENTER: on_enter(dc); return 0;
    case CMD_MOVE: on_move(dc); return 0;
    case CMD_REPEAT:
        // The rest of a drag image on the screen (it is drawn whole on each
        // move, so this only finishes one a repaint cut short).
        if (g.drag_shown) drag_image_step(DF_XOR + rb_color, dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL: finish(dc); return 0;
    case CMD_SUSPEND:
        // Only the images go; the step and the values entered so far stay in place, and the next
        // move draws the images again.
        erase_all(dc);
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        // The repaint took the images off the screen: start them afresh.
        g.line_shown = g.rect_shown = g.drag_shown = false;
        // With the flags cleared, later erase calls do nothing; an XOR erase of an image that is
        // no longer there would draw it instead. The null device below keeps the drag image from
        // being drawn here.
        rb_drawn = 0;
        drag_image_erase(DF_XOR + rb_color, nullptr);
        input_point(CMD_REPAINT, dc);
        return 0;
    default: return 0;
    }
}

void install_symbol_command() { register_cmd_handler(ID_TEXT_SYMBOL, &cmd_symbol_border); }
