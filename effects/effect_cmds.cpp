/*
 * Ties effect command ids to their handlers in the dispatcher; ID_EFFECT_INOUT_LINE and
 * ID_EFFECT_WHITEBORDER go to the same function, cmd_effect_inout_line, so a change to that
 * handler reaches both commands.
 */
#include "effects/effect_cmds.h"

#include "effects/bridge_cmd.h"
#include "effects/deform_cmd.h"
#include "effects/offset_cmd.h"
#include "effects/shadow_cmd.h"
#include "effects/weld_cmd.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

void install_effect_commands() {
    register_cmd_handler(ID_EFFECT_DISTORTION, &cmd_effect_distortion);
    register_cmd_handler(ID_EFFECT_WELD, &cmd_effect_weld);
    register_cmd_handler(ID_EDIT_OFFSET, &cmd_edit_offset);
    register_cmd_handler(ID_EFFECT_INOUT_LINE, &cmd_effect_inout_line);
    register_cmd_handler(ID_EFFECT_WHITEBORDER, &cmd_effect_inout_line);
    register_cmd_handler(ID_EFFECT_SHADOW, &cmd_effect_shadow);
    register_cmd_handler(ID_EFFECT_BRIDGE_CUT, &cmd_effect_bridge_cut);
}
