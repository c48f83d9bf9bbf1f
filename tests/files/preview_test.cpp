// The picture of a drawing file, drawn into an image as the open dialog
// shows it: what the file hides stays out, the shapes fill the rectangle
// but its margin, and the document is left as it was.
#include "files/preview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "drawing_support.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "tests/support/big_file.h"
#include "tests/support/bytes_check.h"
#include "view/mapping.h"

namespace {

constexpr int kW = 240, kH = 180, kInset = 4;

struct Picture {
    QImage image{kW, kH, QImage::Format_RGB32};
    QRgb background = 0;
    int result = -1;
    // The box of the pixels of the cleared frame that differ from the
    // background.
    QRect inked() const {
        QRect box;
        for (int y = kInset - 2; y < kH - kInset + 2; ++y)
            for (int x = kInset - 2; x < kW - kInset + 2; ++x)
                if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
        return box;
    }
};

Picture picture_of(const std::string& path) {
    Picture p;
    p.image.fill(Qt::magenta);  // whatever the preview does not paint stays magenta
    const RECT r{kInset, kInset, kW - kInset, kH - kInset};
    {
        Dc dc(&p.image);
        p.result = draw_file_preview(0, path.c_str(), &r, &dc);
    }
    p.background = p.image.pixel(kW / 2, kInset - 1);  // inside the cleared frame, outside the rectangle
    return p;
}

std::vector<std::string> layer_rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < layer_table.GetCount(); ++i)
        rows.push_back(std::string(layer_table.GetName(i)) + "/" + std::to_string(layer_table.GetState(i)) + "/" +
                       std::to_string(layer_table.GetColor(i)));
    return rows;
}

using FilePreview = DrawingFileTest;

}  // namespace

TEST_F(FilePreview, ShapesFitTheRectangleAndHiddenLayersStayOut) {
    // The document: a layer of the hidden layer's name that is on, and a
    // shape of its own; the view mapping as the view has it.
    layer_table.Add("HID", LAYER_ON, 2, 0);
    new_line_xy(&draw_list, -1000, -1000, 1000, 1000);
    const std::vector<std::string> layers = layer_rows();
    const int blocks = block_list.no, entities = draw_list.no;
    const double left = view_left, right = view_right, mm = mm_per_px_x;

    // Both files hold shapes spanning 100 x 50 mm on a shown layer (the
    // hidden line would reach 500, 500); the drawing file also a group that
    // holds an instance of itself, the older file the records no reader
    // uses.
    for (const char* fixture : {"preview.wrd", "preview.cpf"}) {
        SCOPED_TRACE(fixture);
        const Picture p = picture_of(std::string(MV_FIXTURES_DIR "/wrd/") + fixture);
        if (const char* dump = std::getenv("MV_DUMP_PREVIEW")) p.image.save(QString(dump) + fixture + ".png");
        ASSERT_EQ(p.result, 1);
        const QRect box = p.inked();
        ASSERT_FALSE(box.isEmpty());
        // With 10 % on each side the shapes take 100/120 of the rectangle's
        // width, centred; the height follows the same scale.
        const double inner = kW - 2 * kInset;
        EXPECT_NEAR(box.width(), inner * 100 / 120, 3);
        EXPECT_NEAR(box.left() - kInset, inner * 10 / 120, 3);
        EXPECT_NEAR(box.height(), box.width() / 2.0, 3);
        EXPECT_TRUE(QRect(kInset, kInset, kW - 2 * kInset, kH - 2 * kInset).contains(box));
        // The pixels outside the cleared frame stay untouched.
        EXPECT_EQ(p.image.pixel(0, 0), QColor(Qt::magenta).rgb());
    }

    EXPECT_EQ(layer_rows(), layers) << "the document's layers stay as they were";
    EXPECT_EQ(block_list.no, blocks);
    EXPECT_EQ(draw_list.no, entities);
    EXPECT_EQ(view_left, left);
    EXPECT_EQ(view_right, right);
    EXPECT_EQ(mm_per_px_x, mm);
}

TEST_F(FilePreview, WhatShowsOnlyTheClearedRectangle) {
    std::string wrd;
    ASSERT_TRUE(read_file_bytes(MV_FIXTURES_DIR "/wrd/preview.wrd", wrd));
    ASSERT_TRUE(atomic_write_file(path("notes.TXT"), wrd));  // a drawing's bytes, but a text file by name
    ASSERT_TRUE(atomic_write_file(path("damaged.wrd"), wrd.substr(0, wrd.size() / 2)));
    ASSERT_TRUE(atomic_write_file(path("other.wrd"), "not a drawing"));
    std::string cpf;
    ASSERT_TRUE(read_file_bytes(MV_FIXTURES_DIR "/wrd/preview.cpf", cpf));
    ASSERT_TRUE(atomic_write_file(path("wrong.CPF"), std::string(cpf).replace(35, 8, "XXXXXXXX")));
    ASSERT_TRUE(atomic_write_file(path("cut.cpf"), cpf.substr(0, cpf.size() - 3)));
    struct Case {
        std::string path;
        int result;
    } cases[] = {{path("notes.TXT"), 1}, {path("damaged.wrd"), 1}, {path("other.wrd"), 1}, {path("wrong.CPF"), 1}, {path("cut.cpf"), 1}, {path("none.wrd"), 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Picture p = picture_of(c.path);
        EXPECT_EQ(p.result, c.result);
        EXPECT_TRUE(p.inked().isEmpty());
        EXPECT_NE(p.background, QColor(Qt::magenta).rgb()) << "the rectangle is cleared";
    }
}

TEST_F(FilePreview, ABigFileOfAnyKindIsNotReadWhole) {
    // A drawing file's header over two gigabytes, and files that are no
    // drawing: the preview reads what it draws, never the whole file.
    std::string header;
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/mixed.wrd"), header));
    header.resize(256);
    const uint64_t peak = peak_rss_bytes();
    for (const char* name : {"big.wrd", "big.txt", "big.cpf", "big.dat"}) {
        SCOPED_TRACE(name);
        const std::string p = path(name);
        ASSERT_TRUE(make_sparse_file(p, name == std::string("big.wrd") ? header : "hello", kTwoGigabytes));
        const Picture pic = picture_of(p);
        EXPECT_EQ(pic.result, 1);
        EXPECT_TRUE(pic.inked().isEmpty()) << "nothing drawn";
        std::remove(p.c_str());
    }
    EXPECT_LT(peak_rss_bytes(), peak + (64u << 20)) << "a file was read whole";
    EXPECT_EQ(draw_list.no, 0);
}

TEST_F(FilePreview, GroupsDrawingPastTheShapeBudgetAreNotDrawn) {
    // Thirty-one groups, each placing the one before twice: a file of a few
    // kilobytes that draws 2^30 lines.  Its preview, as a drawing or as a
    // cut-path file, draws nothing of it.
    BLOCK* inner = new_block(&block_list);
    inner->flags |= BLOCK_FLAG_GROUP;
    new_line_xy(&inner->members, 0, 0, 5, 0);
    for (int level = 1; level < 31; ++level) {
        BLOCK* outer = new_block(&block_list);
        outer->flags |= BLOCK_FLAG_GROUP;
        for (int k = 0; k < 2; ++k) {
            INSERT* ins = new_insert(&outer->members, 10.0 * k, 0, 1, 1, 0, 0);
            ins->block = resolve_addref_block(inner);
        }
        inner = outer;
    }
    INSERT* top = new_insert(&draw_list, 0, 0, 1, 1, 0, 0);
    top->block = resolve_addref_block(inner);
    std::string bytes;
    ASSERT_EQ(build_wrd_bytes(bytes), 0);
    reset_drawing();
    for (const char* name : {"fan.wrd", "fan.clf"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(atomic_write_file(path(name), bytes));
        const Picture pic = picture_of(path(name));
        EXPECT_EQ(pic.result, 1);
        EXPECT_TRUE(pic.inked().isEmpty()) << "nothing drawn";
    }
    EXPECT_EQ(draw_list.no, 0);
}
