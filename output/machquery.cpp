#include "output/machquery.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "core/docstate.h"
#include "core/messages.h"
#include "core/plugin.h"
#include "outkit/portcode.h"
#include "outkit/porttext.h"
#include "outkit/serial.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/userplot.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "platform/reset.h"

double hard_clip[4];

namespace {

constexpr int kDefaultLimitMs = 5000;
constexpr int kXon = 17;
constexpr int kXoff = 19;
constexpr int kDone = 4096;
constexpr int kTimedOut = 0x4000;
constexpr int kReplySize = 256;
constexpr int kStrNoThread = 2784;
constexpr int kStrNoCutterQueue = 2787;
constexpr int kStrNoUserPlotter = 2788;

MachineQueryHooks g_hooks;
int g_limit_ms = kDefaultLimitMs;

void reset_query_state() {
    g_hooks = MachineQueryHooks{};
    g_limit_ms = kDefaultLimitMs;
    for (double& v : hard_clip) v = 0;
}
const bool registered_ = register_reset(&reset_query_state);

// The clock of the time limit: the hooked one (a test's stand-in machine
// keeps it), else the steady clock.
long now_ms() {
    if (g_hooks.clock_ms) return g_hooks.clock_ms();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

long elapsed_ms(long since) { return now_ms() - since; }

void nap(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

// The exchange between the waiting user-interface thread and the reader:
// the reader alone writes the reply and its length; either side ends the
// exchange by setting the flags word from 0 (done, read error, time-out),
// and the first one to do so wins.
struct Exchange {
    int port = 0;
    // A device node read directly (a USB printer port), else -1: the
    // serial port above.
    int fd = -1;
    char* buf = nullptr;
    int size = 0;
    int length = 0;
    // The end text of the user plotter's reply (item 21); empty: a reply
    // ends with CR or LF.
    std::string end;
    std::atomic<int> flags{0};
};

bool finish(Exchange& x, int how) {
    int expected = 0;
    return x.flags.compare_exchange_strong(expected, how);
}

// Whether the reply received so far is complete.
bool reply_complete(const Exchange& x) {
    const char* text = x.buf;
    const int len = x.length;
    double v[4];
    if (!x.end.empty()) {
        const int n = static_cast<int>(x.end.size());
        if (len < n || std::memcmp(text + len - n, x.end.data(), n) != 0) return false;
        const int count = parse_reply_numbers(text, v);
        return count == 4 || (count == 2 && v[0] > 0 && v[1] > 0);
    }
    if (len == 0 || (text[len - 1] != '\r' && text[len - 1] != '\n')) return false;
    return parse_reply_numbers(text, v) == 4;
}

// What a device node opened without blocking has waiting: the count read,
// 0 for nothing yet, -1 on an error.
int read_device(int fd, char* buf, int room) {
    const ssize_t n = ::read(fd, buf, static_cast<size_t>(room));
    if (n >= 0) return static_cast<int>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

// Reads what arrives after the text so far until the exchange ends; the
// port never blocks a read, so the flags word is looked at every pass.
void reader_thread(Exchange* x) {
    while (x->flags.load() == 0) {
        const int room = x->size - 1 - x->length;
        if (room > 0) {
            const int n = x->fd >= 0 ? read_device(x->fd, x->buf + x->length, room)
                                     : serial_read(x->port, x->buf + x->length, room);
            if (n < 0) {
                finish(*x, QUERY_READ_ERROR);
                return;
            }
            if (n > 0) {
                x->length += n;
                x->buf[x->length] = '\0';
                if (reply_complete(*x)) {
                    finish(*x, kDone);
                    return;
                }
                continue;
            }
        }
        nap(1000 * 1000);
    }
}

void box(const char* text) {
    MsgBoxRequest r;
    r.title = cmd_name;
    r.text = text;
    r.icon = MB_ICON_ERROR;
    r.buttons = MB_OK_;
    show_msg_box(r);
}

// A question of the string table with OK and Cancel: 1 OK, 2 Cancel, -1
// any other answer.
int ask_ok_cancel_id(int id) {
    MsgBoxRequest r;
    r.title = cmd_name;
    r.text = load_str(id);
    r.icon = MB_ICON_QUESTION;
    r.buttons = MB_OKCANCEL_;
    const int a = show_msg_box(r);
    return a == ID_OK ? 1 : a == ID_CANCEL ? 2 : -1;
}

void wait_cursor(bool on) {
    if (g_hooks.wait_cursor) g_hooks.wait_cursor(on);
}

void show_countdown(long remaining_ms) {
    if (remaining_ms < 0) remaining_ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d sec", static_cast<int>(remaining_ms / 1000),
                  static_cast<int>(remaining_ms % 1000 / 100));
    set_prompt(text);
}

int plot_unit_index() { return (plot_unit >= 0 && plot_unit <= 2) ? plot_unit : 0; }

// Steps per drawing unit of a machine counting steps_per_mm steps per
// millimetre.  A definition with no usable step count takes the usual 40
// rather than dividing by zero.
double steps_per_unit(double steps_per_mm) {
    if (!(steps_per_mm > 0) || !std::isfinite(steps_per_mm)) steps_per_mm = 40;
    return steps_per_mm * unit_factors[plot_unit_index()];
}

void centred_sheet(double* x0, double* y0, double* x1, double* y1) {
    *x1 = media_size / 2;
    *y1 = cfg_plot_height / 2;
    *x0 = -*x1;
    *y0 = -*y1;
}

// Waits for the reader until the exchange ends or the time is up, showing
// the time left on the prompt line.
void wait_for_reply(Exchange& x, int timeout_ms) {
    wait_cursor(true);
    const long start = now_ms();
    long shown = start;
    while (x.flags.load() == 0) {
        const long elapsed = elapsed_ms(start);
        if (elapsed > timeout_ms) {
            finish(x, kTimedOut);
            break;
        }
        if (elapsed_ms(shown) > 500) {
            show_countdown(timeout_ms - elapsed + 50);
            shown = now_ms();
        }
        if (g_hooks.idle) g_hooks.idle();
        nap(5 * 1000 * 1000);
    }
}

// A plotter on a USB port answers through the port's device node when the
// ports table gives one (a printer node such as /dev/usb/lp0 reads the
// plotter's replies back).  A port that reaches a print queue cannot be
// asked: the queue takes jobs and returns nothing of the plotter's, so
// the caller takes the sheet size from the settings (QUERY_NOT_SERIAL).
int usb_device_query(const std::string& name, const char* query, Exchange& x, int timeout_ms) {
    const PortTarget target = port_target(name);
    if (target.kind != PORT_TARGET_DEVICE || target.path.empty()) return QUERY_NOT_SERIAL;
    const int fd = ::open(target.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The port-not-ready message, naming the port and the device tried.
        box(port_not_ready_text(name).c_str());
        return SERIAL_SYSTEM;
    }
    if (isatty(fd)) {
        // A terminal node passes the plotter's bytes as they come.
        termios t{};
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    x.fd = fd;
    std::thread reader;
    try {
        reader = std::thread(reader_thread, &x);
    } catch (const std::system_error&) {
        box(load_str(kStrNoThread));
        ::close(fd);
        return QUERY_NO_THREAD;
    }
    // The query goes out whole, waiting for room while the time allows.
    const long start = now_ms();
    size_t sent = 0;
    const size_t len = query ? std::strlen(query) : 0;
    bool write_failed = false;
    while (sent < len && elapsed_ms(start) <= timeout_ms) {
        const ssize_t n = ::write(fd, query + sent, len - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            write_failed = true;
            break;
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        }
    }
    if (write_failed) finish(x, QUERY_READ_ERROR);
    wait_for_reply(x, timeout_ms);
    reader.join();
    const int flags = x.flags.load();
    if (flags == QUERY_READ_ERROR) box(port_not_ready_text(name).c_str());
    ::close(fd);
    set_prompt("");
    wait_cursor(false);
    if (flags == kDone) return QUERY_OK;
    if (flags == kTimedOut) return QUERY_TIMEOUT;
    return flags;
}

}  // namespace

MachineQueryHooks& machine_query_hooks() { return g_hooks; }

int query_time_limit() { return g_limit_ms; }
void set_query_time_limit(int ms) { g_limit_ms = ms > 0 ? ms : kDefaultLimitMs; }

int parse_reply_numbers(const char* reply, double out[4]) {
    out[0] = out[1] = 0;
    out[2] = out[3] = 1.0;
    if (!reply) return 0;
    const char* p = reply;
    while (*p == '\t' || *p == '\r' || *p == '\n' || *p == ' ' || *p == ';') ++p;
    auto number_char = [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; };
    int count = 0;
    while (count < 4) {
        while (*p && !number_char(*p)) ++p;
        if (!*p) break;
        char run[256];
        int n = 0;
        while (number_char(*p)) {
            if (n < 255) run[n++] = *p;
            ++p;
        }
        run[n] = '\0';
        out[count++] = std::strtod(run, nullptr);
    }
    return count;
}

int port_query(const char* query, char* reply, int size, int timeout_ms) {
    if (!reply || size <= 0) return QUERY_READ_ERROR;
    reply[0] = '\0';
    if (timeout_ms <= 0) timeout_ms = g_limit_ms;
    CPortCode code;
    code.Set(cur_port);
    int kind = 0;
    int port = 0;
    code.Split(&kind, &port);
    if (kind == PORT_USB) {
        Exchange x;
        x.buf = reply;
        x.size = size;
        if (plot_model == 10) x.end = user_text(21);
        return usb_device_query(CPortCode::Format(kind, port), query, x, timeout_ms);
    }
    if (kind != PORT_SERIAL) return QUERY_NOT_SERIAL;

    // The port with the plotter's line settings.
    const int st = serial_open(port, 1024, 512, kXon, kXoff);
    if (st < 0) {
        box(serial_open_failed_text(port).c_str());
        serial_close(port);
        return st;
    }
    const int baud = baud_table[(cfg_plot_baudrate >= 0 && cfg_plot_baudrate < 12) ? cfg_plot_baudrate : 0];
    const int br = serial_set_baud(port, baud);
    if (br == SERIAL_BAD_PORT || br == SERIAL_BAD_RATE) box(serial_rate_failed_text(port, br, baud).c_str());
    serial_set_params(port, 2 - cfg_plot_parity, cfg_plot_stop_bits == 1 ? 2 : 0, cfg_plot_word_length + 7);
    serial_drain(port);
    serial_purge(port);
    serial_dtr(port, 'C');
    serial_rts(port, 'C');
    serial_set_flow(port, cfg_plot_hand_shake == 1 ? 'H' : cfg_plot_hand_shake == 2 ? 'N' : 'S');

    Exchange x;
    x.port = port;
    x.buf = reply;
    x.size = size;
    if (plot_model == 10) x.end = user_text(21);

    std::thread reader;
    try {
        reader = std::thread(reader_thread, &x);
    } catch (const std::system_error&) {
        box(load_str(kStrNoThread));
        serial_close(port);
        return QUERY_NO_THREAD;
    }
    serial_dtr(port, 'S');
    serial_rts(port, 'S');
    if (query) serial_write(port, query, static_cast<int>(std::strlen(query)));

    wait_for_reply(x, timeout_ms);
    // The reader looks at the flags at every pass: it ends at once, and
    // the port is closed only after it has.
    reader.join();

    const int flags = x.flags.load();
    serial_dtr(port, 'C');
    serial_rts(port, 'C');
    if (flags == QUERY_READ_ERROR) box(serial_read_failed_text(port).c_str());
    serial_close(port);
    set_prompt("");
    wait_cursor(false);
    if (flags == kDone) return QUERY_OK;
    if (flags == kTimedOut) return QUERY_TIMEOUT;
    return flags;
}

int query_hard_clip(int model, double* x0, double* y0, double* x1, double* y1) {
    const char* query = nullptr;
    double steps = 40;
    if (model == 1 || model == 4) {
        query = "OH;";
    } else if (model == 10 && user_plotter.relative != -1 && user_plotter.answers_query == 1) {
        query = user_text(16).c_str();
        steps = user_plotter.steps_per_mm;
    }
    if (!query) {
        *x0 = *y0 = 0;
        *x1 = media_size;
        *y1 = cfg_plot_height;
        return 0;
    }
    char reply[kReplySize];
    for (;;) {
        const int r = port_query(query, reply, sizeof reply, 0);
        if (r == QUERY_OK) break;
        if (r == QUERY_TIMEOUT) {
            const int a = ask_ok_cancel_id(2753);
            if (a == 1) continue;
            if (a == 2) {
                centred_sheet(x0, y0, x1, y1);
                return 0;
            }
            return -1;
        }
        if (r == QUERY_NOT_SERIAL) {
            if (ask_ok_cancel_id(2752) == 1) {
                centred_sheet(x0, y0, x1, y1);
                return 0;
            }
            return -1;
        }
        return r;
    }
    double v[4];
    parse_reply_numbers(reply, v);
    const double spu = steps_per_unit(steps);
    *x0 = v[0] / spu;
    *y0 = v[1] / spu;
    *x1 = v[2] / spu;
    *y1 = v[3] / spu;
    // A machine whose origin is its corner: the sheet size of the settings
    // rules.
    if (std::fabs(*x0) < 0.0001 && std::fabs(*y0) < 0.0001) {
        *x1 = media_size;
        *y1 = cfg_plot_height;
    }
    return 0;
}

int cutter_driver_query(const char* library, int rect[4], double steps_per_mm) {
    // The printer queue on the port: its name is what the driver opens.
    CPortCode code;
    code.Set(cur_port);
    int kind = 0;
    int index = 0;
    code.Split(&kind, &index);
    std::string port = CPortCode::Format(kind, index);
    const std::string shown = port;
    std::string printer;
    int found = find_port_printer(&printer, port);
    if (found <= 0 && kind == PORT_USB && port.size() > 3) {
        port.erase(3, 1);
        found = find_port_printer(&printer, port);
    }
    if (found <= 0) {
        char msg[600];
        std::snprintf(msg, sizeof msg, load_str(kStrNoCutterQueue), shown.c_str(), port_device(shown).c_str());
        error_box(msg);
        return -1;
    }

    const char* lib = library ? library : "";
    CutterDriverPlugin driver(lib);
    if (!plugin_load(driver)) return -1;
    const int r = driver.QueryHardClip(printer.c_str(), rect, steps_per_mm);
    if (plugin_call_missing(driver, "Read()")) return -1;
    if (r != 0) plugin_show_text(driver.GetErrStr());
    return r;
}

int cmd_set_checkpaper(Dc* dc) {
    set_cmd_name();
    set_prompt(cmd_name);
    const int model = plot_model;
    if (model < 0 || model > 10 || (model >= 6 && model <= 9)) return 2;
    if (model == 10 && user_plotter.relative == -1) {
        error_box(load_str(kStrNoUserPlotter));
        return 2;
    }
    const bool driver = model == 10 && is_usb_port(cur_port);
    // A cutter on a USB port is asked only through its driver library.
    if (driver && user_text(50).empty()) return 2;

    for (;;) {
        double width = 0;
        double height = 0;
        int r = 0;
        if (model == 5) {
            char reply[kReplySize];
            r = port_query("^OH\r", reply, sizeof reply, 0);
            if (r == QUERY_OK) {
                double v[4];
                parse_reply_numbers(reply, v);
                width = (v[2] - v[0]) * 0.1;
                height = (v[3] - v[1]) * 0.1;
            }
        } else if (driver) {
            int rect[4] = {0, 0, 0, 0};
            r = cutter_driver_query(user_text(50).c_str(), rect, user_plotter.steps_per_mm);
            if (r == 0) {
                const double spu = steps_per_unit(user_plotter.steps_per_mm);
                width = (rect[2] - rect[0]) / spu;
                height = (rect[3] - rect[1]) / spu;
            }
        } else {
            const bool user = model == 10;
            const char* query = user ? user_text(16).c_str() : "OH;";
            const double spu = steps_per_unit(user ? user_plotter.steps_per_mm : 40);
            char reply[kReplySize];
            r = port_query(query, reply, sizeof reply, 0);
            if (r == QUERY_OK) {
                double v[4];
                if (parse_reply_numbers(reply, v) >= 4) {
                    width = (v[2] - v[0]) / spu;
                    height = (v[3] - v[1]) / spu;
                } else {
                    width = v[0] / spu;
                    height = v[1] / spu;
                }
            }
        }
        if (r == QUERY_TIMEOUT || (r == QUERY_OK && (!(width > 0.01) || !(height > 0.01)))) {
            if (ask_ok_cancel_id(2753) == 1) continue;
            return QUERY_TIMEOUT;
        }
        if (r == QUERY_NOT_SERIAL) {
            ask_ok_cancel_id(2752);
            return -1;
        }
        if (r != 0) return r;
        media_size = width;
        cfg_plot_height = height;
        if (g_hooks.resize_work_frame) g_hooks.resize_work_frame(0, 0, width, height, dc);
        return 0;
    }
}
