// Cut path lists for the post's tests, built record by record as the
// toolpath builders lay them out: every motion carries its start point.
#pragma once

#include <deque>

#include "toolpath/cutpath.h"

class CutListFixture {
public:
    CutListFixture() = default;
    CutListFixture(const CutListFixture&) = delete;
    CutListFixture& operator=(const CutListFixture&) = delete;

    CUTHEAD* head() { return &head_; }
    DPT pos() const { return pos_; }

    CUTNODE& add(uint32_t type) {
        nodes_.push_back(CUTNODE{});
        CUTNODE& n = nodes_.back();
        n.type = type;
        n.prev = head_.last;
        if (head_.last) head_.last->next = &n;
        else head_.first = &n;
        head_.last = &n;
        ++head_.no;
        return n;
    }

    void origin(double x, double y, double z) {
        add(CT_ORIGIN).d.origin = {x, y, z};
        pos_ = {x, y};
    }
    void tool(int t) { add(CT_TOOL).d.ivalue = t; }
    void real(uint32_t type, double v) { add(type).d.value = v; }
    void speed(double v) { real(CT_SPINDLE, v); }
    void feed(double v) { real(CT_FEED, v); }
    void plunge_feed(double v) { real(CT_PLUNGE_FEED, v); }
    void z_rapid(double v) { real(CT_Z_RAPID, v); }
    void z_plunge(double v) { real(CT_Z_RAPID_PLUNGE, v); }
    void up(double z) { real(CT_RAPID_Z, z); }
    void down(double z) { real(CT_FEED_Z, z); }

    void seg(uint32_t type, DPT to, DPT c1 = {}, DPT c2 = {}) {
        CUTNODE& n = add(type);
        n.d.seg = {pos_, to, c1, c2};
        pos_ = to;
    }
    void rapid(double x, double y) { seg(CT_RAPID, {x, y}); }
    void line(double x, double y) { seg(CT_LINE, {x, y}); }
    // kind 2 clockwise, 3 counter-clockwise.
    void arc(uint32_t kind, DPT to, DPT centre) { seg(kind, to, centre); }
    void circle(uint32_t kind, DPT centre, double r) {
        CUTNODE& n = add(kind);
        n.d.circle = {pos_, centre, r, r};
    }
    void drill(double x, double y, double z) {
        CUTNODE& n = add(CT_DRILL);
        n.d.drill = {pos_, {x, y}, z};
        pos_ = {x, y};
    }
    void line3d(double z0, DPT3 to) {
        CUTNODE& n = add(CT_LINE3D);
        n.d.line3d = {{pos_.x, pos_.y, z0}, to};
        pos_ = {to.x, to.y};
    }

private:
    CUTHEAD head_{};
    std::deque<CUTNODE> nodes_;
    DPT pos_{};
};

// A job with a record of every kind the post handles: two tools, rapids,
// lines, arcs both ways, a closed arc, circles of kinds 4, 12 and 13, drill
// points, both curves, 3-D moves, Z levels and feeds.
inline void every_kind_list(CutListFixture& l) {
    l.origin(0, 0, 20);
    l.tool(1);
    l.speed(12000);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(2);
    l.rapid(10, 10);
    l.down(-1);
    l.line(40, 10);
    l.arc(CT_ARC_CCW, {50, 20}, {40, 20});
    l.line(50, 40);
    l.arc(CT_ARC_CW, {30, 40}, {40, 40});
    l.line(10.0004, 40);  // rounded on the grid of three decimals
    l.line(10, 10);
    l.up(5);
    l.rapid(80, 30);
    l.down(-1.5);
    l.arc(CT_ARC_CW, {80, 30}, {70, 30});
    l.up(5);
    l.rapid(113, 20);
    l.down(-1);
    l.circle(CT_CIRCLE, {100, 20}, 13);
    l.up(5);
    l.rapid(130, 20);
    l.down(-1);
    l.circle(CT_CIRCLE_CW, {125, 20}, 5);
    l.circle(CT_CIRCLE_CCW, {125, 20}, 3);
    l.up(5);
    l.drill(20, 70, -3);
    l.drill(30, 70, -3);
    l.rapid(100, 60);
    l.down(-0.5);
    l.seg(CT_BEZIER4, {130, 60}, {105, 80}, {125, 40});
    l.seg(CT_BEZIER3, {150, 60}, {140, 75});
    l.up(5);
    l.tool(2);
    l.speed(18000);
    l.feed(400);
    l.rapid(10, 90);
    l.down(-0.5);
    l.line3d(-0.5, {30, 90, -1});
    CUTNODE& r3 = l.add(30);  // a 3-D rapid
    r3.d.line3d = {{30, 90, -1}, {40, 95, 3}};
    l.up(5);
}
