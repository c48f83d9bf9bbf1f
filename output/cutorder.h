// The order in which a plot job sends its entities when [Plot] "Sort" is
// set: a short-travel tour over the entities' start points for 3 to 500
// entities (random starts improved by node moves and segment reversals),
// the nearest entity first otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "core/entity.h"

// The tour's own random numbers: the same sequence on every machine, and the
// process-wide generator of rand() left alone.
class TourRandom {
public:
    explicit TourRandom(uint32_t seed) : state_(seed) {}
    // 0 .. 32767.
    int next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) & 0x7fff);
    }

private:
    uint32_t state_;
};

// One tour over N nodes: node 0 the start corner, N - 1 the end corner.  The
// tour is a cycle in which the end node precedes node 0; its length counts
// every edge but the one leaving the end node.
struct CutTour {
    int n = 0;
    std::vector<double> dist;  // n x n
    std::vector<int> next, prev;
    double length = 0;
    double d(int a, int b) const { return dist[static_cast<size_t>(a) * n + b]; }
};

// Fills order[i] (N entries) with the successor of node i in the best tour,
// plus 1.  seed 0 takes the time.  1, or 0 when no tour could be kept.
int optimise_cut_order(int* order, const DPT* nodes, int n_nodes, uint32_t seed, int restarts);

// The end corner of a tour by [Plot] "EndPos": 0 or 5 (Width, Height),
// 3 (Width, 0), 4 (0, Height), otherwise (0, 0).
DPT tour_end_corner(int end_pos);

// Counts the marked entities (bit 0 or 1 set, layer shown): 3 to 500 go out
// in tour order, any other count nearest first.  0, 3 or a write error.
int plot_entities_sorted(EHEAD* list);
// -1 when nothing is marked.
int plot_entities_tour(EHEAD* list);
int plot_entities_greedy(EHEAD* list);

// Called at the start of every try of the optimiser (tests cancel through
// it); null by default.
extern void (*cut_order_try_hook)(int try_number);
