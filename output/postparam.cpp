#include "output/postparam.h"

#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "output/machtable.h"
#include "output/vartext.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "toolpath/cutpath.h"

POST_PARAM post_param{};

namespace {

struct Strings {
    std::string out_path, prog_name, title, kbf_file, user_folder;
};
Strings g_strings;

void postparam_reset() {
    post_param = POST_PARAM{};
    g_strings = Strings{};
}
const bool registered_ = register_reset(&postparam_reset);

}  // namespace

void fill_post_param(const PostJob& job) {
    POST_PARAM& p = post_param;
    p.record_size = static_cast<int32_t>(sizeof(POST_PARAM));
    if (job.gcode_post) {
        g_strings.prog_name = job.prog_name.substr(0, 8);
        p.thickness = job.thickness > 0.01 ? job.thickness : 5.0;
        // No material chosen (an emptied field of the NC file dialog) hands
        // the post no cutting-data file: the job keeps its own feeds, and
        // no file named ".kbf" is looked for.
        g_strings.kbf_file = job.kbf_name.empty() ? std::string() : "KBF\\" + job.kbf_name + ".kbf";
        p.kbf_file = g_strings.kbf_file.c_str();
    } else {
        g_strings.prog_name.clear();
    }
    p.first_cut_pause = job.first_cut_pause;
    p.mode = job.mode;
    p.prog_name = g_strings.prog_name.c_str();
    p.reset_cut = job.reset_cut;
    p.unit = job.unit;
    p.cut_list = &cut_list;
    p.reset_pass = &ResetCutParam;
    p.bound_pass = &MultiEngBound;
    // The G-code post writes a file (1) or talks to the controller; the
    // plotter-language post's "write a file" (2) means a file there too.
    p.dest = job.gcode_post && job.dest == 2 ? 1 : job.dest;
    g_strings.out_path = job.out_path;
    p.out_path = g_strings.out_path.c_str();
    p.base_x = job.base[0];
    p.base_y = job.base[1];
    p.scale = 1.0;
    g_strings.title = job.title;
    p.title = g_strings.title.c_str();
    p.table_w = machine_table_size[0];
    p.table_h = machine_table_size[1];
    p.zero = 0;
    p.base_x2 = job.base[0];
    p.base_y2 = job.base[1];
    p.mat_w = job.size[0];
    p.mat_h = job.size[1];
    p.arc_level = job.arc_level;
    p.end_pos = job.end_pos;
    p.divide_len = job.divide_len;
    p.parent = job.parent;
    g_strings.user_folder = working_folder();
    p.user_folder = g_strings.user_folder.c_str();
    switch (p.mode) {
    case POST_MODE_SINGLE:
        p.layout = nullptr;
        p.far_x = job.base[0] + job.size[0];
        p.far_y = job.base[1] + job.size[1];
        break;
    case POST_MODE_MULTI:
        p.layout = &plate_layout;
        p.rebuild = &var_rebuild_callback;
        break;
    default:
        p.layout = &plate_layout;
        break;
    }
}
