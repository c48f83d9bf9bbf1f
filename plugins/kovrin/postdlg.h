// The post dialog (377): shows the NC program as it is written, or a row of
// progress dots, lets the operator switch between the two and cancel.  It
// starts the worker thread when it is first shown; the worker reaches it
// only through queued calls.  It runs in the host's application object.
#pragma once

#include <QDialog>

#include <thread>

#include "plugins/kovrin/postshell.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class CPostDlg : public QDialog, public PostDialogLink {
public:
    // args->dlg is set to this dialog.
    CPostDlg(QWidget* parent, PostThreadArgs* args);
    // Waits for the worker (it has finished when the dialog ended).
    ~CPostDlg() override;

    void PostNc(int sub, const std::string& data) override;
    void DisableCancel() override;
    void PostClose() override;

    // Cancel, Escape and the close box.
    void reject() override;
    // Waits at most timeout_ms for the worker's finished flag, then joins
    // it; true when it had finished in time.
    bool WaitFinished(int timeout_ms);

    const PostNcText& NcText() const { return text_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Refresh();
    void End();

    PostThreadArgs* args_;
    PostNcText text_;
    QPlainTextEdit* edit_ = nullptr;   // 1160
    QPushButton* cancel_ = nullptr;    // 2
    QCheckBox* display_box_ = nullptr; // 1288
    bool first_paint_ = true;
    bool refresh_queued_ = false;
    std::thread worker_;
};
