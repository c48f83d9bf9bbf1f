/*
 * Splits raw text into lines, trims them by the list's own flags and hands them out through a
 * cursor that adding does not move.
 */
#include "plugins/kovrin/linelist.h"

#include <cstring>

int CLineList::AddText(const char* text) {
    if (!text) return 0;
    int added = 0;
    const char* p = text;
    while (*p) {
        const char* e = p;
        while (*e && *e != '\r' && *e != '\n') ++e;
        // AddLine can still refuse a piece, so its results are summed: with the default flags
        // "a\r\n \r\nb" gives 2, as the blank middle piece trims to nothing.
        if (e > p) added += AddLine(std::string(p, e).c_str());
        if (*e == '\r' && e[1] == '\n')
            p = e + 2;
        else if (*e)
            p = e + 1;
        else
            p = e;
    }
    return added;
}

int CLineList::AddLine(const char* text) {
    if (!text || !*text) return 0;
    std::string s(text);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    if (trim_right)
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    if (trim_left) {
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        s.erase(0, i);
    }
    if (skip_empty && s.empty()) return 0;
    lines_.push_back(std::move(s));
    return 1;
}

const char* CLineList::Next() {
    if (cursor < 0 || cursor >= GetCount()) return nullptr;
    // The pointer may dangle once the list is changed.
    return lines_[static_cast<size_t>(cursor++)].c_str();
}

int CLineList::Seek(int index) {
    cursor = (index < 0 || index >= GetCount()) ? 0 : index;
    return cursor;
}

void CLineList::Assign(const CLineList& other) {
    if (&other == this) return;
    const std::vector<std::string> copy = other.lines_;
    Clear();
    // This list's flags apply, not the other's, and a stored line holding a line break is split,
    // so the two counts can differ.
    for (const std::string& l : copy) AddText(l.c_str());
}
