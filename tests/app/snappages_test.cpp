/*
 * Tests the object snap and tracking settings in three layers. First come the plain functions that
 * check, normalise, format and store angle texts. Then the sheet with its snap page and track page
 * is shown directly: a test fills the page fields, calls show(), works the controls and finds the
 * results in the fields after accept(). Last, run_osnap_sheet carries values between the global
 * settings and the pages, with a modal hook acting as the user. Angle arrays end at the first
 * negative entry throughout.
 */
#include "app/snappages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "widgets/buttonstrip.h"
#include "app/dlgutil.h"
#include "core/messages.h"
#include "platform/msgbox.h"
#include "view/pointinput.h"

namespace {

TEST(TrackAngleText, FormatValidateNormalize) {
    struct Fmt {
        double v;
        const char* text;
    };
    // At most three decimals are kept and trailing zeros after the point are dropped, but the
    // zeros of 100 stay. Rounding is not followed by wrapping, so 359.9999 becomes "360" and not
    // "0".
    for (const Fmt& f : std::vector<Fmt>{{45, "45"}, {22.5, "22.5"}, {7.125, "7.125"}, {0, "0"}, {0.0004, "0"},
                                         {359.9999, "360"}, {100, "100"}})
        EXPECT_EQ(format_track_angle(f.v), f.text) << f.v;

    struct Valid {
        const char* text;
        int ok;
    };
    // Allowed are leading blanks, one sign, digits and one point. A blank after the sign or
    // between digits is refused, and so is an exponent. Empty text is valid because it serves to
    // delete a row.
    for (const Valid& c : std::vector<Valid>{{"", 1},
                                             {"45", 1},
                                             {" -12.5", 1},
                                             {"+7", 1},
                                             {".5", 1},
                                             {"1..2", 0},
                                             {"1.2.", 0},
                                             {"--3", 0},
                                             {"3-", 0},
                                             {"4 5", 0},
                                             {"- 5", 0},
                                             {"1e3", 0},
                                             {"abc", 0}})
        EXPECT_EQ(angle_text_valid(c.text), c.ok) << c.text;

    struct Norm {
        const char* in;
        const char* out;
    };
    // Values are wrapped into 0 up to but not including 360: -720.5 + 3 * 360 = 359.5. An angle
    // already in range keeps its typed decimals, as "12.50" does, but loses a plus sign, blanks or
    // a bare final point. Text without a digit becomes empty.
    for (const Norm& c : std::vector<Norm>{{"-90", "270"},
                                           {"400", "40"},
                                           {"360", "0"},
                                           {"-720.5", "359.5"},
                                           {"+45", "45"},
                                           {"45.", "45"},
                                           {"12.50", "12.50"},
                                           {" 30", "30"},
                                           {"-", ""},
                                           {".", ""},
                                           {"", ""}})
        EXPECT_EQ(normalize_angle_text(c.in), c.out) << c.in;
}

TEST(TrackAngleText, StoreMergesNearDuplicatesAndEndsTheArray) {
    double out[20];
    // Filled with 99 so that the -1 found after the last angle must have been written by the call.
    std::fill(std::begin(out), std::end(out), 99.0);
    // 10.0005 is near enough to 10 to be dropped, and -90 wraps to 270, which makes the typed 270
    // a duplicate. Three angles remain, in the order of their first appearance.
    EXPECT_EQ(store_track_angles({"10", "10.0005", "-90", "270", "15"}, out, 20), 3);
    EXPECT_DOUBLE_EQ(out[0], 10.0);
    EXPECT_DOUBLE_EQ(out[1], 270.0);
    EXPECT_DOUBLE_EQ(out[2], 15.0);
    EXPECT_EQ(out[3], -1.0);

    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back(std::to_string(i));
    // One of the 20 places is needed for the closing -1, so only the first 19 of the 25 angles are
    // stored.
    EXPECT_EQ(store_track_angles(many, out, 20), 19);
    EXPECT_EQ(out[18], 18.0);
    EXPECT_EQ(out[19], -1.0);

    // The list shows stored angles up to the first negative entry.
    const double stored[5] = {30, 22.5, -1.0, 40, 50};
    EXPECT_EQ(track_angle_texts(stored, 5), (std::vector<std::string>{"30", "22.5"}));
}

TEST(TrackAngleText, IncrementRowsAndEnabling) {
    const double presets[] = {90, 45, 30, 7.5, -1};
    IncrementRows r = increment_rows(presets, 7.5);
    EXPECT_EQ(r.texts, (std::vector<std::string>{"90", "45", "30", "7.5"}));
    EXPECT_EQ(r.selected, 3);
    // An increment that is not among the presets selects row 0, the same answer as for a real
    // match with the first preset.
    EXPECT_EQ(increment_rows(presets, 0.5).selected, 0);
    const double eleven[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1};
    // Eleven presets give only ten rows; the list is cut there.
    EXPECT_EQ(increment_rows(eleven, 1).texts.size(), 10u);

    // The first argument is 0 for orthogonal only, the second tells whether the additional angles
    // are on. Orthogonal only switches everything off, whatever the second says; the list and
    // strip need both to be 1.
    const PolarEnable ortho = polar_enable_state(0, 1);
    EXPECT_FALSE(ortho.increment || ortho.use_define || ortho.list || ortho.strip);
    const PolarEnable polar = polar_enable_state(1, 0);
    EXPECT_TRUE(polar.increment && polar.use_define);
    EXPECT_FALSE(polar.list || polar.strip);
    const PolarEnable all = polar_enable_state(1, 1);
    EXPECT_TRUE(all.list && all.strip);
}

// --- the pages ---------------------------------------------------------------------------

void key(QWidget* w, int k) {
    // sendEvent delivers at once, so the effect of the key can be checked on the next line. Only
    // the press is sent, no release.
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Types text into a new row of the angle list and presses Enter.
void type_angle(CAngleListBox* list, const char* text, int row = -1) {
    // A row of 0 or more edits that existing row instead. Either way the Enter at the end commits
    // the text, which runs the validity check.
    if (row < 0)
        list->BeginNewEdit();
    else
        list->BeginEdit(row);
    list->edit()->setText(QString::fromUtf8(text));
    key(list->edit(), Qt::Key_Return);
}

// Holds the angle array that a test hands to the track page. The page keeps a pointer to it and
// writes into it on accept, so it has to outlive the sheet, as a fixture member does. The -1 fill
// ends the array right after the single angle 30.
struct SheetFixture : ::testing::Test {
    double angles[CPTrackDlg::kDefaultCapacity];
    void SetUp() override {
        std::fill(std::begin(angles), std::end(angles), -1.0);
        angles[0] = 30.0;
    }
};

TEST_F(SheetFixture, TypedAnglesWrapAndBadTextShows2012) {
    COSnapSht sheet("t");
    CPTrackDlg* t = sheet.trackPage();
    t->angles = angles;
    t->use_define = 1;
    sheet.show();
    CAngleListBox* list = t->angleList();
    ASSERT_EQ(list->count(), 1);

    // Angles out of range are wrapped when they are committed and raise no message; only text that
    // is not a number does.
    type_angle(list, "-90");
    type_angle(list, "400");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), "270");
    EXPECT_EQ(list->item(2)->text(), "40");
    EXPECT_TRUE(msg_capture().boxes.empty());

    // Two points: message 2012, the previous text stays.
    type_angle(list, "1..2", 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2012));
    EXPECT_EQ(list->item(0)->text(), "30");
    // The same in a new row: the row goes instead of staying empty.
    type_angle(list, "x");
    EXPECT_EQ(list->count(), 3);
    // Typing an empty text deletes the row.
    type_angle(list, "", 2);
    EXPECT_EQ(list->count(), 2);

    // The array is written only now. Row 2, the 40, was deleted, so 30 and 270 remain and a -1
    // follows them.
    sheet.accept();
    EXPECT_EQ(angles[0], 30.0);
    EXPECT_EQ(angles[1], 270.0);
    EXPECT_EQ(angles[2], -1.0);
}

TEST_F(SheetFixture, OrthoOnlyDisablesIncrementCheckListAndStrip) {
    COSnapSht sheet("t");
    CPTrackDlg* t = sheet.trackPage();
    t->angles = angles;
    t->use_define = 1;
    sheet.show();
    EXPECT_TRUE(t->incrementBox()->isEnabled());
    EXPECT_TRUE(t->angleList()->isEnabled());
    EXPECT_TRUE(t->strip()->isEnabled());
    EXPECT_EQ(t->stripBitmap(), IDB_STRIP_ENABLED);

    // click() acts like the user's choice, and the states below must change at once, without
    // accept().
    dlg_ctl<QRadioButton>(t, 1048)->click();
    EXPECT_EQ(t->directions, 0);
    EXPECT_FALSE(t->incrementBox()->isEnabled());
    EXPECT_FALSE(dlg_ctl<QCheckBox>(t, 1052)->isEnabled());
    EXPECT_FALSE(t->angleList()->isEnabled());
    EXPECT_FALSE(t->strip()->isEnabled());
    EXPECT_EQ(t->stripBitmap(), IDB_STRIP_DISABLED);

    // Back to all directions, which frees the increment again. The click on 1052 then turns off
    // use_define, which was 1, so the list and strip stay disabled for that reason alone.
    dlg_ctl<QRadioButton>(t, 1049)->click();
    dlg_ctl<QCheckBox>(t, 1052)->click();  // additional angles off
    EXPECT_TRUE(t->incrementBox()->isEnabled());
    EXPECT_FALSE(t->angleList()->isEnabled());
    EXPECT_EQ(t->stripBitmap(), IDB_STRIP_DISABLED);
    // The strip sends its list commands to the list.
    EXPECT_EQ(t->strip()->target(), t->angleList());
    EXPECT_EQ(t->strip()->cellTip(1), QString::fromUtf8("刪除此角度值"));
}

TEST_F(SheetFixture, TypedIncrementBecomesARowAndTheIncrement) {
    COSnapSht sheet("t");
    CPTrackDlg* t = sheet.trackPage();
    // The closing -1 is copied too; it ends the presets, so the box starts with three rows.
    const double presets[] = {90, 45, 30, -1};
    std::copy(std::begin(presets), std::end(presets), t->presets);
    t->increment = 45;
    sheet.show();
    QComboBox* c = t->incrementBox();
    EXPECT_EQ(c->currentText(), "45");
    c->setEditText("7.5");
    // Leaving the field is what commits the typed text. The event is sent by hand, so the test
    // does not depend on real window focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(c->lineEdit(), &out);
    // 7.5 is not a preset, so it is added after the three rows and selected at index 3.
    EXPECT_EQ(c->count(), 4);
    EXPECT_EQ(c->currentIndex(), 3);
    EXPECT_EQ(c->currentText(), "7.5");
    // Typing an existing value selects its row.
    c->setEditText("30.00001");
    t->CommitIncrementText();
    EXPECT_EQ(c->currentIndex(), 2);
    // 7.5 now has its own row from the first commit; selecting it again makes it the increment
    // that OK stores.
    c->setEditText("7.5");
    t->CommitIncrementText();
    sheet.accept();
    EXPECT_DOUBLE_EQ(t->increment, 7.5);
}

TEST_F(SheetFixture, ClearAllKeepsTheTwoSwitches) {
    COSnapSht sheet("t");
    COsnapDlg* s = sheet.snapPage();
    s->autosnap_on = 1;
    s->autoextend_on = 1;
    s->SetModeBits(SNAP_END | SNAP_TANGENT);
    sheet.show();
    // Button 1046 clears the snap modes only; the two switches are kept apart from the mode bits
    // and must survive it.
    dlg_ctl<QPushButton>(s, 1046)->click();
    sheet.accept();
    EXPECT_EQ(s->autosnap_on, 1);
    EXPECT_EQ(s->autoextend_on, 1);
    EXPECT_EQ(s->ModeBits(), 0u);
    // A fresh sheet, whose switches start at 0, shows the opposite case: button 1045 sets all mode
    // bits but does not turn autosnap on.
    COSnapSht again("t");
    again.show();
    dlg_ctl<QPushButton>(again.snapPage(), 1045)->click();
    again.accept();
    EXPECT_EQ(again.snapPage()->ModeBits(), SNAP_ALL_BITS);
    EXPECT_EQ(again.snapPage()->autosnap_on, 0);
}

TEST(OsnapSheetGlobals, CancelChangesNothingOkTakesEverything) {
    autosnap_on = 1;
    autoextend_on = 0;
    snap_default = SNAP_END | SNAP_MIDDLE;
    polar_track_on = 0;
    track_ortho = 1;
    track_abs = 1;
    track_use_define = 1;
    track_angle = 45;
    track_user_angles[0] = 10;
    track_user_angles[1] = -1;

    // Both runs make the same edits, so any difference in the globals comes from Cancel or OK
    // alone.
    auto edit_everything = [](COSnapSht& sh) {
        dlg_ctl<QCheckBox>(sh.snapPage(), 1042)->setChecked(false);
        dlg_ctl<QCheckBox>(sh.snapPage(), 1043)->setChecked(true);
        dlg_ctl<QCheckBox>(sh.snapPage(), 1057)->setChecked(true);  // intersection
        dlg_ctl<QCheckBox>(sh.trackPage(), 1050)->setChecked(true);
        dlg_ctl<QRadioButton>(sh.trackPage(), 1049)->click();
        sh.trackPage()->incrementBox()->setCurrentIndex(0);  // 90
        type_angle(sh.trackPage()->angleList(), "-45");
    };
    set_modal_hook([&](QDialog& d) {
        // The cast relies on run_osnap_sheet passing the sheet itself to the hook.
        edit_everything(static_cast<COSnapSht&>(d));
        d.reject();
        return d.result();
    });
    EXPECT_EQ(run_osnap_sheet(), 2);
    EXPECT_EQ(autosnap_on, 1);
    EXPECT_EQ(autoextend_on, 0);
    EXPECT_EQ(snap_default, SNAP_END | SNAP_MIDDLE);
    EXPECT_EQ(polar_track_on, 0);
    EXPECT_EQ(track_ortho, 1);
    EXPECT_EQ(track_angle, 45);
    EXPECT_EQ(track_user_angles[1], -1);

    // This run starts from the same globals as the first, which holds only because Cancel left
    // them alone.
    set_modal_hook([&](QDialog& d) {
        edit_everything(static_cast<COSnapSht&>(d));
        d.accept();
        return d.result();
    });
    EXPECT_EQ(run_osnap_sheet(), 1);
    EXPECT_EQ(autosnap_on, 0);
    EXPECT_EQ(autoextend_on, 1);
    // Ticking one box adds its bit to the two modes that were already set; it does not replace
    // them.
    EXPECT_EQ(snap_default, SNAP_END | SNAP_MIDDLE | SNAP_INTERSECT);
    EXPECT_EQ(polar_track_on, 1);
    EXPECT_EQ(track_ortho, 0);
    EXPECT_EQ(track_abs, 1);
    EXPECT_EQ(track_angle, 90);
    EXPECT_EQ(track_user_angles[0], 10);
    // The typed -45 is stored as 360 - 45 = 315 behind the existing 10, and the end mark moves up
    // one place.
    EXPECT_EQ(track_user_angles[1], 315);
    EXPECT_EQ(track_user_angles[2], -1);
}

TEST(OsnapSheetGlobals, IncrementOutsideThePresets) {
    struct Case {
        double angle;
        int rows;
        const char* last;
    };
    // The presets make 8 rows that end in 5. An increment of 7.5 gets a ninth row at the end, 0.5
    // gets none, and 45 is already listed.
    for (const Case& c : std::vector<Case>{{7.5, 9, "7.5"}, {0.5, 8, "5"}, {45, 8, "5"}}) {
        track_angle = c.angle;
        double kept = 0;
        set_modal_hook([&](QDialog& d) {
            auto& sh = static_cast<COSnapSht&>(d);
            QComboBox* box = sh.trackPage()->incrementBox();
            EXPECT_EQ(box->count(), c.rows) << c.angle;
            EXPECT_EQ(box->itemText(box->count() - 1), c.last) << c.angle;
            d.accept();
            return d.result();
        });
        // For 0.5 no row matches, so storing whichever row is selected would change the setting
        // without the user having touched it.
        EXPECT_EQ(run_osnap_sheet(), 1);
        kept = track_angle;
        // OK without touching the list keeps the increment, listed or not.
        EXPECT_DOUBLE_EQ(kept, c.angle);
    }
}

}  // namespace
