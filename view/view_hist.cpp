/*
 * Keeps a bounded stack of view rectangles: push_view saves the current view edges, and pop_view
 * hands back the newest without changing the view itself.
 */
#include "view/view_hist.h"

#include "platform/reset.h"
#include "view/mapping.h"

ViewHist view_hist{};
WorkArea work_area{0.0, 0.0, 2400.0, 1200.0};

namespace {

void reset_view_hist_globals() {
    view_hist = ViewHist{};
    work_area = WorkArea{0.0, 0.0, 2400.0, 1200.0};
}
const bool registered_ = register_reset(&reset_view_hist_globals);

}  // namespace

void push_view() {
    ViewHist& h = view_hist;
    if (h.count < 0) h.count = 0;
    // When full, slot 1 is dropped and the later ones move down; slot 0, the oldest view, survives
    // however many pushes follow.
    if (h.count >= VIEW_HIST_MAX) {
        h.count = VIEW_HIST_MAX - 1;
        for (int i = 1; i < VIEW_HIST_MAX - 1; ++i) {
            h.left[i] = h.left[i + 1];
            h.bottom[i] = h.bottom[i + 1];
            h.right[i] = h.right[i + 1];
            h.top[i] = h.top[i + 1];
        }
    }
    h.left[h.count] = view_left;
    h.bottom[h.count] = view_bottom;
    h.right[h.count] = view_right;
    h.top[h.count] = view_top;
    ++h.count;
}

int pop_view(double* left, double* bottom, double* right, double* top) {
    ViewHist& h = view_hist;
    // An empty stack leaves the four outputs unwritten, so the result must be tested first.
    if (h.count <= 0) return 0;
    --h.count;
    *left = h.left[h.count];
    *bottom = h.bottom[h.count];
    *right = h.right[h.count];
    *top = h.top[h.count];
    return 1;
}
