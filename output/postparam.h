// The job record handed to a post plug-in: one global of the program, zero
// at start and refilled (not cleared) before every call, so fields a run
// does not write keep the value of the previous run.
#pragma once

#include <string>

#include "plugins/post_param.h"

extern POST_PARAM post_param;

// What the output command and its dialogs decided for one job.
struct PostJob {
    bool gcode_post = false;  // the G-code post (else the plotter-language post)
    int first_cut_pause = 0;  // plotter-language post only
    int reset_cut = 0;
    int mode = 0;             // 0 single plate, 1 multi-plate, 2 long plate (plotter-language post)
    int dest = 0;
    int unit = 0;
    std::string out_path;
    std::string prog_name;    // G-code post only
    std::string title;        // Big5
    double base[2] = {0, 0};  // material base point
    double size[2] = {300, 300};
    int arc_level = 0;
    int end_pos = 0;
    double divide_len = 0.1;
    void* parent = nullptr;
    double thickness = 5.0;   // G-code post only
    std::string kbf_name;     // G-code post only: the cutting-data file's base name
};

// Fills post_param for the job: the pass tables, cut_list, the multi-piece
// layout (null for a single plate, which gets the far corner instead), the
// rebuild call of the variable text (multi-plate), the machine table size
// and the per-user folder.  The record's strings point into storage of its
// own that lives until the next fill.
void fill_post_param(const PostJob& job);
