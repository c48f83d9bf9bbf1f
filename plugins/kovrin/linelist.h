// Small pieces the G-code post is built from: a three-coordinate point and
// a list of text lines with a read cursor (the post table's sections and
// the template lines are held in such lists).
#pragma once

#include <string>
#include <vector>

class CPostPoint {
public:
    CPostPoint() = default;
    virtual ~CPostPoint() = default;

    // A null pointer leaves that coordinate.
    void Set(const double* px, const double* py, const double* pz) {
        if (px) x = *px;
        if (py) y = *py;
        if (pz) z = *pz;
    }
    void Set2(double px, double py, const double* pz = nullptr) {
        x = px;
        y = py;
        if (pz) z = *pz;
    }
    void SetZ(double pz) { z = pz; }
    void Copy(const CPostPoint& o) { x = o.x, y = o.y, z = o.z; }
    double GetX() const { return x; }
    double GetY() const { return y; }
    double GetZ() const { return z; }

    double x = 0, y = 0, z = 0;
};

class CLineList {
public:
    CLineList() { lines_.reserve(10); }

    int cursor = 0;      // index of the next line to hand out
    int trim_left = 1;   // remove leading blanks and tabs of an added line
    int trim_right = 1;  // remove trailing blanks and tabs
    int skip_empty = 1;  // do not add a line that is empty after trimming

    // Splits at CR, LF or CR LF and adds each piece by AddLine; empty
    // pieces are never added.  The number of lines added.
    int AddText(const char* text);
    // 1 when added, 0 when not.
    int AddLine(const char* text);
    // The line under the cursor, which moves on; null past the end.
    const char* Next();
    // Sets the cursor; an index at or past the end (or negative) sets 0.
    int Seek(int index);
    // Empties this list and adds each line of the other as AddText does.
    void Assign(const CLineList& other);

    int GetCount() const { return static_cast<int>(lines_.size()); }
    const char* GetAt(int i) const {
        return i >= 0 && i < GetCount() ? lines_[static_cast<size_t>(i)].c_str() : nullptr;
    }
    int Append(const std::string& text) {
        lines_.push_back(text);
        return GetCount() - 1;
    }
    void Clear() {
        lines_.clear();
        cursor = 0;
    }

private:
    std::vector<std::string> lines_;
};
