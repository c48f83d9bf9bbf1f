// Helpers shared by the entity list tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/entity.h"

// Checks an entity list against the expected order of its nodes: count,
// ends, forward links and back-links.  An open list has a null first.prev
// and last.next; a ring-closed one links them to each other.
inline ::testing::AssertionResult ListMatches(const EHEAD& h, const std::vector<ENODE*>& m, bool ring = false) {
    const int n = static_cast<int>(m.size());
    if (h.no != n) return ::testing::AssertionFailure() << "count " << h.no << ", expected " << n;
    if (n == 0) {
        if (h.first || h.last) return ::testing::AssertionFailure() << "empty list with non-null ends";
        return ::testing::AssertionSuccess();
    }
    if (h.first != m.front()) return ::testing::AssertionFailure() << "wrong first";
    if (h.last != m.back()) return ::testing::AssertionFailure() << "wrong last";
    const ENODE* e = h.first;
    for (int i = 0; i < n; ++i) {
        if (e != m[i]) return ::testing::AssertionFailure() << "wrong node at " << i;
        const ENODE* want_prev = i > 0 ? m[i - 1] : (ring ? m.back() : nullptr);
        const ENODE* want_next = i + 1 < n ? m[i + 1] : (ring ? m.front() : nullptr);
        if (e->prev != want_prev) return ::testing::AssertionFailure() << "wrong prev at " << i;
        if (e->next != want_next) return ::testing::AssertionFailure() << "wrong next at " << i;
        e = e->next;
    }
    return ::testing::AssertionSuccess();
}

inline bool same_pt(DPT a, DPT b) { return a.x == b.x && a.y == b.y; }
