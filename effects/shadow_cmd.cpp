/*
 * Turns a dragged vector into a shadow. The drag command calls finish, which passes the vector to
 * make_shadow; that runs the dialog, has shadow_shapes build the pieces in a list of their own,
 * and splices them into the drawing's list only once they are stamped. Contour trees exist only
 * inside shadow_shapes, which frees them on each path after creating them.
 */
#include "effects/shadow_cmd.h"

#include "commands/editsel.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "effects/subtract.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/render.h"

double shadow_gap = 0;

namespace {

// Circles, polylines and instances.
constexpr int kShadowTypes = 0x308;
constexpr int STR_UNSOUND = 4088;  // a weld could not be made

void reset_shadow() { shadow_gap = 0; }
const bool registered_ = register_reset(&reset_shadow);

// The result of make_shadow is not looked at, so a cancelled dialog also ends with the selection
// cleared and the command finished.
void finish(const XFORM& t, Dc* dc) {
    make_shadow(&draw_list, &t, dc);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    end_command_nodc();
}

void cancel(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    end_command(dc);
}

const DragTranslateCommand kShadow = {kShadowTypes, &finish, &cancel};

}  // namespace

int shadow_shapes(EHEAD* result, EHEAD* list, const XFORM* x, double gap, Dc* dc) {
    if (!result || !list || !x) return -1;
    CHEAD source, shadow;
    chead_init(&source);
    chead_init(&shadow);
    int r = 0;
    if (build_island_tree(list, &source, 1, 0) > 0) {
        // The copy has to come before the growth, which replaces source in place; in the other
        // order the shadow would be grown too.
        copy_contour_tree_xform(&shadow, &source, x, nullptr);
        // A return of 0, as for a gap of 0, leaves source as it was and the cut goes on with the
        // ungrown shapes.
        if (grow_contour_tree(&source, gap, dc) < 0)
            r = -2;
        else
            r = subtract_contour_sets(result, &source, &shadow, dc) > 0 ? 1 : -2;
    }
    free_contour_tree(&source);
    free_contour_tree(&shadow);
    return r;
}

int make_shadow(EHEAD* list, const XFORM* x, Dc* dc) {
    if (!list || !x) return -1;
    int layer = cur_layer, colour = cur_color;
    if (run_shadow_dlg(&layer, &colour, &shadow_gap) != 1) return -1;
    // subtract_contour_sets gives the pieces cur_layer and cur_color, so the chosen attributes
    // must be in force around shadow_shapes and are popped straight after it.
    push_attrs_layer_color(layer, colour);
    EHEAD result;
    ehead_init(&result);
    const int made = shadow_shapes(&result, list, x, shadow_gap, dc);
    pop_attrs();
    if (made == -2) warn_id(STR_UNSOUND);
    if (stamp_ehead_record(&result) > 0) {
        for (ENODE* e = result.first; e; e = e == result.last ? nullptr : e->next) {
            e->flags &= ~EF_SEL_MASK;
            if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        }
        ehead_splice(list, &result);
    }
    ehead_free(&result);
    return 1;
}

int cmd_effect_shadow(int event, Dc* dc) { return run_drag_translate_command(event, dc, kShadow); }
