// Import (32804) on the started program: the file dialog is answered by the
// test, the plug-ins are the real DXF plug-in and the small plug-ins' test
// libraries, the AI options dialog (390) is driven by its control ids.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/attrbar_logic.h"
#include "app/viewcmds.h"
#include "core/entity_ops.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/import_file.h"
#include "core/plugin.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "tests/app/started_frame.h"
#include "view/viewcfg.h"

namespace {

// What the file dialog answers: the filter index (0-based) and the path.
int g_type = 0;
std::string g_path;
int answer_import(int* type, std::string* path) {
    *type = g_type;
    *path = g_path;
    return 1;
}

std::vector<ENODE*> entities(const EHEAD& h) {
    std::vector<ENODE*> v;
    int n = 0;
    for (ENODE* e = h.first; e && n < h.no; e = e->next, ++n) v.push_back(e);
    return v;
}

class ImportCmd : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        view_cmd_dialogs().ask_import_path = &answer_import;
        set_plugin_folder(MV_TEST_PLUGIN_DIR);
    }
    void TearDown() override {
        view_cmd_dialogs().ask_import_path = nullptr;
        StartedFrame::TearDown();
    }
    // An empty file of that name in the home folder: the test libraries
    // read nothing from it.
    std::string file(const char* name) {
        const std::string p = home_path_ + "/" + name;
        std::ofstream(p) << "x";
        return p;
    }
    void import(int type, const std::string& path) {
        g_type = type;
        g_path = path;
        command(ID_FILE_IMPORT);
    }
};

}  // namespace

// HPGL: the test library's line joins the drawing on the current layer in
// the current colour, as one undo step.
TEST_F(ImportCmd, HpglLineOnTheCurrentLayerUndoneInOneStep) {
    layer_table.SetCurrent(7);
    cur_layer = 7;
    cur_color = 3;
    const int before = draw_list.no;
    import(2, file("drawing.plt"));
    ASSERT_EQ(draw_list.no, before + 1);
    const ENODE* line = draw_list.last;
    EXPECT_EQ(line->type, ET_LINE);
    EXPECT_EQ(line->layer, 7);
    EXPECT_EQ(line->color, 3);
    EXPECT_EQ(import_file_type, 2);
    EXPECT_NE(main_title().find("drawing"), std::string::npos);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_TRUE(canvas_is_full_redraw());

    command(ID_EDIT_UNDO);
    EXPECT_EQ(draw_list.no, before);
}

// A reader error: the plug-in's text when it has one, after the file's
// name and that nothing came in, else the command's message; the drawing
// keeps its name either way.
TEST_F(ImportCmd, ReaderErrorsShowOneMessage) {
    const std::string title = main_title();
    const std::string failing = file("fail");
    import(2, failing);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    char want[600];
    std::snprintf(want, sizeof want, load_str(2993), failing.c_str(), "line 3: no such instruction");
    EXPECT_EQ(msg_capture().boxes[0].text, want);
    EXPECT_EQ(main_title(), title);

    // A missing plug-in: 2921 naming its file, nothing imported.
    msg_capture().clear();
    QTemporaryDir empty;
    set_plugin_folder(empty.path().toStdString());
    const int before = draw_list.no;
    import(3, file("part.nc"));
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("libvardo.so"), std::string::npos);
    EXPECT_EQ(draw_list.no, before);

    // A file that is not there: 2023 with its name.
    msg_capture().clear();
    import(2, home_path_ + "/nothing.plt");
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find(load_str(2023)), std::string::npos);
}

// DXF through the real plug-in: the layers appear in the layer box.
TEST_F(ImportCmd, DxfLayersRefillTheLayerBox) {
    set_plugin_folder(MV_PLUGIN_DIR);
    QComboBox* layer_box = frame_->get_attr_control(ATTR_LAYER);
    ASSERT_NE(layer_box, nullptr);
    EXPECT_EQ(layer_box->findText("_COLOUR1"), -1);
    const int before = draw_list.no;
    import(0, std::string(MV_FIXTURES_DIR) + "/dxf/layers_r2000.dxf");
    EXPECT_GT(draw_list.no, before);
    EXPECT_GE(layer_box->findText("_COLOUR1"), 0);
    command(ID_EDIT_UNDO);
    EXPECT_EQ(draw_list.no, before);
}

// The AI options dialog by its control ids: the unit chosen scales the
// test library's line (10, 5), "no conversion" leaves it, Cancel imports
// nothing and keeps the profile.
TEST_F(ImportCmd, AiOptionsDialogScalesOrCancels) {
    struct Case {
        int radio;
        double scale;
    };
    const Case cases[] = {{1178, 0.3527777778}, {1179, 0.03527777778}, {1180, 1.0 / 72}, {1185, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        set_modal_hook([&](QDialog& d) {
            auto* r = dlg_ctl<QRadioButton>(&d, c.radio);
            EXPECT_NE(r, nullptr);
            if (r) r->click();
            EXPECT_FALSE(dlg_ctl<QLineEdit>(&d, 1182)->isEnabled());
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        import(4, file("art.ai"));
        const SNODE* line = as_seg(draw_list.last);
        ASSERT_EQ(line->type, ET_LINE);
        EXPECT_NEAR(line->ep.x, 10 * c.scale, 1e-9);
        EXPECT_NEAR(line->ep.y, 5 * c.scale, 1e-9);
    }
    EXPECT_EQ(profile_get_int("Settings", "AiUnit", -1), 0);

    // The user factor: typed, checked, stored with six decimals.
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QRadioButton>(&d, 1181)->click();
        dlg_ctl<QLineEdit>(&d, 1182)->setText("2.5");
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    import(4, file("art.ai"));
    EXPECT_NEAR(as_seg(draw_list.last)->ep.x, 25, 1e-9);
    EXPECT_EQ(profile_get_string("Settings", "AiUserUnit"), "2.500000");

    // Cancel: nothing imported, the profile as it was.
    profile_write_int("Settings", "AiUnit", 1);
    const int before = draw_list.no;
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QRadioButton>(&d, 1185)->click();
        dlg_ctl<QPushButton>(&d, 2)->click();
        return d.result();
    });
    import(4, file("art.ai"));
    EXPECT_EQ(draw_list.no, before);
    EXPECT_EQ(profile_get_int("Settings", "AiUnit", -1), 1);
}

// A stored unit of 1 to 3 follows the plot unit: with inches the dialog
// opens on "英制(INCH)" (unit 3); a user factor out of range is refused.
TEST_F(ImportCmd, AiDialogOpensOnThePlotUnit) {
    profile_write_int("Settings", "AiUnit", 1);
    plot_unit = 2;
    bool inch = false, refused = false;
    set_modal_hook([&](QDialog& d) {
        inch = dlg_ctl<QRadioButton>(&d, 1180)->isChecked();
        dlg_ctl<QRadioButton>(&d, 1181)->click();
        dlg_ctl<QLineEdit>(&d, 1182)->setText("0");
        dlg_ctl<QPushButton>(&d, 1)->click();
        refused = d.isVisible() && d.result() != QDialog::Accepted;
        dlg_ctl<QPushButton>(&d, 2)->click();
        return d.result();
    });
    import(4, file("art.ai"));
    EXPECT_TRUE(inch);
    EXPECT_TRUE(refused);
    EXPECT_EQ(profile_get_int("Settings", "AiUnit", -1), 1);
}

// DXF drawings without text through the command: what joins the drawing
// covers the box ezdxf gives for the file (nested, scaled and mirrored
// block references, splines, ellipses), and one undo takes it all away.
TEST_F(ImportCmd, DxfWithoutTextCoversEzdxfsBoxAndUndoesInOneStep) {
    set_plugin_folder(MV_PLUGIN_DIR);
    std::ifstream in(std::string(MV_FIXTURES_DIR) + "/dxf/extents.txt");
    std::string line;
    int files = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        double want[4];
        ls >> name >> want[0] >> want[1] >> want[2] >> want[3];
        SCOPED_TRACE(name);
        ++files;
        msg_capture().clear();
        const int before = draw_list.no;
        const std::vector<ENODE*> old = entities(draw_list);
        import(0, std::string(MV_FIXTURES_DIR) + "/dxf/" + name + ".dxf");
        EXPECT_TRUE(msg_capture().boxes.empty());
        ASSERT_GT(draw_list.no, before);
        ext_reset();
        for (ENODE* e : entities(draw_list)) {
            if (std::find(old.begin(), old.end(), e) != old.end()) continue;
            ext_add_box(entity_box_walked(e, CURVE_STEPS_ADAPTIVE));
        }
        const double got[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
        const double size = std::max(want[2] - want[0], want[3] - want[1]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.001 * size) << k;
        command(ID_EDIT_UNDO);
        EXPECT_EQ(draw_list.no, before);
    }
    EXPECT_EQ(files, 3);
}

// The real small plug-ins on the started program: one file per filter puts
// its entities on the current layer in the current colour, and one undo
// takes them all away.
TEST_F(ImportCmd, SmallPluginsImportOnTheCurrentLayerInOneUndo) {
    set_plugin_folder(MV_PLUGIN_DIR);
    struct Case {
        int type;
        const char* name;
        const char* text;
        int count;      // entities the file gives
        double max_x;   // the right edge of what it gives
    };
    const Case cases[] = {
        {2, "square.plt", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;CI200;", 2, 10},
        {3, "part.nc", "G21 G90\nG0 X0 Y0\nG1 Z-1\nG1 X20\nG3 X30 Y10 R10\nG1 Y20\nG0 Z5\n", 2, 30},
        // Unit 1 of the AI dialog: points of 1/72 inch.
        {4, "art.ai", "%!PS\n%%EndSetup\n0 0 m\n72 0 L\n72 72 L\nf\n", 1, 25.4},
        {1, "part.igs",
         "1H,,1H;;                                                                G      1\n"
         "     110       1       0       1       0       0       0       0        D      1\n"
         "     110       0       0       1       0                                D      2\n"
         "     100       2       0       1       0       0       0       0        D      3\n"
         "     100       0       0       1       0                                D      4\n"
         "110,1.,0.,0.,2.,0.,0.;                                                 1P      1\n"
         "100,0.,0.,0.,5.,0.,0.,5.;                                              3P      2\n",
         2, 5},
    };
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QRadioButton>(&d, 1178)->click();
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer_table.SetCurrent(7);
        cur_layer = 7;
        cur_color = 3;
        msg_capture().clear();
        const int before = draw_list.no;
        const std::vector<ENODE*> old = entities(draw_list);
        const std::string path = home_path_ + "/" + c.name;
        std::ofstream(path) << c.text;
        import(c.type, path);
        EXPECT_TRUE(msg_capture().boxes.empty());
        ASSERT_EQ(draw_list.no, before + c.count);
        ext_reset();
        for (ENODE* e : entities(draw_list)) {
            if (std::find(old.begin(), old.end(), e) != old.end()) continue;
            EXPECT_EQ(e->layer, 7);
            EXPECT_EQ(e->color, 3);
            ext_add_box(entity_box_walked(e, CURVE_STEPS_ADAPTIVE));
        }
        EXPECT_NEAR(ext_max_x, c.max_x, 1e-6);
        command(ID_EDIT_UNDO);
        EXPECT_EQ(draw_list.no, before);
    }
}

// A file that brings nothing in (a DXF without entities, an NC program
// without moves) says so and leaves the drawing as it was: its name, its
// own file (so Save still writes there) and its change flag.
TEST_F(ImportCmd, AnImportOfNothingKeepsTheDrawingsNameAndFile) {
    set_plugin_folder(MV_PLUGIN_DIR);
    struct Case {
        int type;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "empty.dxf", "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n"},
        {0, "section.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"},
        {3, "empty.nc", "(nothing)\nM30\n"},
    };
    const std::string job = home_path_ + "/job.CLF";
    std::ofstream(job) << "x";
    for (int modified : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (modified ? " modified" : " unchanged"));
            set_doc_file(job.c_str(), 0);
            const std::string title = main_title();
            drawing_modified = modified;
            const int before = draw_list.no;
            const std::string path = home_path_ + "/" + c.name;
            std::ofstream(path, std::ios::binary) << c.text;
            msg_capture().clear();
            import(c.type, path);
            ASSERT_EQ(msg_capture().boxes.size(), 1u);
            EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), path + " 沒有匯入任何圖形");
            EXPECT_EQ(draw_list.no, before);
            EXPECT_EQ(doc_name, "job");
            EXPECT_EQ(doc_path, job);
            EXPECT_EQ(main_title(), title);
            EXPECT_EQ(drawing_modified, modified);
        }
    }
}
