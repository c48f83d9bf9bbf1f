// The options of an AI import: the unit its points are converted from, a
// user factor, and whether curves are recognised as circles and arcs.  The
// import command keeps them in the profile (section "Settings") and edits
// them in the AI options dialog.
#pragma once

struct AiImportOptions {
    enum : int { kNone = 0, kMm = 1, kCm = 2, kInch = 3, kUser = 4 };
    int recog_arc = 0;         // recognise curves as single 90-degree arcs
    int recog_cir = 0;         // recognise multi-segment curves as full circles
    double user_factor = 1.0;  // the factor of unit kUser
    int unit = kNone;
};

// A user factor as it is read from or stored in the profile: one outside
// (1e-8, 1e10) is 1.0.
double ai_user_factor_kept(double factor);
// The unit the options start with: a stored unit of 1 to 3 follows the plot
// unit (0 mm, 1 cm, 2 inch) when that is 0 to 2.
int ai_unit_shown(int stored, int plot_unit);
// The scale the imported entities get: points to millimetres
// (0.3527777778), to centimetres (0.03527777778), to inches (1/72), or the
// user factor; 1 for no conversion.
double ai_unit_scale(int unit, double user_factor);
// True when the scale changes anything (it differs from 1 by 1e-6 or more).
bool ai_scales(int unit, double user_factor);
