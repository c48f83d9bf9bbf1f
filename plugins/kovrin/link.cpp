#include "plugins/kovrin/link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "outkit/ioparam.h"
#include "outkit/porttext.h"
#include "outkit/serial.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/procsignals.h"
#include "platform/reset.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/symtab.h"

LINK_SETTINGS link_settings;
std::atomic<int> link_state{-1};
std::atomic<int> link_line_count{0};

namespace {

// Reply characters, thresholds and the size of a query's reply.
constexpr int kReplyEnd = 13;
constexpr int kReplyError = 7;
constexpr int kCountedLines = 70;
constexpr int kStartWaiting = 99;  // "@PR" above this: wait before each line
constexpr int kResume = 80;        // "@PR" at most this: send again
constexpr int kMinSize = 2000;
constexpr int kReplySize = 256;

const char* const kTimeoutText = "傳送時產生逾時錯誤 !";
const char* const kReplyErrorText = "傳送時回應錯誤 !";

// link_read_reply's result for a line that failed (the controller gone).
constexpr int kReplyLineFailed = -2;

std::FILE* g_out = nullptr;  // the temporary a file output is written to
// A device or a pipe: written line by line, each line whole before it
// counts.  A pipe is held without blocking, so a reader that stops reading
// never holds the job beyond the operator's cancel.
int g_fd = -1;
bool g_write_failed = false;
int g_write_errno = 0;  // why the first failed write or the opening failed
int g_kind = 0;   // 0 nothing open, 1 file, 2 link
int g_port = -1;  // serial port index of the link
// A file output is written beside its target under a temporary name and
// renamed over it only when the job ends well; a device, a pipe or the
// link gets its lines as they come.
std::string g_target;         // the NC file a file output replaces
std::string g_temp;           // the file being written; empty when written straight
bool g_target_existed = false;
bool g_committed = false;     // the program was put in place of the target
bool g_straight = false;      // the lines went out as they came (a device, a pipe, the link)
int g_opened_kind = 0;        // the kind of the last output opened, until the next
long long g_lines_out = 0;    // lines handed to the output
// The step at which a file output failed: what the system's error means
// depends on it (a name not found is a missing folder when the file is
// made, the temporary taken away when it is put in place).
enum FailStep { kFailNone, kFailOpen, kFailWrite, kFailCommit };
FailStep g_fail_step = kFailNone;
// What the target was when the job began, to tell whether it still is.
struct stat g_target_before {};

LinkTimes g_times;
LinkClock g_steady;
std::atomic<LinkClock*> g_clock{&g_steady};

long long now_ms() { return g_clock.load()->NowMs(); }
void idle(int ms) { g_clock.load()->SleepMs(ms); }

void lower_lines() {
    if (g_port < 0) return;
    serial_rts(g_port, 'C');
    serial_dtr(g_port, 'C');
}

// The operator's cancel as the link sees it.
bool cancelled() { return poll_cancel() == 3; }

// The line to the controller failed (it went away, a write failed): the
// box names the port and the cause, and says how many lines went out; the
// job ends with 1.  The cause is taken before anything else is done on the
// port.
int line_failed() {
    const int err = serial_error_text(nullptr, 0);
    const long long sent = g_lines_out;
    post_message(serial_line_failed_text(g_port, err ? err : EIO) + "\n" +
                 utf8_to_big5("已送出 " + std::to_string(sent) + " 行到雕刻機,NC 程式不完整"));
    lower_lines();
    return 1;
}

int reply_number(const char* reply) { return std::atoi(reply); }

// Drops the file being written; the target stays as it was.
void discard_temp() {
    if (g_out) std::fclose(g_out);
    g_out = nullptr;
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    if (!g_temp.empty()) ::unlink(g_temp.c_str());
    g_temp.clear();
}

void reset_link() {
    if (g_kind == POST_OUT_LINK && g_port >= 0) serial_close(g_port);
    discard_temp();
    g_write_failed = false;
    g_write_errno = 0;
    g_fail_step = kFailNone;
    g_target.clear();
    g_target_existed = false;
    g_committed = false;
    g_target_before = {};
    g_straight = false;
    g_opened_kind = 0;
    g_lines_out = 0;
    g_kind = 0;
    g_port = -1;
    link_settings = LINK_SETTINGS{};
    link_state = -1;
    link_line_count = 0;
    g_times = LinkTimes{};
    g_clock = &g_steady;
}

const bool registered_ = register_reset(&reset_link);

// Waits until `ms` have passed since `from`, polling the cancel: true when
// the operator cancelled meanwhile.
bool wait_since(long long from, int ms) {
    bool seen = false;
    while (now_ms() - from < ms) {
        if (cancel_state() == 3) seen = true;
        idle(g_times.idle_sleep);
    }
    return seen;
}

// One line to the controller (steps of put_nc_line on the link).
int send_line(const std::string& line, char* reply, int size, int* reply_len) {
    char own[kReplySize];
    if (!reply || size <= 0) {
        reply = own;
        size = sizeof own;
    }
    // A full controller: no line goes before "@PR" reports room again.
    if (link_state == 2) {
        long long last = now_ms() - g_times.poll_interval;
        while (link_state == 2) {
            if (now_ms() - last >= g_times.poll_interval) {
                last = now_ms();
                char r[kReplySize];
                int n = 0;
                int q = link_query("@PR", r, sizeof r, &n, nullptr);
                if (q) return q == 3 ? 3 : 1;
                if (n >= 1 && reply_number(r) <= kResume) link_state = 1;
                q = link_query("@p351", r, sizeof r, &n, nullptr);
                if (q) return q == 3 ? 3 : 1;
                if (std::strcmp(r, "0") != 0) return 1;
                q = link_query("@p376", r, sizeof r, &n, nullptr);
                if (q) return q == 3 ? 3 : 1;
                if (!(n == 1 && reply_number(r) != 0)) return 1;
            } else {
                if (cancelled()) {
                    lower_lines();
                    return 3;
                }
                idle(g_times.idle_sleep);
            }
        }
    }
    PostDialogLink* dlg = current_post_dialog.load();
    const bool shown = dlg && dlg->display.load();
    for (const char c : line) {
        if (shown) dlg->PostNc(POSTNC_CHAR, std::string(1, c));
        if (const int r = link_put_char(static_cast<unsigned char>(c))) return r;
    }
    if (const int r = link_put_char(kReplyEnd)) return r;
    if (dlg) dlg->PostNc(shown ? POSTNC_BREAK : POSTNC_DOT, {});
    if (link_state != -2) ++g_lines_out;

    const int rr = link_read_reply(reply, size, reply_len);
    if (rr == kReplyLineFailed) return line_failed();
    if (rr == -1) {
        post_message(utf8_to_big5(kTimeoutText));
        return 1;
    }
    if (rr > 0) {
        post_message(utf8_to_big5(kReplyErrorText));
        return 1;
    }
    if (link_settings.line_delay > 0 && link_delay(link_settings.line_delay * 10)) return 3;

    const int state = link_state;
    if (state == -2) return 0;
    if (state == 0) ++link_line_count;
    if ((state == 0 || state == -1) && link_line_count >= kCountedLines) {
        char r[kReplySize];
        int n = 0;
        if (link_query("@p251=64", r, sizeof r, &n, "0")) return 1;
        link_state = 1;
    } else if (state == 1) {
        char r[kReplySize];
        int n = 0;
        if (link_query("@PR", r, sizeof r, &n, nullptr)) return 1;
        if (reply_number(r) > kStartWaiting) link_state = 2;
    }
    return 0;
}

// Bounded copy of a default reply.
void copy_reply(const char* text, char* reply, int size, int* reply_len) {
    const char* t = text ? text : "";
    int n = static_cast<int>(std::strlen(t));
    if (reply && size > 0) {
        if (n > size - 1) n = size - 1;
        std::memcpy(reply, t, static_cast<size_t>(n));
        reply[n] = '\0';
    }
    if (reply_len) *reply_len = n;
}

}  // namespace

long long LinkClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void LinkClock::SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LinkClock* set_link_clock(LinkClock* clock) { return g_clock.exchange(clock ? clock : &g_steady); }

void set_link_times(const LinkTimes* times) { g_times = times ? *times : LinkTimes{}; }

const LinkTimes& link_times() { return g_times; }

int read_lumex_prm(const std::string& folder) {
    link_settings = LINK_SETTINGS{};
    const std::string path = find_file_ci(folder.empty() ? "." : folder, kIoParamFile);
    std::string data;
    if (path.empty() || !read_file_bytes_max(path, data, kDataFileMaxBytes, nullptr)) return IO_READ_NO_FILE;
    LINK_SETTINGS& s = link_settings;
    int result = IO_READ_OK;
    for (const std::string& line : io_param_lines(data)) {
        const int key = io_param_line_key(line, true);
        if (key < 0) return IO_READ_REJECTED;
        const char* value = key > 0 ? io_param_value(line) : nullptr;
        if (!value) continue;
        auto in = [&](int lo, int hi, int* field) {
            const int v = io_param_read_uint(value);
            if (v < lo || v > hi)
                result = IO_READ_REJECTED;
            else
                *field = v;
        };
        switch (key) {
        case 10: in(0, 3, &s.code_type); break;
        case 11: in(0, 15, &s.port); break;
        case 12: {
            const int i = io_param_rate_index(io_param_read_uint(value));
            if (i < 0)
                result = IO_READ_REJECTED;
            else
                s.baud_index = i;
            break;
        }
        case 13: in(0, 2, &s.parity); break;
        case 14: in(7, 8, &s.data_bits); break;
        case 15: in(1, 2, &s.stop_bits); break;
        case 17: in(0, 2, &s.handshake); break;
        case 30: in(0, 1, &s.show); break;
        case 43: in(1, 0x7fffffff, &s.seq_step); break;
        case 44: in(1, 0x7fffffff, &s.seq_start); break;
        case 50: s.dc1 = io_param_read_uint(value); break;
        case 51: s.dc2 = io_param_read_uint(value); break;
        case 52: s.dc3 = io_param_read_uint(value); break;
        case 53: s.dc4 = io_param_read_uint(value); break;
        case 54: s.dc1_wait = io_param_read_time(value); break;
        case 55: s.line_delay = io_param_read_time(value); break;
        case 56: s.end_delay = io_param_read_time(value); break;
        default: break;
        }
    }
    return result;
}

namespace {

// A device or a pipe, opened as it stands (nothing made, nothing cut).  A
// pipe nobody reads yet is waited for, as long as the operator does not
// cancel: 1 open, 3 cancelled, -1 failed.
int open_straight(bool pipe) {
    // A reader that goes away is a write error, not the end of the program.
    ignore_broken_pipe_signal();
    if (!pipe) {
        // A terminal without its carrier or a printer not ready would hold
        // the open past any cancel.
        g_fd = open_output_device(g_target);
        if (g_fd < 0) g_write_errno = errno;
        return g_fd >= 0 ? 1 : -1;
    }
    for (;;) {
        g_fd = ::open(g_target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (g_fd >= 0) break;
        if (errno == EINTR) continue;
        if (errno != ENXIO) {  // ENXIO: no reader yet
            g_write_errno = errno;
            return -1;
        }
        // Without a dialog no operator could end the wait: a reader that
        // is just starting gets a moment, then the job says that no
        // program reads the pipe.
        if (!current_post_dialog.load()) {
            g_fd = open_output_node(g_target);
            if (g_fd >= 0) {
                const int fl = fcntl(g_fd, F_GETFL);
                if (fl >= 0) fcntl(g_fd, F_SETFL, fl | O_NONBLOCK);
                break;
            }
            g_write_errno = errno;
            return -1;
        }
        if (cancel_state() == 3) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}

// Writes the bytes whole to the device or pipe: 0 written, 3 the operator
// cancelled while the pipe had no room, -1 failed (errno set).
int write_straight(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(g_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (cancel_state() == 3) return 3;
            pollfd p{g_fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        if (n == 0) errno = EIO;
        return -1;
    }
    return 0;
}

// The NC file of a job: a regular file (or none yet) is written under a
// temporary name beside it, with the permissions of the file it replaces
// (a new one gets those the user's mask leaves, without touching the
// process's mask, which other threads share); anything else (a device, a
// pipe) is opened as it stands and written straight.
int open_file_output(const char* path_in) {
    if (!path_in || !*path_in) return -1;
    g_target = resolve_links(path_in);
    struct stat st {};
    g_target_existed = ::stat(g_target.c_str(), &st) == 0;
    if (g_target_existed) g_target_before = st;
    if (g_target_existed && S_ISDIR(st.st_mode)) {
        g_write_errno = EISDIR;
        return -1;
    }
    if (g_target_existed && !S_ISREG(st.st_mode)) {
        g_straight = true;
        return open_straight(S_ISFIFO(st.st_mode));
    }
    // A program the operator protected from writing stays protected.
    if (g_target_existed && is_write_protected(g_target)) {
        g_write_errno = EACCES;
        return -1;
    }
    // What an earlier job killed part way left beside the file goes first.
    remove_stray_temp_files(g_target);
    const int fd = create_temp_beside(g_target, g_temp, 0666);
    if (fd < 0) {
        g_write_errno = errno;
        g_fail_step = kFailOpen;
        return -1;
    }
    if (g_target_existed) ::fchmod(fd, st.st_mode & 07777);
    g_out = ::fdopen(fd, "wb");
    if (!g_out) {
        g_write_errno = errno;
        ::close(fd);
        discard_temp();
        return -1;
    }
    return 1;
}

// Puts the whole program in place of the target: flushed, synced and
// renamed over it.  False (the temporary removed, the target as it was)
// when any step fails.
bool commit_temp() {
    bool ok = !g_write_failed;
    if (ok && std::fflush(g_out) != 0) ok = false;
    if (ok && ::fsync(::fileno(g_out)) != 0) ok = false;
    if (!ok && !g_write_errno) {
        g_write_errno = errno;
        g_fail_step = kFailWrite;
    }
    const int closed = std::fclose(g_out);
    g_out = nullptr;
    if (ok && closed != 0) {
        ok = false;
        if (!g_write_errno) {
            g_write_errno = errno;
            g_fail_step = kFailWrite;
        }
    }
    if (ok && ::rename(g_temp.c_str(), g_target.c_str()) != 0) {
        ok = false;
        if (!g_write_errno) {
            g_write_errno = errno;
            g_fail_step = kFailCommit;
        }
    }
    if (!ok) {
        ::unlink(g_temp.c_str());
        g_temp.clear();
        return false;
    }
    g_temp.clear();
    g_committed = true;
    // The rename itself is made lasting with the folder.
    const size_t slash = g_target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : g_target.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

int open_post_output(int kind, const char* path) {
    close_post_output();
    link_state = -1;
    link_line_count = 0;
    g_write_failed = false;
    g_write_errno = 0;
    g_fail_step = kFailNone;
    g_lines_out = 0;
    g_target.clear();
    g_target_existed = false;
    g_committed = false;
    g_target_before = {};
    g_straight = kind != POST_OUT_FILE;
    g_opened_kind = kind == POST_OUT_FILE ? POST_OUT_FILE : POST_OUT_LINK;
    if (kind == POST_OUT_FILE) {
        const int opened = open_file_output(path);
        if (opened != 1) {
            if (g_write_errno && g_fail_step == kFailNone) g_fail_step = kFailOpen;
            return opened == 3 ? 3 : -1;
        }
        g_kind = POST_OUT_FILE;
        return 1;
    }
    const int code = link_settings.PortCode();
    if (code < 100 || code > 131) return -2;
    const int port = code % 100;
    const LINK_SETTINGS& s = link_settings;
    const int st = serial_open(port, 1024, 1024, s.dc1, s.dc3);
    if (st != SERIAL_OK) {
        post_message(serial_open_failed_text(port));
        return st < 0 ? st : -1;
    }
    const int b = serial_set_baud(port, baud_table[s.baud_index]);
    if (b == SERIAL_BAD_PORT || b == SERIAL_BAD_RATE)
        post_message(serial_rate_failed_text(port, b, baud_table[s.baud_index]));
    serial_set_params(port, s.parity, s.stop_bits == 2 ? 2 : 0, s.data_bits);
    serial_drain(port);
    serial_purge(port);
    serial_dtr(port, 'C');
    serial_rts(port, 'C');
    serial_set_flow(port, 'N');
    serial_dtr(port, 'S');
    serial_rts(port, 'S');
    g_port = port;
    g_kind = POST_OUT_LINK;
    return 1;
}

int close_post_output(bool job_ok) {
    if (g_kind == POST_OUT_LINK) {
        // The end of the program leaves at the job's settings, with the
        // lines up, before anything else; a job cut short has what is
        // queued dropped.  A line held stopped for good ends it as a line
        // that failed.
        int r = 0;
        if (job_ok) {
            const int w = serial_wait_sent(g_port, 0, [] { return cancelled(); });
            if (w == SERIAL_CANCELLED) {
                serial_purge(g_port);
                r = 3;
            } else if (w != SERIAL_OK) {
                r = line_failed();
                serial_purge(g_port);
            }
        } else {
            serial_purge(g_port);
        }
        if (job_ok && r == 0 && link_settings.end_delay > 0) r = link_delay(link_settings.end_delay * 10);
        lower_lines();
        if (serial_close(g_port) == SERIAL_STALLED && r == 0) r = line_failed();
        g_port = -1;
        g_kind = 0;
        return r;
    }
    g_kind = 0;
    if (g_fd >= 0) {
        // A device that keeps nothing to sync (a pipe, a terminal) says so;
        // that is no failure.
        bool failed = g_write_failed;
        if (::fsync(g_fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS && !failed) {
            failed = true;
            g_write_errno = errno;
            g_fail_step = kFailWrite;
        }
        if (::close(g_fd) != 0 && errno != EINTR && !failed) {
            failed = true;
            g_write_errno = errno;
            g_fail_step = kFailWrite;
        }
        g_fd = -1;
        return failed ? -5 : 0;
    }
    if (!g_out) return 0;
    if (!g_temp.empty()) {
        // A job that failed or was cancelled leaves the target as it was.
        if (!job_ok) {
            discard_temp();
            return 0;
        }
        return commit_temp() ? 0 : -5;
    }
    const int closed = std::fclose(g_out);
    if (closed != 0 && !g_write_errno) {
        g_write_errno = errno;
        g_fail_step = kFailWrite;
    }
    const bool failed = closed != 0 || g_write_failed;
    g_out = nullptr;
    return failed ? -5 : 0;
}

PostOutputReport post_output_report() {
    PostOutputReport r;
    r.kind = g_opened_kind;
    r.straight = g_straight;
    r.target_existed = g_target_existed;
    r.target = g_target;
    r.lines = g_lines_out;
    r.error = g_write_errno;
    if (r.kind == POST_OUT_FILE && !r.straight && !g_committed && !g_target.empty()) {
        struct stat now {};
        const bool there = ::stat(g_target.c_str(), &now) == 0;
        if (!g_target_existed)
            r.target_changed = there;
        else
            r.target_changed = !there || now.st_dev != g_target_before.st_dev ||
                               now.st_ino != g_target_before.st_ino || now.st_size != g_target_before.st_size ||
                               now.st_mtim.tv_sec != g_target_before.st_mtim.tv_sec ||
                               now.st_mtim.tv_nsec != g_target_before.st_mtim.tv_nsec;
    }
    return r;
}

std::string post_output_failure_reason() {
    if (!g_write_errno) return {};
    if (g_fail_step == kFailCommit && g_write_errno == ENOENT) return "寫出中的暫存檔案被其他程式刪除了";
    if (g_write_errno == EPIPE && !g_target.empty()) return "讀取 \"" + g_target + "\" 的程式已停止讀取";
    if (g_write_errno == ENXIO && g_fail_step == kFailOpen && no_reader(g_target, ENXIO))
        return "沒有程式在讀取 \"" + g_target + "\"";
    return post_write_error_reason(g_write_errno);
}

int put_nc_line(const std::string& line, char* reply, int size, int* reply_len) {
    if (g_kind == POST_OUT_LINK) return send_line(line, reply, size, reply_len);
    if (g_fd >= 0) {
        // A line counts once the device or the pipe has taken all of it.
        int w = g_write_failed ? -1 : write_straight(line + "\r\n");
        if (w == 0) {
            ++g_lines_out;
        } else if (w < 0 && !g_write_failed) {
            g_write_errno = errno;
            g_fail_step = kFailWrite;
            g_write_failed = true;
        }
        post_nc_to_dialog(line);
        if (g_write_failed) return -5;
        return poll_cancel();
    }
    if (g_out) {
        if (std::fwrite(line.data(), 1, line.size(), g_out) != line.size() || std::fwrite("\r\n", 1, 2, g_out) != 2) {
            if (!g_write_failed) {
                g_write_errno = errno;
                g_fail_step = kFailWrite;
            }
            g_write_failed = true;
        } else {
            ++g_lines_out;
        }
    } else {
        g_write_failed = true;
    }
    post_nc_to_dialog(line);
    if (g_write_failed) return -5;
    return poll_cancel();
}

int put_nc_line(const std::string& line) { return put_nc_line(line, nullptr, 0, nullptr); }

int link_query(const char* command, char* reply, int size, int* reply_len, const char* default_reply) {
    if (g_kind != POST_OUT_LINK) {
        copy_reply(default_reply, reply, size, reply_len);
        return 0;
    }
    const int previous = link_state.exchange(-2);
    const int r = send_line(command ? command : "", reply, size, reply_len);
    link_state = previous;
    return r;
}

int link_read_reply(char* buf, int size, int* len) {
    int n = 0;
    if (buf && size > 0) buf[0] = '\0';
    const long long start = now_ms();
    int result = 0;
    for (;;) {
        const int b = g_port >= 0 ? serial_get_byte(g_port) : SERIAL_NOT_OPEN;
        if (b == SERIAL_SYSTEM) {
            // The controller is gone: no reply will ever come.
            result = kReplyLineFailed;
            break;
        }
        if (b >= 0) {
            if (b == kReplyEnd) break;
            if (b == kReplyError) {
                result = 1;
                break;
            }
            if (b > 0) {
                if (buf && size > 0) {
                    if (n >= size - 1) {
                        result = 2;
                        break;
                    }
                    buf[n] = static_cast<char>(b);
                    buf[n + 1] = '\0';
                }
                ++n;
            }
            continue;
        }
        if (cancelled()) {
            result = 3;
            break;
        }
        if (now_ms() - start >= g_times.reply_timeout) {
            result = -1;
            break;
        }
        idle(g_times.idle_sleep);
    }
    if (len) *len = n;
    return result;
}

int link_handshake() {
    int result = 0;
    if (wait_since(now_ms(), g_times.startup_pause)) result = 3;
    char r[kReplySize];
    int n = 0;
    for (;;) {
        const long long sent = now_ms();
        if (link_query("@p260", r, sizeof r, &n, "0")) return 1;
        if (std::strcmp(r, "0") == 0) break;
        if (wait_since(sent, g_times.poll_interval)) result = 3;
    }
    if (link_query("@p262", r, sizeof r, &n, "1") || std::strcmp(r, "0") == 0) return 1;
    if (link_query("@SIZE", r, sizeof r, &n, "2000") || reply_number(r) < kMinSize) return 1;
    for (const char* cmd : {"@DEFROT2000", "@&1B0", "@OPEN ROT"})
        if (link_query(cmd, r, sizeof r, &n, nullptr)) return 1;
    return result;
}

int link_final_wait() {
    char r[kReplySize];
    int n = 0;
    if (link_state == 0) {
        if (link_query("@p251=64", r, sizeof r, &n, "0")) return 1;
        if (g_kind == POST_OUT_LINK) link_state = 1;
    }
    for (;;) {
        const long long sent = now_ms();
        if (link_query("@PR", r, sizeof r, &n, "0")) return 1;
        if (n == 1 && std::strcmp(r, "0") == 0) return 0;
        while (now_ms() - sent < g_times.poll_interval) {
            if (cancelled()) {
                lower_lines();
                return 3;
            }
            idle(g_times.idle_sleep);
        }
    }
}

int link_put_char(int byte) {
    if (cancelled()) {
        lower_lines();
        return 3;
    }
    if (g_port >= 0 && serial_put_byte(g_port, byte) != SERIAL_OK) return line_failed();
    return 0;
}

int link_delay(int ms) {
    const long long start = now_ms();
    while (now_ms() - start < ms) {
        if (cancelled()) {
            lower_lines();
            return 3;
        }
        const long long left = ms - (now_ms() - start);
        idle(static_cast<int>(left < g_times.idle_sleep ? left : g_times.idle_sleep));
    }
    return 0;
}
