#include "view/view_hist.h"

#include "platform/reset.h"

ViewHist view_hist{};
WorkArea work_area{0.0, 0.0, 2400.0, 1200.0};

namespace {

void reset_view_hist_globals() {
    view_hist = ViewHist{};
    work_area = WorkArea{0.0, 0.0, 2400.0, 1200.0};
}
const bool registered_ = register_reset(&reset_view_hist_globals);

}  // namespace
