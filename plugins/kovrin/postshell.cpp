/*
 * Runs a post job on the worker thread and passes its NC text and cancel state between that thread
 * and the dialog. post_thread_proc resets the shared flags, calls the job, then winds the dialog
 * down. Lines sent with post_nc_to_dialog and cancels read by poll_cancel both go through
 * current_post_dialog, not the dialog in the thread arguments; while that pointer is null, lines
 * are dropped and the state reads 0.
 */
#include "plugins/kovrin/postshell.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "platform/encoding.h"
#include "plugins/kovrin/symtab.h"

std::atomic<PostDialogLink*> current_post_dialog{nullptr};

namespace {

std::atomic<PostEndSectionFn> g_end_section{nullptr};

void make_std_thread(std::thread* out, std::function<void()> fn) { *out = std::thread(std::move(fn)); }
std::atomic<PostThreadMaker> g_thread_maker{&make_std_thread};
std::atomic<int> g_end_ran{0};      // the end section ran for this job's cancel
std::atomic<int> g_end_running{0};  // 1 while it runs

}  // namespace

void PostNcText::Apply(int sub, const std::string& data) {
    switch (sub) {
    case POSTNC_LINE:
        // The size is tested before the append: 8200 characters held become 6152, then the new
        // line is added. The cut counts characters, so the text may then begin in the middle of a
        // line.
        if (text_.size() >= kTrimAt) text_.erase(0, kTrimBy);
        text_ += data;
        break;
    case POSTNC_CHAR:
        if (!data.empty()) text_ += data[0];
        break;
    case POSTNC_BREAK:
        text_ += "\r\n";
        dots_ = 0;
        break;
    case POSTNC_DOT:
        text_ += '.';
        if (++dots_ >= kDotsPerRow) {
            text_ += "\r\n";
            dots_ = 0;
        }
        break;
    default: break;
    }
}

bool start_post_worker(std::thread* out, std::function<void()> fn) {
    try {
        g_thread_maker.load()(out, std::move(fn));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        // No memory for the thread's own record: as good as no thread.
        return false;
    }
}

PostThreadMaker set_post_thread_maker(PostThreadMaker maker) {
    // Null is replaced here, so start_post_worker can call the stored pointer unchecked.
    return g_thread_maker.exchange(maker ? maker : &make_std_thread);
}

int cancel_state() {
    PostDialogLink* d = current_post_dialog.load();
    return d ? d->state.load() : 0;
}

void set_cancel_end_section(PostEndSectionFn fn) { g_end_section.store(fn); }

void reset_cancel_end() {
    g_end_ran.store(0);
    g_end_running.store(0);
}

int poll_cancel() {
    // The end section's own output may poll too; without this answer of 0 it would be stopped by
    // the very cancel that started it.
    if (g_end_running.load()) return 0;
    const int s = cancel_state();
    if (s != 3) return 0;
    // The exchange marks the section as run before calling it, so a later poll cannot start it
    // again, even if none was set.
    if (!g_end_ran.exchange(1)) {
        if (PostEndSectionFn fn = g_end_section.load()) {
            g_end_running.store(1);
            fn();
            g_end_running.store(0);
        }
    }
    return 3;
}

void post_nc_to_dialog(const std::string& line) {
    PostDialogLink* d = current_post_dialog.load();
    if (!d) return;
    if (d->display.load()) {
        d->PostNc(POSTNC_LINE, line);
        d->PostNc(POSTNC_BREAK, {});
    } else
        d->PostNc(POSTNC_DOT, {});
}

int post_thread_proc(PostThreadArgs* a) {
    if (!a || !a->param) {
        post_message(utf8_to_big5("嚴重錯誤"));
        if (a) a->result = -10;
        return -10;
    }
    PostDialogLink* dlg = a->dlg;
    if (dlg) {
        dlg->worker_done.store(0);
        dlg->pause_cut.store(0);
        dlg->state.store(0);
    }
    reset_cancel_end();
    int r = -10;
    try {
        if (a->job) r = a->job(a);
    } catch (const std::bad_alloc&) {
        // Memory that ran out ends the job, not the program.
        r = -4;
    }
    // Stored before job_over, so a thread that sees job_over at 1 also finds the result.
    a->result = r;
    if (dlg) {
        dlg->job_over.store(1);
        // The exchange succeeds only while the state is still 0, so a cancel arriving after the
        // job returned keeps its 3.
        int expected = 0;
        // A failure becomes the dialog's result unless the operator cancelled.
        if (r != 0 && r != 3) dlg->state.compare_exchange_strong(expected, r);
        dlg->DisableCancel();
        // The last lines stay a while, unless the operator closes the
        // dialog first, having seen them.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a->linger_ms);
        while (dlg->state.load() != 3 && !dlg->pause_cut.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dlg->worker_done.store(1);
        dlg->PostClose();
        dlg->worker_finished.store(1);
    }
    return r;
}
