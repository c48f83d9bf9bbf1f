// The zoom history of the view and the work area it falls back to.  The
// mapping module fills the first entry (the work area with a margin,
// reset_view_hist); the zoom commands push the view window before they
// change it and zoom previous takes the newest entry off again.
#pragma once

constexpr int VIEW_HIST_SLOTS = 10;  // at most 9 are used
constexpr int VIEW_HIST_MAX = 9;

struct ViewHist {
    double left[VIEW_HIST_SLOTS];
    double bottom[VIEW_HIST_SLOTS];
    double right[VIEW_HIST_SLOTS];
    double top[VIEW_HIST_SLOTS];
    int count;
};
extern ViewHist view_hist;

// The work area (the machine table) in millimetres: origin and size.
struct WorkArea {
    double x;
    double y;
    double width;
    double height;
};
extern WorkArea work_area;

// Stores the current view window as the newest entry.  A full history (9
// entries) drops its second-oldest entry first: the oldest one, the view
// the history started from, is never dropped.
void push_view();
// Takes the newest entry off into the four edges; 0 when the history is
// empty (the outputs are then untouched), else 1.
int pop_view(double* left, double* bottom, double* right, double* top);
