/*
 * Sends the marked entities of a plot list in an order that keeps the travel between them short.
 * Mid-sized lists become a graph of start points, for which the optimiser fills a successor table
 * that the sender follows from node 0. Other lists pick the entity nearest to the pen after each
 * send, so they rely on the job's reached position being current. Both ways set up the pen first,
 * send entities one by one until an error, and clear the over-cut flags at the end.
 */
#include "output/cutorder.h"

#include <cmath>
#include <ctime>
#include <new>

#include "core/entity_ops.h"
#include "core/layer.h"
#include "outkit/plotprogress.h"
#include "output/cutmods.h"
#include "output/outcfg.h"
#include "output/plotlang.h"
#include "output/plotsend.h"

void (*cut_order_try_hook)(int try_number) = nullptr;

namespace {

bool cancelled() { return tour_cancel.load() != 0; }

void recompute_length(CutTour& t) {
    t.length = 0;
    const int end = t.n - 1;
    for (int i = 0; i != end; i = t.next[i]) t.length += t.d(i, t.next[i]);
}

// A random tour from node 0: each next node drawn among the free ones in
// node order, k = 0 and k = 1 both giving the first, so the end node (the
// highest) comes last.
void random_tour(CutTour& t, TourRandom& rnd, std::vector<int>& free_nodes) {
    free_nodes.clear();
    for (int i = 1; i < t.n; ++i) free_nodes.push_back(i);
    int at = 0;
    while (!free_nodes.empty()) {
        const int m = static_cast<int>(free_nodes.size());
        const int k = rnd.next() % m;
        // With three nodes left, k = 0, 1, 2 gives index 0, 0, 1: the last index is out of reach
        // until its node is alone, which keeps the end node last.
        const int idx = k == 0 ? 0 : k - 1;
        const int node = free_nodes[idx];
        free_nodes.erase(free_nodes.begin() + idx);
        t.next[at] = node;
        t.prev[node] = at;
        at = node;
    }
    t.next[at] = 0;
    t.prev[0] = at;
    recompute_length(t);
}

// Moves one node between two neighbours when that shortens the tour.
bool node_move(CutTour& t) {
    const int end = t.n - 1;
    for (int i = 0; i != end && !cancelled(); i = t.next[i]) {
        const int j = t.next[i];
        // Past the end node the cycle wraps to node 0, so the scan for b must not start there.
        if (j == end) continue;
        const double dij = t.d(i, j);
        for (int b = t.next[j]; b != end; b = t.next[b]) {
            const int pb = t.prev[b], nb = t.next[b];
            // The change in length, negative when shorter. For nodes on a line at 0, 10, 2, 20
            // with i at 0, j at 10 and b at 2: 2 + 8 - 10 + 10 - 8 - 18 = -16, from 36 down to 20.
            const double gain =
                t.d(i, b) + t.d(b, j) - dij + t.d(pb, nb) - t.d(pb, b) - t.d(b, nb);
            // The margin keeps rounding noise from passing as a gain, which could exchange equal
            // tours for ever.
            if (gain < -1e-10) {
                t.next[pb] = nb;
                t.prev[nb] = pb;
                t.next[i] = b;
                t.prev[b] = i;
                t.next[b] = j;
                t.prev[j] = b;
                recompute_length(t);
                return true;
            }
        }
    }
    return false;
}

// Reverses a stretch a .. c of the tour when that shortens it (2-opt).
bool reverse_stretch(CutTour& t) {
    const int end = t.n - 1;
    for (int i = 0; i != end && !cancelled(); i = t.next[i]) {
        const int a = t.next[i];
        if (a == end) continue;
        // The stretch may reach up to the end node, which stays last.
        for (int c = t.next[a]; c != end && c != i && t.next[c] != i; c = t.next[c]) {
            const int nc = t.next[c];
            // Only the edges i-a and c-nc are replaced; those inside the stretch keep their length
            // because distances are the same both ways.
            if (t.d(i, c) + t.d(a, nc) - t.d(i, a) - t.d(c, nc) < -1e-10) {
                // i -> c -> ... -> a -> nc
                int x = a;
                while (x != nc) {
                    const int nx = t.next[x];
                    std::swap(t.next[x], t.prev[x]);
                    x = nx;
                }
                // After the swaps a still points on to i and c back to nc, so the four outer links
                // are set by hand.
                t.next[i] = c;
                t.prev[c] = i;
                t.next[a] = nc;
                t.prev[nc] = a;
                recompute_length(t);
                return true;
            }
        }
    }
    return false;
}

// The one point that stands for an entity in the tour. Distances run from start to start, so where
// an open entity ends has no part in them.
DPT entity_start(const ENODE* e) {
    if (is_segment_type(e->type)) return as_seg(e)->sp;
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        return DPT{c->cp.x + c->rad, c->cp.y};
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (p->segs.first) return as_seg(p->segs.first)->sp;
        return DPT{p->box[0], p->box[1]};
    }
    case ET_INSERT: {
        const float* b = as_insert(e)->box;
        return DPT{(b[0] + b[2]) / 2.0, (b[1] + b[3]) / 2.0};
    }
    default:
        return DPT{0, 0};
    }
}

int send_one(ENODE* e) {
    overcut_flags_for_entity();
    return plot_entity(e);
}

bool box_in_window(const float* b) {
    return b[0] <= plot_win[2] && b[1] <= plot_win[3] && b[2] >= plot_win[0] && b[3] >= plot_win[1];
}

// The nearest unvisited entity to the pen by squared distance: lines, arcs
// and curves by their start (as they are) and their end (reversed), circles
// by their point nearest the pen, polylines and instances by the centre of
// their box when it overlaps the window.
ENODE* find_nearest(EHEAD* list, const std::vector<char>& visited, int* reversed, size_t* index) {
    DPT pen = plot_job_state().reached;
    // An x below -1e29 is read as no position reached yet; the search then starts from a corner of
    // the window.
    if (pen.x < -1e29) pen = DPT{plot_win[0], plot_win[1]};
    auto d2 = [&](DPT p) { return (p.x - pen.x) * (p.x - pen.x) + (p.y - pen.y) * (p.y - pen.y); };
    ENODE* best = nullptr;
    double best_d = 0;
    size_t i = 0;
    for (ENODE* e = list->first; e; e = e->next, ++i) {
        if (visited[i] || !plot_marked(e)) continue;
        // A negative value means no candidate. A polyline or instance whose box misses the window
        // keeps it and is never chosen.
        double ds = -1, de = -1;
        switch (e->type) {
        case ET_CIRCLE: {
            const CNODE* c = as_circle(e);
            // Distance to the outline, also from inside: with radius 3, a pen 10 from the centre
            // gives 7 and one 1 away gives 2.
            const double g = std::fabs(std::sqrt(d2(c->cp)) - c->rad);
            ds = g * g;
            break;
        }
        case ET_PLINE:
        case ET_INSERT: {
            const float* b = e->type == ET_PLINE ? as_pline(e)->box : as_insert(e)->box;
            if (box_in_window(b)) ds = d2(DPT{(b[0] + b[2]) / 2.0, (b[1] + b[3]) / 2.0});
            break;
        }
        default:
            // A line, arc or curve by either end.
            if (is_segment_type(e->type)) {
                ds = d2(as_seg(e)->sp);
                de = d2(as_seg(e)->ep);
            }
            break;
        }
        if (ds >= 0 && (!best || ds < best_d)) {
            best = e;
            best_d = ds;
            *reversed = 0;
            *index = i;
        }
        // Strictly less, so when both ends are equally near the entity goes out forwards.
        if (de >= 0 && (!best || de < best_d)) {
            best = e;
            best_d = de;
            *reversed = 1;
            *index = i;
        }
    }
    return best;
}

// A reversed copy of a line, arc or curve.
int send_reversed(const ENODE* e) {
    if (!is_segment_type(e->type)) return 0;
    const EntityOps& ops = entity_ops(e->type);
    EHEAD tmp{};
    ENODE* r = ops.make(&tmp, e, as_seg(e)->sp, nullptr, 0);
    if (!r) return 0;
    ops.reverse(r);
    r->layer = e->layer;
    r->flags = e->flags;
    const int res = send_one(r);
    ehead_free(&tmp);
    return res;
}

}  // namespace

DPT tour_end_corner(int end_pos) {
    switch (end_pos) {
    case 0:
    case 5: return DPT{media_size, cfg_plot_height};
    case 3: return DPT{media_size, 0};
    case 4: return DPT{0, cfg_plot_height};
    default: return DPT{0, 0};
    }
}

// Repeats a random start plus local improvement and keeps the shortest tour. restarts limits the
// tries in a row without gain, not all tries: the first tour counts as a gain, so 12 means at
// least 13 tries unless cancelled.
int optimise_cut_order(int* order, const DPT* nodes, int n_nodes, uint32_t seed, int restarts) {
    tour_cancel.store(0);
    if (n_nodes < 2) return 0;
    TourRandom rnd(seed ? seed : static_cast<uint32_t>(std::time(nullptr)));
    CutTour t, best;
    try {
        t.n = n_nodes;
        t.dist.resize(static_cast<size_t>(n_nodes) * n_nodes);
        t.next.resize(n_nodes);
        t.prev.resize(n_nodes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int a = 0; a < n_nodes; ++a)
        for (int b = 0; b < n_nodes; ++b)
            t.dist[static_cast<size_t>(a) * n_nodes + b] = std::hypot(nodes[a].x - nodes[b].x, nodes[a].y - nodes[b].y);
    std::vector<int> free_nodes;
    free_nodes.reserve(n_nodes);
    bool have_best = false;
    int tries_without_gain = 0, tries = 0;
    while (tries_without_gain < restarts && !cancelled()) {
        if (cut_order_try_hook) cut_order_try_hook(tries);
        ++tries;
        random_tour(t, rnd, free_nodes);
        // Node moves run until none helps, and again after every reversal; the try ends when
        // neither finds a gain. A cancel still leaves a complete tour, as it is polled only
        // between changes.
        while (!cancelled()) {
            if (node_move(t)) continue;
            if (!reverse_stretch(t)) break;
        }
        if (!have_best || t.length < best.length - 1e-6) {
            best.next = t.next;
            best.length = t.length;
            have_best = true;
            tries_without_gain = 0;
        } else {
            ++tries_without_gain;
        }
    }
    // No tour exists only when restarts is below 1 or the cancel came before the first try.
    if (!have_best) return 0;
    for (int i = 0; i < n_nodes; ++i) order[i] = best.next[i] + 1;
    return 1;
}

int plot_entities_tour(EHEAD* list) {
    std::vector<ENODE*> ents;
    for (ENODE* e = list->first; e; e = e->next)
        if (plot_marked(e)) ents.push_back(e);
    if (ents.empty()) return -1;
    const int n = static_cast<int>(ents.size());
    // Larger jobs give up sooner: 49 entities allow 12 tries without gain, 50 allow 6, 100 allow 3
    // and 150 just 1.
    const int restarts = n <= 49 ? 12 : n <= 99 ? 6 : n < 150 ? 3 : 1;
    std::vector<DPT> nodes;
    nodes.push_back(DPT{0, 0});
    // Entity k becomes node k + 1, which the send loop undoes.
    for (const ENODE* e : ents) nodes.push_back(entity_start(e));
    nodes.push_back(tour_end_corner(cfg_plot_end_pos));
    std::vector<int> order(nodes.size());
    if (!optimise_cut_order(order.data(), nodes.data(), static_cast<int>(nodes.size()), 1, restarts)) return 0;
    int r = plot_pen_setup(plot_job_state().pen_number, 0, cfg_plot_speed);
    const int end = static_cast<int>(nodes.size()) - 1;
    // An entry is the successor plus 1: order[0] = 3 means node 2, which is ents[1].
    for (int node = order[0] - 1; r == 0 && node != end && node > 0; node = order[node] - 1) r = send_one(ents[node - 1]);
    overcut_clear_flags();
    return r;
}

int plot_entities_greedy(EHEAD* list) {
    int r = plot_pen_setup(plot_job_state().pen_number, 0, cfg_plot_speed);
    size_t count = 0;
    for (ENODE* e = list->first; e; e = e->next) ++count;
    // One entry for each list entity, marked or not, because find_nearest indexes it by list
    // position.
    std::vector<char> visited(count, 0);
    while (r == 0) {
        int reversed = 0;
        size_t index = 0;
        ENODE* e = find_nearest(list, visited, &reversed, &index);
        if (!e) break;
        r = reversed ? send_reversed(e) : send_one(e);
        visited[index] = 1;
    }
    overcut_clear_flags();
    return r;
}

int plot_entities_sorted(EHEAD* list) {
    int n = 0;
    for (const ENODE* e = list->first; e; e = e->next)
        if (plot_marked(e)) ++n;
    if (n >= 3 && n <= 500) return plot_entities_tour(list);
    return plot_entities_greedy(list);
}
