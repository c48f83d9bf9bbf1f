#include "output/install.h"

#include "output/machquery.h"
#include "output/machtable.h"
#include "view/viewhost.h"
#include "view/workarea.h"

void install_output() {
    view_services().load_machine_table = &load_machine_table_file;
    // The measure-media command asks the plotter and moves the work-area
    // frame; the cursor waits while the plotter is asked.
    view_services().check_paper = [](Dc* dc) { cmd_set_checkpaper(dc); };
    machine_query_hooks().resize_work_frame = &resize_work_frame;
    machine_query_hooks().wait_cursor = [](bool on) { view_host().set_wait_cursor(on); };
}
