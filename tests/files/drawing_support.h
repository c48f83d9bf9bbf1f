// What the drawing-file tests share: a private folder, a drawing with the
// small tables of the fixtures (tests/fixtures/wrd/make_wrd.py), and the
// mixed drawing that the fixture mixed.wrd stores.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "core/entity.h"

// Empties the drawing, the cut path and the undo history, and sets the
// fixtures' tables: layers "0", "*SYS", "*B", "CUT", line types
// "CONTINUOUS" and "DASHED", default width 0.25, dimension scale 2.
void reset_drawing();
// Every entity kind, a polyline with every segment kind, a glyph INSERT
// ('A' of "MVSANS"), a group BLOCK, an unused glyph BLOCK, a dimension and a
// line on "*SYS"; boxes measured.
void build_mixed_drawing();
// A glyph BLOCK (a point at the origin on "*B") appended to block_list,
// used by nothing yet.
BLOCK* add_glyph_block(const char* font, unsigned code);
// An INSERT of b at (x, y), scale 10, on layer "0", appended to draw_list.
INSERT* add_insert(BLOCK* b, uint32_t group, double x, double y);

class DrawingFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    QTemporaryDir dir_;
};
