// The mode pickers: dialog 200 chooses the weld mode, dialog 221 the frame
// mode of the deform command.  Each choice is a button that draws its own
// picture, with its label underneath; the buttons stand in a grid of five
// columns.  A click makes a button the current choice, a double click
// chooses it and closes the dialog as OK does.  Each control's id is its
// objectName.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <vector>

// A button showing a small picture of one mode.
class ModePictureButton : public QPushButton {
    Q_OBJECT
public:
    // kind 0: a weld mode (1..9), kind 1: a deform mode (1..12).
    ModePictureButton(int kind, int mode, const QString& caption, QWidget* parent);
    int mode() const { return mode_; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int kind_;
    int mode_;
};

class CModePickDlg : public QDialog {
public:
    // Ids: the first button's id (1095 or 1103) and the first label's id
    // (1306 or 1294); the choice mode starts at mode.
    CModePickDlg(int kind, int mode, QWidget* parent = nullptr);
    // The mode of the current choice.
    int choice() const { return choice_; }
    const std::vector<ModePictureButton*>& buttons() const { return buttons_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void choose(int mode);
    int kind_;
    int choice_;
    bool painted_ = false;
    std::vector<ModePictureButton*> buttons_;
};

// Dialog 200: 1 on OK with *mode the chosen weld mode (button id - 1094);
// -1 on Cancel, *mode unchanged.
int run_weld_mode_dlg(int* mode);
// Dialog 221: 1 on OK with *mode the chosen deform mode (button id - 1102);
// -1 on Cancel, *mode unchanged.
int run_distortion_mode_dlg(int* mode);
