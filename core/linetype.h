// Line types (named dash patterns) and line widths offered to the operator.
//
// Line-type indexes 0..253 are entries (index 0 is always the continuous
// line); 255 means "by layer" and 254 "by block".  Dash lengths are in
// millimetres: even positions draw, odd positions are gaps, 0 is a dot; only
// the magnitude counts.  The table turns them into device-unit dashes for the
// renderer's pens, following the view scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LineTypeRec {
    char name[32];
    char description[32];
    int count;                       // number of dashes; 1 for the continuous line
    std::vector<int> device_dashes;  // device units; {32767} for the continuous line
    std::vector<double> dashes;      // millimetres; {1.0} for the continuous line
    double longest;                  // largest dash magnitude (0 for continuous)
    double scale;                    // table scale of the last device computation
    int dirty;                       // 1 when the device dashes must be recomputed
};

class CLineTypeTable {
public:
    static constexpr int kMaxTypes = 254;
    static constexpr int kByLayer = 255;
    static constexpr int kByBlock = 254;
    // Longest device dash a pen accepts.
    static constexpr int kMaxDeviceDash = 32767;

    CLineTypeTable();
    CLineTypeTable(const CLineTypeTable&) = delete;
    CLineTypeTable& operator=(const CLineTypeTable&) = delete;

    // Appends a line type and returns its index; -1 (nothing added) when 254
    // types exist or memory runs out.  Fewer than two dashes or no array give
    // the continuous form.
    int Add(const char* name, const char* description, int count, const double* dashes);
    int AddStr(int name_id, int description_id, int count, const double* dashes);
    int AddStr(const char* name, const char* description, int count, const double* dashes);
    int AddContinuous();
    void AddBuiltins();  // the eight built-in types, in order
    int IsContinuous(int index) const;
    void SetBaseScale(double factor);
    void SetScale(double mm_per_px);
    // Out-of-range indexes give null / 0: the renderer draws such an entity
    // as a continuous line.
    const double* GetDashes(int index) const;
    int GetDashCount(int index) const;
    const int* GetDeviceDashes(int index);
    const char* GetName(int index);
    void GetName(int index, char* buf, int len);
    const char* GetDescription(int index);
    void GetDescription(int index, char* buf, int len);
    void RemoveAll();
    // Back to a freshly created table holding the built-in set: base factor
    // and current scale 1, replaced flag clear.
    void Reset();

    int GetCount() const { return count; }
    int GetCapacity() const { return capacity; }
    double GetBaseScale() const { return base_factor; }
    double GetCurrentScale() const { return current_scale; }
    double GetLongest() const { return longest_dash; }
    bool IsReplaced() const { return replaced != 0; }
    void ClearReplaced() { replaced = 0; }

private:
    bool Valid(int index) const { return index >= 0 && index < count; }
    void Recompute(LineTypeRec& e);

    int count = 0;
    int capacity = 0;  // starts at 12, grows by 12
    std::vector<LineTypeRec> entries;
    double base_factor = 1.0;
    double longest_dash = 0.0;
    double current_scale = 1.0;
    char name_buf[64] = {};
    uint8_t replaced = 0;
};

class CLineWidthTable {
public:
    CLineWidthTable();
    CLineWidthTable(const CLineWidthTable&) = delete;
    CLineWidthTable& operator=(const CLineWidthTable&) = delete;

    // -2 for a width of 1e-8 or less (or not a number); the index of an equal
    // entry (from entry 3 on); otherwise inserts it in order and returns 0;
    // -1 when memory runs out.
    int Add(double width);
    double GetAt(int index) const;
    int Find(double width) const;
    void Select(int index);
    double GetCurrent() const { return current_width; }
    int GetCurrentIndex() const { return current_index; }
    double GetFirstWidth() const;
    double GetDefault() const { return default_width; }
    void SetDefault(double width);
    // The display text of a width into out of size bytes, Big5.
    char* Format(char* out, size_t size, double width) const;
    int GetCount() const { return count; }
    void Reset();  // back to the 27 starting entries

private:
    int count = 0;
    int capacity = 0;  // 40 at first, grows by 10
    int current_index = 2;
    std::vector<double> widths;
    double default_width = 0.0;
    double current_width = 0.0;
    int decimals = 2;
};

extern CLineTypeTable ltype_table;
extern CLineWidthTable width_table;

// Called when the default width changes so the main window redraws; the
// frame installs it.
using RedrawHook = void (*)();
void set_width_redraw_hook(RedrawHook fn);
