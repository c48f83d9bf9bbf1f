#include "output/plotchan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <memory>
#include <vector>

#include "core/docstate.h"
#include "core/geom.h"
#include "core/messages.h"
#include "outkit/outchannel.h"
#include "outkit/plotprogress.h"
#include "outkit/portcode.h"
#include "outkit/porttext.h"
#include "outkit/printq.h"
#include "outkit/serial.h"
#include "output/cutmods.h"
#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "platform/reset.h"

std::string plot_path;
std::string plot_fail_text;
double plot_chord_base = 0.5;
double plot_chord_len = 0.5;
const double unit_factors[3] = {1.0, 10.0, 25.4};

namespace {

constexpr int kXon = 17;
constexpr int kXoff = 19;
constexpr double kQualityChords[5] = {0.1, 0.24, 0.5, 1.0, 2.0};
constexpr int kStrPrinterOpen = 2786;
constexpr int kStrQueueStart = 2791;
constexpr int kStrPlotCutShort = 2813;

// The open channel.
OutputChannel g_chan;
// A plot to a file is written beside it and put in its place whole when the
// job ends well; the channel writes to this writer's stream.
std::unique_ptr<WholeFileWriter> g_file_out;

// Hands the channel's stream back to the file writer, which closes it.
void release_file_out() {
    if (g_file_out && g_chan.file == g_file_out->file()) g_chan.file = nullptr;
}
static_assert(int(OUT_CHANNEL_CANCEL) == int(PLOT_CANCEL) && int(OUT_CHANNEL_WRITE_FAILED) == int(PLOT_WRITE_FAILED));

PlotChannelHooks g_hooks;
// Set by plot_open_prepare: the next open asks nothing.
bool g_prepared = false;

void reset_channel() {
    release_file_out();
    g_file_out.reset();
    if (g_chan.file) std::fclose(g_chan.file);
    g_chan.file = nullptr;
    g_chan.job.reset();
    if (g_chan.serial >= 0) serial_close(g_chan.serial);
    g_chan.serial = -1;
    plot_path.clear();
    plot_fail_text.clear();
    plot_chord_base = plot_chord_len = 0.5;
    ignore_duplicate_port = 0;
    g_hooks = PlotChannelHooks{};
    g_prepared = false;
}
const bool registered_ = register_reset(&reset_channel);

std::string format1(const char* fmt, const std::string& a) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

int ask(const std::string& text, int buttons, int icon, int default_button = 1) {
    MsgBoxRequest r;
    r.title = app_title;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.default_button = default_button;
    return show_msg_box(r);
}

// The job's name on the queue: "<title> <document>", or the title alone.
std::string job_title() {
    std::string t = app_title;
    if (!doc_name.empty()) t += " " + doc_name;
    return big5_to_utf8(t);
}

int open_queue(const std::string& name) {
    auto job = std::make_unique<RawPrintJob>();
    if (!job->start(name, job_title())) {
        plot_path = name;
        plot_fail_text = format1(load_str(kStrQueueStart), name);
        return PLOT_NO_QUEUE;
    }
    g_chan.job = std::move(job);
    return PLOT_OK;
}

// The distinct non-empty local printer names (compared ignoring case).
std::vector<std::string> distinct_printers() {
    CPrinterList list;
    list.Fill();
    std::vector<std::string> names;
    for (const auto& n : list.names.items) {
        bool dup = n.empty();
        for (const auto& m : names) dup = dup || strcasecmp(m.c_str(), n.c_str()) == 0;
        if (!dup) names.push_back(n);
    }
    return names;
}

// The user plotter's set-up before a job; false when cancelled.
bool ask_user_setup() {
    if (plot_model != 10 || !user_plotter.setup_dialog) return true;
    if (user_plotter.setup_dialog == 1) user_plotter.setup_dialog = 0;
    return !g_hooks.user_setup || g_hooks.user_setup() == ID_OK;
}

// The printer choice when "PrinterName" is not among the printers; false
// when cancelled.
bool ask_printer_if_missing(const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (n == cfg_plot_printer_name) return true;
    std::string chosen;
    if (!g_hooks.pick_printer || g_hooks.pick_printer(cfg_plot_printer_name, &chosen) != 1) return false;
    cfg_plot_printer_name = chosen;
    return true;
}

// True when the port reaches a device that is there; else the
// port-not-ready message names the port and the device tried.
bool port_ready(const std::string& name) {
    if (port_device_present(name)) return true;
    error_box(port_not_ready_text(name).c_str());
    return false;
}

bool queue_exists(const std::string& name) {
    std::vector<LocalPrinter> queues;
    if (list_local_printers(queues) != 0) return false;
    for (const auto& q : queues)
        if (q.name == name) return true;
    return false;
}

}  // namespace

PlotChannelHooks& plot_channel_hooks() { return g_hooks; }

double plot_chord_for_settings() {
    const int unit = (plot_unit >= 0 && plot_unit <= 2) ? plot_unit : 0;
    double c = (cfg_plot_quality >= 1 && cfg_plot_quality <= 5)
                   ? kQualityChords[cfg_plot_quality - 1] / unit_factors[unit]
                   : cfg_divide_len;
    // A zero or negative length would never finish an arc.
    if (!(c >= 1e-6)) c = 1e-6;
    return c;
}

int open_plot_serial(int port, int baud, int parity, int data, int stop) {
    set_com_registry(port, baud, parity, data, stop, cfg_plot_hand_shake);
    for (;;) {
        const int st = serial_open(port, 1024, 1024, kXon, kXoff);
        if (st >= 0) break;
        if (ask(serial_open_failed_text(port), MB_RETRYCANCEL_, MB_ICON_WARNING) != ID_RETRY) return -1;
    }
    for (;;) {
        const int st = serial_set_baud(port, baud);
        if (st != SERIAL_BAD_PORT && st != SERIAL_BAD_RATE) break;
        if (ask(serial_rate_failed_text(port, st, baud), MB_RETRYCANCEL_, MB_ICON_WARNING) != ID_RETRY) {
            serial_close(port);
            return -1;
        }
    }
    serial_set_params(port, parity, stop == 2 ? 2 : 0, data);
    serial_drain(port);
    serial_purge(port);
    serial_dtr(port, 'C');
    serial_rts(port, 'C');
    return 0;
}

int plot_open_prepare() {
    g_prepared = false;
    if (!ask_user_setup()) return PLOT_PORT_FAILED;
    CPortCode port;
    port.Set(cur_port);
    if (port.code >= 400 && port.code <= 431 && plot_way != 2 && !ask_printer_if_missing(distinct_printers()))
        return PLOT_PORT_FAILED;
    g_prepared = true;
    return PLOT_OK;
}

int plot_open() {
    const bool prepared = g_prepared;
    g_prepared = false;
    plot_close(0);
    plot_fail_text.clear();
    // Over-cut and half-cut of the job are set up before the channel opens.
    overcut_prepare();
    halfcut_prepare();
    // 1. The user plotter asking before each job (a value of 1 asks once);
    // asked already when the job was prepared.
    if (!prepared && !ask_user_setup()) return PLOT_PORT_FAILED;
    // 3. The port; USB and printer codes print through a queue.
    CPortCode port;
    port.Set(cur_port);
    const int code = port.code;
    const bool usb = code >= 300 && code <= 331;
    const bool printer = code >= 400 && code <= 431;
    if (usb && plot_way == 0) plot_way = 1;
    if (printer && plot_way != 2) plot_way = 1;

    int kind = 0, index = 0;
    port.Split(&kind, &index);
    if (plot_way == 2) {
        auto out = std::make_unique<WholeFileWriter>();
        const int e = out->open(plot_path);
        if (e != 0) {
            if (no_reader(plot_path, e)) plot_fail_text = no_reader_text(plot_path);
            errno = e;
            return PLOT_OPEN_FAILED;
        }
        g_chan.file = out->file();
        g_file_out = std::move(out);
    } else if (plot_way == 0 && kind == PORT_SERIAL) {
        // A port whose device is not there is refused by name, before the
        // line's open fails with only the system's text.
        if (!port_ready(CPortCode::Format(kind, index))) return PLOT_PORT_FAILED;
        const int baud = baud_table[(cfg_plot_baudrate >= 0 && cfg_plot_baudrate < 12) ? cfg_plot_baudrate : 0];
        if (open_plot_serial(index, baud, 2 - cfg_plot_parity, cfg_plot_word_length + 7, cfg_plot_stop_bits + 1) !=
            0) {
            serial_close(index);
            return PLOT_PORT_FAILED;
        }
        g_chan.serial = index;
        serial_set_flow(index, 'N');
        serial_dtr(index, 'S');
        serial_rts(index, 'S');
    } else if (plot_way == 0) {
        // A parallel port is written as the file of its device.
        const std::string name = CPortCode::Format(kind, index);
        plot_path = name;
        // Opened without creating: a port whose node is missing must not
        // leave a plain file of that name in /dev.
        const std::string device = port_device(name);
        errno = ENODEV;
        const int fd = device.empty() ? -1 : open_output_device(device);
        g_chan.file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (fd >= 0 && !g_chan.file) {
            const int e = errno;
            ::close(fd);
            errno = e;
        }
        if (!g_chan.file) {
            const int e = errno;
            plot_fail_text = no_reader(device, e) ? no_reader_text(device) : parallel_open_failed_text(name, e);
            return PLOT_OPEN_FAILED;
        }
    } else if (printer) {
        // A job prepared on the user-interface thread chose its printer
        // there; a printer gone since then is not asked for again here.
        const std::vector<std::string> names = distinct_printers();
        bool present = false;
        for (const auto& n : names) present = present || n == cfg_plot_printer_name;
        if (!present && (prepared || !ask_printer_if_missing(names))) return PLOT_PORT_FAILED;
        if (!queue_exists(cfg_plot_printer_name)) {
            error_box(format1(load_str(kStrPrinterOpen), cfg_plot_printer_name).c_str());
            return PLOT_PORT_FAILED;
        }
        const int st = open_queue(cfg_plot_printer_name);
        if (st != PLOT_OK) return st;
    } else {
        const std::string name = CPortCode::Format(kind, index);
        if (kind == PORT_SERIAL) {
            const int baud = baud_table[(cfg_plot_baudrate >= 0 && cfg_plot_baudrate < 12) ? cfg_plot_baudrate : 0];
            set_com_registry(index, baud, 2 - cfg_plot_parity, cfg_plot_word_length + 7, cfg_plot_stop_bits + 1,
                             cfg_plot_hand_shake);
        }
        std::string queue;
        const int found = find_port_printer(&queue, name);
        if (found == -2) return PLOT_QUEUE_REFUSED;
        if (found > 0) {
            const int st = open_queue(queue);
            if (st != PLOT_OK) return st;
        } else {
            // The queues named after the port: the program's word for a
            // plain-text printer, then the English one.  Queue names are
            // names of the system (UTF-8).  The print service allows no '/'
            // in a queue name, so the message does not ask for one: it asks
            // for a raw queue on the port's device, or for the port's queue
            // in the ports table.
            std::string last;
            for (const std::string& n : {big5_to_utf8(load_str(2043)) + "/" + name, "Text/" + name}) {
                last = n;
                if (queue_exists(n) && open_queue(n) == PLOT_OK) break;
            }
            if (!g_chan.job) {
                plot_path = last;
                plot_fail_text = port_queue_missing_text(name);
                return PLOT_NO_QUEUE;
            }
        }
    }
    // 11. The chord length of arcs.
    plot_chord_base = plot_chord_len = plot_chord_for_settings();
    return PLOT_OK;
}

int plot_write(const char* text) {
    if (!text) return PLOT_OK;
    // Without a channel the text goes nowhere; a cancel still counts.
    if (!g_chan.is_open()) return plot_progress_poll() == PLOT_CANCEL ? PLOT_CANCEL : PLOT_OK;
    const int r = g_chan.write(text, std::strlen(text), cfg_plot_hand_shake);
    if (r == PLOT_WRITE_FAILED && g_chan.serial >= 0 && g_chan.serial_failure() != 0) {
        // The line to the plotter failed: the port, why, and how much of
        // the plot went out.
        const std::string sent = std::to_string(g_chan.serial_sent());
        plot_fail_text = serial_line_failed_text(g_chan.serial, g_chan.serial_failure()) + "\n" +
                         format1(load_str(kStrPlotCutShort), sent);
    }
    return r;
}

int plot_switch_file(const std::string& path) {
    if (!g_chan.file || !g_file_out || g_chan.file != g_file_out->file()) return PLOT_OPEN_FAILED;
    // The file done is put in place whole before the next one is begun.
    g_chan.file = nullptr;
    const int done = g_file_out->commit();
    g_file_out.reset();
    if (done != 0) return PLOT_WRITE_FAILED;
    auto next = std::make_unique<WholeFileWriter>();
    if (next->open(path) != 0) return PLOT_OPEN_FAILED;
    g_chan.file = next->file();
    g_file_out = std::move(next);
    return PLOT_OK;
}

int plot_close(int result) {
    release_file_out();
    const int port = g_chan.serial;
    OutputChannel::CloseReport closed;
    const int c = g_chan.close(result, &closed);
    int r = result;
    if (c != 0 && r == PLOT_OK) {
        r = c;
        if (c == PLOT_WRITE_FAILED && closed.failure != 0)
            plot_fail_text = serial_line_failed_text(port, closed.failure) + "\n" +
                             format1(load_str(kStrPlotCutShort), std::to_string(closed.sent));
    }
    if (g_file_out) {
        // Only a plot that went out whole takes the place of the file.
        if (result == PLOT_OK) {
            if (g_file_out->commit() != 0) r = PLOT_WRITE_FAILED;
        } else {
            g_file_out->discard();
        }
        g_file_out.reset();
    }
    return r;
}
