// The zoom history of the view and the work area it falls back to.  The
// mapping module fills the first entry (the work area with a margin); the
// zoom commands push and pop the others.
#pragma once

constexpr int VIEW_HIST_SLOTS = 10;  // at most 9 are used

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
