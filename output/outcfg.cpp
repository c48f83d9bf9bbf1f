#include "output/outcfg.h"

#include "platform/reset.h"

int plot_model;
int cur_port;
int cfg_plot_baudrate;
int cfg_plot_word_length;
int cfg_plot_parity;
int cfg_plot_stop_bits;
int cfg_plot_hand_shake;
int cfg_plot_speed;
int plot_unit;
int plot_way;
int cfg_plot_sort;
int cfg_plot_quality;
int cfg_plot_end_pos;
double cfg_plot_paper_gap;
double cfg_plot_panel_overlay;
int cfg_plot_output_pen_force;
std::string cfg_plot_printer_name;

int cfg_over_cut_process;
double cfg_over_cut_len_tail;
double cfg_over_cut_len_head;
int cfg_not_close_over_cut_tail;
int cfg_not_close_over_cut_head;
int cfg_half_cut_process;
int cfg_normal_cut_pressure;
int cfg_half_cut_pressure;
double cfg_normal_cut_length;
double cfg_half_cut_length;
int cfg_half_cut_null;

double cfg_pen_width_in_print;

double cfg_material_margin;
int machine_table_cur;
int cfg_pos_mode;
int cfg_multi_eng_bound;
double cfg_pos_off_centre[2];

int cfg_io_model;
int cfg_io_port;
int cfg_io_baudrate;
int cfg_io_word_length;
int cfg_io_parity;
int cfg_io_stop_bits;
int cfg_io_hand_shake;
int cfg_io_eng_to;
int cfg_io_quality;
int cfg_io_end_pos;
std::string cfg_io_printer_name;

void reset_output_settings() {
    plot_model = 0;
    cur_port = 1;
    cfg_plot_baudrate = 7;
    cfg_plot_word_length = 1;
    cfg_plot_parity = 2;
    cfg_plot_stop_bits = 0;
    cfg_plot_hand_shake = 0;
    cfg_plot_speed = 36;
    plot_unit = 0;
    media_size = 450.0;
    cfg_plot_height = 450.0;
    plot_way = 0;
    cfg_plot_sort = 1;
    cfg_plot_quality = 0;
    cfg_plot_end_pos = 2;
    cfg_plot_paper_gap = 8.0;
    cfg_plot_panel_overlay = 5.0;
    cfg_plot_output_pen_force = 0;
    cfg_plot_printer_name.clear();

    cfg_over_cut_process = 0;
    cfg_over_cut_len_tail = 1.0;
    cfg_over_cut_len_head = 0.0;
    cfg_not_close_over_cut_tail = 1;
    cfg_not_close_over_cut_head = 0;
    cfg_half_cut_process = 0;
    cfg_normal_cut_pressure = 12;
    cfg_half_cut_pressure = 6;
    cfg_normal_cut_length = 300.0;
    cfg_half_cut_length = 5.0;
    cfg_half_cut_null = 0;

    cfg_pen_width_in_print = 0.0;

    cfg_material_margin = 10.0;
    machine_table_cur = 0;
    cfg_pos_mode = 0;
    cfg_multi_eng_bound = 0;
    cfg_pos_off_centre[0] = 0.0;
    cfg_pos_off_centre[1] = 0.0;

    cfg_io_model = 0;
    cfg_io_port = 1;
    cfg_io_baudrate = 7;
    cfg_io_word_length = 1;
    cfg_io_parity = 2;
    cfg_io_stop_bits = 0;
    cfg_io_hand_shake = 0;
    cfg_io_eng_to = 0;
    cfg_io_quality = 3;
    cfg_io_end_pos = 0;
    cfg_io_printer_name.clear();
}

namespace {
const bool registered_ = (reset_output_settings(), register_reset(&reset_output_settings));
}  // namespace
