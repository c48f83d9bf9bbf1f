/*
 * Stores shapes of the drawing as glyphs in font files, rewrites the left and right profiles of
 * existing English glyphs, and creates new font files. A glyph command selects or expands shapes
 * in draw_list, moves the work frame onto the character cell, lets a gallery choose font and code,
 * stores the glyph and then undoes its setup in end_maker. The kerning command spans several
 * events: its start shows and selects what lies near the cell, and a typed character then names
 * the glyph to rewrite. Both can put temporary copies of instance shapes into draw_list,
 * recognised by a flag mark, which must be removed again on the way out.
 */
#include "text/charmaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "commands/cmdconv.h"
#include "commands/pline_width.h"
#include "core/entity_ops.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/hookguard.h"
#include "text/fontchoosedlg.h"
#include "text/fontfile.h"
#include "text/fontfiledlg.h"
#include "text/fontscramble.h"
#include "text/fontwrite.h"
#include "text/glyphcache.h"
#include "text/glyphprofile.h"
#include "text/glyphstore.h"
#include "text/symboldlg.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/confirm.h"
#include "view/dispatch.h"
#include "view/events.h"
#include "view/promptline.h"
#include "view/render.h"
#include "view/view_hist.h"
#include "view/viewdraw.h"
#include "view/viewhost.h"
#include "view/workarea.h"

// Last code chosen in the gallery, indexed by MakerKind::single_line. 0 means nothing chosen yet,
// and choose_in_gallery then works out a starting code; English starts at 65, the letter A.
int mfont_last_ch_code[2] = {0, 0};
int mfont_last_en_code[2] = {65, 65};
int mfont_last_sym[2] = {0, 0};

namespace {

// One value of the two-bit field kTempMask. Removal compares the whole field, so an entity with
// both bits set (0x30) is not taken for a temporary copy.
constexpr uint32_t kTempMark = 0x20;
constexpr uint32_t kTempMask = 0x30;
constexpr uint32_t kWorkMarks = EF_SEL_MASK | kTempMask;

CharMakerHooks g_hooks;

// The work area and work table while a maker has moved the work frame to
// the character cell; they come back when the maker ends, whichever way.
struct SavedFrame {
    // The other members hold a meaningful frame only while this is set.
    bool active = false;
    WorkArea area{};
    double table_org[2]{}, table_size[2]{};
};
SavedFrame g_saved;

// One row per glyph command; the same run_maker path serves all of them, steered by the font class
// and single_line.
struct MakerKind {
    int id;
    int font_class;
    int single_line;
    int prompt;
};
constexpr MakerKind kMakers[] = {
    {ID_MFONT_CHP, FONT_CLASS_CHINESE, 0, 3134},        {ID_MFONT_SYP, FONT_CLASS_SYMBOL, 0, 3136},
    {ID_MFONT_ENP, FONT_CLASS_ENGLISH, 0, 3135},        {ID_MFONT_CHP_SINGLE, FONT_CLASS_CHINESE, 1, 3134},
    {ID_MFONT_ENP_SINGLE, FONT_CLASS_ENGLISH, 1, 3135}, {ID_MFONT_SYP_SINGLE, FONT_CLASS_SYMBOL, 1, 3136},
};

const MakerKind* maker_of(int id) {
    for (const MakerKind& m : kMakers)
        if (m.id == id) return &m;
    return nullptr;
}

FontCatalog* catalog_of(int font_class) {
    switch (font_class) {
    case FONT_CLASS_CHINESE: return &ch_font_catalog;
    case FONT_CLASS_ENGLISH: return &en_font_catalog;
    default: return &sym_font_catalog;
    }
}

bool shown(const ENODE* e) { return layer_state(e->layer) != LAYER_OFF; }
// Clears the whole selection field first, so no earlier selection state is mixed with EF_SELECTED.
void select(ENODE* e) { e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED; }

void status_text(const char* text) {
    if (g_hooks.status_text) g_hooks.status_text(text);
}

// The questions of a store: 3132 offers OK first, the others Cancel.
int ask_store(int id) { return ask_ok_cancel(cmd_name, load_str(id), id == 3132 ? 1 : 2); }

// The copies of an instance's shapes through its placement, made with the
// instance's attributes current.
void copy_instance_shapes(INSERT* ins, EHEAD* out) {
    XFORM x;
    const int mirrored = insert_xform(ins, &x);
    EHEAD shapes;
    get_block_shapes(ins->block, &shapes);
    push_attrs_entity_fill(ins, ins->fill);
    // The limit flag is global: it is switched off just for this transform and put back to
    // whatever it was.
    const int limit = copy_limit_on;
    copy_limit_on = 0;
    xform_copy_ehead(&shapes, &x, mirrored, (ins->flags & EF_DISTORTED) ? 1 : 0, out);
    copy_limit_on = limit;
    pop_attrs();
}

// Draws the copies, marks them selected and temporary and appends them.
int splice_temp_copies(EHEAD* list, EHEAD* copies, Dc* dc) {
    // Counted before the splice, because afterwards the nodes belong to the target list.
    const int n = copies->no;
    for (ENODE* c = copies->first; c; c = c->next) {
        // Drawn before the marks are changed, so drawing sees the flags the copy was made with.
        draw_entity(c, DRAW_NORMAL, dc, 0);
        c->flags = (c->flags & ~kWorkMarks) | EF_SELECTED | kTempMark;
    }
    ehead_splice(list, copies);
    return n;
}

// Called in pairs, true then false. The index exchange undoes itself on the second call, so a font
// selected in between ends up as the catalogue's new-font index, the one save_kern_profile reads,
// while the operator's current font returns.
void swap_glyph_font_indexes(bool entering, Dc* dc) {
    ch_font_catalog.SwapCurrentAndNew();
    en_font_catalog.SwapCurrentAndNew();
    sym_font_catalog.SwapCurrentAndNew();
    refill_font_combos();
    if (entering) {
        g_saved.active = true;
        g_saved.area = work_area;
        for (int i = 0; i < 2; ++i) {
            g_saved.table_org[i] = work_table_org[i];
            g_saved.table_size[i] = work_table_size[i];
        }
        resize_work_frame(glyph_cell_origin_x, glyph_cell_origin_y, glyph_cell_width, glyph_cell_height, dc);
    } else if (g_saved.active) {
        // The frame, the work area and the work table the operator had.
        const WorkArea a = g_saved.area;
        resize_work_frame(a.x, a.y, a.width, a.height, dc);
        // Assigned after the resize so that the exact saved values stand, whatever the resize
        // itself computed; the same holds for the work table below.
        work_area = a;
        for (int i = 0; i < 2; ++i) {
            work_table_org[i] = g_saved.table_org[i];
            work_table_size[i] = g_saved.table_size[i];
        }
        // Clears active too, so a further leaving call does not move the frame again.
        g_saved = SavedFrame{};
    }
}

// 1 when begin_maker added temporary copies to draw_list; end_maker then has to remove them.
int g_temp_made = 0;

// The shapes are prepared before the frame moves to the character cell. Single-line makers take
// strokes and expanded instances, the others take closed shapes only.
void begin_maker(const MakerKind& m, Dc* dc) {
    FontCatalog* cat = catalog_of(m.font_class);
    if (m.single_line) {
        clear_join_marks(&draw_list);
        g_temp_made = expand_texts_for_strokes(&draw_list, dc);
    } else {
        select_closed_shapes(dc);
    }
    swap_glyph_font_indexes(true, dc);
    reject_ttf_font(cat, -1);  // a warning only
}

// Must follow every begin_maker, also after a cancelled gallery or a rejected font: otherwise the
// copies would stay in the drawing and the catalogues and frame would stay swapped.
void end_maker(const MakerKind& m, Dc* dc) {
    if (m.single_line && g_temp_made) remove_temp_entities(&draw_list);
    g_temp_made = 0;
    unselect_all(&draw_list);
    view_host().invalidate();
    swap_glyph_font_indexes(false, dc);
    end_command_nodc();
}

// The gallery: the chosen catalogue entry and code.  false when cancelled.
bool choose_in_gallery(const MakerKind& m, int* font_index, unsigned* code) {
    FontCatalog* cat = catalog_of(m.font_class);
    const int k = m.single_line;
    CSymbolDlg dlg;
    dlg.title = cmd_name;
    const int kind = m.font_class == FONT_CLASS_CHINESE   ? CSymbolDlg::ChineseKind()
                     : m.font_class == FONT_CLASS_ENGLISH ? SYM_KIND_ENGLISH
                                                          : SYM_KIND_SYMBOL;
    dlg.SetCodeRange(kind);
    dlg.catalog = cat;
    dlg.font_index = cat->GetCurrent();
    dlg.all_codes = 1;
    dlg.keep_empty = 1;
    if (m.font_class == FONT_CLASS_CHINESE) {
        if (mfont_last_ch_code[k] == 0) mfont_last_ch_code[k] = gb_big5_switch.IsOn() ? 0xF5C2 : 0xA672;
        // The gallery works in cell numbers for Chinese, while the remembered value is a character
        // code; the reverse conversion is done when the dialog returns.
        dlg.code = sym_code_to_cell(kind, static_cast<unsigned>(mfont_last_ch_code[k]));
    } else if (m.font_class == FONT_CLASS_ENGLISH) {
        dlg.code = mfont_last_en_code[k];
    } else {
        // The symbol value is kept one below the gallery code. With 10 symbols, 10 is stored and
        // the gallery opens at 11; with 400 the cap gives 254 and it opens at 255. A count of 0
        // stores 0, so it is worked out afresh next time.
        if (mfont_last_sym[k] == 0) mfont_last_sym[k] = std::min(symbol_font_count(cat->GetCurrent()), 254);
        dlg.code = mfont_last_sym[k] + 1;
    }
    dlg.code_text = dlg.CodeToText(dlg.code);
    // On cancel the outputs stay untouched, and only a starting code filled in above is
    // remembered.
    if (dlg.DoModal() != kSymDlgOk) return false;
    *font_index = dlg.font_index;
    if (m.font_class == FONT_CLASS_CHINESE) {
        *code = sym_cell_to_code(kind, dlg.code);
        mfont_last_ch_code[k] = static_cast<int>(*code);
    } else if (m.font_class == FONT_CLASS_ENGLISH) {
        *code = static_cast<unsigned>(dlg.code);
        mfont_last_en_code[k] = dlg.code;
    } else {
        *code = static_cast<unsigned>(dlg.code);
        mfont_last_sym[k] = dlg.code - 1;
    }
    return true;
}

void run_maker(const MakerKind& m, Dc* dc) {
    set_cmd_name();
    prompt(m.prompt);
    begin_maker(m, dc);
    int index = -1;
    unsigned code = 0;
    if (choose_in_gallery(m, &index, &code)) {
        FontCatalog* cat = catalog_of(m.font_class);
        // The check in begin_maker concerned the font current at that time; the gallery may have
        // returned another, so the chosen one is tested before anything is stored.
        if (!reject_ttf_font(cat, index)) {
            cat->Select(index);
            save_char_glyph(m.font_class, m.single_line, code);
        }
    }
    end_maker(m, dc);
}

// Looks at the owner's write bit only. A file that cannot be examined counts as not read-only,
// which leaves the failure to the later open.
bool read_only(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void add_owner_write(const std::string& path) {
    struct stat st {};
    // The mask drops the file type bits and keeps all permission bits: a mode of 0444 becomes
    // 0644.
    if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace

CharMakerHooks& char_maker_hooks() { return g_hooks; }

// The area may be null when the caller only asks whether a frame is saved; it is left untouched
// when the result is false.
bool char_maker_saved_work_area(WorkArea* area) {
    if (!g_saved.active) return false;
    if (area) *area = g_saved.area;
    return true;
}

// Forgets a saved frame without restoring it, and does not remove temporary copies from any list.
void reset_char_maker_state() {
    mfont_last_ch_code[0] = mfont_last_ch_code[1] = 0;
    mfont_last_en_code[0] = mfont_last_en_code[1] = 65;
    mfont_last_sym[0] = mfont_last_sym[1] = 0;
    g_temp_made = 0;
    g_saved = SavedFrame{};
}

int select_closed_shapes(Dc* dc) {
    clear_view(dc);
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        // Closed means a circle or a polyline flagged as closed; one whose ends merely meet does
        // not count.
        const bool closed = e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED));
        if (!closed || !shown(e)) continue;
        // Drawn and measured: the island tree reads the shapes' boxes.
        draw_entity(e, DRAW_NORMAL_EXT, dc, 0);
        // Shapes on system layers are drawn and measured but neither selected nor counted.
        if (!is_sys_layer(e->layer)) {
            select(e);
            ++n;
        }
    }
    return n;
}

int expand_texts_for_strokes(EHEAD* list, Dc* dc) {
    if (!list) return 0;
    // Copies gather in a separate list, so the loop never walks over its own additions.
    EHEAD copies;
    ehead_init(&copies);
    for (ENODE* e = list->first; e; e = e->next) {
        if (!shown(e) || is_sys_layer(e->layer)) continue;
        // The instance itself is not selected here; its copies are, in splice_temp_copies, and
        // they stand in for it.
        if (e->type == ET_INSERT) copy_instance_shapes(as_insert(e), &copies);
        else select(e);
    }
    return splice_temp_copies(list, &copies, dc) > 0 ? 1 : 0;
}

int remove_temp_entities(EHEAD* list) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    while (e) {
        // Taken first, because the node may be freed below.
        ENODE* next = e->next;
        if ((e->flags & kTempMask) == kTempMark) {
            ehead_unlink(list, e);
            free_enode(e);
            ++n;
        }
        e = next;
    }
    return n;
}

// The -1 lookups name no font, so the caller selects it in the catalogue beforehand, as run_maker
// does. A nonzero result from the store is passed on and nothing is logged.
int save_char_glyph(int font_class, int single_line, unsigned code) {
    FontCatalog* cat = catalog_of(font_class);
    std::string path;
    cat->GetPath(-1, path);
    char status[64];
    const bool gb = gb_big5_switch.IsOn();
    // Chinese codes show high byte, low byte and hexadecimal value: 0xA672 gives the bytes A6 and
    // 72, then "a672".
    if (font_class == FONT_CLASS_CHINESE)
        std::snprintf(status, sizeof status, "%c%c %4x", static_cast<int>((code >> 8) & 0xFF),
                      static_cast<int>(code & 0xFF), code);
    else if (font_class == FONT_CLASS_ENGLISH)
        std::snprintf(status, sizeof status, "%c", static_cast<int>(code & 0xFF));
    else
        std::snprintf(status, sizeof status, "%d", static_cast<int>(code));
    GlyphStoreRequest req;
    req.path = path.c_str();
    req.font_class = font_class;
    // A GB code is stored in the slot of its Big5 counterpart.
    req.code = font_class == FONT_CLASS_CHINESE && gb ? gb_big5_switch.GbToBig5Code(code) : code;
    req.single_line = single_line;
    req.scrambled = cat->IsScrambled(-1);
    req.ask = &ask_store;
    status_text(status);
    int kind = 0;
    const int r = store_drawing_glyph(req, &kind);
    if (r != 0) return r;
    std::string log;
    cat->GetLogPath(-1, log);
    // The log gets the code as chosen, not the converted Big5 slot used in the request.
    append_glyph_log(log.c_str(), font_class, code, kind);
    return 0;
}

// --- kerning --------------------------------------------------------------------------------

namespace {

// The box runs min x, min y, max x, max y. Touching edges count as overlap: a box ending at x = 10
// overlaps a window starting at 10.
bool box_overlaps(const float* box, double x0, double y0, double x1, double y1) {
    return box[0] <= x1 && box[2] >= x0 && box[1] <= y1 && box[3] >= y0;
}

void show_kern_cell(EHEAD* list, Dc* dc) {
    // The window is five cells wide and centred vertically on the origin. For a cell 100 by 100 at
    // (0, 0) it spans x from -200 to 300 and y from -60 to 60.
    const double x0 = glyph_cell_origin_x - 2 * glyph_cell_width, x1 = glyph_cell_origin_x + 3 * glyph_cell_width;
    const double y0 = glyph_cell_origin_y - 0.6 * glyph_cell_height,
                 y1 = glyph_cell_origin_y + 0.6 * glyph_cell_height;
    clear_view(dc);
    // drag_list serves as scratch space for the copies, so anything it still holds is freed first.
    ehead_free(&drag_list);
    ehead_init(&drag_list);
    for (ENODE* e = list->first; e; e = e->next) {
        if (!shown(e)) continue;
        // Segments, circles and points are taken wherever they lie; only polylines and instances
        // are tested against the window.
        if (is_segment_type(e->type) || e->type == ET_CIRCLE || e->type == ET_POINT) {
            draw_entity(e, DRAW_NORMAL, dc, 0);
            select(e);
        } else if (e->type == ET_PLINE) {
            if (box_overlaps(as_pline(e)->box, x0, y0, x1, y1)) {
                draw_entity(e, DRAW_NORMAL, dc, 0);
                if (!is_sys_layer(e->layer)) select(e);
            }
        } else if (e->type == ET_INSERT) {
            // The box is read on the next line, so it is brought up to date first.
            measure_entity(e);
            if (box_overlaps(as_insert(e)->box, x0, y0, x1, y1)) copy_instance_shapes(as_insert(e), &drag_list);
        }
    }
    splice_temp_copies(list, &drag_list, dc);
    // The nodes now belong to the drawing. The list is only reset, since freeing it would destroy
    // them there.
    ehead_init(&drag_list);
}

// Also run again after a character that cannot be used. Clearing dbcs_lead discards a pending
// first byte, so the next key starts a new character.
void kern_start(Dc* dc) {
    set_cmd_name();
    show_kern_cell(&draw_list, dc);
    text_entry_mode = 1;
    dbcs_lead = 0;
    prompt(3109);
}

void kern_leave() {
    remove_temp_entities(&draw_list);
    text_entry_mode = 0;
}

}  // namespace

// Overwrites the profile trailer of one glyph in place, so the file keeps its length and no other
// glyph moves. It needs a selection in draw_list to measure, and a glyph that already has a
// trailer; without either it returns -1 without a message.
int save_kern_profile(unsigned code) {
    if (!has_selected(&draw_list)) return -1;
    const int index = en_font_catalog.GetNewIndex();
    if (en_font_catalog.GetCount() == 0 || en_font_catalog.GetTtfKind(index) != 0) {
        error_id(3001);
        return -1;
    }
    std::string path;
    en_font_catalog.GetPath(index, path);
    // Write permission is added only after the operator agrees, and it is not taken away again
    // afterwards.
    if (read_only(path)) {
        if (ask_ok_cancel(cmd_name, load_str(3133), 2) != 1) return -1;
        add_owner_write(path);
    }
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error_id(3001);
        return -1;
    }
    // Glyphs kept from the file are read again after this change.
    glyph_cache_clear();
    char status[8];
    std::snprintf(status, sizeof status, "%c", static_cast<int>(code & 0xFF));
    status_text(status);
    const int scrambled = en_font_catalog.IsScrambled(index);
    // Position in the scramble table at the trailer; it stays -1 when the glyph is not found,
    // which fails the trailer test below.
    int counter = -1;
    off_t at = -1;
    {
        // The index and trailer readers work on the global font_fd. The guard lends them this
        // descriptor for the block and gives the old one back at its end.
        const HookGuard<int> reading(font_fd, fd);
        const uint32_t offset = read_sbcs_index_entry(code, scrambled);
        // An index entry of 0 means the font has no such glyph.
        if (offset != 0 && lseek(fd, offset, SEEK_SET) == static_cast<off_t>(offset)) {
            counter = seek_glyph_trailer(scrambled);
            at = lseek(fd, 0, SEEK_CUR);
        }
    }
    // The walk stops on a trailer's opcode, or behind the end byte of a
    // glyph without one: a trailer is its opcode, 164 bytes and the end byte.
    uint8_t old[2 + GLYPH_TRAILER_SIZE];
    bool trailer = counter >= 0 && at > 0 && read_exactly_at(fd, old, sizeof old, at);
    if (trailer) {
        // Unscrambling subtracts a table byte modulo 256: a stored 0x05 with table byte 0x0A gives
        // 0xFB.
        const int op = scrambled ? (old[0] - font_scramble_table[counter & 0xFF]) & 0xFF : old[0];
        const int end = scrambled ? (old[1 + GLYPH_TRAILER_SIZE] -
                                     font_scramble_table[(counter + GLYPH_TRAILER_SIZE) & 0xFF]) & 0xFF
                                  : old[1 + GLYPH_TRAILER_SIZE];
        // Opcode and end byte must both match before anything is written, or the write would land
        // on bytes that are not a trailer.
        trailer = op == GLYPH_TRAILER && end == GLYPH_END;
    }
    if (!trailer) {
        close(fd);
        return -1;
    }
    int16_t left[GLYPH_PROFILE_LINES], right[GLYPH_PROFILE_LINES];
    glyph_profile(left, right, &draw_list, GLYPH_PROFILE_LINES, 0);
    // One byte shorter than old: opcode and data are replaced, while the glyph's end byte stays as
    // it is.
    uint8_t buf[1 + GLYPH_TRAILER_SIZE];
    encode_glyph_trailer(buf, left, right, counter, scrambled);
    const bool written = write_exactly_at(fd, buf, sizeof buf, at);
    // Closed even after a failed write, and its result counts, since a write error may surface
    // only here.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        error_id(2025);
        return -1;
    }
    std::string log;
    en_font_catalog.GetLogPath(index, log);
    append_kern_log(log.c_str(), code);
    return 0;
}

int cmd_mfont_kern(int event, Dc* dc) {
    switch (event) {
    case CMD_START: kern_start(dc); return 0;
    case WM_CHAR:
        // Control characters leave the command without saving.
        if (typed_char < 32) {
            kern_leave();
            end_command_nodc();
        } else if (typed_char >= 256) {
            error_id(3110);
            kern_start(dc);
        } else {
            // Must come before kern_leave: the profile is measured from the selection, which
            // includes the temporary copies that kern_leave frees.
            save_kern_profile(static_cast<unsigned>(typed_char));
            kern_leave();
            clear_view(dc);
            draw_ehead(&draw_list, DRAW_NORMAL, dc);
            unselect_all(&draw_list);
            view_host().invalidate();
            end_command_nodc();
        }
        return 0;
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
    case CMD_ESC:
        kern_leave();
        end_command(dc);
        return 0;
    default: return 0;
    }
}

// --- new font files -----------------------------------------------------------------------

void rescan_font_catalogue(FontCatalog* cat) {
    if (!cat) return;
    // Fonts are remembered by file name, because a scan may give the same font another index. A
    // name no longer found leaves the index the scan set.
    const std::string current = cat->GetCount() > 0 ? cat->GetFileName(cat->GetCurrent()) : "";
    const std::string fresh = cat->GetCount() > 0 ? cat->GetFileName(cat->GetNewIndex()) : "";
    scan_font_catalog(nullptr, cat);
    const int c = current.empty() ? -1 : cat->FindByName(current.c_str());
    if (c >= 0) cat->Select(c);
    const int n = fresh.empty() ? -1 : cat->FindByName(fresh.c_str());
    if (n >= 0) cat->SetNewIndex(n);
}

int make_new_font_file(std::string path, int font_class, const std::string& display_name) {
    namespace fs = std::filesystem;
    path = to_native_separators(path);
    if (!font_file_base_ok(path)) {
        beep_error();
        return -1;
    }
    // Only the font folder is listed in the catalogues.
    const std::string folder = FontCatalog::GetFontFolder();
    std::error_code ec;
    // A path outside the font folder keeps only its file name: /tmp/a.x becomes a.x in the font
    // folder. A failed comparison counts as different and ends the same way.
    if (!folder.empty() && !fs::equivalent(fs::path(path).parent_path(), folder, ec))
        path = (fs::path(folder) / fs::path(path).filename()).string();
    char status[600];
    std::snprintf(status, sizeof status, "New Font %s,<%s>", path.c_str(), display_name.c_str());
    status_text(status);
    view_host().set_wait_cursor(true);
    std::string backup;
    if (fs::exists(path, ec)) {
        std::vector<char> b(path.begin(), path.end());
        // Eight spare zero bytes give replace_ext room to lengthen the name in place and keep it
        // terminated.
        b.resize(path.size() + 8, '\0');
        replace_ext(b.data(), ".BAK");
        backup = b.data();
        // An older backup is dropped, so only the latest replaced file is kept. If the rename then
        // fails, the existing font is still under its own name.
        fs::remove(backup, ec);
        if (std::rename(path.c_str(), backup.c_str()) != 0) {
            view_host().set_wait_cursor(false);
            file_error(2025, path.c_str());
            return -1;
        }
    }
    FontRandom rnd(font_random_seed_now());
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, font_class, path.c_str(), display_name.c_str(), rnd, font_date_now());
    const int r = font_class == FONT_CLASS_CHINESE  ? write_chinese_font_file(path.c_str(), header, rnd)
                  : font_class == FONT_CLASS_SYMBOL ? write_symbol_font_file(path.c_str(), header)
                                                    : write_english_font_file(path.c_str(), header, rnd);
    // A partly written file is removed and the backup, if one was made, takes its name back. After
    // success the backup stays on disk.
    if (r != 0) {
        fs::remove(path, ec);
        if (!backup.empty()) std::rename(backup.c_str(), path.c_str());
        view_host().set_wait_cursor(false);
        return -1;
    }
    rescan_font_catalogue(catalog_of(font_class));
    refill_font_combos();
    view_host().set_wait_cursor(false);
    return 0;
}

int cmd_mfont_newfont(int event, Dc*) {
    if (event != CMD_START) return 0;
    set_cmd_name();
    prompt(cmd_name);
    // The command ends here, before the dialog opens, so neither exit below needs an end_command
    // call.
    cur_cmd = 0;
    std::string path, display;
    int font_class = 0;
    if (run_font_file_dialog(&path, &font_class, &display) != 0) {
        set_prompt("");
        return 0;
    }
    make_new_font_file(path, font_class, display);
    return 0;
}

int cmd_mfont_glyph(int event, Dc* dc) {
    if (event != CMD_START) return 0;
    // One handler serves all the glyph commands, so the current command id decides which row
    // applies.
    const MakerKind* m = maker_of(cur_cmd);
    if (!m) {
        end_command_nodc();
        return 0;
    }
    run_maker(*m, dc);
    return 0;
}

void install_char_maker_commands() {
    for (const MakerKind& m : kMakers) register_cmd_handler(m.id, &cmd_mfont_glyph);
    register_cmd_handler(ID_MFONT_KERN, &cmd_mfont_kern);
    register_cmd_handler(ID_MFONT_NEWFONT, &cmd_mfont_newfont);
}
