// Output that would go past the material or the machine's table, as a new
// operator meets it in the started program: another machine model chosen
// in the machine set-up (雕刻機參數) with the default material, Chinese
// characters engraved above the top of the material and sent through the
// shipped HPGL engraver, and a shape engraved past a material 120 high
// through the shipped G-code post.  Each output asks one Yes/No question
// naming what goes past before a byte is written: No leaves no file, Yes
// writes what the post makes of the path (cut off at the material by the
// HPGL post, as it stands by the G-code post).
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mvapp.h"
#include "core/docstate.h"
#include "core/messages.h"
#include "output/machtable.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/app/started_frame.h"
#include "tests/support/plugin_boxes.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

struct ModalGuard {
    explicit ModalGuard(ModalHook h) { set_modal_hook(std::move(h)); }
    ~ModalGuard() { set_modal_hook(nullptr); }
};

std::string utf8(const std::string& big5) { return big5_to_utf8(big5); }

// The coordinates an absolute HPGL engraving file reaches with the pen
// down ("PD" with X, Y, Z), in its units.
std::vector<std::pair<long, long>> pen_down_xy(const std::string& plot) {
    std::vector<std::pair<long, long>> pts;
    size_t at = 0;
    for (size_t semi = plot.find(';'); semi != std::string::npos; semi = plot.find(';', at)) {
        const std::string c = plot.substr(at, semi - at);
        at = semi + 1;
        long x, y, z;
        if (c.rfind("PD", 0) == 0 && std::sscanf(c.c_str() + 2, "%ld,%ld,%ld", &x, &y, &z) == 3) pts.push_back({x, y});
    }
    return pts;
}

class OutputLimits : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        // The machine parameters unlocked, as the work environment dialog
        // does.
        params_locked = 0;
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        StartedFrame::TearDown();
    }
    // The machine set-up: the model row chosen (-1 keeps it), the alignment
    // radio clicked (0 none) and the material size typed (null keeps it),
    // then OK; what the dialog said about the table, "" for nothing.
    std::string machine_setup(int model_row, int align_radio, const char* w, const char* h) {
        std::string said = "?";
        ModalGuard hook([&](QDialog& d) {
            if (model_row >= 0) dlg_ctl<QListWidget>(&d, 1032)->setCurrentRow(model_row);
            if (w) dlg_ctl<QLineEdit>(&d, 1022)->setText(w);
            if (h) dlg_ctl<QLineEdit>(&d, 1023)->setText(h);
            if (align_radio) dlg_ctl<QRadioButton>(&d, align_radio)->click();
            auto* note = dlg_ctl<QLabel>(&d, 1135);
            said = note && note->isVisibleTo(&d) ? note->text().toStdString() : "";
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        command(ID_MVCUT_SET_MORVANER);
        return said;
    }
    // Every shape engraved along its outline with the current tool.
    void engrave_all() {
        command(ID_MVCUT_SINGLE);
        ASSERT_EQ(cur_cmd, ID_MVCUT_SINGLE);
        command(ID_SELECT_ALL);
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(has_cut_moves(), 1);
    }
    std::string dir() const { return working_folder() + "/DATA"; }
    std::vector<std::string> files_in(const std::string& folder) const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Another model in the machine set-up (the HPGL engraver: table 200 x
// 150) with the default material 2400 x 1200 aligned top left puts the
// material's top at y = 150, and the dialog says that the material is not
// on the table.  Two Chinese characters whose tops reach above 150 are
// engraved; the HPGL output names both in one question before it writes:
// No leaves no file, Yes writes the characters cut off at 150.
TEST_F(OutputLimits, TheHpglEngraverAsksBeforeCuttingOffCharactersAtTheMaterialTop) {
    const std::string said = machine_setup(1, 0, nullptr, nullptr);
    EXPECT_NE(said.find("(0,0)-(200.00,150.00)"), std::string::npos) << said;
    EXPECT_NE(said.find("(0.00,-1050.00)-(2400.00,150.00)"), std::string::npos) << said;
    ASSERT_EQ(machine_table_size[0], 200);
    ASSERT_EQ(machine_table_size[1], 150);
    ASSERT_EQ(work_table_org[1], -1050);
    ASSERT_EQ(work_table_size[1], 1200);

    text_height = 30;
    text_width = text_height * text_xy_ratio;
    command(ID_TEXT_DTEXT);
    ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
    type(point_text(DPT{20, 135}).c_str());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("招牌"));
    QApplication::sendEvent(view_, &commit);
    key(Qt::Key_Escape);
    std::vector<ENODE*> chars;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) chars.push_back(e);
    ASSERT_EQ(chars.size(), 2u);
    for (ENODE* e : chars) {
        const INSERT* in = as_insert(e);
        if (!(in->box[3] > 150.5 && in->box[1] < 149)) GTEST_SKIP() << "no Chinese glyphs in the own fonts";
    }
    engrave_all();

    const std::string plt = dir() + "/SIGN.PLT";
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        std::vector<std::string> dialogs;
        ModalGuard hook([&](QDialog& d) {
            dialogs.push_back(d.objectName().toStdString());
            if (d.objectName() != "343") return d.result();
            dlg_ctl<QRadioButton>(&d, 1069)->click();
            dlg_ctl<QRadioButton>(&d, 1067)->click();
            dlg_ctl<QLineEdit>(&d, 1068)->setText(QString::fromStdString(plt));
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        PluginBoxes plugin_boxes;
        msg_capture().clear();
        msg_capture().answers = {answer};
        command(ID_MVCUT_POST);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(dialogs, (std::vector<std::string>{"343"}));
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& q = msg_capture().boxes[0];
        EXPECT_EQ(q.buttons, MB_YESNO_);
        EXPECT_EQ(q.default_button, 2) << "No unless the operator says so";
        const std::string text = utf8(q.text);
        EXPECT_NE(text.find("文字 招"), std::string::npos) << text;
        EXPECT_NE(text.find("文字 牌"), std::string::npos) << text;
        EXPECT_NE(text.find("材料範圍 (0.00,-1050.00)-(2400.00,150.00)"), std::string::npos) << text;
        EXPECT_NE(text.find("會被切掉"), std::string::npos) << text;
        if (answer == ID_NO) {
            EXPECT_FALSE(fs::exists(plt)) << "nothing is written unless the operator goes on";
            EXPECT_TRUE(plugin_boxes.texts.empty());
            continue;
        }
        std::string program;
        ASSERT_TRUE(read_file_bytes(plt, program));
        const auto pts = pen_down_xy(program);
        ASSERT_FALSE(pts.empty());
        long top = -1000000;
        for (const auto& p : pts) top = std::max(top, p.second);
        // The shipped engraver writes 1/40 mm.
        EXPECT_EQ(top, 150 * 40) << "cut off at the material's top, as the operator agreed";
    }
}

// The shipped G-code post with the material 300 x 120 aligned bottom left
// on the 300 x 200 table: a rectangle reaching to y = 169.5 is engraved.
// The output names it before the NC file dialog's file is written; No
// leaves no file, Yes writes the program with its moves to Y169.5.
TEST_F(OutputLimits, TheGcodePostAsksBeforeWritingMovesPastTheMaterial) {
    EXPECT_EQ(machine_setup(-1, 1018, "300", "120"), "");
    ASSERT_EQ(work_table_org[1], 0);
    ASSERT_EQ(work_table_size[1], 120);
    command(ID_DRAW_RECTANGLE);
    type(point_text(DPT{20, 100}).c_str());
    type(point_text(DPT{80, 169.5}).c_str());
    key(Qt::Key_Escape);
    engrave_all();

    const std::string nc = dir() + "/O2000.NC";
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        std::vector<std::string> dialogs;
        ModalGuard hook([&](QDialog& d) {
            dialogs.push_back(d.objectName().toStdString());
            auto* f = dynamic_cast<CNcFileDialog*>(&d);
            if (!f) return d.result();
            dlg_ctl<QRadioButton>(f, 1158)->click();
            dlg_ctl<QLineEdit>(f, 1159)->setText("2000");
            f->selectFile(QString::fromStdString(nc));
            f->accept();
            return f->result();
        });
        PluginBoxes plugin_boxes;
        msg_capture().clear();
        msg_capture().answers = {answer};
        const std::vector<std::string> before = files_in(dir());
        command(ID_MVCUT_POST);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(dialogs, (std::vector<std::string>{"286"}));
        ASSERT_GE(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& q = msg_capture().boxes[0];
        EXPECT_EQ(q.buttons, MB_YESNO_);
        EXPECT_EQ(q.default_button, 2);
        const std::string text = utf8(q.text);
        EXPECT_NE(text.find("(20.00,100.00)-(80.00,169.50)"), std::string::npos) << text;
        EXPECT_NE(text.find("材料範圍 (0.00,0.00)-(300.00,120.00)"), std::string::npos) << text;
        EXPECT_EQ(text.find("工作平台"), std::string::npos) << "the table holds the rectangle: " << text;
        EXPECT_NE(text.find("照樣寫出"), std::string::npos) << text;
        if (answer == ID_NO) {
            EXPECT_EQ(msg_capture().boxes.size(), 1u);
            EXPECT_FALSE(fs::exists(nc));
            EXPECT_EQ(files_in(dir()), before) << "no file left behind";
            continue;
        }
        std::string program;
        ASSERT_TRUE(read_file_bytes(nc, program));
        EXPECT_NE(program.find("Y169.5"), std::string::npos) << program;
    }
}

}  // namespace
