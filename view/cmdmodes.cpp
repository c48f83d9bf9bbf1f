#include "view/cmdmodes.h"

#include "platform/reset.h"

int text_h_mode, text_v_mode, text_a_mode, symbol_mode, size_mode, reverse_mode, arc_mode, circle_mode,
    pline_seg_mode, change_mode, copy_mode, scale_mode, join_mode;

namespace {

const ModeRow kModes[] = {
    {32921, 32927, 32902, &text_h_mode, MODE_RESTART}, {32931, 32937, 32903, &text_v_mode, MODE_RESTART},
    {32941, 32945, 32904, &text_a_mode, MODE_RESTART}, {32951, 32953, 32905, &symbol_mode, MODE_POPUP},
    {33021, 33023, 33003, &size_mode, MODE_RESTART},   {33031, 33033, 33011, &reverse_mode, MODE_RESTART},
    {33121, 33127, 33103, &arc_mode, MODE_RESTART},    {33131, 33137, 33104, &circle_mode, MODE_RESTART},
    {33141, 33148, 33108, &pline_seg_mode, MODE_POPUP}, {33241, 33245, 33203, &change_mode, MODE_PROPERTY},
    {33251, 33253, 33205, &copy_mode, MODE_COPY},      {33261, 33266, 33214, &scale_mode, MODE_POPUP},
    {33341, 33343, 33311, &join_mode, MODE_POPUP},
};

}  // namespace

const ModeRow* mode_row(int id) {
    for (const ModeRow& r : kModes)
        if (id >= r.first && id <= r.last) return &r;
    return nullptr;
}

void reset_cmd_modes() {
    text_h_mode = 32921;
    text_v_mode = 32931;
    text_a_mode = 32941;
    symbol_mode = 32951;
    size_mode = 33021;
    reverse_mode = 33031;
    arc_mode = 33121;
    circle_mode = 33131;
    pline_seg_mode = 33141;
    change_mode = 33242;
    copy_mode = 33251;
    scale_mode = 33264;
    join_mode = 33341;
}

namespace {
const bool registered_ = (reset_cmd_modes(), register_reset(&reset_cmd_modes));
}  // namespace
