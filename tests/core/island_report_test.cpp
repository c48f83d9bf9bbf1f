/*
 * Builds an island tree from a lone open line, hands the resulting status to report_island_status,
 * and reads the message boxes back from a shared capture that must be cleared between steps.
 */
#include "core/island_report.h"

#include <gtest/gtest.h>

#include "core/entity.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace {

TEST(IslandReport, TheCallerShowsWhatTheTreeReported) {
    // A drawing without a closed shape: the tree says so, and the report
    // shows "no shape data".
    EHEAD list;
    ehead_init(&list);
    new_line_xy(&list, 0, 0, 10, 10);
    for (ENODE* e = list.first; e; e = e->next) e->flags |= EF_SELECTED;
    CHEAD tree;
    IslandStatus status = ISLAND_OK;
    EXPECT_EQ(build_island_tree(&list, &tree, 1, 0, &status), 0);
    EXPECT_EQ(status, ISLAND_NO_SHAPES);
    // Still empty after the build, so the single box counted below can only come from
    // report_island_status.
    EXPECT_TRUE(msg_capture().boxes.empty());
    report_island_status(status);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("沒有圖形資料"));
    ehead_free(&list);

    msg_capture().clear();
    report_island_status(ISLAND_SCAN_SHORT);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "島嶼分析的記憶體不足,結果可能不正確");

    // Neither status opens a box; one check after both calls is enough, since boxes stay in the
    // capture until cleared.
    msg_capture().clear();
    report_island_status(ISLAND_OK);
    report_island_status(ISLAND_NO_MEMORY);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

}  // namespace
