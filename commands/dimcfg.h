// Dimension settings kept in the environment file ([Dimension]); the
// dimension settings dialog edits them.  reset_dim_settings puts the
// defaults back (also at start-up).
#pragma once

#include <string>

extern double cfg_dim_scale;         // also stored in drawing files
extern double cfg_dim_array_size;    // length of an arrow head
extern double cfg_dim_text_size;     // height of dimension texts
extern double cfg_dim_offset_orig;   // gap between an extension origin and its line
extern double cfg_dim_offset_above;  // how far an extension line runs past the dimension line
extern double cfg_dim_base_height;   // step between baseline dimensions
extern int cfg_dim_dig_of_len;       // decimals of lengths
extern int cfg_dim_dig_of_ang;       // decimals of angles
extern std::string cfg_dim_ch_font;  // base name of the Chinese font of dimension texts
extern std::string cfg_dim_eng_font; // base name of the English font

void reset_dim_settings();
