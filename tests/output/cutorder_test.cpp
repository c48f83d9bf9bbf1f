// The cut order of a plot job: the tour optimiser against the brute-force
// optimum, the same order on every run, the nearest-first order on a real
// stream, and a cancel pressed on the real progress dialog during a tour.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/transform.h"
#include "outkit/plotprogress.h"
#include "outkit/plotprogress_dlg.h"
#include "output/cutorder.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
#include "output/plotsend.h"
#include "platform/qt/guicall.h"

namespace {

double path_length(const std::vector<DPT>& nodes, const std::vector<int>& seq) {
    double len = 0;
    for (size_t i = 1; i < seq.size(); ++i)
        len += std::hypot(nodes[seq[i]].x - nodes[seq[i - 1]].x, nodes[seq[i]].y - nodes[seq[i - 1]].y);
    return len;
}

// The node sequence from 0 to the end node by the order's successors.
std::vector<int> follow(const std::vector<int>& order) {
    std::vector<int> seq{0};
    const int end = static_cast<int>(order.size()) - 1;
    while (seq.back() != end && seq.size() <= order.size()) seq.push_back(order[seq.back()] - 1);
    return seq;
}

TEST(CutOrder, TourIsTheBruteForceOptimum) {
    std::mt19937 gen(20261213);
    std::uniform_real_distribution<double> coord(0, 300);
    std::uniform_int_distribution<int> count(3, 8);
    const int end_positions[] = {0, 3, 4, 2};
    media_size = 300;
    cfg_plot_height = 200;
    for (int set = 0; set < 20; ++set) {
        SCOPED_TRACE(set);
        const int n = count(gen);
        std::vector<DPT> nodes{DPT{0, 0}};
        for (int i = 0; i < n; ++i) nodes.push_back(DPT{coord(gen), coord(gen)});
        nodes.push_back(tour_end_corner(end_positions[set % 4]));
        std::vector<int> order(nodes.size());
        ASSERT_EQ(optimise_cut_order(order.data(), nodes.data(), static_cast<int>(nodes.size()), 1, 12), 1);
        const std::vector<int> seq = follow(order);
        ASSERT_EQ(seq.size(), nodes.size());
        std::vector<int> sorted = seq;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < static_cast<int>(sorted.size()); ++i) EXPECT_EQ(sorted[i], i);
        // Every order of the entities between the fixed ends.
        std::vector<int> mid(n);
        std::iota(mid.begin(), mid.end(), 1);
        double best = 1e300;
        do {
            std::vector<int> s{0};
            s.insert(s.end(), mid.begin(), mid.end());
            s.push_back(n + 1);
            best = std::min(best, path_length(nodes, s));
        } while (std::next_permutation(mid.begin(), mid.end()));
        EXPECT_NEAR(path_length(nodes, seq), best, 1e-9);
    }
}

TEST(CutOrder, SameOrderOnEveryRunAndRandLeftAlone) {
    std::vector<DPT> nodes{DPT{0, 0}};
    uint32_t s = 7;
    for (int i = 0; i < 40; ++i) {
        s = s * 69069u + 1u;
        const double x = (s >> 8) % 1000;
        s = s * 69069u + 1u;
        nodes.push_back(DPT{x, static_cast<double>((s >> 8) % 1000)});
    }
    nodes.push_back(DPT{1000, 1000});
    srand(77);
    const int r1 = rand();
    srand(77);
    std::vector<int> order(nodes.size());
    ASSERT_EQ(optimise_cut_order(order.data(), nodes.data(), static_cast<int>(nodes.size()), 1, 12), 1);
    EXPECT_EQ(rand(), r1);
    std::string got;
    for (int node : follow(order)) got += std::to_string(node) + " ";
    EXPECT_EQ(got, "0 6 35 14 40 27 38 9 21 2 30 26 15 28 22 29 4 23 39 8 3 37 13 34 19 5 16 10 7 12 25 24 11 36 31 33 20 32 17 1 18 41 ");
}

const std::string kPlotFixtures = std::string(MV_FIXTURES_DIR) + "/plot";

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Count of the optimiser's tries, through its hook.
int g_tries = 0;

class CutOrderJob : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-cutorder.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        reset_output_settings();
        cfg_plot_hand_shake = 2;
        cfg_plot_speed = 0;
        cfg_divide_len = 1;
        g_tries = 0;
        cut_order_try_hook = [](int) { ++g_tries; };
    }
    void TearDown() override {
        cut_order_try_hook = nullptr;
        ehead_free(&list_);
        reset_output_settings();
        std::filesystem::remove_all(dir_);
    }
    // The sorted job on the HPGL model over the window (0, 0)-(1000, 1000).
    int plot_sorted(std::string* out) {
        for (ENODE* e = list_.first; e; e = e->next) e->flags |= 1;
        measure_ehead(&list_);
        plot_way = 2;
        plot_path = dir_ + "/sorted.plt";
        plot_model = 0;
        EXPECT_EQ(plot_open(), PLOT_OK);
        plot_job_init(0, 0, 0, 1000, 1000, 1);
        const int r = plot_entities_sorted(&list_);
        plot_close(0);
        *out = read_all(plot_path);
        return r;
    }
    EHEAD list_{};
    std::string dir_;
};

// Nearest first from the window's corner: the line nearer by its end goes
// out reversed; an entity on a hidden layer is neither counted (two shown
// entities are ordered greedily, the tour never runs) nor sent.
TEST_F(CutOrderJob, NearestFirstAndHiddenLayersLeftOut) {
    new_line_xy(&list_, 100, 0, 200, 0);  // start 100 from the pen at the origin
    new_line_xy(&list_, 50, 50, 10, 0);   // its end 10 away: first, reversed
    SNODE* hidden = new_line_xy(&list_, 1, 1, 2, 2);
    const int layer = layer_table.Add("HIDDEN-ORDER", LAYER_OFF, 1, 0);
    ASSERT_GE(layer, 0);
    hidden->layer = static_cast<uint8_t>(layer);
    std::string out;
    EXPECT_EQ(plot_sorted(&out), 0);
    EXPECT_EQ(g_tries, 0);
    EXPECT_NE(out.find("LT;PA400,0;PD;PA2000,2000;PU;PA4000,0;PD;PA8000,0;"), std::string::npos) << out;
    EXPECT_EQ(out.find("PA40,40;"), std::string::npos) << out;
    // A third shown entity makes it a tour.
    hidden->layer = 0;
    EXPECT_EQ(plot_sorted(&out), 0);
    EXPECT_GT(g_tries, 0);
    EXPECT_NE(out.find("PA40,40;PD;PA80,80;"), std::string::npos) << out;
}

struct CancelJob {
    EHEAD* list;
    int code = -100;
    CPlotProgressDlg* dlg = nullptr;
};
CancelJob* g_cancel_job = nullptr;

void tour_worker(PlotWorkerParam* p) {
    auto* job = static_cast<CancelJob*>(p->user);
    job->dlg = dynamic_cast<CPlotProgressDlg*>(p->dialog);
    job->code = plot_entities_sorted(job->list);
    p->dialog->finish(job->code);
}

// The operator presses Cancel on the progress dialog while a tour of 500
// entities is optimised: the job ends with 3 and sends (almost) nothing.
TEST_F(CutOrderJob, CancelDuringATourEndsTheJobWith3) {
    for (int i = 0; i < 500; ++i) new_line_xy(&list_, (i * 37) % 500, (i * 91) % 500, (i * 37) % 500 + 1, (i * 91) % 500);
    for (ENODE* e = list_.first; e; e = e->next) e->flags |= 1;
    measure_ehead(&list_);
    plot_way = 2;
    plot_path = dir_ + "/cancel.plt";
    plot_model = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    plot_job_init(0, 0, 0, 1000, 1000, 1);
    CancelJob job{&list_};
    g_cancel_job = &job;
    cut_order_try_hook = [](int) {
        CPlotProgressDlg* dlg = g_cancel_job->dlg;
        dlg->gui().call([dlg] { dlg->findChild<QPushButton*>("2")->click(); });
    };
    CPlotProgressDlg dlg(&tour_worker, &job, nullptr);
    EXPECT_EQ(dlg.exec(), 3);
    plot_close(job.code);
    EXPECT_EQ(job.code, 3);
    const std::string out = read_all(plot_path);
    size_t cuts = 0;
    for (size_t p = out.find("PD;"); p != std::string::npos; p = out.find("PD;", p + 3)) ++cuts;
    EXPECT_LE(cuts, 1u) << out;
    tour_cancel.store(0);
}

}  // namespace
