// The object-snap settings sheet: the page of running snap modes and the
// page of polar tracking (on or off, ortho only or polar angles, the angle
// increment, and additional angles edited in place with a button strip).
//
// The sheet is filled by its caller before it runs and read after OK; Cancel
// leaves every value and the caller's angle array untouched.  The text rules
// of the angle list and the increment list are plain functions below, so
// they are tested without widgets.
//
// Controls carry their ids as object names: page 1 "1042", "1043", the eleven
// mode boxes, "1045" select all, "1046" clear all; page 2 "1050", "1048",
// "1049", "1052", "1051" (increment combo), "1054" (angle list), "1057"
// (strip), "1055", "1056"; the sheet "1" OK, "2" Cancel.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "widgets/ipedit.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTabWidget;
class CButtonStrip;

// --- text rules ------------------------------------------------------------------------
// "%.3f" with trailing zeros and then a trailing point removed (45, 22.5).
std::string format_track_angle(double a);
// The character rule of a typed angle: blanks and one sign only before any
// digit, digits, at most one point; an empty text is valid.  1 valid.
int angle_text_valid(const std::string& text);
// The text an edited angle keeps: brought into [0, 360) (then reformatted),
// without a leading '+' or a trailing '.'.  Empty: the item goes.
std::string normalize_angle_text(const std::string& text);
// The additional angles as list texts: at most capacity, up to the first
// value below -0.001.
std::vector<std::string> track_angle_texts(const double* angles, int capacity);
// Stores the list texts as angles: each raised by 360 while negative, an
// angle within 0.001 of one already stored is left out, at most capacity - 1
// stored, the array ended by -1.0.  Returns the number stored.
int store_track_angles(const std::vector<std::string>& texts, double* out, int capacity);

// The increment list: the presets above 0.01 (at most 10, ended by a value
// not above 0.01), formatted; the row equal to the increment (within 0.0001)
// selected, else row 0.
struct IncrementRows {
    std::vector<std::string> texts;
    int selected = 0;
};
IncrementRows increment_rows(const double* presets, double increment);

// Which controls of the polar page are enabled.
struct PolarEnable {
    bool increment;   // combo 1051
    bool use_define;  // check box 1052
    bool list;        // list 1054
    bool strip;       // strip 1057
};
PolarEnable polar_enable_state(int directions, int use_define);

// --- the snap-mode page --------------------------------------------------------------------
struct SnapModeBox {
    int id;
    const char* text;  // UTF-8
    uint32_t bit;
};
constexpr int SNAP_BOX_COUNT = 11;
extern const SnapModeBox snap_mode_boxes[SNAP_BOX_COUNT];

class COsnapDlg : public QWidget {
    Q_OBJECT
public:
    explicit COsnapDlg(QWidget* parent = nullptr);

    // The values (all 0 when constructed).
    int autosnap_on = 0;
    int autoextend_on = 0;
    int mode[SNAP_BOX_COUNT] = {};  // in the order of snap_mode_boxes

    uint32_t ModeBits() const;
    void SetModeBits(uint32_t bits);

    // Values into the check boxes, and back.
    void LoadControls();
    void SaveControls();
    // Buttons 1045 and 1046: the eleven mode boxes only.
    void SelectAll();
    void ClearAll();

private:
    QCheckBox* on_ = nullptr;
    QCheckBox* extend_ = nullptr;
    QCheckBox* boxes_[SNAP_BOX_COUNT] = {};
};

// --- the polar-tracking page ---------------------------------------------------------------
// The in-place edited list of additional angles.
class CAngleListBox : public CIPEListBox {
    Q_OBJECT
public:
    explicit CAngleListBox(QWidget* parent = nullptr);
    int ValidateEdit(int item, int cancel) override;
    intptr_t OnCtrlNotify(IPC_NOTIFY* rec) override;
    void EndEdit(int cancel) override;
};

class CPTrackDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPresets = 10;
    static constexpr int kDefaultCapacity = 20;

    explicit CPTrackDlg(QWidget* parent = nullptr);

    // The values.
    int polar_on = 0;
    int directions = 1;  // 0 ortho only, 1 polar angles
    int use_define = 0;
    int angle_ref = 1;   // 0 absolute, 1 relative
    double presets[kMaxPresets + 1] = {-1.0};
    double increment = 45.0;
    double* angles = nullptr;  // the caller's array, edited after OK only
    int capacity = kDefaultCapacity;

    // Builds the combo, the list and the strip from the values and sets the
    // enabling (when the page is first shown).
    void InitPage();
    // Takes the controls' values and enables the controls that apply.
    void UpdateEnabling();
    // The increment box dropped down or lost the focus: its number selects
    // the equal row, or becomes a new last row.
    void CommitIncrementText();
    // OK: values back from the controls, the increment and the angles.
    void OnOK();

    QComboBox* incrementBox() const { return combo_; }
    CAngleListBox* angleList() const { return list_; }
    CButtonStrip* strip() const { return strip_; }
    int stripBitmap() const { return strip_bitmap_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void makeStrip(int bitmap);
    bool inited_ = false;
    QCheckBox* polar_ = nullptr;
    QRadioButton* ortho_only_ = nullptr;
    QRadioButton* all_angles_ = nullptr;
    QCheckBox* define_ = nullptr;
    QRadioButton* abs_ = nullptr;
    QRadioButton* rel_ = nullptr;
    QComboBox* combo_ = nullptr;
    CAngleListBox* list_ = nullptr;
    CButtonStrip* strip_ = nullptr;
    QWidget* strip_holder_ = nullptr;
    int strip_bitmap_ = 0;
    int init_row_ = -1;             // the row selected when the page was built
    bool increment_listed_ = true;  // the increment was one of the rows then
};

// --- the sheet -----------------------------------------------------------------------------
class COSnapSht : public QDialog {
    Q_OBJECT
public:
    COSnapSht(const QString& title, QWidget* parent = nullptr, int first_page = 0);

    COsnapDlg* snapPage() const { return snap_; }
    CPTrackDlg* trackPage() const { return track_; }
    QTabWidget* tabs() const { return tabs_; }

    // Puts the values into the controls (once, when first shown).
    void InitPages();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QTabWidget* tabs_ = nullptr;
    COsnapDlg* snap_ = nullptr;
    CPTrackDlg* track_ = nullptr;
    bool inited_ = false;
};

// --- the snap settings of the point input ------------------------------------------------
// Fills the pages from the snap globals (autosnap_on, autoextend_on,
// snap_default, polar_track_on, track_ortho, track_abs, track_use_define,
// track_angle with the presets, and track_user_angles handed over).
void osnap_sheet_from_globals(COSnapSht& sheet);
// Takes the globals back after OK (the user angles were written by the page).
void osnap_sheet_to_globals(const COSnapSht& sheet);
// The sheet's title: the part of string 33704 after its newline, else the
// whole string, else "SET OSNAP".
QString osnap_sheet_title();
// Builds, fills and runs the sheet; after OK the globals take its values.
// 1 OK, 2 Cancel.
int run_osnap_sheet(QWidget* parent = nullptr);
