// Holding the pen-state pen in a device context for a run of lines.
#pragma once

#include "platform/qt/dc.h"
#include "view/pen.h"

// Selects the pen of the pen state (state_pen(true), the pen draw_line_pen
// draws in) for a run of lines, and puts the previous pen back when it goes
// out of scope; nothing on a missing or null device context.
class StatePenScope {
public:
    explicit StatePenScope(Dc* dc) : dc_(dc && !dc->isNull() ? dc : nullptr) {
        if (dc_) old_ = dc_->setPen(state_pen(true));
    }
    ~StatePenScope() {
        if (dc_) dc_->setPen(old_);
    }
    StatePenScope(const StatePenScope&) = delete;
    StatePenScope& operator=(const StatePenScope&) = delete;

private:
    Dc* dc_;
    PenSpec old_;
};
