// The text parameter dialog driven through the modal seam and its
// controls: linked fields on focus loss, the data check before anything is
// stored, the locked parameters, the arrows, and the folder button with a
// scripted folder browser, OK and Cancel.
#include "text/textparamdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include "core/docstate.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "tests/text/staged_fonts_view.h"
#include "text/fontchoosedlg.h"
#include "text/textcfg.h"
#include "widgets/buttonstrip.h"

namespace fs = std::filesystem;

namespace {

std::string g_browsed;  // what the scripted folder browser answers
int g_refills = 0;

class TextParams : public StagedFontsView {
protected:
    void SetUp() override {
        StagedFontsView::SetUp();
        if (HasFatalFailure()) return;
        first_ = dir_.path().toStdString() + "/fonts";
        second_ = dir_.path().toStdString() + "/other";
        fs::create_directories(second_);
        for (const char* f : {"MVNEW.CHP", "MVNEW.ENP"})
            fs::copy_file(std::string(MV_FIXTURES_DIR) + "/fonts/" + f, second_ + "/" + f);
        set_ttf_font_source({});
        font_path_text = first_;
        init_font_catalogs(first_.c_str());
        ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
        en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
        g_browsed.clear();
        g_refills = 0;
        set_font_choose_browser([](const std::string&, std::string* out) {
            *out = g_browsed;
            return g_browsed.empty() ? 0 : 1;
        });
        set_font_combo_refill([] { ++g_refills; });
        params_locked = 0;
        text_height = 40;
        text_width = 40;
        text_xy_ratio = 1;
        char_spacing = 0.1;
        eng_char_spacing = 0.2;
        line_spacing = 0.5;
        msg_capture().clear();
    }
    void TearDown() override {
        set_font_combo_refill(nullptr);
        set_font_choose_browser(nullptr);
        params_locked = 0;
        StagedFontsView::TearDown();
    }

    static QLineEdit* edit(QDialog& d, int id) { return dlg_ctl<QLineEdit>(&d, id); }
    static std::string text(QDialog& d, int id) { return edit(d, id)->text().toStdString(); }
    // Types a text into a field and moves the focus away from it.
    static void type_and_leave(QDialog& d, int id, const char* t) {
        edit(d, id)->setText(t);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit(d, id), &out);
    }

    std::string first_, second_;
};

// Width 20 with height 40 shows 50 %, the millimetre spacings follow the
// width; OK stores the ratio and the spacings from the millimetre fields.
TEST_F(TextParams, LinkedFieldsAndOkStoreTheSizes) {
    std::vector<std::string> seen;
    set_modal_hook([&](QDialog& d) {
        seen.push_back(text(d, 1048));
        type_and_leave(d, 1047, "20");
        for (int id : {1048, 1067, 1071, 1075}) seen.push_back(text(d, id));
        type_and_leave(d, 1045, "50");  // width follows at 50 %
        for (int id : {1047, 1067, 1075}) seen.push_back(text(d, id));
        type_and_leave(d, 1068, "30");  // percent gives millimetres
        seen.push_back(text(d, 1067));
        type_and_leave(d, 1075, "10");  // millimetres give percent
        seen.push_back(text(d, 1076));
        edit(d, 1071)->setText("2");  // stored from here, the percentage left alone
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    EXPECT_EQ(cmd_text_params(), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"100", "50.0", "2.0", "4.0", "20", "25.0", "2.5", "25.0", "7.5",
                                              "20.0"}));
    EXPECT_DOUBLE_EQ(text_height, 50);
    EXPECT_DOUBLE_EQ(text_width, 25);
    EXPECT_DOUBLE_EQ(text_xy_ratio, 0.5);
    EXPECT_DOUBLE_EQ(char_spacing, 7.5 / 25);
    EXPECT_DOUBLE_EQ(eng_char_spacing, 2.0 / 25);
    EXPECT_DOUBLE_EQ(line_spacing, 10.0 / 50);
    EXPECT_EQ(g_refills, 1);
}

// A size of 0 is undone when its field loses the focus.
TEST_F(TextParams, NoSizeIsUndoneOnLeavingTheField) {
    struct Case {
        int id;
        const char* typed;
        const char* back;
    } cases[] = {{1045, "0", "40"}, {1047, "0", "40"}, {1048, "0", "100"}, {1045, "-3", "40"}};
    for (const Case& c : cases) {
        std::string after, width;
        set_modal_hook([&](QDialog& d) {
            type_and_leave(d, c.id, c.typed);
            after = text(d, c.id);
            width = text(d, 1047);
            d.reject();
            return d.result();
        });
        EXPECT_EQ(cmd_text_params(), 2);
        EXPECT_EQ(after, c.back) << c.id;
        EXPECT_EQ(width, "40") << c.id;
    }
}

// A value the data check refuses keeps the dialog open with every setting
// as it was, also those of the combo boxes and the lists.
TEST_F(TextParams, RefusedValueKeepsEverySetting) {
    struct Case {
        int id;
        const char* text;
    } cases[] = {{1097, "801"}, {1097, "1"}, {1045, "0"}, {1063, "360"}, {1077, "0"}, {1067, "x"}};
    for (const Case& c : cases) {
        msg_capture().clear();
        bool still_open = false;
        set_modal_hook([&](QDialog& d) {
            edit(d, 1047)->setText("20");
            dlg_ctl<QComboBox>(&d, 1050)->setCurrentIndex(2);
            dlg_ctl<QComboBox>(&d, 1080)->setCurrentIndex(1);
            edit(d, c.id)->setText(c.text);
            dlg_ctl<QPushButton>(&d, 1)->click();
            still_open = d.result() != QDialog::Accepted;
            d.reject();
            return d.result();
        });
        EXPECT_EQ(cmd_text_params(), 2) << c.id;
        EXPECT_TRUE(still_open) << c.id;
        EXPECT_EQ(msg_capture().boxes.size(), 1u) << c.id;
        EXPECT_DOUBLE_EQ(text_width, 40) << c.id;
        EXPECT_DOUBLE_EQ(text_xy_ratio, 1) << c.id;
        EXPECT_EQ(add_boundary, 0) << c.id;
        EXPECT_DOUBLE_EQ(next_hline_dir, 1) << c.id;
        EXPECT_DOUBLE_EQ(eng_scale, 1) << c.id;
    }
    // 800 and 2 pass.
    for (const char* pct : {"800", "2"}) {
        set_modal_hook([&](QDialog& d) {
            edit(d, 1097)->setText(pct);
            dlg_ctl<QComboBox>(&d, 1082)->setCurrentIndex(1);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        EXPECT_EQ(cmd_text_params(), 1) << pct;
        EXPECT_DOUBLE_EQ(eng_scale, std::stoi(pct) * 0.01);
        EXPECT_DOUBLE_EQ(next_vline_dir, -1);
    }
}

// Locked parameters disable the folder and the divide length.
TEST_F(TextParams, LockedParametersDisableFolderAndDivideLength) {
    for (int locked : {1, 0}) {
        params_locked = locked;
        std::vector<bool> enabled;
        set_modal_hook([&](QDialog& d) {
            for (int id : {1087, 1043, 1206, 1098, 1077, 1196, 1045, 1079, 1197})
                enabled.push_back(d.findChild<QWidget*>(QString::number(id))->isEnabled());
            d.reject();
            return d.result();
        });
        cmd_text_params();
        const bool on = locked == 0;
        EXPECT_EQ(enabled, (std::vector<bool>{on, on, on, on, on, on, true, true, true})) << locked;
    }
}

// The arrows step the divide length by 0.01 (never below 0.01) and the
// frame enlargement by 0.1 (never below 0).
TEST_F(TextParams, ArrowsStepTheirEdits) {
    struct Case {
        int spin, edit;
        const char* start;
        const char* button;
        const char* shown;
    } cases[] = {{1196, 1077, "0.5", "up", "0.51"},  {1196, 1077, "0.015", "down", "0.01"},
                 {1197, 1079, "3", "down", "2.9"},   {1197, 1079, "0.05", "down", "0.0"},
                 {1197, 1079, "1", "up", "1.1"}};
    for (const Case& c : cases) {
        std::string shown;
        set_modal_hook([&](QDialog& d) {
            edit(d, c.edit)->setText(c.start);
            d.findChild<QWidget*>(QString::number(c.spin))->findChild<QToolButton*>(c.button)->click();
            shown = text(d, c.edit);
            d.reject();
            return d.result();
        });
        cmd_text_params();
        EXPECT_EQ(shown, c.shown) << c.spin << " " << c.start;
    }
}

// A changed folder rescans the catalogues and refills the lists; Cancel
// puts back the catalogues of the first folder, OK keeps the new ones and
// stores the folder.
TEST_F(TextParams, FolderButtonRescansAndCancelRestores) {
    g_browsed = second_;
    for (bool ok : {false, true}) {
        int rows = -1;
        std::string first_row;
        set_modal_hook([&](QDialog& d) {
            dlg_ctl<QPushButton>(&d, 1206)->click();
            auto* list = d.findChild<CFontListBox*>("1037");
            rows = list->count();
            first_row = list->item(0)->text().toStdString();
            if (ok)
                dlg_ctl<QPushButton>(&d, 1)->click();
            else
                d.reject();
            return d.result();
        });
        EXPECT_EQ(cmd_text_params(), ok ? 1 : 2);
        EXPECT_EQ(rows, 1);
        if (ok) {
            EXPECT_EQ(font_path_text, second_);
            EXPECT_EQ(ch_font_catalog.GetCount(), 1);
            EXPECT_EQ(ch_font_catalog.FindByName("MVNEW"), 0);
            EXPECT_EQ(qs_big5(ch_font_catalog.GetDisplayName(0)).toStdString(), first_row);
        } else {
            EXPECT_EQ(font_path_text, first_);
            EXPECT_GE(ch_font_catalog.FindByName("MVMING"), 0);
            EXPECT_EQ(ch_font_catalog.FindByName("MVNEW"), -1);
        }
    }
    EXPECT_EQ(g_refills, 2);
}

}  // namespace
