#include "toolpath/cutedit_cmd.h"

#include <cstdio>
#include <string>

#include "core/docstate.h"
#include "core/geom.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/reset.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutedit.h"
#include "toolpath/cutpath.h"
#include "toolpath/cutpick.h"
#include "toolpath/cutrotate.h"
#include "view/cmdids.h"
#include "view/confirm.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pen.h"
#include "view/workarea.h"

int entry_choice = 0;

namespace {

constexpr int STR_CLEAR_ALL_PATHS = 4067;
// Types 0 to 7 with the closed-polyline and blank bits: what the delete
// command's first pick takes; the change-start pick leaves out rapids.
constexpr int kDeleteMask = 12543;
constexpr int kChangeStartMask = 12542;
constexpr int kRapidsOnly = 1;

CUTNODE* edit_path_first = nullptr;
CUTNODE* edit_path_last = nullptr;
char g_entry_prompt[256];

void reset_cut_edit() {
    entry_choice = 0;
    edit_path_first = edit_path_last = nullptr;
    g_entry_prompt[0] = '\0';
}
const bool registered_ = register_reset(&reset_cut_edit);

const std::string& big5(const char* utf8) {
    // Each text is converted once; the few texts of the commands stay.
    static std::string texts[16];
    static const char* keys[16];
    for (int i = 0; i < 16; ++i) {
        if (keys[i] == utf8) return texts[i];
        if (!keys[i]) {
            keys[i] = utf8;
            texts[i] = utf8_to_big5(utf8);
            return texts[i];
        }
    }
    static std::string spare;
    spare = utf8_to_big5(utf8);
    return spare;
}

void box(const char* utf8) { error_box(big5(utf8).c_str()); }

uint32_t background() { return (bg_color & DF_COLOR_MASK) | CUT_DRAW_ON_DC; }

bool is_curve(const CUTNODE* n) { return n->kind() == CT_BEZIER3 || n->kind() == CT_BEZIER4; }

void clear_pick_marks(CUTNODE* n) { n->type &= ~CUT_PICK_MASK; }

// Erases the whole toolpath, removes the marked records and draws the
// rest again, re-linking the rapids.  The erase paints the background over
// the drawing where the toolpath ran, so the view is repainted whole as
// well: the shapes under the removed path show again.
void remove_marked(Dc* dc) {
    draw_cut_list(&cut_list, background(), dc);
    remove_marked_cut_nodes(&cut_list);
    draw_cut_list(&cut_list, CUT_DRAW_NORMAL | CUT_DRAW_RELINK, dc);
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
}

// --- delete path ---------------------------------------------------------------------------

void delete_first_pick(Dc* dc) {
    if (!cut_pick_hit.node) return;
    clear_pick_marks(cut_pick_hit.node);
    cut_path_lead_rapid(&cut_pick_hit.node);
    CUTNODE* e = cut_pick_hit.node;
    e->type = (e->type & ~CUT_RANGE_MEMBER_MASK) | 0x100;
    draw_cut_node(e, highlight_mode(), dc);
    cut_first_hit = cut_pick_hit;
    cmd_step = 1;
    pick_type_mask = kRapidsOnly;
    cut_pick_prompt = big5("選取快速移動路徑或按 'E' 刪除到最後").c_str();
    pick_cut_path_state(CMD_SELECT, dc);
}

void delete_second_pick(Dc* dc) {
    if (!cut_pick_hit.node) return;
    clear_pick_marks(cut_pick_hit.node);
    cut_path_lead_rapid(&cut_pick_hit.node);
    CUTNODE* a = cut_first_hit.node;
    draw_cut_node(a, CUT_DRAW_NORMAL, dc);
    a->type &= ~CUT_RANGE_MEMBER_MASK;
    CUTNODE* first = nullptr;
    CUTNODE* last = nullptr;
    if (delete_cut_range(a, cut_first_hit.prim.type == ET_LINE, cut_pick_hit.node, cut_pick_hit.prim.type == ET_LINE,
                         &first, &last) < 0) {
        pick_cut_path_state(CMD_START, dc);
        cmd_step = 0;
        return;
    }
    mark_cut_range(first, last, 1);
    remove_marked(dc);
    end_cut_edit(nullptr);
}

// --- change start ---------------------------------------------------------------------------

void ask_entry_again(Dc* dc) {
    cut_pick_prompt = entry_prompt(entry_choice, g_entry_prompt);
    pick_cut_path_state(CMD_SELECT, dc);
}

void path_pick(Dc* dc) {
    CUTNODE* e = cut_pick_hit.node;
    if (!e) return;
    clear_pick_marks(e);
    draw_cut_node(e, highlight_mode(), dc);
    const int closed = check_closed_cut_path(&cut_list, e);
    if (closed != 1) {
        box(closed == 0 ? "選取的切割路徑有問題或有錯誤,請重新選取" : "選取之切割段需為封閉路徑,請重新選取");
        draw_cut_node(e, CUT_DRAW_NORMAL, dc);
        pick_cut_path_state(CMD_START, dc);
        return;
    }
    draw_cut_node(e, CUT_DRAW_NORMAL, dc);
    edit_path_first = cut_path_first(e);
    edit_path_last = cut_path_last(e);
    draw_cut_range(edit_path_first, edit_path_last, highlight_mode(), dc);
    cut_first_hit = cut_pick_hit;
    cmd_step = 1;
    ask_entry_again(dc);
    set_cut_snap_mode(entry_choice);
}

void entry_pick(Dc* dc) {
    CUTNODE* e = cut_pick_hit.node;
    if (!e) return;
    CUTNODE* first = edit_path_first;
    CUTNODE* last = edit_path_last;
    auto refuse = [&](const char* text) {
        box(text);
        draw_cut_range(first, last, highlight_mode(), dc);
        ask_entry_again(dc);
    };
    if (!node_in_cut_range(e, first, last)) {
        clear_pick_marks(e);
        refuse("選取之新切入點不在原選取之切割路徑上");
        return;
    }
    clear_pick_marks(e);
    draw_cut_node(e, highlight_mode(), dc);
    if ((entry_choice == ENTRY_MIDDLE || entry_choice == ENTRY_NEAREST) && is_curve(e)) {
        refuse("所選切入路徑為曲線,僅可由端點切入,不可由終點或中間點切入\n請重新選擇切入點");
        return;
    }
    DPT pt{};
    CUTNODE* n = cut_entry_point(first, last, e, cut_pick_hit.cursor, entry_choice, &pt);
    if (!n || cut_path_first(n) != first || cut_path_last(n) != last) {
        refuse("選取之切割路徑錯誤");
        return;
    }
    if (n == first && pt_dist_sq(pt, cut_rec_from(n)) <= 1e-6) {
        draw_cut_range(first, last, CUT_DRAW_NORMAL, dc);
        end_cut_edit(nullptr);
        return;
    }
    draw_cut_range(first, last, background(), dc);
    // The rotation draws the path again itself, whatever its result: the
    // records it joined may be gone.
    rotate_closed_cut_path(&cut_list, n, entry_choice, pt, first, last, dc);
    // The erased path and its old rapid may have run over the drawing.
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
    edit_path_first = edit_path_last = nullptr;
    end_cut_edit(nullptr);
}

}  // namespace

char* entry_prompt(int choice, char* buf) {
    static const char* const texts[3] = {"選取切入點位置　<端點(E)>/中點(M)/最近點(N)",
                                         "選取切入點位置　端點(E)/<中點(M)>/最近點(N)",
                                         "選取切入點位置　端點(E)/中點(M)/<最近點(N)>"};
    if (choice >= 0 && choice <= 2 && buf) std::snprintf(buf, 256, "%s", big5(texts[choice]).c_str());
    return buf;
}

void set_cut_snap_mode(int choice) {
    static const int bits[3] = {CUT_SNAP_END, CUT_SNAP_MIDDLE, CUT_SNAP_NEAREST};
    if (choice >= 0 && choice <= 2) cut_snap_mode = bits[choice];
}

int cmd_mvcut_clear(int ask, Dc* dc) {
    (void)dc;
    cur_cmd = 0;
    const bool moves = has_cut_moves() != 0;
    if (moves && ask && ask_ok_cancel(main_title().c_str(), load_str(STR_CLEAR_ALL_PATHS), 2) != 1) return -1;
    free_cut_list(&cut_list);
    reset_cut_state();
    if (moves && cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
    if (!has_unlocked(&draw_list)) drawing_modified = 0;
    return 1;
}

int cmd_mvcut_back(int event, Dc* dc) {
    (void)event;
    cur_cmd = 0;
    CUTNODE* open = last_path_opening(&cut_list);
    if (!open) return 0;
    mark_cut_range(open, cut_list.last, 1);
    remove_marked(dc);
    return 0;
}

int cmd_delete_cut_path(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        pick_cut_path_state(CMD_START, dc);
        clear_cut_snap_mode();
        pick_type_mask = kDeleteMask;
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 0)
            delete_first_pick(dc);
        else
            delete_second_pick(dc);
        return 0;
    case WM_MBUTTONDOWN:
        if (cmd_step == 0) {
            beep_error();
            pick_cut_path_state(CMD_SELECT, dc);
        } else {
            cut_pick_hit.node = cut_first_hit.node;
            delete_second_pick(dc);
        }
        return 0;
    case CMD_ENTER:
        if (cmd_step == 1 && peek_upper(typed_text) == 'E') {
            cut_pick_hit.node = cut_list.last;
            delete_second_pick(dc);
        } else {
            pick_cut_path_state(CMD_START, dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        if (cmd_step == 1 && cut_first_hit.node) {
            draw_cut_node(cut_first_hit.node, CUT_DRAW_NORMAL, dc);
            cut_first_hit.node->type &= ~CUT_RANGE_MEMBER_MASK;
        }
        end_cut_edit(nullptr);
        return 0;
    case CMD_SUSPEND:
        pick_cut_path_state(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: pick_cut_path_state(CMD_REPAINT, dc); return 0;
    default: return 0;
    }
}

int cmd_change_cut_start(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        pick_cut_path_state(CMD_START, dc);
        clear_cut_snap_mode();
        pick_type_mask = kChangeStartMask;
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 0)
            path_pick(dc);
        else
            entry_pick(dc);
        return 0;
    case WM_MBUTTONDOWN:
        if (cmd_step == 0)
            end_cut_edit(nullptr);
        else
            pick_cut_path_state(CMD_SELECT, dc);
        return 0;
    case CMD_ENTER:
        if (cmd_step == 0) {
            pick_cut_path_state(CMD_START, dc);
        } else {
            const int c = peek_upper(typed_text);
            const int choice = c == 'E' ? ENTRY_END : c == 'M' ? ENTRY_MIDDLE : c == 'N' ? ENTRY_NEAREST : -1;
            if (choice >= 0 && choice != entry_choice) {
                entry_choice = choice;
                cut_pick_prompt = entry_prompt(choice, g_entry_prompt);
            }
            pick_cut_path_state(CMD_SELECT, dc);
            set_cut_snap_mode(entry_choice);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        if (cmd_step == 1) draw_cut_range(edit_path_first, edit_path_last, CUT_DRAW_NORMAL, dc);
        end_cut_edit(nullptr);
        return 0;
    case CMD_SUSPEND:
        pick_cut_path_state(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: pick_cut_path_state(CMD_REPAINT, dc); return 0;
    default: return 0;
    }
}

void install_cut_edit_commands() {
    register_cmd_handler(ID_MVCUT_CLEAR, &cmd_mvcut_clear);
    register_cmd_handler(ID_MVCUT_BACK, &cmd_mvcut_back);
    register_cmd_handler(ID_MVCUT_DELETE_PATH, &cmd_delete_cut_path);
    register_cmd_handler(ID_MVCUT_CHANGE_START, &cmd_change_cut_start);
    set_cut_path_state_handler(&pick_cut_path_state);
}
