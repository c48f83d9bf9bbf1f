#include "output/install.h"

#include "output/machtable.h"
#include "view/viewhost.h"

void install_output() { view_services().load_machine_table = &load_machine_table_file; }
