#include "view/install.h"

#include "core/install.h"
#include "view/idlepick.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/viewhost.h"
#include "view/zoom.h"

void install_view() {
    install_render();
    install_pick_filters();
    install_point_input();
    install_input_states();
    install_view_logic();
}

void install_view_tools() {
    install_idle_pick();
    install_zoom_commands();
}

void install_headless() {
    install_core();
    install_view();
}
