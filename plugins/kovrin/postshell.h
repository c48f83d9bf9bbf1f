// What the post worker and the post dialog share, without the dialog's
// widgets: the NC text the dialog shows (lines or progress dots), the
// dialog as the worker reaches it (every call queued, none waits), the
// flags both threads read, the worker procedure and the cancel poll of the
// output routines.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct POST_PARAM;
struct CUTHEAD;

// Sub-codes of the dialog's NC text messages.
enum : int {
    POSTNC_LINE = 1041,   // a line of text
    POSTNC_CHAR = 1042,   // one character
    POSTNC_BREAK = 1043,  // a line break
    POSTNC_DOT = 1044,    // a progress dot
};

// The NC text of the post dialog.  Lines are kept with the line ends they
// came with (CR LF); a full text drops its oldest part before a new line.
class PostNcText {
public:
    static constexpr size_t kTrimAt = 8192;   // characters held before a line drops the oldest
    static constexpr size_t kTrimBy = 2048;   // characters dropped then
    static constexpr int kDotsPerRow = 40;

    void Apply(int sub, const std::string& data);
    const std::string& Text() const { return text_; }
    int Dots() const { return dots_; }

private:
    std::string text_;
    int dots_ = 0;  // progress dots on the current row
};

// The post dialog as the worker sees it.  The flags are shared by both
// threads: the dialog writes the state word on Cancel, the worker the
// others.
class PostDialogLink {
public:
    virtual ~PostDialogLink() = default;
    // Queued to the dialog's thread; none of them waits.
    virtual void PostNc(int sub, const std::string& data) = 0;
    virtual void DisableCancel() = 0;
    virtual void PostClose() = 0;

    std::atomic<int> display{1};   // 1 shows every NC line, 0 progress dots
    std::atomic<int> state{0};     // 0 running, 3 cancelled, else the job's failure
    std::atomic<int> job_over{0};  // 1 once the job has returned
    std::atomic<int> worker_done{0};    // 1 once the worker has finished with the dialog
    std::atomic<int> worker_finished{0};  // 1 as the worker's very last step
    std::atomic<int> pause_cut{0};  // 1 once the dialog is closed after the job returned
};

struct PostThreadArgs;
using PostJobFn = int (*)(PostThreadArgs* args);

// Handed to the worker thread.
struct PostThreadArgs {
    const POST_PARAM* param = nullptr;  // the job record (the caller's)
    PostDialogLink* dlg = nullptr;      // null: no dialog
    std::string title, out_path, prog_name;
    PostJobFn job = nullptr;            // the job itself: writes the NC program
    int linger_ms = 1000;               // how long the last lines stay before the dialog closes
    int result = 0;
    bool no_thread = false;             // the worker could not be started: the job was refused
};

// Starts the post worker on a thread of its own: false when the system
// gives no thread (std::thread throws std::system_error when it is out of
// threads or address space, std::bad_alloc when its record cannot be
// allocated), and then nothing runs.
bool start_post_worker(std::thread* out, std::function<void()> fn);
// How a thread is made; tests replace it with one that fails as the system
// does.  Null restores std::thread; the previous one is returned.
using PostThreadMaker = void (*)(std::thread* out, std::function<void()> fn);
PostThreadMaker set_post_thread_maker(PostThreadMaker maker);

// The dialog of the running job; null when none.
extern std::atomic<PostDialogLink*> current_post_dialog;

// The worker procedure: runs the job and ends the dialog.  A null record
// gives -10; a job that runs out of memory (std::bad_alloc) -4.  A result other than 0 and 3 becomes the state word unless the
// job was cancelled; then Cancel is disabled, the last lines stay for
// linger_ms unless cancelled or the dialog is closed in that time (Escape,
// the close box), the done flag is set, the dialog is asked to close, and
// the finished flag is set last.
int post_thread_proc(PostThreadArgs* args);

// The cancel state the output routines poll: 0 go on, 3 stop.  The first
// time a job sees the operator's cancel, the program-end section runs
// first (on this thread, with the output still open, answered 0 while it
// runs), so a cancelled program still ends properly; any later poll only
// answers 3.
int poll_cancel();
// The state word of the current dialog (0 when none), as it stands.
int cancel_state();
// What poll_cancel runs on the first cancel; the template runner sets it.
using PostEndSectionFn = int (*)();
void set_cancel_end_section(PostEndSectionFn fn);
// A new job: the end section has not run.
void reset_cancel_end();

// One NC line (without its line end) to the current dialog: the line and a
// line break when it shows NC lines, else one progress dot.
void post_nc_to_dialog(const std::string& line);
