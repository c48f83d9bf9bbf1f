// Opening a drawing by its file's extension: the readers behind it, the
// window title, and what a failed read leaves.
#include "app/filesvc.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "core/docstate.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "toolpath/cutpath.h"
#include "view/viewhost.h"

namespace {

class OpenDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        layer_table_init_default(layer_table);
        init_block_list();
        new_line_xy(&draw_list, 0, 0, 10, 0);
        start_cut_program();
        add_cut_segment({0, 0}, {10, 0}, nullptr);
        ASSERT_TRUE(has_cut_moves());
        ASSERT_EQ(save_clf_file(path("part.CLF").c_str()), 0);
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        set_title_doc("");
    }
    std::string path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(OpenDrawing, TheExtensionChoosesTheReaderInAnyLetterCase) {
    std::string bytes;
    {
        std::ifstream in(path("part.CLF"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The older drawing file of one line, and the drawing file of it.
    std::string cpf, wrd;
    new_line_xy(&draw_list, 0, 5, 10, 5);
    ASSERT_EQ(build_cpf_bytes(cpf, nullptr), 0);
    ASSERT_EQ(build_wrd_bytes(wrd), 0);
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    struct Case {
        const char* name;
        std::string bytes;
        int want;
        int lines;  // on the drawing afterwards
    } cases[] = {
        {"a.wrd", wrd, 1, 1},
        {"b.Clf", bytes, 3, 2},                  // merged into the drawing that holds the first line
        {"c.dxf", bytes, 0, 2},                  // not a drawing file by its name
        {"d.CLF", bytes.substr(0, 300), 0, 2},   // a cut file: nothing read, the title stays
        {"missing.WRD", "", 0, 2},
        {"e.Cpf", cpf, 2, 3},
        {"f.CPF", cpf.substr(0, 200), 0, 3},     // not even its header
        {"g.Wrd", bytes, 3, 4},                  // a job named as a drawing: read as the job it is
        {"h.wrd", cpf, 2, 5},                    // an older drawing file named as a drawing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(c.name);
        if (c.bytes.size()) std::ofstream(p, std::ios::binary) << c.bytes;
        const std::string title = doc_name;
        EXPECT_EQ(open_drawing_file(p.c_str(), nullptr), c.want);
        EXPECT_EQ(draw_list.no, c.lines);
        if (c.want) {
            EXPECT_EQ(doc_name, std::string(c.name).substr(0, 1));
        } else {
            EXPECT_EQ(doc_name, title);
        }
        if (c.want == 3) {
            EXPECT_TRUE(has_cut_moves());
        }
        if (std::string(c.name) == "d.CLF") {
            EXPECT_FALSE(has_cut_moves()) << "a failed cut-path file leaves no half-read cut path";
        }
    }
    EXPECT_TRUE(has_cut_moves()) << "the job named as a drawing brought its cut path";
}

// A drawing with line types of its own: after opening, the built-in types
// lead the table (a file's type of a built-in's name stands in its place),
// the file's others follow, and every entity and layer keeps its line type
// by name.
TEST_F(OpenDrawing, OwnLineTypesKeepTheirNamesAndTheBuiltinsReturn) {
    const std::string dashed = ltype_table.GetName(1);  // a built-in's name
    const double zig[] = {3, -1}, wide[] = {5, -5};
    ltype_table.RemoveAll();
    ltype_table.AddContinuous();
    ltype_table.Add("ZIGZAG", "own", 2, zig);
    ltype_table.Add(dashed.c_str(), "own dashes", 2, wide);
    ENODE* a = new_line_xy(&draw_list, 0, 0, 10, 0);
    a->ltype = 1;
    ENODE* b = new_line_xy(&draw_list, 0, 5, 10, 5);
    b->ltype = 2;
    layer_table.GetAt(layer_table.Find("0"))->ltype = 1;
    ASSERT_EQ(save_wrd_file(path("own.WRD").c_str()), 0);

    ehead_free(&draw_list);
    ehead_init(&draw_list);
    ltype_table.Reset();
    layer_table_init_default(layer_table);
    CLineTypeTable builtins;
    builtins.AddBuiltins();
    int refills = 0;
    static int* refill_count;
    refill_count = &refills;
    view_services().fill_line_type_combo = [](int) { ++*refill_count; };
    ASSERT_EQ(open_drawing_file(path("own.WRD").c_str(), nullptr), 1);
    view_services().fill_line_type_combo = nullptr;

    EXPECT_FALSE(ltype_table.IsReplaced());
    EXPECT_EQ(refills, 1) << "the line-type list is filled again";
    ASSERT_EQ(ltype_table.GetCount(), builtins.GetCount() + 1);
    for (int i = 0; i < builtins.GetCount(); ++i) EXPECT_STREQ(ltype_table.GetName(i), builtins.GetName(i)) << i;
    EXPECT_STREQ(ltype_table.GetName(builtins.GetCount()), "ZIGZAG");
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_STREQ(ltype_table.GetName(draw_list.first->ltype), "ZIGZAG");
    const ENODE* second = draw_list.first->next;
    EXPECT_STREQ(ltype_table.GetName(second->ltype), dashed.c_str());
    EXPECT_EQ(ltype_table.GetDashes(second->ltype)[0], 5.0) << "the file's own definition";
    EXPECT_STREQ(ltype_table.GetName(layer_table.GetLineType(layer_table.Find("0"))), "ZIGZAG");
}
