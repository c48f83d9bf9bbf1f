// The G-code post-processor plug-in: its exports, the job entry and the
// plug-in's messages.  The post dialog runs in the host's application
// object; the plug-in makes none.
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QThread>

#include <cstdlib>
#include <string>

#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/exports.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/link.h"
#include "plugins/kovrin/postdlg.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/mv_export.h"
#include "plugins/post_param.h"

namespace {

constexpr int kVersion = 0x01000000;
constexpr double kMinTolerance = 0.000001;
// How long the entry waits for the worker after the dialog has closed.
constexpr int kFinishWaitMs = 10000;

// The failure the plug-in did not show itself: its text (Big5, the
// interface's encoding; the program shows it as it stands) and its code.  A
// write error (-5) and a cancel (3) have their own boxes and leave both
// empty, so the program reports every failure exactly once.
std::string g_last_error;
int g_last_code = 0;
// What the boxes of a write error and a cancel add to their word: why the
// writing failed and what became of the program (Big5).
std::string g_write_reason, g_outcome;

void set_failure(int code, const std::string& text) {
    g_last_code = code;
    g_last_error = text;
}

// The plug-in's strings.
const char* post_string(int id) {
    switch (id) {
    case 2001: return "錯誤";
    case 2003: return "記憶體不足";
    case 2008: return "使用者中斷";
    case 2025: return "檔案寫入錯誤";
    default: return "";
    }
}

// The plug-in's profile: an INI file of organisation "Zemrak" under the
// user's config folder.
QString profile_path() {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return {};
    return QString::fromStdString(base + "/Zemrak/kovrin.ini");
}

bool have_widgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void error_box(const QString& caption, const QString& text) {
    if (!have_widgets()) return;
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setObjectName("post_error_box");
    box.exec();
}

// A message of the string table with the job's title (Big5) as caption.
// A detail (Big5) follows the text of the string table on a line of its own.
void post_message_id(int id, const std::string& title, const std::string& detail = {}) {
    const QString caption =
        title.empty() ? QString::fromUtf8(post_string(2001)) : QString::fromStdString(shown_utf8(title));
    QString text = QString::fromUtf8(post_string(id));
    if (!detail.empty()) text += "\n" + QString::fromStdString(shown_utf8(detail));
    error_box(caption, text);
}

// Messages of the table reader, the evaluator and the runner (Big5, as
// symtab.h says): shown at once on the user-interface thread; from the
// worker they are queued to the post dialog, which shows them while it runs.
void show_post_message(const char* text) {
    const QString t = QString::fromStdString(shown_utf8(text ? text : ""));
    if (!have_widgets()) return;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        error_box(QString::fromUtf8(post_string(2001)), t);
        return;
    }
    if (auto* dlg = dynamic_cast<CPostDlg*>(current_post_dialog.load()))
        QMetaObject::invokeMethod(
            dlg, [t] { error_box(QString::fromUtf8(post_string(2001)), t); }, Qt::QueuedConnection);
}

std::string copy_text(const char* s, size_t limit) {
    std::string out = s ? s : "";
    if (out.size() > limit) out.resize(limit);
    return out;
}

// The job the worker runs.
int run_job(PostThreadArgs* a) {
    const int r = post_run(a->out_path.c_str(), a->prog_name.c_str(), a->param);
    if (r < 0 && r != -5) set_failure(r, post_job_error());
    if (r == -5 || r == 3) {
        g_write_reason = r == -5 ? path_text(post_output_failure_reason()) : std::string();
        g_outcome = post_outcome_text();
    }
    return r;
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
    g_write_reason.clear();
    g_outcome.clear();
    if (post_param_check(param) != 0) {
        set_failure(POST_PARAM_BAD_SIZE, utf8_to_big5("雕刻輸出的工作資料與這個後處理程式的版本不符"));
        return POST_PARAM_BAD_SIZE;
    }
    set_post_message_fn(&show_post_message);
    // A cancelled program is ended on the worker, with the output still
    // open, where the machine got part of it.
    set_cancel_end_section(&run_cancel_end_section);

    PostThreadArgs args;
    args.param = param;
    args.out_path = copy_text(param->out_path, 259);
    args.prog_name = copy_text(param->prog_name, 259);
    args.title = copy_text(param->title, 259);
    args.job = &run_job;
    post_job_reset();
    post_job.tolerance = param->divide_len >= kMinTolerance ? param->divide_len : kMinTolerance;
    post_job.unit = param->unit;
    post_job.prog_name = args.prog_name;

    // The link settings and the numbering of the I/O parameter file, then
    // the post table, both of the user's folder; the table's own numbering
    // keys replace the file's.
    const std::string folder = param->user_folder && *param->user_folder ? param->user_folder : ".";
    read_lumex_prm(folder);
    post_table.first_seq = link_settings.seq_start;
    post_table.seq_step = link_settings.seq_step;
    std::string table = find_file_ci(folder, "TVIX-MV.DRV");
    if (table.empty()) table = folder + "/TVIX-MV.DRV";
    int result = load_post_table(table.c_str());
    if (result == POST_TABLE_UNREADABLE) {
        set_failure(result, utf8_to_big5("無法讀取後處理定義檔 \"" + table + "\""));
    } else if (result != POST_TABLE_OK) {
        set_failure(result, post_table_error());
    } else if (!have_widgets()) {
        result = post_thread_proc(&args);
    } else {
        CPostDlg dlg(static_cast<QWidget*>(param->parent), &args);
        QSettings profile(profile_path(), QSettings::IniFormat);
        const int shown = profile.value("bDisplayCnc", 1).toInt() ? 1 : 0;
        dlg.display.store(shown);
        result = dlg.exec();
        if (args.no_thread)
            set_failure(result, utf8_to_big5("無法建立後處理的工作執行緒 (系統資源不足),NC 程式沒有寫出"));
        if (result == -5)
            post_message_id(2025, args.title,
                            g_write_reason.empty() ? g_outcome : g_write_reason + "\n" + g_outcome);
        if (result == 3) post_message_id(2008, args.title, g_outcome);
        dlg.WaitFinished(kFinishWaitMs);
        if (dlg.display.load() != shown) {
            profile.setValue("bDisplayCnc", dlg.display.load());
            profile.sync();
        }
    }
    post_table.ClearSections();
    post_job.tools.clear();
    set_post_message_fn(nullptr);
    set_cancel_end_section(nullptr);
    return result;
}

MV_EXPORT_CHECK(DllPost_GetVersion, DllPost_GetVersion_fn);
MV_EXPORT_CHECK(DllPost_Free, DllPost_Free_fn);
MV_EXPORT_CHECK(DllPost_GetLastError, DllPost_GetLastError_fn);
MV_EXPORT_CHECK(DllPost_MvPost, DllPost_MvPost_fn);
