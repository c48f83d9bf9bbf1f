#include "output/install.h"

#include "output/engoutcmd.h"
#include "output/machquery.h"
#include "output/machtable.h"
#include "output/plotcmd.h"
#include "output/plotset_dlg.h"
#include "output/plotsetup_dlg.h"
#include "output/vartext.h"
#include "platform/qt/guicall.h"
#include "view/viewhost.h"
#include "view/workarea.h"

void install_output() {
    install_plot_commands();
    install_engrave_output();
    // The plot settings' button 3 sets the output plotter up.
    plot_setup_dialog_runner = [] { return run_output_plotter(); };
    view_services().load_machine_table = &load_machine_table_file;
    // The measure-media command asks the plotter and moves the work-area
    // frame; the cursor waits while the plotter is asked.
    view_services().check_paper = [](Dc* dc) { cmd_set_checkpaper(dc); };
    machine_query_hooks().resize_work_frame = &resize_work_frame;
    machine_query_hooks().wait_cursor = [](bool on) { view_host().set_wait_cursor(on); };
    // A post plug-in asks for the next copy's variable text from its worker
    // thread; the text is built on the user-interface thread.
    set_var_ui_runner([](const std::function<void()>& fn) {
        if (GuiCaller* c = gui_thread_caller())
            c->call(fn);
        else
            fn();
    });
}
