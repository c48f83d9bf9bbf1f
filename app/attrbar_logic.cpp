// The logic of the attribute bar.
#include "app/attrbar_logic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"

// Builds the rows the lists show from the layer, width, line-type and font tables, and turns a
// chosen row back into a value. The row builders and attr_row_value mirror each other, so a change
// to the leading special rows has to be made in both. attr_choose then either writes the
// current-attribute globals or changes the picked entities between undo_begin and
// undo_next_serial, and reports to the frame through the hooks. Font lists take a separate path
// through three shared models, and typed widths enter through attr_typed_width.
FontComboMru ch_font_combo_mru(&ch_font_catalog);
FontComboMru en_font_combo_mru(&en_font_catalog);
FontComboMru sym_font_combo_mru(&sym_font_catalog);

namespace {

AttrBarHooks g_hooks;
// The lists offer at most the colours 0..253.
constexpr int PALETTE_LIMIT_FOR_LISTS = 254;

// Assigns fresh models into the existing objects, so pointers to them, such as the one a font
// delegate keeps, stay valid across a reset.
void reset_attr_models() {
    ch_font_combo_mru = FontComboMru(&ch_font_catalog);
    en_font_combo_mru = FontComboMru(&en_font_catalog);
    sym_font_combo_mru = FontComboMru(&sym_font_catalog);
}
const bool registered_ = register_reset(&reset_attr_models);


std::string str_of(int id) { return load_str(id); }

std::string width_text(double w) {
    char buf[64];
    width_table.Format(buf, sizeof buf, w);
    return buf;
}

// Colours offered by the colour lists: below palette_count and 254.
int offered_colors() { return palette_count < PALETTE_LIMIT_FOR_LISTS ? palette_count : PALETTE_LIMIT_FOR_LISTS; }

bool takes_fill(const ENODE* e) { return e->type == ET_CIRCLE || e->type == ET_PLINE || e->type == ET_INSERT; }

void clear_picks() {
    sel_unselect(&pick_list);
    sel_free(&pick_list);
}

// For a width, value is a row of the width table and the entity stores the width found there, not
// the row. The byte casts rely on attr_choose having refused values outside 0..255. Fills do not
// come through here, as attr_choose uses set_fill_index for them.
void set_attr(ENODE* e, int ctl, int value) {
    switch (ctl) {
    case ATTR_LAYER: e->layer = static_cast<uint8_t>(value); break;
    case ATTR_COLOR: e->color = static_cast<uint8_t>(value); break;
    case ATTR_LTYPE: e->ltype = static_cast<uint8_t>(value); break;
    case ATTR_WIDTH: e->width = static_cast<float>(width_table.GetAt(value)); break;
    default: break;
    }
}

}  // namespace

FontComboMru* font_model_of(int ctl) {
    switch (ctl) {
    case ATTR_CH_FONT: return &ch_font_combo_mru;
    case ATTR_EN_FONT: return &en_font_combo_mru;
    case ATTR_SYM_FONT: return &sym_font_combo_mru;
    default: return nullptr;
    }
}

FontCatalog* font_catalog_of(int ctl) {
    switch (ctl) {
    case ATTR_CH_FONT: return &ch_font_catalog;
    case ATTR_EN_FONT: return &en_font_catalog;
    case ATTR_SYM_FONT: return &sym_font_catalog;
    default: return nullptr;
    }
}

// --- rows ---------------------------------------------------------------------------

ComboRows layer_combo_rows(int n) {
    ComboRows r;
    if (n < 0) n = layer_table.GetCurrent();
    for (int i = 0; i < layer_table.GetCount(); ++i) {
        if (layer_table.IsSystem(i)) continue;
        // The size before the push is the row this layer is about to get. If layer 1 is a system
        // layer, layer 2 lands in row 1, so rows and layer indices can differ.
        if (i == n) r.selected = static_cast<int>(r.data.size());
        r.data.push_back(i);
        r.texts.emplace_back(layer_table.GetName(i));
    }
    // Layer n may have no row, for instance when it is a system layer; the first row is then
    // shown, while the table still takes n below.
    if (r.selected < 0 && !r.data.empty()) r.selected = 0;
    layer_table.SetCurrent(n);
    return r;
}

namespace {
// The special rows come first and carry their string id as item data, where the other rows carry
// the colour number. The parameter selected is a row, not a colour; one outside the list selects
// nothing.
ComboRows colour_rows(std::initializer_list<int> specials, int selected) {
    ComboRows r;
    for (int id : specials) {
        r.data.push_back(id);
        r.texts.push_back(str_of(id));
    }
    for (int c = 0; c < offered_colors(); ++c) {
        r.data.push_back(c);
        r.texts.push_back(std::to_string(c));
    }
    r.selected = (selected >= 0 && selected < static_cast<int>(r.data.size())) ? selected : -1;
    return r;
}
}  // namespace

// Colour 7 sits in row 8, behind the "by layer" row; 255 stands for "by layer" itself and gives
// row 0.
ComboRows color_combo_rows(int k) { return colour_rows({STR_BY_LAYER}, k == 255 ? 0 : k + 1); }

// The two special rows shift the colours by two: fill 5 selects row 7, -1 selects "no fill" in row
// 1 and -2 "same as the outline" in row 0.
ComboRows fill_combo_rows(int f) { return colour_rows({STR_FILL_SAME, STR_FILL_NONE}, f + 2); }

ComboRows width_combo_rows() {
    ComboRows r;
    const int n = width_table.GetCount();
    char buf[256];
    for (int i = 0; i < n; ++i) {
        std::string t;
        if (i == 0) {
            t = width_text(-3.0);
        } else if (i == 1) {
            // This text depends on cur_layer and its width, so the rows have to be built again
            // when either changes.
            std::snprintf(buf, sizeof buf, "%s(%s)", load_str(2432), width_text(layer_width(cur_layer)).c_str());
            t = buf;
        } else if (i == 2) {
            t = str_of(2433);
        } else {
            std::snprintf(buf, sizeof buf, "%s= %s", load_str(2434), width_text(width_table.GetAt(i)).c_str());
            t = buf;
        }
        // Rows match the indices of the width table one to one, which lets attr_choose pass a row
        // straight to Select.
        r.data.push_back(i);
        r.texts.push_back(t);
    }
    const int cur = width_table.GetCurrentIndex();
    r.selected = (cur >= 0 && cur < n) ? cur : -1;
    return r;
}

ComboRows ltype_combo_rows(int t) {
    ComboRows r;
    const int n = ltype_table.GetCount();
    for (int i = 0; i < n; ++i) {
        r.data.push_back(i);
        const char* d = ltype_table.GetDescription(i);
        // A null description still gets an empty row; skipping it would shift the later rows away
        // from their line-type indices.
        r.texts.emplace_back(d ? d : "");
    }
    r.selected = (t >= 0 && t < n) ? t : -1;
    return r;
}

ComboRows font_combo_rows(FontComboMru& m) {
    ComboRows r;
    const int n = m.GetItemCount();
    for (int i = 0; i < n; ++i) {
        r.data.push_back(i);
        r.texts.emplace_back(m.GetItemText(i));
    }
    const int cur = m.GetCurrentRow();
    r.selected = (cur >= 0 && cur < n) ? cur : -1;
    return r;
}

void font_model_reset(FontComboMru& m, FontCatalog& cat) {
    m.Reset();
    m.Attach(&cat);
    // SelectItem takes a list row. Right after the reset there are no recently used rows in front,
    // so the catalogue index serves as the row.
    if (cat.GetCount() > 0) m.SelectItem(cat.GetCurrent());
}

// --- choices ------------------------------------------------------------------------

int attr_row_value(int ctl, int row, int item_data) {
    switch (ctl) {
    // System layers are left out of the list, so the row number cannot stand for the layer; the
    // item data holds the real index.
    case ATTR_LAYER: return item_data;
    case ATTR_COLOR: return row == 0 ? 255 : row - 1;
    case ATTR_FILL: return row - 2;
    default: return row;
    }
}

int attr_choose(int ctl, int row, int item_data) {
    if (row < 0) return ATTR_NOTHING;
    const int value = attr_row_value(ctl, row, item_data);
    if (ctl == ATTR_WIDTH && (row >= width_table.GetCount())) return ATTR_NOTHING;

    // A running command takes precedence: even with entities picked, the choice then sets the
    // current attribute and leaves the picks alone.
    if (cur_cmd != 0 || !sel_not_empty(&pick_list)) {
        switch (ctl) {
        case ATTR_LAYER:
            cur_layer = value;
            layer_table.SetCurrent(value);
            if (g_hooks.refill_layer_watch) g_hooks.refill_layer_watch();
            break;
        case ATTR_COLOR: cur_color = value; break;
        case ATTR_FILL: cur_fill = static_cast<int16_t>(value); break;
        case ATTR_LTYPE: cur_ltype = value; break;
        case ATTR_WIDTH: width_table.Select(row); break;
        default: return ATTR_NOTHING;
        }
        return ATTR_SET_CURRENT;
    }

    // Entities keep their layer, colour and line type in one byte each.
    if ((ctl == ATTR_LAYER || ctl == ATTR_COLOR || ctl == ATTR_LTYPE) && (value < 0 || value > 255))
        return ATTR_NOTHING;

    std::vector<ENODE*> picks;
    std::unordered_set<ENODE*> seen;
    // An entity met twice in the pick list is kept once, so it is saved for undo and changed a
    // single time in the step. For a fill, entities that cannot take one are dropped here, before
    // the undo step is opened.
    for (ENODE* e = pick_list_next(nullptr); e; e = pick_list_next(e))
        if (seen.insert(e).second && (ctl != ATTR_FILL || takes_fill(e))) picks.push_back(e);

    if (ctl == ATTR_FILL) {
        if (picks.empty()) return ATTR_NOTHING;  // only lines and arcs: nothing changes, the picks stay
        undo_begin();
        for (ENODE* e : picks) {
            // Saved before the change, so that the undo record holds the old fill.
            undo_save_enode_sorted(e);
            set_fill_index(e, value);
        }
        undo_next_serial();
    } else {
        undo_begin();
        for (ENODE* e : picks) {
            undo_save_enode_sorted(e);
            set_attr(e, ctl, value);
        }
        undo_next_serial();
    }
    clear_picks();
    if (!picks.empty() && g_hooks.invalidate_view) g_hooks.invalidate_view();
    return ATTR_APPLIED;
}

// TrueType fonts cannot be chosen while a font-making command runs.
int font_making_command_running() { return is_font_making_cmd(cur_cmd) ? 1 : 0; }

int attr_choose_font(int ctl, int row) {
    FontComboMru* m = font_model_of(ctl);
    if (!m || row < 0) return 0;
    const int kind = m->GetItemTtfKind(row);
    if (kind < 0) return 0;  // the separator row
    // Only kinds 1 and 2 are refused. The row is converted for the rejection because recently used
    // rows and the separator push the catalogue rows down.
    if (font_making_command_running() && (kind == 1 || kind == 2)) {
        reject_ttf_font(m->Catalog(), m->ItemToIndex(row));
        return 0;
    }
    m->SelectItem(row);
    return 1;
}

TypedWidth attr_typed_width(const char* text) {
    const char* t = text ? text : "";
    double v = std::atof(t);
    // A text that does not begin with a number reads as 0, so the part after "=" is tried: "W=
    // 0.35" gives 0.35.
    if (v == 0.0) {
        if (const char* eq = std::strchr(t, '=')) v = std::atof(eq + 1);
    }
    // atof also accepts "inf" and "nan", and a NaN would pass the comparison, hence the separate
    // test. Zero and negative numbers end here too and keep the current row.
    if (!std::isfinite(v) || v < 1e-8) {
        const int cur = width_table.GetCurrentIndex();
        width_table.Select(cur);
        return {cur, false};
    }
    int r = width_table.Add(v);
    bool refill = false;
    // When Add gives no positive row, the width is looked up instead, and row 2, the hairline, is
    // the last resort. The caller is told to refill before it selects the row.
    if (r <= 0) {
        refill = true;
        r = width_table.Find(v);
        if (r < 0) r = 2;
    }
    width_table.Select(r);
    return {r, refill};
}

// Of "A\nB\nC" the tooltip takes "B"; "A\n" has an empty second part and gives "A"; a string
// without a line break is used whole.
std::string attr_tooltip(int ctl) {
    std::string s = load_str(ctl);
    const size_t nl = s.find('\n');
    if (nl != std::string::npos) {
        std::string second = s.substr(nl + 1);
        const size_t nl2 = second.find('\n');
        if (nl2 != std::string::npos) second.resize(nl2);
        s = second.empty() ? s.substr(0, nl) : second;
    }
    if (FontComboMru* m = font_model_of(ctl)) {
        s += " : ";
        s += m->GetItemText(-1);
    }
    // A Big5 character can take two bytes, so the cut goes through big5_prefix_len instead of
    // falling blindly at byte 79.
    if (s.size() > 79) s.resize(big5_prefix_len(s.c_str(), s.size(), 79));
    return s;
}

void set_attr_bar_hooks(const AttrBarHooks& h) { g_hooks = h; }
const AttrBarHooks& attr_bar_hooks() { return g_hooks; }
