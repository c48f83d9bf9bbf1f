/*
 * Turns an I/O parameter record into dialog positions and back, and drives the edit loop around a
 * dialog passed in as a function. One record lives through the whole loop: a load replaces its
 * contents, Save and OK write the edited values into it, and each new run of the dialog is filled
 * from it.
 */
#include "plugins/lumex/setioparam.h"

#include <sys/stat.h>

#include "outkit/ioparam.h"
#include "platform/files.h"

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_folder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "LUMEX.PRM" gives ".", "/a.prm" gives "/" and "/x/a.prm" gives "/x".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Clamping keeps each position inside its control: word length 8 becomes 1, and 9 would also
// become 1.
IoDlgValues io_dlg_values(const IO_PARAM& p) {
    IoDlgValues v;
    v.code = clamp(p.code_type, 0, 3);
    v.port = clamp(p.port_index, 0, 15);
    const int i = io_param_rate_index(p.baud_rate);
    v.speed = i < 0 ? 6 : i;
    v.parity = clamp(2 - p.parity, 0, 2);
    v.word = clamp(p.word_length - 7, 0, 1);
    v.stop = clamp(p.stop_bits - 1, 0, 1);
    v.handshake = clamp(p.handshake, 0, 2);
    v.target = clamp(p.target, 0, 2);
    v.numbering = p.add_sequence ? 1 : 0;
    v.increment = p.sequence_step;
    v.dc[0] = p.dc1_code;
    v.dc[1] = p.dc2_code;
    v.dc[2] = p.dc3_code;
    v.dc[3] = p.dc4_code;
    return v;
}

void io_dlg_store(const IoDlgValues& v, IO_PARAM* p) {
    p->code_type = v.code;
    p->port_index = v.port;
    // The clamp keeps the index inside the twelve speeds. A speed missing from the list was shown
    // as position 6, so storing replaces it.
    p->baud_rate = io_param_rates[clamp(v.speed, 0, 11)];
    p->parity = 2 - v.parity;
    p->word_length = v.word + 7;
    p->stop_bits = v.stop + 1;
    p->handshake = v.handshake;
    p->target = v.target;
    p->add_sequence = v.numbering;
    p->sequence_step = v.increment;
    p->dc1_code = v.dc[0];
    p->dc2_code = v.dc[1];
    p->dc3_code = v.dc[2];
    p->dc4_code = v.dc[3];
}

int set_io_param(const char* name, const IoDlgRunner& run, const IoBoxFn& box) {
    const std::string main_file = io_param_read_path(name);
    IO_PARAM rec;
    int result = load_io_param(&rec, main_file.c_str());
    const std::string folder = folder_of(main_file);
    std::string start = find_file_ci(folder, "PRM");
    // Covers both no match and a plain file called PRM.
    if (!is_folder(start)) start = folder;
    for (;;) {
        const IoDlgEnd end = run ? run(io_dlg_values(rec), start) : IoDlgEnd{};
        switch (end.button) {
        case IODLG_LOAD:
            // Only the record changes here; OK still writes to main_file.
            result = load_io_param(&rec, end.chosen.c_str());
            continue;
        case IODLG_OK:
            io_dlg_store(end.values, &rec);
            save_io_param(&rec, main_file.c_str());
            return result;
        case IODLG_SAVE:
            io_dlg_store(end.values, &rec);
            if (save_io_param(&rec, end.chosen.c_str()) != 0 && box)
                box("無法寫入檔案 " + end.chosen);
            continue;
        default:  // Cancel, or no dialog at all
            // Cancel after a load returns that load's result and leaves main_file unwritten.
            return result;
        }
    }
}
