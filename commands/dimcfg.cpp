/*
 * Keeps the dimension settings as globals and fills them in one function, which also serves as the
 * registered reset.
 */
#include "commands/dimcfg.h"

#include "platform/reset.h"

double cfg_dim_scale;
double cfg_dim_array_size;
double cfg_dim_text_size;
double cfg_dim_offset_orig;
double cfg_dim_offset_above;
double cfg_dim_base_height;
int cfg_dim_dig_of_len;
int cfg_dim_dig_of_ang;
std::string cfg_dim_ch_font;
std::string cfg_dim_eng_font;

void reset_dim_settings() {
    cfg_dim_scale = 1.0;
    cfg_dim_array_size = 3.0;
    cfg_dim_text_size = 8.0;
    cfg_dim_offset_orig = 2.0;
    cfg_dim_offset_above = 2.0;
    cfg_dim_base_height = 10.0;
    cfg_dim_dig_of_len = 2;
    cfg_dim_dig_of_ang = 3;
    cfg_dim_ch_font.clear();
    cfg_dim_eng_font.clear();
}

namespace {
// The comma sets the defaults before registering; standing below the strings, it runs after they
// are constructed.
const bool registered_ = (reset_dim_settings(), register_reset(&reset_dim_settings));
}  // namespace
