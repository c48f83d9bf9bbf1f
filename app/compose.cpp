#include "app/compose.h"

#include <QGuiApplication>
#include <QLabel>

#include "app/attrbar_logic.h"
#include "app/filesvc.h"
#include "app/layerpick.h"
#include "app/mainframe.h"
#include "app/mainframe_logic.h"
#include "app/mvview.h"
#include "app/smalldlgs.h"
#include "app/viewcmds.h"
#include "app/viewlogic.h"
#include "app/viewsvc.h"
#include "commands/commands.h"
#include "commands/curvearcs.h"
#include "core/docstate.h"
#include "core/gbswitch.h"
#include "core/install.h"
#include "core/messages.h"
#include "core/selection.h"
#include "effects/effect_cmds.h"
#include "outkit/printpick_dlg.h"
#include "output/install.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotjob.h"
#include "output/userplot.h"
#include "text/charmaker.h"
#include "text/symcmd.h"
#include "text/textcmds.h"
#include "text/textfile.h"
#include "text/textlines.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/simdlg.h"
#include "view/dispatch.h"
#include "view/esccheck.h"
#include "view/idlepick.h"
#include "view/install.h"
#include "view/viewhost.h"
#include "view/workarea.h"
#include "view/zoom.h"

void install_app() {
    install_drawing_files();
    install_view_commands();
    install_view_services();
    install_text_list_source();
    install_change_dialogs();
    curve_arcs_hooks().input_box = [](const char* prompt, char* buf, int capacity) {
        return input_text_dialog(prompt, buf, capacity);
    };
    idle_pick_hooks().background = [] { return bg_color; };
    idle_pick_hooks().drawing_changed = [] { drawing_modified = 1; };
    view_services().zoom_at_cursor = &zoom_at_cursor;
    // The user-defined plotter's command language, read when the view is
    // created and freed when it goes.
    view_services().read_user_plotter = [] {
        char path[260];
        read_user_plotter(program_path(path, "TVIX-PLT.DRV"));
    };
    view_services().free_user_plotter = &free_user_plotter;
    // While the measure-media command asks the plotter the prompt line
    // shows the time left (the rest of its wiring is install_output's).
    machine_query_hooks().idle = [] {
        if (!main_frame) return;
        if (auto* line = main_frame->findChild<QLabel*>("prompt_line")) line->repaint();
    };
    // A plot to a printer that is gone asks for another.
    plot_channel_hooks().pick_printer = &pick_printer;
    // The names of tile files written by a tiled plot go to the prompt line.
    set_plot_owner_handler([](void*, int code, const std::string& text) {
        if (main_frame) main_frame->promptFromOutside(code, text.c_str());
    });
    // The symbol border command shows its font in the attribute bar's
    // symbol font list (after the recently used fonts and their separator).
    // The character maker shows what it stores on the status bar.
    char_maker_hooks().status_text = &set_status_text;
    set_symbol_font_shown_fn([](int index) {
        const int mru = sym_font_combo_mru.GetMruCount();
        if (main_frame) main_frame->postAttrMessage(ATTR_SELECT_MSG, ATTR_SYM_FONT, mru > 0 ? index + mru + 1 : index);
    });
    // The simulation panel belongs to the view; continuous play gives the
    // focus back to the main window.
    sim_panel_hooks().owner = []() -> QWidget* { return main_frame ? main_frame->view() : nullptr; };
    sim_panel_hooks().activate_main = [] {
        if (main_frame) main_frame->activateWindow();
    };
    cmd_hooks().center_scroll = [](Dc*) {
        if (main_frame && main_frame->view()) main_frame->view()->centerScroll();
    };
    // A long text file import stops on ESC.
    set_text_import_break_fn(&esc_pressed);
    // Ctrl held while picking takes a character's whole string or a group,
    // and grips dragged while scaling or positioning go by whole multiples:
    // the key state is the keyboard's own at the moment it is asked.
    set_ctrl_state_fn([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier) ? 1 : 0; });
}

void install_program() {
    install_core();
    install_view();
    install_view_tools();
    install_app();
    install_output();
    install_draw_commands();
    install_effect_commands();
    install_text_commands();
    install_symbol_command();
    install_char_maker_commands();
    install_toolpath_commands();
    init_gb_big5_switch();
}

void uninstall_program() {
    uninstall_view();
    uninstall_toolpath_commands();
    set_save_drawing_fn(nullptr);
    set_text_list_dialog(nullptr);
    set_text_import_break_fn(nullptr);
    set_ctrl_state_fn(nullptr);
    uninstall_drawing_files();
    machine_query_hooks() = MachineQueryHooks{};
    curve_arcs_hooks() = CurveArcsHooks{};
}
