/*
 * Tests small dialogs without a user. For a modal run, set_modal_hook installs a function that
 * receives the QDialog, works its controls by numeric id through dlg_ctl and then accepts or
 * rejects it. The test next compares what the run left behind: the return code, the bytes of a
 * written file, a caller's buffer or struct, or the settings globals. Other tests build the dialog
 * object themselves, show it and read its fields, or call the helper functions directly. A hook
 * often captures locals by reference, so it is installed right before the call that uses it.
 */
#include "app/smalldlgs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/dlgutil.h"
#include "text/dim.h"
#include "commands/dimcfg.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"

namespace {

// Binary mode keeps CR LF pairs as they are on platforms that would otherwise turn them into a
// single LF. A file that cannot be opened reads as an empty string.
std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Hands back result() instead of a fixed 1, so the run sees the state the dialog really reached
// after accept().
int accept_hook(QDialog& d) {
    d.accept();
    return d.result();
}

// --- text list --------------------------------------------------------------------------

TEST(TextList, WritesCrLfLinesByteForByte) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("list.txt").toStdString();
    struct Case {
        const char* utf8;
        int result;
        std::string bytes;
    };
    // The text goes in as UTF-8 but the file holds Big5, two bytes for each of these characters.
    const std::string zh = utf8_to_big5("中文");
    // The result counts lines, and a trailing line break opens one more: "ABC\n中文\n" gives 3.
    // Empty text is the special case, since it returns 0 and still writes one CR LF.
    const Case cases[] = {
        {"ABC\n中文\n", 3, "ABC\r\n" + zh + "\r\n\r\n"},  // the last line empty
        {"one", 1, "one\r\n"},
        {"", 0, "\r\n"},  // a single empty line
        {"\n", 2, "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        set_modal_hook([&](QDialog& d) {
            dlg_ctl<QPlainTextEdit>(&d, 1056)->setPlainText(QString::fromUtf8(c.utf8));
            return accept_hook(d);
        });
        EXPECT_EQ(run_text_list_dialog(path.c_str()), c.result) << c.utf8;
        EXPECT_EQ(read_bytes(path), c.bytes) << c.utf8;
    }
}

TEST(TextList, LongLinesAreCutAtACharacterAndFailuresGiveMinusOne) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("list.txt").toStdString();
    // 199 ASCII bytes then a two-byte character: the character would cross
    // byte 200 and is left out.
    const std::string zh = utf8_to_big5("中");
    // The line has 199 + 2 + 4 bytes. The cut ends the line at byte 199, so "tail" goes as well,
    // although one more ASCII byte would have fitted.
    const std::string line = std::string(199, 'a') + zh + "tail";
    EXPECT_EQ(write_text_list_file(path.c_str(), {line, std::string(250, 'b')}), 2);
    EXPECT_EQ(read_bytes(path), std::string(199, 'a') + "\r\n" + std::string(200, 'b') + "\r\n");

    // The parent folders do not exist, so the file cannot be opened; the writer reports that with
    // -1 and does not create them.
    const std::string missing = dir.filePath("no/such/folder/list.txt").toStdString();
    EXPECT_EQ(write_text_list_file(missing.c_str(), {"x"}), -1);
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QPlainTextEdit>(&d, 1056)->setPlainText("x");
        return accept_hook(d);
    });
    // OK was pressed here, yet the result is -1 because the write failed. The cancelled run below
    // gives the same -1, so a caller cannot tell the two apart by the result.
    EXPECT_EQ(run_text_list_dialog(missing.c_str()), -1);
    set_modal_hook([](QDialog& d) {
        d.reject();
        return d.result();
    });
    EXPECT_EQ(run_text_list_dialog(path.c_str()), -1);
    EXPECT_EQ(read_bytes(path).size(), 199u + 2 + 200 + 2);  // untouched
}

TEST(TextList, EnterConfirmsCtrlEnterBreaksTheLine) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("list.txt").toStdString();
    CTextListDlg dlg(path.c_str());
    dlg.show();
    QPlainTextEdit* e = dlg.edit();
    e->setPlainText("a");
    // setPlainText leaves the cursor at the start; without this move the line break would land
    // before the "a".
    e->moveCursor(QTextCursor::End);
    QKeyEvent ctrl_enter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(e, &ctrl_enter);
    e->insertPlainText("b");
    EXPECT_EQ(e->toPlainText(), "a\nb");
    // The key goes to the edit box, not the dialog, so this also covers the edit passing a plain
    // Enter on as OK. Accepting then writes the file and sets result_lines.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(e, &enter);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.result_lines, 2);
    EXPECT_EQ(read_bytes(path), "a\r\nb\r\n");
}

// --- input, clear, line type and width ------------------------------------------------------

TEST(InputText, CopiesIntoTheBufferWithinItsCapacity) {
    char buf[8] = "abc";
    std::string seen;
    set_modal_hook([&](QDialog& d) {
        seen = dlg_ctl<QLineEdit>(&d, 1056)->text().toStdString();
        EXPECT_EQ(dlg_ctl<QLabel>(&d, 1062)->text(), QString::fromUtf8("曲線轉圓弧等級 (1-100)"));
        // Six bytes and a two-byte character need 8 + 1: the character goes.
        dlg_ctl<QLineEdit>(&d, 1056)->setText(QString::fromUtf8("123456中"));
        return accept_hook(d);
    });
    // The capacity of 8 includes the terminating zero, which leaves 7 bytes for text. After
    // "123456" one byte is free, too little for the two-byte character, and half of it must not be
    // stored.
    EXPECT_EQ(input_text_dialog_id(2626, buf, sizeof buf), 1);
    EXPECT_EQ(seen, "abc");
    EXPECT_EQ(std::string(buf), "123456");
    // Cancel returns -1 and must leave the buffer as the previous run filled it, even though the
    // field was changed to "zz".
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QLineEdit>(&d, 1056)->setText("zz");
        d.reject();
        return d.result();
    });
    EXPECT_EQ(input_text_dialog("p", buf, sizeof buf), -1);
    EXPECT_EQ(std::string(buf), "123456");
}

TEST(ClearDialog, NoCutPathsDisablesTheirBox) {
    for (int none : {1, 0}) {
        CClearDlg dlg;
        // Has to be set before show(), after which the box is expected to be enabled or disabled
        // accordingly.
        dlg.no_cut_paths = none;
        dlg.show();
        QCheckBox* cuts = dlg_ctl<QCheckBox>(&dlg, 1237);
        EXPECT_EQ(cuts->isEnabled(), none == 0);
        // setChecked works from code even on a disabled box. With no_cut_paths at 1 the box is
        // therefore ticked, and clear_cut_paths must still come out as 0.
        cuts->setChecked(true);
        dlg_ctl<QCheckBox>(&dlg, 1236)->setChecked(true);
        dlg.accept();
        EXPECT_EQ(dlg.clear_drawing, 1);
        EXPECT_EQ(dlg.clear_cut_paths, none == 0 ? 1 : 0);
    }
}

// The line type dialog takes the row to preselect and returns the chosen row. The width dialog
// starts from the table's current index, returns 1 for OK and hands the width itself back through
// the pointer.
TEST(LineTypeAndWidth, RowsAndResults) {
    set_modal_hook([](QDialog& d) {
        auto* list = dlg_ctl<QListWidget>(&d, 1250);
        EXPECT_EQ(list->count(), ltype_table.GetCount());
        EXPECT_EQ(list->currentRow(), 2);
        EXPECT_EQ(list->item(1)->text(), qs_big5(ltype_table.GetDescription(1)));
        list->setCurrentRow(4);
        return accept_hook(d);
    });
    EXPECT_EQ(run_line_type_dialog(2), 4);

    set_modal_hook([](QDialog& d) {
        auto* list = dlg_ctl<QListWidget>(&d, 1253);
        EXPECT_EQ(list->count(), width_table.GetCount());
        EXPECT_EQ(list->currentRow(), width_table.GetCurrentIndex());
        list->setCurrentRow(5);
        return accept_hook(d);
    });
    // A start value that shows whether the dialog wrote the width at all.
    double w = -99;
    EXPECT_EQ(run_line_width_dialog(&w), 1);
    EXPECT_EQ(w, width_table.GetAt(5));
}

// --- fill colour ---------------------------------------------------------------------------

TEST(FillColor, ValuesOfAFill) {
    cur_color = 12;
    struct Case {
        int fill, choice, colour;
    };
    // A fill number packs a choice and a colour: -2 is choice 0, -1 is choice 1, and from 40 come
    // choice 2 and colour 40. The first two carry no colour, so the dialog offers cur_color, here
    // 12. fill_of_dialog must turn each pair back into the same number.
    for (const Case& c : std::vector<Case>{{-2, 0, 12}, {-1, 1, 12}, {40, 2, 40}}) {
        int ch = -9, col = -9;
        fill_dialog_values(c.fill, &ch, &col);
        EXPECT_EQ(ch, c.choice) << c.fill;
        EXPECT_EQ(col, c.colour) << c.fill;
        EXPECT_EQ(fill_of_dialog(ch, col), c.fill);
    }
    // The value 255 is not offered as a colour itself; it is resolved through the current layer,
    // so the dialog gets the colour of layer 5.
    cur_color = 255;  // by layer: the current layer's colour
    layer_table.SetCurrent(5);
    int ch = 0, col = 0;
    fill_dialog_values(-2, &ch, &col);
    EXPECT_EQ(col, layer_table.GetColor(5));
}

TEST(FillColor, NumberFieldAndClicksChooseTheColour) {
    CFillColorDlg dlg;
    dlg.choice = 1;
    dlg.colour = 30;
    dlg.show();
    QLineEdit* number = dlg_ctl<QLineEdit>(&dlg, 1077);
    EXPECT_EQ(number->text(), "30");
    EXPECT_TRUE(dlg_ctl<QRadioButton>(&dlg, 1258)->isChecked());
    struct Case {
        const char* text;
        int colour;
    };
    // Emptied chooses 0; out of range is ignored; a leading number counts.
    for (const Case& c : std::vector<Case>{{"", 0}, {"77", 77}, {"300", 77}, {"9x", 9}}) {
        // All rows run on the same dialog, so their order matters: "300" expects 77 because the
        // row before it left that colour. setText alone updates dlg.colour, with no Enter or loss
        // of focus.
        number->setText(c.text);
        EXPECT_EQ(dlg.colour, c.colour) << c.text;
    }
    // One pixel in from the corner keeps the click inside cell 17 and off its edge.
    const RECT cell = palette_cell_rect(dlg.Geom(), 17);
    dlg.ClickAt(cell.left + 1, cell.top + 1);
    EXPECT_EQ(dlg.colour, 17);
    EXPECT_EQ(number->text(), "17");
    EXPECT_TRUE(dlg_ctl<QRadioButton>(&dlg, 1258)->isChecked());  // the choice stays
    // Only with this button does the colour become part of the fill: choice 2 with colour 17 gives
    // 17, while choice 1 would give -1 whatever the colour.
    dlg_ctl<QRadioButton>(&dlg, 1259)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(fill_of_dialog(dlg.choice, dlg.colour), 17);
}

// --- dimension settings ----------------------------------------------------------------------

TEST(DimSettings, RangesKeepTheDialogOpen) {
    // All fields start with values that pass, so a refusal below can only come from the one field
    // the case changes.
    DimSetValues v;
    v.arrow_size = 2.5;
    v.text_height = 3;
    v.ext_offset = 1;
    v.above_offset = 1;
    v.baseline_inc = 5;
    v.len_decimals = 2;
    v.ang_decimals = 1;
    struct Case {
        int id;
        const char* text;
        bool ok;
    };
    // The last two rows show what is still accepted: blanks around a number, 0.01 for field 1083,
    // and 10 as the top of field 1079, where 11 is refused.
    for (const Case& c : std::vector<Case>{{1262, "0.005", false},
                                           {1078, "10000", false},
                                           {1079, "11", false},
                                           {1080, "x", false},
                                           {1083, " 0.01 ", true},
                                           {1079, "10", true}}) {
        // Emptied in each pass, since the box count below must cover this pass only.
        msg_capture().clear();
        DimSetValues w = v;
        set_modal_hook([&](QDialog& d) {
            dlg_ctl<QLineEdit>(&d, c.id)->setText(c.text);
            // With a bad value accept() shows one message and does not accept, so result() is
            // still 0 and the run returns 0.
            d.accept();
            return d.result();
        });
        EXPECT_EQ(run_dim_set_dialog(w), c.ok ? 1 : 0) << c.id << " " << c.text;
        EXPECT_EQ(msg_capture().boxes.size(), c.ok ? 0u : 1u) << c.id;
        if (c.ok && c.id == 1083) {
            EXPECT_DOUBLE_EQ(w.baseline_inc, 0.01);
        }
        if (c.ok && c.id == 1079) {
            EXPECT_EQ(w.len_decimals, 10);
        }
    }
}

TEST(DimSettings, FontChoiceReplacesTheIndexes) {
    // Stands in for the font picker: it fills both indexes and returns 1 as if a choice was made.
    // It is set back to nullptr at the end so that later tests do not run it.
    small_dlg_hooks().choose_fonts = [](int* ch, int* en, int allow, int mode, QWidget*) {
        EXPECT_EQ(allow, 1);
        EXPECT_EQ(mode, 0);
        *ch = 4;
        *en = 5;
        return 1;
    };
    CDimSetDlg dlg;
    dlg.show();
    dlg.OnChooseFont();
    EXPECT_EQ(dlg.values.ch_font, 4);
    EXPECT_EQ(dlg.values.en_font, 5);
    small_dlg_hooks().choose_fonts = nullptr;
}

// Command 34030: the dialog shows the settings and the fonts by their rows;
// OK stores the numbers and the chosen fonts' base names, and only
// dimensions made afterwards take them; Cancel changes nothing.
TEST(DimSettings, CommandStoresTheSettingsForNewDimensions) {
    // The rows follow the order of adding, so CHA and ENA are row 0 and CHB is row 1.
    for (const char* name : {"CHA", "CHB"}) ch_font_catalog.Add(0, name, name, 0, 0, -1, 0);
    for (const char* name : {"ENA", "ENB"}) en_font_catalog.Add(0, name, name, 0, 0, -1, 0);
    cfg_dim_ch_font = "chb";  // found ignoring case
    cfg_dim_eng_font = "GONE";  // not there: row 0
    const DPT pts[3] = {{0, 0}, {20, 0}, {0, 10}};
    // Made before the settings change, as the dimension that must keep its arrow length of 3.
    DIMENSION* before = new_dimension(nullptr, 1, pts, nullptr);
    // The arrow length of a dimension: from its first arrow's tip to its base.
    auto arrow_len = [](const DIMENSION* d) {
        // The first arrow is the fourth part of the dimension. Its outline starts at the tip, and
        // its first two segments end at the two base corners, so the midpoint of those corners is
        // the middle of the base.
        const PNODE* a = as_pline(d->parts.first->next->next->next);
        const DPT b1 = as_seg(a->segs.first)->ep, b2 = as_seg(a->segs.first->next)->ep;
        return pt_dist(a->sp, DPT{(b1.x + b2.x) / 2, (b1.y + b2.y) / 2});
    };
    EXPECT_NEAR(arrow_len(before), 3.0, 1e-9);

    std::vector<std::string> shown;
    set_modal_hook([&](QDialog& d) {
        for (int id : {1262, 1078, 1079, 1080, 1083})
            shown.push_back(dlg_ctl<QLineEdit>(&d, id)->text().toStdString());
        shown.push_back(dlg_ctl<QLineEdit>(&d, 1270)->text().toStdString());
        shown.push_back(dlg_ctl<QLineEdit>(&d, 1272)->text().toStdString());
        dlg_ctl<QLineEdit>(&d, 1262)->setText("5");
        dlg_ctl<QLineEdit>(&d, 1079)->setText("3");
        d.accept();
        return d.result();
    });
    EXPECT_EQ(cmd_dim_settings(), 1);
    // The texts were collected before the hook typed its changes, so these are the values the
    // dialog opened with.
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "8", "2", "3", "10", "CHB", "ENA"}));
    EXPECT_DOUBLE_EQ(cfg_dim_array_size, 5.0);
    EXPECT_EQ(cfg_dim_dig_of_len, 3);
    EXPECT_EQ(cfg_dim_ch_font, "CHB");
    // The unknown name is replaced: the dialog showed row 0 for it, and OK stores the name of the
    // row shown.
    EXPECT_EQ(cfg_dim_eng_font, "ENA");
    EXPECT_NEAR(arrow_len(before), 3.0, 1e-9);
    DIMENSION* after = new_dimension(nullptr, 1, pts, nullptr);
    EXPECT_NEAR(arrow_len(after), 5.0, 1e-9);
    // The length digits are now 3, yet a length of 20 reads "20.0" and not "20.000".
    EXPECT_STREQ(after->text, "20.0");

    set_modal_hook([&](QDialog& d) {
        dlg_ctl<QLineEdit>(&d, 1262)->setText("7");
        d.reject();
        return d.result();
    });
    EXPECT_EQ(cmd_dim_settings(), 2);
    EXPECT_DOUBLE_EQ(cfg_dim_array_size, 5.0);
    // Both dimensions belong to this test, which has to free them; the catalogues are shared, so
    // the added fonts are removed too.
    free_enode(before);
    free_enode(after);
    ch_font_catalog.Reset();
    en_font_catalog.Reset();
}

// --- window services ---------------------------------------------------------------------------

TEST(WindowPlacement, KeepsTheTopLeftOnScreen) {
    // The window is centred on the cursor across and starts 10 above it: (500, 400) with width 200
    // gives 500 - 100 = 400 and 400 - 10 = 390. At (0, 0) that would be (-100, -10), so both
    // coordinates are raised to 10.
    EXPECT_EQ(near_cursor_pos(QPoint(0, 0), QSize(200, 100)), QPoint(10, 10));
    EXPECT_EQ(near_cursor_pos(QPoint(500, 400), QSize(200, 100)), QPoint(400, 390));
    // QRect::center() rounds down: for 800 x 600 it is (399, 299), and minus half the size, (100,
    // 50), this gives (299, 249) and not (300, 250).
    EXPECT_EQ(centered_pos(QRect(0, 0, 800, 600), QSize(200, 100)), QPoint(299, 249));
    EXPECT_EQ(centered_pos(QRect(0, 0, 100, 100), QSize(300, 300)), QPoint(10, 10));
}

TEST(ContourToolButton, WritesTheNewDepthUnlessCancelled) {
    QLineEdit edit("1.5");
    struct Case {
        int result;
        double depth;
        const char* text;
    };
    // Static, so that the lambda below can reach it without a capture.
    static const Case* current = nullptr;
    small_dlg_hooks().cut_param_dialog = [] {
        z_cut_depth = current->depth;
        return current->result;
    };
    // The edit is shared by all rows. A cancelled run leaves it alone, and 1.50005 differs too
    // little from the 1.5 shown to rewrite it. 2.25 is written, and 0.12346 is rounded to four
    // decimals, 0.1235.
    for (const Case& c : std::vector<Case>{{-1, 2.0, "1.5"}, {1, 1.50005, "1.5"}, {1, 2.25, "2.25"}, {1, 0.12346, "0.1235"}}) {
        current = &c;
        EXPECT_EQ(contour_tool_button(&edit), c.result);
        EXPECT_EQ(edit.text().toStdString(), c.text);
    }
    small_dlg_hooks().cut_param_dialog = nullptr;
}

TEST(FunctionKeys, OpenFlagWhileShown) {
    EXPECT_EQ(fkey_help_open(), 0);
    {
        // The flag follows the life of the object: it is 1 after construction, without show(), and
        // 0 again once this block destroys the dialog.
        CFKeyHelpDlg dlg;
        EXPECT_EQ(fkey_help_open(), 1);
        EXPECT_EQ(dlg.findChild<QLabel*>("F7")->text(), QString::fromUtf8("網格功能  開/關"));
        EXPECT_TRUE(dlg.findChild<QLabel*>("F6")->text().isEmpty());
    }
    EXPECT_EQ(fkey_help_open(), 0);
}

}  // namespace
