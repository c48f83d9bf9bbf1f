#include "commands/commands.h"

#include "commands/line.h"
#include "view/dispatch.h"

void install_draw_commands() { register_cmd_handler(ID_DRAW_LINE, &cmd_draw_line); }
