// CTextParamDlg (174): the text settings in one dialog: the current Chinese
// and English fonts with samples, height and width (also as a percentage of
// the height), slant and rotation, the three spacings in percent and in
// millimetres, the English scale, kerning and height centring, the automatic
// frame, the directions of the next line and column, the divide length and
// the font folder.  Linked fields follow each other when a field loses the
// focus.  Every control's id is its object name.
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <string>

#include "text/textparam.h"

class CFontListBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SymbolCanvas;

class CTextParamDlg : public QDialog {
public:
    static constexpr int kDialogId = 174;

    explicit CTextParamDlg(QWidget* parent = nullptr);
    ~CTextParamDlg() override;

    // The values shown and, after OK, taken; path_orig is the folder the
    // dialog opened with.
    TextParamValues values;
    std::string path_orig;
    int ch_index = 0;
    int en_index = 0;

    void InitDialog();
    void accept() override;
    void reject() override;

    // A linked field lost the focus (also reached through the focus events).
    void OnKillFocus(int id);
    // The arrows of the divide length (1196) and of the frame enlargement
    // (1197): delta +1 up, -1 down.
    void OnSpin(int id, int delta);
    void OnChangeFolder();
    void OnChFontSelected(int row);
    void OnEnFontSelected(int row);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QLineEdit* edit(int id) const;
    void SetNumber(int id, double v);
    double Number(int id) const;
    void Remember(int id);
    void Undo(int id);
    void FollowWidth(double width);
    void FillList(CFontListBox* list, int cat_type, int row);
    void DrawSamples();

    bool inited_ = false;
    std::map<int, QLineEdit*> edits_;
    std::map<int, QString> kept_;  // the text each linked field had before its edit
    CFontListBox* ch_list_;
    CFontListBox* en_list_;
    SymbolCanvas* ch_canvas_;
    SymbolCanvas* en_canvas_;
    QCheckBox* eng_center_;
    QCheckBox* kerning_;
    QComboBox* frame_;
    QComboBox* hline_;
    QComboBox* vline_;
    QPushButton* folder_btn_;
};

// Command 33707: runs the dialog; whatever the answer, the font catalogues
// are initialised again when the folder setting changed (ignoring case),
// and the main window's font lists are refilled.  1 after OK, 2 after
// Cancel.
int cmd_text_params(QWidget* parent = nullptr);
