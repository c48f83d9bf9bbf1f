// The last look at the corner-lift carving judged against an independent
// measure.  Seeded plates (a saw-tooth band, a plate with a round and a
// square hole, a star with a round hole; some turned, some far from the
// origin) carry seeded paths written as the carving writes them: chains of
// short moves joined end to start along curves, long straight moves, flat
// arcs, and chains off the material.  Each path's depths are set from the
// true distance to the walls, so that the cone keeps its reach (less the
// chord tolerance) by a chosen margin, or misses it at one point.
//
// The measure samples every move densely: the distance to the walls by
// brute force (tests/support/geom_oracle), the side by the even-odd rule.
// Between two samples the distance less the need can fall by no more than
// half their spacing times one plus the need's slope, so a path whose
// samples all keep more than that is sound, and a path with a sample below
// nothing is not.  The look must keep every sound path as it is, take
// something of every path that is not, and what it keeps must be sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/island.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_guard.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Place {
  double turn = 0;
  DPT shift{0, 0};
  DPT at(DPT p) const {
    const double c = std::cos(turn), s = std::sin(turn);
    return DPT{p.x * c - p.y * s + shift.x, p.x * s + p.y * c + shift.y};
  }
};

void fix_box(PNODE *p) {
  const EBOX b = entity_box_walked(p, 16);
  p->box[0] = static_cast<float>(b.min_x);
  p->box[1] = static_cast<float>(b.min_y);
  p->box[2] = static_cast<float>(b.max_x);
  p->box[3] = static_cast<float>(b.max_y);
}

void polygon(EHEAD *list, const std::vector<DPT> &pts, const Place &pl) {
  PNODE *p = new_pline_at(list, pl.at(pts[0]));
  for (size_t i = 1; i < pts.size(); ++i)
    CREAT_SET_PLINE(p, pl.at(pts[i]));
  CREAT_SET_PLINE(p, pl.at(pts[0]));
  p->flags |= EF_CLOSED;
  fix_box(p);
}

double uni(seeded::Rng &rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// One of three plates, drawn into the list; its kind.
int draw_plate(seeded::Rng &rng, EHEAD *list) {
  Place pl;
  if (rng() % 2)
    pl.turn = uni(rng, 0, 2 * kPi);
  if (rng() % 3 == 0)
    pl.shift = DPT{12345.678, -23456.789};
  const int kind = static_cast<int>(rng() % 3);
  if (kind == 0) {
    // A band whose lower edge is a row of teeth.
    const int teeth = seeded::pick_int(rng, 6, 20);
    const double pitch = uni(rng, 0.3, 1.0), high = uni(rng, 0.3, 1.2),
                 band = uni(rng, 2, 5);
    std::vector<DPT> pts;
    for (int i = 0; i < teeth; ++i) {
      pts.push_back(DPT{i * pitch, 0});
      pts.push_back(DPT{i * pitch + 0.5 * pitch, high});
    }
    pts.push_back(DPT{teeth * pitch, 0});
    pts.push_back(DPT{teeth * pitch, band});
    pts.push_back(DPT{0, band});
    polygon(list, pts, pl);
  } else if (kind == 1) {
    // A plate with a round hole in its left half and a square one in
    // its right half.
    const double w = uni(rng, 10, 30), h = uni(rng, 10, 30);
    polygon(list, {{0, 0}, {w, 0}, {w, h}, {0, h}}, pl);
    const double r = uni(rng, 1, std::min(4.0, 0.2 * std::min(w, h)));
    const DPT c{uni(rng, r + 0.5, 0.5 * w - r - 0.5),
                uni(rng, r + 0.5, h - r - 0.5)};
    new_circle(list, pl.at(c), r);
    const double s = uni(rng, 1, 0.2 * std::min(w, h));
    const DPT q{uni(rng, 0.5 * w + 0.5, w - s - 0.5),
                uni(rng, 0.5, h - s - 0.5)};
    polygon(list, {q, {q.x + s, q.y}, {q.x + s, q.y + s}, {q.x, q.y + s}}, pl);
  } else {
    // A star with a round hole in its middle.
    const int n = seeded::pick_int(rng, 5, 9);
    const double R = uni(rng, 8, 15), r = uni(rng, 0.5, 0.8) * R;
    std::vector<DPT> pts;
    for (int i = 0; i < 2 * n; ++i) {
      const double a = kPi * i / n, m = i % 2 ? r : R;
      pts.push_back(DPT{m * std::cos(a), m * std::sin(a)});
    }
    polygon(list, pts, pl);
    new_circle(list, pl.at(DPT{0, 0}), uni(rng, 1, 3));
  }
  return kind;
}

// What the measure says of a path.
struct Verdict {
  double worst = 1e300; // least of the distance less the need over the samples
  double err = 0;       // how much lower it may fall between samples
  double off_need = 0;  // the largest need at a sample off the material
};

class Measure {
public:
  Measure(const oracle::Boundary &walls, double T, double tol, double zs)
      : walls_(walls), dist_(walls), T_(T), tol_(tol), zs_(zs) {}
  double need(double z) const { return (zs_ - z) * T_ - tol_; }
  double distance(DPT p) const { return dist_(p); }
  // Even-odd: the lines a ray to the right crosses, and the circles
  // round the point (the plates have nothing else).
  bool material(DPT p) const {
    bool in = false;
    for (const oracle::Piece &w : walls_) {
      if (w.kind == 1) {
        if ((w.a.y > p.y) != (w.b.y > p.y) &&
            p.x < w.a.x + (p.y - w.a.y) * (w.b.x - w.a.x) / (w.b.y - w.a.y))
          in = !in;
      } else {
        EXPECT_EQ(w.kind, 4);
        if (pt_dist(p, w.c) < pt_dist(w.a, w.c))
          in = !in;
      }
    }
    return in;
  }

  void piece(const LiftPiece &k, Verdict *v) const {
    const oracle::Piece op{k.kind == 1 ? 1 : k.kind, DPT{k.a.x, k.a.y},
                           DPT{k.b.x, k.b.y}, k.c};
    const double len = oracle::piece_length(op);
    const int n = std::max(2, static_cast<int>(std::ceil(len / kStep)) + 1);
    const double step = len / (n - 1);
    const double slope =
        len > 0 ? std::fabs(need(k.b.z) - need(k.a.z)) / len : 0;
    v->err = std::max(v->err, 0.5 * step * (1 + slope));
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / (n - 1);
      const DPT p = oracle::piece_point(op, t);
      const double nd = need(k.a.z + t * (k.b.z - k.a.z));
      v->worst = std::min(v->worst, dist_(p) - nd);
      if (nd > 0 && !material(p))
        v->off_need = std::max(v->off_need, nd);
    }
  }
  Verdict path(const LiftPath &p) const {
    Verdict v;
    for (const LiftPiece &k : p.pieces)
      piece(k, &v);
    return v;
  }
  static constexpr double kStep = 5e-4;

private:
  const oracle::Boundary &walls_;
  oracle::Distance dist_;
  double T_, tol_, zs_;
};

// A point of the material (or off it) at least `clear` from the walls.
bool pick_point(seeded::Rng &rng, const Measure &m, const double box[4],
                bool on, double clear, DPT *out) {
  for (int tries = 0; tries < 400; ++tries) {
    const DPT p{uni(rng, box[0] - 3, box[2] + 3),
                uni(rng, box[1] - 3, box[3] + 3)};
    if (m.material(p) == on && m.distance(p) >= clear) {
      *out = p;
      return true;
    }
  }
  return false;
}

// The depth at which the cone keeps its need at p by the margin.
double depth_for(const Measure &m, DPT p, double margin, double T, double tol,
                 double zs) {
  return zs - (m.distance(p) - margin + tol) / T;
}

enum Kind { CHAIN, LONG, ARC, CORNER, OFF, KINDS };
const char *kKindName[] = {"chain", "long line", "arc", "line past a corner",
                           "off the material"};

} // namespace

class VCarveGuardSeeded : public tpcheck::PocketCase {};

TEST_F(VCarveGuardSeeded, KeepsWhatKeepsItsNeedAndTakesFromWhatDoesNot) {
  const int seeds = seeded::env_count("MV_GUARD_SEEDS", 40);
  const int first = seeded::env_count("MV_GUARD_FIRST", 0);
  int counts[KINDS][2] = {};
  for (int seed = first; seed < first + seeds; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    seeded::Rng rng(
        static_cast<unsigned>(2654435761u * static_cast<unsigned>(seed) + 7));
    ehead_free(&draw_list);
    const int plate = draw_plate(rng, &draw_list);
    const double angles[] = {60, 90, 120};
    lift_tip_angle = angles[rng() % 3];
    lift_max_radius = 3;
    lift_max_depth = 3;
    z_work_plane = rng() % 2 ? 0 : 2.5;
    const double T = std::tan(lift_tip_angle * kPi / 360),
                 tol = lift_chord_tol(), zs = z_work_plane;
    const oracle::Boundary walls = oracle::boundary_of(draw_list);
    const Measure m(walls, T, tol, zs);
    double box[4];
    oracle::bounds(walls, box);

    tpcheck::select_drawing();
    CHEAD tree;
    chead_init(&tree);
    ASSERT_GT(build_island_tree(&draw_list, &tree, 1, 1), 0);
    flatten_contour_tree(&tree);
    const CONTOUR *outer = nullptr;
    for (const CONTOUR *c = tree.first; c; c = c->next)
      if (c->flags & CF_OUTER)
        outer = c;
    ASSERT_NE(outer, nullptr);

    for (int n = 0; n < 20; ++n) {
      const int kind = n < 9    ? CHAIN
                       : n < 12 ? LONG
                       : n < 15 ? ARC
                       : n < 18 ? CORNER
                                : OFF;
      const bool spoil = rng() % 2;
      LiftPath path;
      DPT p;
      if (!pick_point(rng, m, box, kind != OFF, 0.05, &p))
        continue;
      if (kind == CHAIN || kind == OFF) {
        // Short moves along a curve (or straight on), each vertex
        // as deep as the distance there less the margin allows; a
        // spoilt chain misses its need at one vertex.
        double heading = uni(rng, 0, 2 * kPi);
        const double bend =
            rng() % 4 == 0 ? 0 : (rng() % 2 ? 1 : -1) / uni(rng, 0.3, 5);
        const double step = uni(rng, 0.002, 0.03),
                     margin = uni(rng, 0.3, 0.95) * tol;
        const int count = seeded::pick_int(rng, 4, 60);
        const int bad = spoil ? seeded::pick_int(rng, 0, count - 1) : -1;
        // Vertices off the curve to either side by up to this much.
        const double wiggles[] = {0, 0.3, 1, 3};
        const double wiggle = wiggles[rng() % 4] * tol;
        std::vector<DPT3> pts;
        for (int i = 0; i < count; ++i) {
          const double off = uni(rng, -wiggle, wiggle);
          const DPT v{p.x - off * std::sin(heading),
                      p.y + off * std::cos(heading)};
          if (m.material(v) != (kind != OFF) || m.distance(v) < 0.02)
            break;
          const double mg = i == bad ? -uni(rng, 0.02, 2) * tol
                                     : margin + uni(rng, -0.05, 0.05) * tol;
          pts.push_back(DPT3{v.x, v.y, depth_for(m, v, mg, T, tol, zs)});
          p = DPT{p.x + step * std::cos(heading),
                  p.y + step * std::sin(heading)};
          heading += bend * step;
        }
        for (size_t i = 1; i < pts.size(); ++i)
          path.pieces.push_back(
              LiftPiece{1, pts[i - 1], pts[i], DPT{0, 0}, false});
      } else if (kind == CORNER) {
        // A straight move past a corner of the walls, its need
        // straight along it, a little under or a little over the
        // least the distance allows for it (found by samples),
        // which lies by the corner.
        for (int tries = 0; tries < 40 && path.pieces.empty(); ++tries) {
          const oracle::Piece &w = walls[rng() % walls.size()];
          if (w.kind != 1)
            continue;
          const DPT c = w.a;
          const double dir = uni(rng, 0, 2 * kPi), gap = uni(rng, 0.05, 0.5);
          const DPT u{std::cos(dir), std::sin(dir)};
          const DPT q{c.x - gap * u.y, c.y + gap * u.x};
          if (!m.material(q) || std::fabs(m.distance(q) - gap) > 1e-9)
            continue;
          const double l0 = uni(rng, 0.2, 1), l1 = uni(rng, 0.2, 1),
                       k = uni(rng, -0.5, 0.5);
          auto at = [&](double t) { return DPT{q.x + t * u.x, q.y + t * u.y}; };
          double least = 1e300;
          bool in = true;
          for (int i = 0; i <= 4000; ++i) {
            const double t = -l0 + (l0 + l1) * i / 4000.0;
            least = std::min(least, m.distance(at(t)) - k * t);
            in = in && m.material(at(t));
          }
          if (!in)
            continue;
          const double c0 =
              least - (spoil ? -1 : 1) * uni(rng, 0.02, 0.5) * tol;
          const DPT a = at(-l0), b = at(l1);
          path.pieces.push_back(LiftPiece{
              1, DPT3{a.x, a.y, zs - (c0 - k * l0 + tol) / T},
              DPT3{b.x, b.y, zs - (c0 + k * l1 + tol) / T}, DPT{0, 0}, false});
        }
      } else if (kind == LONG) {
        DPT q;
        bool got = false;
        for (int t = 0; t < 50 && !got; ++t)
          got = pick_point(rng, m, box, true, 0.05, &q) &&
                pt_dist(p, q) >= 0.1 && pt_dist(p, q) <= 3;
        if (!got)
          continue;
        const double ma =
            spoil ? -uni(rng, 0.02, 2) * tol : uni(rng, 0.3, 0.95) * tol;
        const double mb = uni(rng, 0.3, 0.95) * tol;
        path.pieces.push_back(LiftPiece{
            1, DPT3{p.x, p.y, depth_for(m, p, ma, T, tol, zs)},
            DPT3{q.x, q.y, depth_for(m, q, mb, T, tol, zs)}, DPT{0, 0}, false});
      } else {
        // A flat arc as deep as its nearest point allows.
        const double r = uni(rng, 0.05, 2), a0 = uni(rng, 0, 2 * kPi),
                     sweep = uni(rng, 0.1, kPi) * (rng() % 2 ? 1 : -1);
        const DPT a{p.x + r * std::cos(a0), p.y + r * std::sin(a0)};
        const DPT b{p.x + r * std::cos(a0 + sweep),
                    p.y + r * std::sin(a0 + sweep)};
        const int ak = sweep < 0 ? 2 : 3;
        const oracle::Piece op{ak, a, b, p};
        double least = 1e300;
        bool in = true;
        for (int i = 0; i <= 400; ++i) {
          const DPT s = oracle::piece_point(op, i / 400.0);
          least = std::min(least, m.distance(s));
          in = in && m.material(s);
        }
        if (!in || least < 0.02)
          continue;
        const double mg =
            spoil ? -uni(rng, 0.02, 2) * tol : uni(rng, 0.3, 0.95) * tol;
        const double z = zs - (least - mg + tol) / T;
        path.pieces.push_back(
            LiftPiece{ak, DPT3{a.x, a.y, z}, DPT3{b.x, b.y, z}, p, false});
      }
      if (path.pieces.empty())
        continue;

      const Verdict before = m.path(path);
      const bool sound =
          before.worst - before.err > 1e-9 && before.off_need == 0;
      const bool unsound = before.worst < -1e-7 || before.off_need > 1e-7;
      std::vector<LiftPath> paths{path};
      lift_carve_guard = PathGuardReport{};
      const int taken = guard_carved_paths(outer, &paths);
      SCOPED_TRACE(::testing::Message()
                   << "plate " << plate << ", path " << n << " ("
                   << kKindName[kind] << ", " << path.pieces.size()
                   << " moves), least room " << before.worst << " +- "
                   << before.err << ", off by " << before.off_need);
      if (sound) {
        EXPECT_EQ(taken, 0);
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_EQ(paths[0].pieces.size(), path.pieces.size());
        for (size_t i = 0; i < path.pieces.size(); ++i) {
          EXPECT_EQ(paths[0].pieces[i].a.x, path.pieces[i].a.x);
          EXPECT_EQ(paths[0].pieces[i].b.y, path.pieces[i].b.y);
          EXPECT_EQ(paths[0].pieces[i].b.z, path.pieces[i].b.z);
        }
      }
      if (unsound) {
        EXPECT_GT(taken, 0);
      }
      if (sound || unsound)
        ++counts[kind][sound ? 0 : 1];
      // What is kept keeps its need, on the material.
      for (const LiftPath &kept : paths) {
        const Verdict after = m.path(kept);
        EXPECT_GE(after.worst, -after.err - 1e-7);
        EXPECT_LE(after.off_need, 1e-6);
      }
    }
    free_contour_tree(&tree);
  }
  ehead_free(&draw_list);
  for (int k = 0; k < KINDS; ++k) {
    std::printf("%s: %d sound, %d not\n", kKindName[k], counts[k][0],
                counts[k][1]);
    // Every kind is seen both ways (the paths off the material are
    // never sound).
    if (k != OFF) {
      EXPECT_GT(counts[k][0], seeds / 4) << kKindName[k];
    }
    EXPECT_GT(counts[k][1], seeds / 4) << kKindName[k];
  }
}
