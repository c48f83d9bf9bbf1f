// The limits question of the engraving output: every limit the cut path
// passes is named, the material and the machine's table alike, whatever
// shapes the runs overlap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "output/outlimits.h"
#include "platform/encoding.h"

namespace {

struct Seg {
    DPT a, b;
};

struct Job {
    CUTHEAD path{0, nullptr, nullptr};
    EHEAD drawing{0, nullptr, nullptr};
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        free_cut_list(&path);
        ehead_free(&drawing);
    }
    void move(uint32_t kind, DPT a, DPT b) {
        CUTNODE* n = new_cut_node(kind);
        n->d.seg.from = a;
        n->d.seg.to = b;
        cut_append(&path, n);
    }
    // A run: a rapid move to its start, then its cutting lines.
    void run(const std::vector<DPT>& pts) {
        move(CT_RAPID, DPT{0, 0}, pts.front());
        for (size_t i = 1; i < pts.size(); ++i) move(CT_LINE, pts[i - 1], pts[i]);
    }
};

std::vector<OutLimit> limits_of(const double material[4], const double table[4]) {
    std::vector<OutLimit> l(2);
    l[0].kind = OutLimit::kMaterial;
    l[1].kind = OutLimit::kTable;
    for (int k = 0; k < 4; ++k) {
        l[0].r[k] = material[k];
        l[1].r[k] = table[k];
    }
    return l;
}

unsigned named(const std::vector<PastLimit>& past) {
    unsigned bits = 0;
    for (const PastLimit& p : past) bits |= p.limits;
    return bits;
}

// Whether a point lies outside a rectangle by more than rounding.
bool outside(DPT p, const double r[4]) {
    const double e = 1e-6;
    return p.x < r[0] - e || p.y < r[1] - e || p.x > r[2] + e || p.y > r[3] + e;
}

}  // namespace

// A shape past the material only, whose cut path also runs past the table
// (a lead-out beyond the shape): the question named the material alone,
// for the shape was taken to account for the whole run.  Now the table is
// named too, with the run that passes it.
TEST(OutputLimitsQuestion, EveryLimitThePathPassesIsNamed) {
    const double material[4] = {0, 0, 100, 50}, table[4] = {0, 0, 120, 60};
    const std::vector<OutLimit> limits = limits_of(material, table);
    const struct {
        const char* what;
        Seg shape;
        std::vector<DPT> run;
        unsigned want;           // limits named
        bool run_named;          // the run itself is among the named
    } cases[] = {
        {"shape past the material, path past the table too", {{10, 10}, {110, 10}}, {{10, 10}, {130, 10}}, 3, true},
        {"shape and path past both", {{10, 10}, {130, 10}}, {{10, 10}, {130, 10}}, 3, false},
        {"shape and path past the material only", {{10, 10}, {110, 10}}, {{10, 10}, {110, 10}}, 1, false},
        {"no shape near the run", {{10, 10}, {20, 10}}, {{10, 40}, {130, 40}}, 3, true},
        {"within both", {{10, 10}, {20, 10}}, {{10, 10}, {20, 10}}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        new_line(&job.drawing, c.shape.a, c.shape.b);
        job.run(c.run);
        const std::vector<PastLimit> past = engrave_past_limits(job.path, job.drawing, limits);
        EXPECT_EQ(named(past), c.want);
        bool run_named = false;
        for (const PastLimit& p : past) run_named = run_named || p.e == nullptr;
        EXPECT_EQ(run_named, c.run_named);
        if (c.want == 0) continue;
        const std::string text = big5_to_utf8(engrave_limits_text(limits, past, false));
        EXPECT_NE(text.find("材料範圍 (0.00,0.00)-(100.00,50.00)"), std::string::npos) << text;
        EXPECT_EQ(text.find("工作平台 (0.00,0.00)-(120.00,60.00)") != std::string::npos, (c.want & 2) != 0) << text;
    }
}

// Seeded: lines and runs of a shop's sizes about a material and a table of
// random sizes; the limits named are exactly those some cutting move's end
// lies past (the test's own look at the ends of the path).  Runs:
// MV_LIMITS_RUNS (200 by default).
TEST(OutputLimitsQuestion, SeededPathsNameExactlyTheLimitsTheyPass) {
    const char* env = std::getenv("MV_LIMITS_RUNS");
    const int runs = env ? std::atoi(env) : 200;
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> u(0, 1);
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        const double mw = 50 + 550 * u(rng), mh = 50 + 350 * u(rng);
        const double material[4] = {0, 0, mw, mh};
        const double table[4] = {0, 0, mw * (0.8 + 0.6 * u(rng)), mh * (0.8 + 0.6 * u(rng))};
        const std::vector<OutLimit> limits = limits_of(material, table);
        Job job;
        unsigned want = 0;
        const int shapes = 1 + static_cast<int>(u(rng) * 6);
        for (int s = 0; s < shapes; ++s) {
            const DPT a{-0.2 * mw + 1.5 * mw * u(rng), -0.2 * mh + 1.5 * mh * u(rng)};
            const DPT b{a.x + (u(rng) - 0.5) * 0.4 * mw, a.y + (u(rng) - 0.5) * 0.4 * mh};
            new_line(&job.drawing, a, b);
            // Its path: the line itself, sometimes with a lead-out past it.
            std::vector<DPT> pts{a, b};
            if (u(rng) < 0.5) pts.push_back(DPT{b.x + (b.x - a.x) * u(rng), b.y + (b.y - a.y) * u(rng)});
            job.run(pts);
            for (const DPT& p : pts)
                for (size_t k = 0; k < limits.size(); ++k)
                    if (outside(p, limits[k].r)) want |= 1u << k;
        }
        const unsigned got = named(engrave_past_limits(job.path, job.drawing, limits));
        if (got != want) ++failures;
        EXPECT_EQ(got, want) << "run " << run;
        if (failures > 5) break;
    }
    EXPECT_EQ(failures, 0);
}
