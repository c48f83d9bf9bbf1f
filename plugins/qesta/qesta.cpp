// The HPGL post-processor plug-in: its exports, the progress dialog in
// which an output runs, the worker that runs it and the messages that end
// it.  The dialog runs in the host's application object; the plug-in makes
// none.  Every box, question and choice the worker asks is shown on the
// user-interface thread through the dialog, the worker waiting for it.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/docstate.h"
#include "core/messages.h"
#include "outkit/plotprogress.h"
#include "outkit/plotprogress_dlg.h"
#include "outkit/printpick_dlg.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"
#include "plugins/post_param.h"
#include "plugins/qesta/hpglout.h"
#include "plugins/qesta/hpglshell.h"
#include "plugins/qesta/hpgltable.h"
#include "plugins/qesta/hpglwalk.h"

namespace {

constexpr int kVersion = 0x04150000;
// How long the last state of an output stays visible.
constexpr int kLingerMs = 1000;
// How long the entry waits for the worker after the dialog has ended.
constexpr auto kFinishWait = std::chrono::seconds(10);

// The failure the plug-in did not show itself: its text (Big5, the
// interface's encoding, post_param.h) and its code.
std::string g_last_error;
int g_last_code = 0;
// Error boxes shown during the running output.
std::atomic<int> g_boxes_shown{0};

void set_failure(int code, const std::string& text) {
    g_last_code = code;
    g_last_error = text;
}

bool have_widgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QString from_big5(const std::string& s) { return QString::fromStdString(big5_to_utf8(s)); }

// A box on the user-interface thread (the caller's).
int qt_box(const MsgBoxRequest& r) {
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (r.icon == MB_ICON_QUESTION) icon = QMessageBox::Question;
    if (r.icon == MB_ICON_WARNING) icon = QMessageBox::Warning;
    if (r.icon == MB_ICON_INFO) icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (r.buttons == MB_OKCANCEL_) buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (r.buttons == MB_ABORTRETRYIGNORE_) buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    if (r.buttons == MB_RETRYCANCEL_) buttons = QMessageBox::Retry | QMessageBox::Cancel;
    if (r.buttons == MB_YESNO_) buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(icon, QString::fromStdString(shown_utf8(r.title)), QString::fromStdString(shown_utf8(r.text)), buttons,
                    QApplication::activeWindow());
    box.setObjectName("post_box");
    if (r.buttons == MB_ABORTRETRYIGNORE_ && r.default_button == 2) box.setDefaultButton(QMessageBox::Retry);
    switch (box.exec()) {
    case QMessageBox::Ok: return ID_OK;
    case QMessageBox::Yes: return ID_YES;
    case QMessageBox::No: return ID_NO;
    case QMessageBox::Abort: return ID_ABORT;
    case QMessageBox::Retry: return ID_RETRY;
    case QMessageBox::Ignore: return ID_IGNORE;
    default: return ID_CANCEL;
    }
}

// Every box of the plug-in's layers: on the user-interface thread, the
// asking thread waiting for the answer.
int show_box(const MsgBoxRequest& r) {
    if (r.icon != MB_ICON_QUESTION) ++g_boxes_shown;
    if (!have_widgets()) return r.default_button == 2 ? ID_RETRY : ID_OK;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return qt_box(r);
    return plot_progress_call_ui([&] { return qt_box(r); });
}

std::string caption() { return hpgl_job.title.empty() ? std::string(load_str(2001)) : hpgl_job.title; }

void wait_operator(const std::string& text) {
    MsgBoxRequest r;
    r.title = caption();
    r.text = text;
    r.icon = MB_ICON_INFO;
    r.modal_task = true;
    --g_boxes_shown;  // a message, no failure
    show_box(r);
}

int choose_printer(const std::string& current, std::string* chosen) {
    if (!have_widgets()) return 2;
    return plot_progress_call_ui([&] { return pick_printer(current, chosen); });
}

int32_t rebuild_on_gui(POST_REBUILD_FN fn, CUTHEAD* list) {
    int32_t r = 0;
    plot_progress_call_ui([&] {
        r = fn(list);
        return 0;
    });
    return r;
}

struct WorkerArgs {
    CPlotProgressDlg* dlg = nullptr;
};

// The worker: the output, then the dialog's end.
void post_callback(PlotWorkerParam* p) {
    auto* dlg = static_cast<CPlotProgressDlg*>(p->dialog);
    p->done->store(0);
    p->result->store(0);
    const int r = hpgl_run_mode();
    dlg->post_ui([dlg] {
        if (QPushButton* cancel = dlg->findChild<QPushButton*>("2")) cancel->setEnabled(false);
    });
    if (p->result->load() != HPGL_CANCEL && r != HPGL_CANCEL) std::this_thread::sleep_for(std::chrono::milliseconds(kLingerMs));
    // A failure becomes the result unless the operator cancelled; finish
    // sets the done flag and asks the dialog to close.
    dlg->finish(r == HPGL_CANCEL ? HPGL_CANCEL : r);
}

// The text of a failure no box has shown.
std::string failure_text(int code) {
    switch (code) {
    case HPGL_PORT_REFUSED: return utf8_to_big5("無法使用印表機或序列埠,或沒有選擇印表機");
    case HPGL_ABORTED: return utf8_to_big5("輸出已中止:有兩個印表機佇列使用這個埠,或佇列不接受原始資料");
    default: {
        const std::string m = hpgl_result_message(code);
        return m.empty() ? utf8_to_big5("輸出失敗 (" + std::to_string(code) + ")") : m;
    }
    }
}

int hpgl_post_shell(POST_PARAM* param) {
    std::string why;
    if (int r = hpgl_prepare(param, &why)) {
        set_failure(r, why);
        free_hpgl_post_table();
        return r;
    }
    app_title = hpgl_job.title;
    g_boxes_shown = 0;
    set_msg_box_handler(&show_box);
    HpglHooks& hooks = hpgl_hooks();
    hooks.wait_operator = &wait_operator;
    hooks.pick_printer = &choose_printer;
    hooks.rebuild = &rebuild_on_gui;

    int result;
    if (!have_widgets()) {
        result = hpgl_run_mode();
        if (result != 0) set_failure(result, failure_text(result));
    } else {
        WorkerArgs args;
        {
            CPlotProgressDlg dlg(&post_callback, &args, static_cast<QWidget*>(param->parent));
            args.dlg = &dlg;
            dlg.set_timer_enabled(false);
            dlg.setWindowTitle(hpgl_job.title.empty() ? QString::fromUtf8("雕刻輸出") : from_big5(hpgl_job.title));
            result = dlg.exec();
            const std::string message = hpgl_result_message(result);
            if (!message.empty()) {
                MsgBoxRequest r;
                r.title = caption();
                r.text = message;
                r.modal_task = true;
                qt_box(r);
            } else if (result != 0 && g_boxes_shown == 0) {
                set_failure(result, failure_text(result));
            }
            // The worker has set its done flag before the dialog could end;
            // it is given a while for its last steps, then joined.
            const auto until = std::chrono::steady_clock::now() + kFinishWait;
            while (!dlg.PlotProgress::done.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    hooks = HpglHooks{};
    set_msg_box_handler({});
    free_hpgl_post_table();
    return result;
}

}  // namespace

MV_EXPORT int DllPost_GetVersion() { return kVersion; }

MV_EXPORT void DllPost_Free() {}

MV_EXPORT const char* DllPost_GetLastError(int flag, int* code) {
    if (flag == 0 && code) *code = g_last_code;
    return g_last_error.c_str();
}

MV_EXPORT int DllPost_MvPost(POST_PARAM* param) {
    set_failure(0, {});
    if (post_param_check(param) != 0) {
        set_failure(POST_PARAM_BAD_SIZE, utf8_to_big5("雕刻輸出的工作資料與這個後處理程式的版本不符"));
        return POST_PARAM_BAD_SIZE;
    }
    return hpgl_post_shell(param);
}

MV_EXPORT_CHECK(DllPost_GetVersion, DllPost_GetVersion_fn);
MV_EXPORT_CHECK(DllPost_Free, DllPost_Free_fn);
MV_EXPORT_CHECK(DllPost_GetLastError, DllPost_GetLastError_fn);
MV_EXPORT_CHECK(DllPost_MvPost, DllPost_MvPost_fn);
