// The environment file (MORVANE.ENV) and the second INI dialect of its
// neighbours: read, merged into a new file, read again, single values read
// and written; then the status-bar coordinates of the material base read
// from it.
#include <sstream>
#include <string>

#include "app/envfile.h"
#include "app/viewlogic.h"
#include "fuzz/harness.h"
#include "platform/inifile.h"
#include "view/view_hist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(bytes);
        parse_env_file(in);
        std::istringstream old(bytes);
        std::ostringstream out;
        merge_env_file(&old, out);
    }
    fuzz_write("work/MORVANE.ENV", bytes);
    load_env_file("MORVANE.ENV");
    status_coord_text(DPT{work_area.x, work_area.y});
    if (write_env_file("MORVANE.ENV") == 0) load_env_file("MORVANE.ENV");
    std::string value;
    read_env_value("MORVANE.ENV", "Setting", "AutoSave", &value);
    read_env_value("MORVANE.ENV", "Cut", "MaterialBase", &value);

    fuzz_write("work/TVIX-CH.ENV", bytes);
    ini_get_string("TVIX-CH.ENV", "Export", "AiOutLineWidth", "0");
    ini_get_int("TVIX-CH.ENV", "Setting", "iMvtoFixPath", 0);
    ini_put_string("TVIX-CH.ENV", "Setting", "MvtoFixPath", "/tmp/out");
    ini_put_int("TVIX-CH.ENV", "Export", "AiOutLineWidth", 3);
    return 0;
}
