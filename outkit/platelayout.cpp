/*
 * Works out where copies of a job, or the tiles of one large piece, lie on the machine table, and
 * keeps them as placements and boundary lines in malloc arrays. FillMulti packs a grid plus a
 * strip of turned pieces; FillLong cuts one piece into equal overlapping tiles. Both read the
 * piece and table sizes, which must be set first. Both count before they store anything, so a
 * count-only call leaves the layout alone, while a real fill that fails leaves both lists empty.
 */
#include "outkit/platelayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/entity.h"
#include "platform/reset.h"

PlateLayout plate_layout;

namespace {

constexpr int kMaxPieces = 0x7fff;

void reset_plate_layout() { plate_layout.Reset(); }
const bool registered_ = register_reset(&reset_plate_layout);

// Appends one zeroed element to a plain array, growing it by its step.
template <class Array, class T>
T* grow_append(Array& a) {
    if (a.count >= a.capacity) {
        int32_t step = a.step;
        if (step <= 0) step = std::clamp(a.count / 8, 4, 1024);
        const int32_t cap = a.capacity + step;
        // The result goes to p first: a failed realloc keeps the old block, so the array still
        // owns its elements with count and capacity unchanged. Elements are moved as raw bytes, so
        // T must be a plain record.
        void* p = std::realloc(a.data, static_cast<size_t>(cap) * sizeof(T));
        if (!p) return nullptr;
        a.data = static_cast<T*>(p);
        std::memset(a.data + a.capacity, 0, static_cast<size_t>(cap - a.capacity) * sizeof(T));
        a.capacity = cap;
    }
    T* e = a.data + a.count++;
    std::memset(e, 0, sizeof(T));
    return e;
}

template <class Array>
void free_array(Array& a) {
    std::free(a.data);
    a.data = nullptr;
    // The step is kept. With capacity 0 and a null pointer the next append allocates afresh, and a
    // second free does nothing.
    a.count = a.capacity = 0;
}

// NaN fails the comparison; isfinite then rejects infinity.
bool positive(double v) { return v > 0 && std::isfinite(v); }

// trunc(q) as a count: at most kMaxPieces (more could never be placed), 0
// for anything not above 0.
int count_of(double q) {
    // Written as a negation so that NaN also gives 0. The upper limit is tested before the cast
    // because converting a double beyond int's range is undefined.
    if (!(q > 0)) return 0;
    return q >= kMaxPieces ? kMaxPieces : static_cast<int>(q);
}

}  // namespace

PlateLayout::~PlateLayout() { ClearLists(); }

void PlateLayout::ClearLists() {
    free_array(lines);
    free_array(plates);
}

void PlateLayout::Reset() {
    ClearLists();
    // Every field back to its initial value; the lists were freed above.
    PlateLayout* self = this;
    // Assignment is deleted, so the object is destroyed and rebuilt in place. Its address stays
    // the same for those who hold it.
    self->~PlateLayout();
    new (self) PlateLayout();
}

bool PlateLayout::AddLine(double x1, double y1, double x2, double y2) {
    PLATE_LINE* l = grow_append<PLATE_LINE_ARRAY, PLATE_LINE>(lines);
    if (!l) return false;
    *l = PLATE_LINE{x1, y1, x2, y2};
    return true;
}

int PlateLayout::FillStored() { return FillMulti(copies, area_x, area_y, area_w, area_h); }

int PlateLayout::FillMulti(int n, double x0, double y0, double w, double h) {
    const double pw = piece_w, ph = piece_h, ox = origin_x, oy = origin_y;
    // Kept in its own flag because n is overwritten below.
    const bool count_only = n <= 0;
    // Pieces without a size would fill the area without end.
    if (!positive(pw) || !positive(ph) || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) ||
        !std::isfinite(h)) {
        if (!count_only) ClearLists();
        return -1;
    }
    n = count_only ? kMaxPieces : std::min(n, kMaxPieces);
    // A corner beyond the table makes the size negative; count_of turns that into 0 and the fill
    // ends with -1.
    if (x0 + w > table_w) w = table_w - x0;
    if (y0 + h > table_h) h = table_h - y0;
    int nx = count_of(w / pw), ny = count_of(h / ph);
    if (nx <= 0 || ny <= 0) {
        if (!count_only) ClearLists();
        return -1;
    }
    // The grid, then the strip right of it with turned pieces.
    int a = 0, b = 0, need = 0;
    if (nx >= n) {
        nx = n;
        ny = 1;
    } else if (static_cast<long long>(nx) * ny >= n) {
        // Only as many rows as n needs: 7 pieces at 3 across give 6 / 3 + 1 = 3 rows, the last
        // holding one piece.
        ny = (n - 1) / nx + 1;
    } else {
        // A turned piece is ph wide and pw high. With 30 x 20 pieces in a 110 x 70 area the grid
        // is 3 x 3, the rest is 20 wide, so a = 1 and b = 2, and 11 pieces fit in total.
        const double rest = w - nx * pw;
        if (rest >= ph) a = count_of(rest / ph);
        if (h >= pw) b = count_of(h / pw);
        if (a == 0 || b == 0) {
            a = b = 0;
        } else {
            need = n - nx * ny;
            if (a >= need) {
                a = need;
                b = 1;
            } else if (static_cast<long long>(a) * b >= need) {
                b = (need - 1) / a + 1;
            }
        }
    }
    const long long total = static_cast<long long>(nx) * ny + static_cast<long long>(a) * b;
    if (count_only) return static_cast<int>(std::min<long long>(total, kMaxPieces));
    // From here n is the number really placed, which may be less than asked for.
    n = static_cast<int>(std::min<long long>(n, total));

    ClearLists();
    lines.step = 5;
    plates.step = 5;
    first_x = ox;
    first_y = oy;
    first_x2 = ox + pw;
    first_y2 = oy + ph;
    area_x1 = x0;
    area_y1 = y0;
    area_x2 = x0 + w;
    area_y2 = y0 + h;

    auto place = [&](int rotated, double dx, double dy) {
        PLATE_REC* p = grow_append<PLATE_REC_ARRAY, PLATE_REC>(plates);
        if (!p) return false;
        p->rotated = static_cast<uint8_t>(rotated);
        p->dx = dx;
        p->dy = dy;
        return true;
    };
    bool ok = true;
    // The count test ends the last row early when n does not fill it. Subtracting the origin turns
    // a cell's corner into a move from the reference piece.
    for (int j = 0; ok && j < ny && plates.count < n; ++j)
        for (int c = 0; ok && c < nx && plates.count < n; ++c) ok = place(0, x0 + c * pw - ox, y0 + j * ph - oy);
    const double xs = x0 + nx * pw;
    // Turning by -90 degrees about the lower-left corner swings the piece below that corner, so
    // the move adds pw to bring it back up into its cell.
    for (int r = 0; ok && r < b && plates.count < n; ++r)
        for (int c = 0; ok && c < a && plates.count < n; ++c)
            ok = place(1, xs + c * ph - ox, y0 + r * pw + pw - oy);

    if (ok && bound_lines) {
        int gx = nx, gy = ny;
        if (static_cast<long long>(gx) * gy > n) gy = (n - 1) / gx + 1;
        if (gx >= n) gx = n;
        // Pieces in the last grid row: n 7 with gx 3 and gy 3 gives 1. The closing line then spans
        // one piece, and uprights further right stop one row lower.
        const int s_last = static_cast<long long>(gx) * gy > n ? n % gx : gx;
        ok = ok && AddLine(x0, y0, x0 + gx * pw + a * ph, y0);
        for (int k = 1; ok && k < gy; ++k) ok = AddLine(x0, y0 + k * ph, x0 + gx * pw, y0 + k * ph);
        ok = ok && AddLine(x0, y0 + gy * ph, x0 + s_last * pw, y0 + gy * ph);
        // The upright at gx is shared with the strip, so it runs up to the higher of the two
        // blocks.
        for (int i = 0; ok && i <= gx; ++i) {
            const double x = x0 + i * pw;
            double e;
            if (i > s_last)
                e = y0 + (gy - 1) * ph;
            else if (i == gx && b * pw >= gy * ph)
                e = y0 + b * pw;
            else
                e = y0 + gy * ph;
            ok = AddLine(x, y0, x, e);
        }
        if (ok && a > 0) {
            const double xe = xs + a * ph;
            for (int r = 1; ok && r < b; ++r) ok = AddLine(xs, y0 + r * pw, xe, y0 + r * pw);
            const int t_last = static_cast<long long>(a) * b > need ? need % a : a;
            ok = ok && AddLine(xs, y0 + b * pw, xs + t_last * ph, y0 + b * pw);
            // Starts at 1 because the grid's last upright already forms the strip's left edge.
            for (int i = 1; ok && i <= a; ++i) {
                const double x = xs + i * ph;
                ok = AddLine(x, y0, x, i > t_last ? y0 + (b - 1) * pw : y0 + b * pw);
            }
        }
    }
    // Running out of memory drops both lists, so no half-built layout remains.
    if (!ok) {
        ClearLists();
        return -1;
    }

    for (int i = 0; i < plates.count; ++i) {
        PLATE_REC& p = plates.data[i];
        p.selected = 1;
        // Turn by -90 degrees about the first corner when rotated, then move.
        XFORM m = p.rotated ? XFORM{0, -1, 1, 0, first_x - first_y, first_y + first_x} : XFORM{1, 0, 0, 1, 0, 0};
        m.e += p.dx;
        m.f += p.dy;
        DPT q1, q2;
        xform_apply(first_x, first_y, &m, &q1);
        xform_apply(first_x2, first_y2, &m, &q2);
        // The turn changes which corner is lower, so the window is sorted again with min and max.
        p.x1 = std::min(q1.x, q2.x);
        p.x2 = std::max(q1.x, q2.x);
        p.y1 = std::min(q1.y, q2.y);
        p.y2 = std::max(q1.y, q2.y);
    }
    return n;
}

int PlateLayout::FillLong(int count_only) {
    const double ov = overlap;
    // An overlap as wide as the table would never advance.
    const bool sound = positive(piece_w) && positive(piece_h) && positive(table_w) && positive(table_h) &&
                       std::isfinite(ov) && ov >= 0 && ov < table_w && ov < table_h;
    if (!sound) {
        if (count_only != 1) ClearLists();
        return -1;
    }
    // Each tile after the first adds table_w - ov. For a 1100 piece, a 600 table and overlap 100,
    // the quotient is just under 2, giving 2 tiles; without the 0.0001 an exact fit would count a
    // third.
    const int nx = count_of((piece_w - ov - 0.0001) / (table_w - ov)) + 1;
    const int ny = count_of((piece_h - ov - 0.0001) / (table_h - ov)) + 1;
    if (static_cast<long long>(nx) * ny > kMaxPieces) {
        if (count_only != 1) ClearLists();
        return -1;
    }
    // Equal tiles that cover the piece exactly: (100 + 1100) / 2 = 600 in that case, and 550 for a
    // 1000 piece, where 2 * 550 - 100 = 1000.
    const double tile_w = ((nx - 1) * ov + piece_w) / nx;
    const double tile_h = ((ny - 1) * ov + piece_h) / ny;
    if (count_only == 1) return nx * ny;

    kind = (ny == 1 && nx > 1) ? 3 : 1;
    cols = nx;
    rows = ny;
    ClearLists();
    area_x1 = 0;
    area_y1 = 0;
    area_x2 = piece_w;
    area_y2 = piece_h;
    first_x = origin_x;
    first_y = origin_y;
    first_x2 = origin_x + tile_w;
    first_y2 = origin_y + tile_h;
    y_sign = 1.0;
    tile_table_w = table_w;
    tile_table_h = table_h;
    for (int k = 1; k <= nx; ++k) {
        // Neighbours share ov: 550 wide tiles with overlap 100 start at 0 and 450. Tiles are
        // stored column by column, and rotated, dx and dy stay zero from grow_append.
        const double x = (k - 1) * (tile_w - ov);
        for (int i = 1; i <= ny; ++i) {
            const double y = (i - 1) * (tile_h - ov);
            PLATE_REC* p = grow_append<PLATE_REC_ARRAY, PLATE_REC>(plates);
            if (!p) {
                ClearLists();
                return -1;
            }
            p->selected = 1;
            p->x1 = x;
            p->y1 = y;
            p->x2 = x + tile_w;
            p->y2 = y + tile_h;
            int edges;
            // The tile direction is along the rows when there are several, else along the columns.
            // Three tiles in one row get 3, 0 and 12; a single tile gets 1 + 2 + 8 = 11.
            if (ny > 1)
                edges = i == 1 ? 1 : i == ny ? 4 : 0;
            else
                edges = k == 1 ? 1 : k == nx ? 4 : 0;
            if (k == 1) edges += 2;
            if (k == nx) edges += 8;
            p->edges = static_cast<uint8_t>(edges);
        }
    }
    return plates.count;
}
