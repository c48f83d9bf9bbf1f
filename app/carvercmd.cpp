#include "app/carvercmd.h"

#include <QApplication>
#include <cmath>
#include <string>

#include "app/dlgutil.h"
#include "app/envfile.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/transform.h"
#include "output/machsetup.h"
#include "output/machsetup_dlg.h"
#include "output/machtable.h"
#include "output/outcfg.h"
#include "platform/files.h"
#include "toolpath/cutcfg.h"
#include "view/view_hist.h"
#include "view/workarea.h"

namespace {

// The string table's texts for a file that cannot be opened or written.
constexpr int kCannotOpen = 2021;
constexpr int kWriteError = 2025;

// Copies a chosen model's files over the current post table and machine
// table.  Both are read before either is replaced.  False (after the
// message) when they were not both copied.
bool copy_model_files(const CMachineSetupDlg& dlg, int row) {
    std::string names[2];
    dlg.models().Get(row, &names[0], nullptr, &names[1]);
    std::string paths[2], data[2];
    dlg.GetPostFiles(row, &paths[0], &paths[1]);
    for (int i = 0; i < 2; ++i) {
        // Tables far larger than any post or machine table are refused.
        if (paths[i].empty() || !read_file_bytes_max(paths[i], data[i], kDataFileMaxBytes, nullptr)) {
            file_error(kCannotOpen, names[i].c_str());
            return false;
        }
    }
    const std::string folder = working_folder();
    const char* targets[2] = {kPostTableName, kMachineTableName};
    for (int i = 0; i < 2; ++i) {
        if (!atomic_write_file(resolve_path_ci(folder, targets[i]), data[i])) {
            file_error(kWriteError, targets[i]);
            return false;
        }
    }
    return true;
}

}  // namespace

int machine_setup_cmd(Dc* dc) {
    MachineSetup v;
    v.port = cfg_io_port;
    v.baudrate = cfg_io_baudrate;
    v.word_length = cfg_io_word_length;
    v.parity = cfg_io_parity;
    v.stop_bits = cfg_io_stop_bits;
    v.hand_shake = cfg_io_hand_shake;
    v.unit = machine_unit;
    v.pos[0] = work_table_org[0];
    v.pos[1] = work_table_org[1];
    v.size[0] = work_table_size[0];
    v.size[1] = work_table_size[1];
    v.pos_mode = cfg_pos_mode;
    v.pos_off[0] = cfg_pos_off_centre[0];
    v.pos_off[1] = cfg_pos_off_centre[1];
    v.table_row = machine_table_cur;
    v.printer_name = cfg_io_printer_name;
    for (int i = 0; i < 4; ++i) v.port_numbers[i] = machine_port_numbers[i];
    const int locked = params_locked;

    CMachineSetupDlg dlg(v, locked, working_folder(), QApplication::activeWindow());
    if (run_modal(dlg) != QDialog::Accepted) {
        // Another model's table may have been loaded meanwhile.
        if (!locked) {
            machine_table_cur = v.table_row;
            load_machine_table_file();
        }
        return 0;
    }
    const MachineSetup& out = dlg.values();
    cfg_io_port = out.port;
    cfg_io_baudrate = out.baudrate;
    cfg_io_word_length = out.word_length;
    cfg_io_parity = out.parity;
    cfg_io_stop_bits = out.stop_bits;
    cfg_io_hand_shake = out.hand_shake;
    for (int i = 0; i < 4; ++i) machine_port_numbers[i] = out.port_numbers[i];
    cfg_pos_off_centre[0] = out.pos_off[0];
    cfg_pos_off_centre[1] = out.pos_off[1];
    machine_unit = out.unit;
    work_in_inch = out.unit == 1 ? 1 : 0;

    const bool moved = std::fabs(out.pos[0] - v.pos[0]) > 1e-6 || std::fabs(out.pos[1] - v.pos[1]) > 1e-6 ||
                       std::fabs(out.size[0] - v.size[0]) > 1e-6 || std::fabs(out.size[1] - v.size[1]) > 1e-6;
    if (moved && !resize_work_frame(out.pos[0], out.pos[1], out.size[0], out.size[1], dc)) {
        // No frame in the drawing: the work area and the table follow alone.
        work_area = WorkArea{out.pos[0], out.pos[1], out.size[0], out.size[1]};
        work_table_org[0] = out.pos[0];
        work_table_org[1] = out.pos[1];
        work_table_size[0] = out.size[0];
        work_table_size[1] = out.size[1];
    }

    cfg_pos_mode = out.pos_mode;
    const bool model_changed = dlg.model() != dlg.initial_model();
    if ((out.table_row != v.table_row || model_changed) && out.table_row >= 0 && out.table_row < machine_table.count) {
        machine_table_cur = out.table_row;
        machine_table_size[0] = machine_table.rows[out.table_row].width;
        machine_table_size[1] = machine_table.rows[out.table_row].height;
    }
    // A drawing with nothing to edit starts its text in the middle of the table.
    if (!has_unlocked(&draw_list))
        text_insert_pt = DPT{work_table_org[0] + work_table_size[0] / 2, work_table_org[1] + work_table_size[1] / 2};

    if (!locked) {
        cfg_io_printer_name = out.printer_name;
        write_env_file(env_file_path().c_str());
        // When the model's files could not be put in place, the table of
        // the files that are there counts again.
        if (model_changed && !copy_model_files(dlg, dlg.model())) load_machine_table_file();
    }
    return 1;
}
