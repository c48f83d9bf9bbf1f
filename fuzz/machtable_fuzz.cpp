// The machine table file "TVIX-TBL.DEF" and a post table's header line, read
// as the view's start-up and the machine set-up read them.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "output/machtable.h"
#include "output/outcfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_write("TVIX-TBL.DEF", bytes);

    reset_machine_table();
    const MachineTable before = machine_table;
    const int read = read_machine_table(path);
    fuzz_check(read == -2 || read == -3 || (read >= 1 && read <= kMachineTableMax), "read result out of range",
               std::to_string(read));
    if (read < 0) {
        fuzz_check(std::memcmp(&before, &machine_table, sizeof before) == 0, "a failed read changed the rows");
    } else {
        fuzz_check(machine_table.count == read, "row count differs from the result");
        for (int i = 0; i < machine_table.count; ++i) {
            const MachineTableRow& row = machine_table.rows[i];
            fuzz_check(std::memchr(row.name, 0, sizeof row.name) != nullptr, "name without its end", std::to_string(i));
            fuzz_check(std::strlen(row.name) <= kMachineNameMax, "name longer than its limit", std::to_string(i));
            fuzz_check(std::isfinite(row.width) && row.width > 0 && std::isfinite(row.height) && row.height > 0,
                       "row size not a positive number", std::to_string(i));
        }
    }

    // A current row past the table goes back to the first.
    machine_table_cur = 11;
    load_machine_table(path);
    fuzz_check(machine_table_cur >= 0 && machine_table_cur < machine_table.count, "current row outside the table");
    fuzz_check(machine_table_size[0] == machine_table.rows[machine_table_cur].width &&
                   machine_table_size[1] == machine_table.rows[machine_table_cur].height,
               "current size is not the current row's");

    // The same bytes as a post table: the header reader keeps its fields to the first line.
    std::string fields[5];
    const std::string drv = fuzz_write("TVIX-MV.DRV", bytes);
    if (read_post_header(drv, fields)) {
        const size_t first_line = bytes.find_first_of("\r\n");
        for (const std::string& f : fields)
            fuzz_check(first_line == std::string::npos || f.size() <= first_line, "header field longer than its line");
    }
    return 0;
}
