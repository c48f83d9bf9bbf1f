/*
 * Keeps two operator-facing tables, dash patterns and line widths. Dashes are stored in
 * millimetres and turned into device units late: SetScale works out one table-wide factor and
 * marks patterns dirty, and GetDeviceDashes rounds a dirty pattern when it is asked for. The width
 * list starts with three entries of special meaning and keeps the real widths in ascending order
 * from index 3. A new line-type table has no entries until Reset or an add function runs, whereas
 * the width table fills itself on construction.
 */
#include "core/linetype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "platform/reset.h"

CLineTypeTable ltype_table;
CLineWidthTable width_table;

namespace {

RedrawHook g_width_redraw_hook = nullptr;

void reset_line_tables() {
    ltype_table.Reset();
    width_table.Reset();
    // The hook goes too, so the frame must install it again after a reset.
    g_width_redraw_hook = nullptr;
}

const bool registered_ = register_reset(&reset_line_tables);

constexpr int kLineTypeGrowBy = 12;
constexpr int kWidthCapacity = 40;
constexpr int kWidthGrowBy = 10;

// Copies a Big5 text into a fixed buffer of size bytes, cut at a character
// boundary; a null text gives an empty one.
void copy_text(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    size_t n = big5_prefix_len(src, std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The starting widths: none, by layer, hairline, then the real widths.
const double kStartWidths[] = {-2,  -1,  0,   0.05, 0.10, 0.15, 0.20, 0.25, 0.30, 0.35, 0.40, 0.45, 0.50, 0.6,
                               0.7, 0.8, 0.9, 1.0,  1.2,  1.4,  1.6,  1.8,  2.0,  2.5,  3.0,  3.5,  4.0};

// Widths closer than this are the same width.
constexpr double kWidthEps = 1e-8;

}  // namespace

void set_width_redraw_hook(RedrawHook fn) { g_width_redraw_hook = fn; }

// ---------------------------------------------------------------------------
// CLineTypeTable

CLineTypeTable::CLineTypeTable() {
    entries.reserve(kLineTypeGrowBy);
    capacity = kLineTypeGrowBy;
}

int CLineTypeTable::Add(const char* name, const char* description, int n, const double* dash_mm) {
    // Stops at index 253, because 254 and 255 stand for by block and by layer.
    if (count >= kMaxTypes) return -1;
    try {
        // Space is reserved before anything is appended, and capacity and count move only after
        // the step they describe succeeds, so a failed allocation leaves them matching the vector.
        if (count == capacity) {
            entries.reserve(static_cast<size_t>(capacity + kLineTypeGrowBy));
            capacity += kLineTypeGrowBy;
        }
        LineTypeRec e{};
        copy_text(e.name, sizeof e.name, name);
        copy_text(e.description, sizeof e.description, description);
        if (n > 1 && dash_mm) {
            e.count = n;
            e.dashes.assign(dash_mm, dash_mm + n);
            e.device_dashes.assign(static_cast<size_t>(n), 0);
            e.longest = 0.0;
            for (double& d : e.dashes) {
                // A length that is not a number would poison the pens: treat
                // it as a dot.
                if (!std::isfinite(d)) d = 0.0;
                e.longest = std::max(e.longest, std::fabs(d));
            }
            if (e.longest > longest_dash) longest_dash = e.longest;
        } else {
            e.count = 1;
            e.dashes.assign(1, 1.0);
            e.device_dashes.assign(1, kMaxDeviceDash);
            e.longest = 0.0;
        }
        e.scale = 1.0;
        e.dirty = 1;
        entries.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return count++;
}

int CLineTypeTable::AddStr(int name_id, int description_id, int n, const double* dash_mm) {
    // load_str hands back one shared buffer: keep the name before loading the
    // description.
    std::string name = load_str(name_id);
    return Add(name.c_str(), load_str(description_id), n, dash_mm);
}

int CLineTypeTable::AddStr(const char* name, const char* description, int n, const double* dash_mm) {
    return Add(name, description, n, dash_mm);
}

int CLineTypeTable::AddContinuous() { return AddStr(2441, 2451, 1, nullptr); }

// Needs an empty table: the continuous line must land at index 0, the only index IsContinuous
// accepts. Name and description ids run in step, 2441 with 2451 up to 2448 with 2458.
void CLineTypeTable::AddBuiltins() {
    static const double dashed[] = {12.7, -6.35};
    static const double center[] = {31.75, -6.35, 6.35, -6.35};
    static const double border[] = {12.7, -6.35, 12.7, -6.35, 0, -6.35};
    static const double dotted[] = {0, -6.35};
    static const double divide[] = {12.7, -6.35, 0, -6.35, 0, -6.35};
    static const double hidden[] = {6.35, -3.175};
    static const double dashdot[] = {12.7, -6.35, 0, -6.35};
    AddContinuous();
    AddStr(2442, 2452, 2, dashed);
    AddStr(2443, 2453, 4, center);
    AddStr(2444, 2454, 6, border);
    AddStr(2445, 2455, 2, dotted);
    AddStr(2446, 2456, 6, divide);
    AddStr(2447, 2457, 2, hidden);
    AddStr(2448, 2458, 4, dashdot);
}

int CLineTypeTable::IsContinuous(int index) const { return index == 0 ? 1 : 0; }

// Takes effect at the next SetScale, since current_scale is not touched here. Zero, negative, tiny
// and NaN factors fail the test and are ignored.
void CLineTypeTable::SetBaseScale(double factor) {
    if (factor >= 1e-6) base_factor = factor;
}

void CLineTypeTable::SetScale(double mm_per_px) {
    // Written as a negated test so that NaN is refused along with values near zero, which would
    // blow up the division.
    if (!(std::fabs(mm_per_px) > 1e-8)) return;
    // Device units per millimetre: base 1 and 0.25 mm per pixel give 4, so a 12.7 mm dash becomes
    // 51 and a 6.35 mm gap 25.
    double c = base_factor / mm_per_px;
    // Caps the factor for the whole table rather than one dash, which keeps the patterns in
    // proportion: with a longest dash of 31.75, a factor of 2000 would give 63500, so it drops to
    // about 1032.
    if (longest_dash >= 1e-6 && std::floor(c * longest_dash + 0.5) > kMaxDeviceDash)
        c = kMaxDeviceDash / longest_dash;
    if (std::fabs(c - current_scale) >= 1e-4) {
        current_scale = c;
        for (LineTypeRec& e : entries)
            if (e.count > 1) e.dirty = 1;
    }
}

void CLineTypeTable::Recompute(LineTypeRec& e) {
    if (!e.dirty) return;
    e.dirty = 0;
    if (e.count > 1) {
        for (int i = 0; i < e.count; ++i) {
            double v = std::floor(current_scale * std::fabs(e.dashes[static_cast<size_t>(i)]) + 0.5);
            // A dot is one device unit; no pen dash is longer than the cap
            // (the base factor or the table may have changed since the
            // scale was capped).
            int d = 1;
            // Compared while still a double, because converting a value too large for int is
            // undefined.
            if (v >= kMaxDeviceDash)
                d = kMaxDeviceDash;
            else if (v > 1)
                d = static_cast<int>(v);
            e.device_dashes[static_cast<size_t>(i)] = d;
        }
    }
    e.scale = current_scale;
}

const double* CLineTypeTable::GetDashes(int index) const {
    return Valid(index) ? entries[static_cast<size_t>(index)].dashes.data() : nullptr;
}

int CLineTypeTable::GetDashCount(int index) const {
    return Valid(index) ? entries[static_cast<size_t>(index)].count : 0;
}

// Not const, as it may refresh the entry. A later call after a scale change rewrites the same
// array, so callers should not rely on the old numbers across SetScale.
const int* CLineTypeTable::GetDeviceDashes(int index) {
    if (!Valid(index)) return nullptr;
    LineTypeRec& e = entries[static_cast<size_t>(index)];
    Recompute(e);
    return e.device_dashes.data();
}

const char* CLineTypeTable::GetName(int index) {
    // Both special indexes share name_buf with GetDescription, so the text lasts only until the
    // next such call.
    if (index == kByLayer || index == kByBlock) {
        copy_text(name_buf, sizeof name_buf, load_str(index == kByLayer ? 2421 : 2422));
        return name_buf;
    }
    return Valid(index) ? entries[static_cast<size_t>(index)].name : nullptr;
}

void CLineTypeTable::GetName(int index, char* buf, int len) {
    if (!buf || len <= 0) return;
    copy_text(buf, static_cast<size_t>(len), GetName(index));
}

const char* CLineTypeTable::GetDescription(int index) {
    if (index == kByLayer) {
        copy_text(name_buf, sizeof name_buf, load_str(2421));
        return name_buf;
    }
    return Valid(index) ? entries[static_cast<size_t>(index)].description : nullptr;
}

void CLineTypeTable::GetDescription(int index, char* buf, int len) {
    if (!buf || len <= 0) return;
    copy_text(buf, static_cast<size_t>(len), GetDescription(index));
}

void CLineTypeTable::RemoveAll() {
    if (count > 0) replaced = 1;
    entries.clear();  // the capacity stays
    count = 0;
    // Without this a removed long pattern would go on limiting the factor in SetScale.
    longest_dash = 0.0;
}

void CLineTypeTable::Reset() {
    std::vector<LineTypeRec>().swap(entries);
    entries.reserve(kLineTypeGrowBy);
    capacity = kLineTypeGrowBy;
    count = 0;
    longest_dash = 0.0;
    replaced = 0;
    base_factor = 1.0;
    current_scale = 1.0;
    AddBuiltins();
}

// ---------------------------------------------------------------------------
// CLineWidthTable

CLineWidthTable::CLineWidthTable() { Reset(); }

void CLineWidthTable::Reset() {
    widths.clear();
    widths.reserve(kWidthCapacity);
    widths.assign(std::begin(kStartWidths), std::end(kStartWidths));
    count = static_cast<int>(widths.size());
    capacity = kWidthCapacity;
    current_index = 2;
    default_width = 0.0;
    current_width = 0.0;
    decimals = 2;
}

// The search and the insert begin at 3 so that the special entries keep their places. In the
// starting list 0.12 goes in at index 5, between 0.10 and 0.15, and a current index of 5 becomes
// 6. The 0 returned for an insert is not its position; Find gives that.
int CLineWidthTable::Add(double width) {
    if (!std::isfinite(width) || width <= kWidthEps) return -2;
    for (int i = 3; i < count; ++i)
        if (std::fabs(widths[static_cast<size_t>(i)] - width) <= kWidthEps) return i;
    int pos = std::min(3, count);
    while (pos < count && widths[static_cast<size_t>(pos)] < width) ++pos;
    try {
        if (count == capacity) {
            widths.reserve(static_cast<size_t>(capacity + kWidthGrowBy));
            capacity += kWidthGrowBy;
        }
        widths.insert(widths.begin() + pos, width);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    ++count;
    // Keep the current index on the entry it named.
    if (current_index >= pos) ++current_index;
    return 0;
}

double CLineWidthTable::GetAt(int index) const {
    return index >= 0 && index < count ? widths[static_cast<size_t>(index)] : 0.0;
}

// An unknown width answers 2, the hairline, so the result alone does not show whether the width is
// listed.
int CLineWidthTable::Find(double width) const {
    for (int i = 0; i < count; ++i)
        if (std::fabs(widths[static_cast<size_t>(i)] - width) <= kWidthEps) return i;
    return 2;
}

void CLineWidthTable::Select(int index) {
    if (index >= 0 && index < count) {
        current_index = index;
        current_width = widths[static_cast<size_t>(index)];
    } else {
        current_index = 2;
        current_width = 0.0;
    }
}

double CLineWidthTable::GetFirstWidth() const { return GetAt(2); }

// Negative widths count as 0. A change under 0.0001 is neither stored nor redrawn, and NaN fails
// the same test.
void CLineWidthTable::SetDefault(double width) {
    if (width < 0) width = 0.0;
    if (std::fabs(width - default_width) >= 1e-4) {
        default_width = width;
        if (g_width_redraw_hook) g_width_redraw_hook();
    }
}

// The limits sit just above -3, -2 and -1, so slightly inexact values still match, and are tested
// from the lowest up: -3 shows the default width in brackets after a loaded text, -2 shows
// nothing, -1 a loaded text, and the rest print as numbers.
char* CLineWidthTable::Format(char* out, size_t size, double width) const {
    if (!out || size == 0) return out;
    auto number = [this](char* buf, size_t n, double v) {
        // Huge values (and values that are not numbers) print as 0.
        if (!(v < 1e10)) v = 0.0;
        format_real(buf, n, decimals, v);
    };
    if (width <= -2.9999) {
        char num[64];
        number(num, sizeof num, default_width);
        std::string text = load_str(2431);
        text += '(';
        text += num;
        text += ')';
        copy_text(out, size, text.c_str());
    } else if (width <= -1.9999) {
        out[0] = '\0';
    } else if (width <= -0.9999) {
        copy_text(out, size, load_str(2432));
    } else {
        number(out, size, width);
    }
    return out;
}
