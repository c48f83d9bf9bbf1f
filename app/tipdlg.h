// Tip of the day: one short text of "tips.txt" at every start (unless the
// operator switched it off) and on command 107.  The dialog walks through
// the file one tip a run: the read position is kept in the registry profile
// (section "Tip"), and a file with another modification time starts again at
// its first tip.
//
// "tips.txt": one tip a line (at most 999 bytes, Big5); lines beginning with
// a tab, a line feed, a blank or ";" are skipped.
#pragma once

#include <QDialog>
#include <cstdio>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

constexpr const char* kTipSection = "Tip";
constexpr const char* kTipsFile = "tips.txt";
constexpr int TIP_TEXT_MAX = 999;

// The path of "tips.txt" in the program folder (found ignoring letter case).
std::string tips_file_path();
// A modification time as the profile keeps it: "Mon Sep 06 10:20:30 2010"
// (local time, English day and month names).  Empty when the file is missing.
std::string tip_file_time_text(const std::string& path);

// The logic of the dialog, without widgets.
class TipOfDay {
public:
    // Reads "StartUp", "FilePos" and "TimeStamp" from the profile, opens the
    // tips file and reads the first tip to show.  Without the file the text
    // is string 110.  A changed modification time is stored and the reading
    // starts at the beginning of the file.
    explicit TipOfDay(const std::string& tips_path = tips_file_path());
    // Stores the position of the next tip as "FilePos" (when the file is
    // open) and closes the file.
    ~TipOfDay();
    TipOfDay(const TipOfDay&) = delete;
    TipOfDay& operator=(const TipOfDay&) = delete;

    // Reads the next tip into the text, going round to the beginning at the
    // end of the file.  A file without any tip line gives an empty text
    // (after one pass through the file).
    void NextTip();
    // The close button: stores "StartUp" = not show_at_startup.
    void StoreStartup() const;

    const std::string& Text() const { return text_; }  // Big5, with its line feed
    bool HasFile() const { return file_ != nullptr; }

    int show_at_startup = 1;

private:
    bool ReadLine(std::string& line);
    std::FILE* file_ = nullptr;
    std::string text_;
};

// The dialog (template 106): controls by their ids as object names: 1004 the
// tip, 1001 the start-up check box, 1002 next tip, 1 close, 1000 the icon,
// 1006 the white frame, 1293 the heading.
class CTipDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTipDlg(QWidget* parent = nullptr, const std::string& tips_path = tips_file_path());
    ~CTipDlg() override;

    TipOfDay& Logic() { return tip_; }
    int ShowAtStartup() const { return tip_.show_at_startup; }

    // The close button: stores the start-up setting and closes.
    void accept() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnNextTip();
    void ShowTip();

    TipOfDay tip_;
    QLabel* text_ = nullptr;
    QLabel* heading_ = nullptr;
    QCheckBox* startup_ = nullptr;
    QPushButton* next_ = nullptr;
    QWidget* frame_ = nullptr;
};

// CMvApp::ShowTipAtStartup: shows the dialog when its start-up setting is on.
// Returns 1 when it was shown.
int show_tip_at_startup(QWidget* parent);
// CMvApp::OnShowTips (command 107): shows the dialog.
void show_tips(QWidget* parent);
