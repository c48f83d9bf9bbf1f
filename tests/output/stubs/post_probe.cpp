// A post plug-in that only reads the job record: every field, the records
// it points to, and one call of the rebuild callback.
#include "tests/output/stubs/post_probe.h"

#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "plugins/mv_export.h"
#include "plugins/post_param.h"
#include "toolpath/cutpath.h"

namespace {

// Flattens a table into count, rapid_z and then five values a row, so row i starts at 2 + 5 * i;
// the spindle of row 2 is at 2 + 10 + 4 = 16. Rows beyond count are included, and t must not be
// null.
std::vector<double> read_pass(const CPassTable* t) {
    std::vector<double> v{static_cast<double>(t->count), t->rapid_z};
    for (int i = 0; i < CPassTable::kMaxPasses; ++i)
        for (double x : {static_cast<double>(t->GetPause(i)), t->GetDepth(i), t->GetFeed(i), t->GetPlungeFeed(i),
                         t->GetSpindle(i)})
            v.push_back(x);
    return v;
}

}  // namespace

MV_EXPORT int DllPost_MvPost(POST_PARAM* p, ProbeRead* out) {
    // A record that fails the check is read no further: its code is stored and returned, and the
    // other fields of out stay as they were.
    out->check = post_param_check(p);
    if (out->check != 0) return out->check;
    out->first_cut_pause = p->first_cut_pause;
    out->reset_cut = p->reset_cut;
    out->mode = p->mode;
    out->dest = p->dest;
    out->unit = p->unit;
    out->zero = p->zero;
    out->arc_level = p->arc_level;
    out->end_pos = p->end_pos;
    out->out_path = p->out_path;
    out->prog_name = p->prog_name;
    out->title = p->title;
    // A null kbf_file is recorded as an empty string, so the two look alike in out.
    out->kbf_file = p->kbf_file ? p->kbf_file : "";
    out->user_folder = p->user_folder;
    out->base_x = p->base_x;
    out->base_y = p->base_y;
    out->far_x = p->far_x;
    out->far_y = p->far_y;
    out->scale = p->scale;
    out->table_w = p->table_w;
    out->table_h = p->table_h;
    out->base_x2 = p->base_x2;
    out->base_y2 = p->base_y2;
    out->mat_w = p->mat_w;
    out->mat_h = p->mat_h;
    out->divide_len = p->divide_len;
    out->thickness = p->thickness;
    out->parent = p->parent;
    out->reset_pass = read_pass(p->reset_pass);
    out->bound_pass = read_pass(p->bound_pass);
    // Tells a null layout from one without plates or lines, since both leave out->layout empty.
    out->has_layout = p->layout != nullptr;
    out->layout.clear();
    if (const PlateLayout* l = p->layout) {
        // Three values a plate, then four a line: two plates and one line give 6 + 4 = 10 values,
        // the line starting at index 6.
        for (int i = 0; i < l->plates.count; ++i)
            for (double x : {l->plates.data[i].dx, l->plates.data[i].dy, static_cast<double>(l->plates.data[i].rotated)})
                out->layout.push_back(x);
        for (int i = 0; i < l->lines.count; ++i)
            for (double x : {l->lines.data[i].x1, l->lines.data[i].y1, l->lines.data[i].x2, l->lines.data[i].y2})
                out->layout.push_back(x);
    }
    out->cuts.clear();
    for (const CUTNODE* n = p->cut_list->first; n; n = n->next)
        for (double x : {static_cast<double>(n->kind()), n->d.seg.from.x, n->d.seg.from.y}) out->cuts.push_back(x);
    // Called last, so out->cuts holds the list as it was before the callback. Without a callback
    // rebuild_result keeps the caller's value.
    if (p->rebuild) out->rebuild_result = p->rebuild(p->cut_list);
    return 0;
}
