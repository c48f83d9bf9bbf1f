// Output settings kept in the environment file: the plotter and its port
// ([Plot]), over-cut and half-cut of the cutting plotter ([OverCut],
// [HalfCut]), printing ([Print]), the engraving machine and its port
// ([MvIo]) and the machine set-up ([Cut] MaterialMargin, [CutSetting]
// TabMode, PosMode, MultiEngBound, PosOffCentre).  The serial fields are
// indexes into the port tables.  reset_output_settings puts the defaults
// back (also at start-up).
#pragma once

#include <string>

#include "core/media.h"

// [Plot]
extern int plot_model;  // 0..10; the file holds 1..11
extern int cur_port;
extern int cfg_plot_baudrate;
extern int cfg_plot_word_length;
extern int cfg_plot_parity;
extern int cfg_plot_stop_bits;
extern int cfg_plot_hand_shake;
extern int cfg_plot_speed;
extern int plot_unit;  // 0 millimetre, 1 centimetre, 2 inch
// media_size and cfg_plot_height, the plotter's media: core/media.h.
extern int plot_way;
extern int cfg_plot_sort;
extern int cfg_plot_quality;
extern int cfg_plot_end_pos;
extern double cfg_plot_paper_gap;
extern double cfg_plot_panel_overlay;
extern int cfg_plot_output_pen_force;
extern std::string cfg_plot_printer_name;

// [OverCut] and [HalfCut]
extern int cfg_over_cut_process;
extern double cfg_over_cut_len_tail;
extern double cfg_over_cut_len_head;
extern int cfg_not_close_over_cut_tail;
extern int cfg_not_close_over_cut_head;
extern int cfg_half_cut_process;
extern int cfg_normal_cut_pressure;
extern int cfg_half_cut_pressure;
extern double cfg_normal_cut_length;
extern double cfg_half_cut_length;
extern int cfg_half_cut_null;

// [Print]
extern double cfg_pen_width_in_print;

// The machine set-up
extern double cfg_material_margin;  // margin of the variable serial output
extern int machine_table_cur;       // current row of the machine table
extern int cfg_pos_mode;
extern int cfg_multi_eng_bound;
extern double cfg_pos_off_centre[2];

// [MvIo]
extern int cfg_io_model;
extern int cfg_io_port;
extern int cfg_io_baudrate;
extern int cfg_io_word_length;
extern int cfg_io_parity;
extern int cfg_io_stop_bits;
extern int cfg_io_hand_shake;
extern int cfg_io_eng_to;  // 0..2
extern int cfg_io_quality;
extern int cfg_io_end_pos;
extern std::string cfg_io_printer_name;

void reset_output_settings();
