#include "plugins/qesta/hpglout.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/bezier_arcs.h"
#include "core/messages.h"
#include "outkit/outchannel.h"
#include "outkit/plotprogress.h"
#include "outkit/portcode.h"
#include "outkit/portprinter.h"
#include "outkit/porttext.h"
#include "outkit/printq.h"
#include "outkit/serial.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "plugins/qesta/hpgltable.h"

HpglSettings hpgl_job;
HpglState hpgl;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kEps = 0.000001;
constexpr int kXon = 17;
constexpr int kXoff = 19;
// Chord tolerances of the output arc levels 1-5, millimetres.
constexpr double kLevelChords[5] = {0.1, 0.24, 0.5, 1.0, 2.0};
// Pieces of one arc or curve: beyond any machine's resolution, and a bound
// on the loop whatever the tolerance.
constexpr double kMaxPieces = 1000000;
// Curves are written within this of the true curve on the output, in
// millimetres, or within the output step where that is coarser.
constexpr double kCurveResolutionMm = 0.01;

HpglHooks g_hooks;
std::string g_failed_name;
std::string g_failed_text;  // the whole message of a failure, when it has one (Big5)

// The channel.
OutputChannel g_chan;
// Output to a file is written beside it and takes its place whole only when
// the job ends well; the channel writes to this writer's stream.
std::unique_ptr<WholeFileWriter> g_file_out;
static_assert(int(OUT_CHANNEL_CANCEL) == int(HPGL_CANCEL) && int(OUT_CHANNEL_WRITE_FAILED) == int(HPGL_WRITE_FAILED));

const std::string& S(int key) { return hpgl_table.Text(key); }
bool rel() { return hpgl_table.relative != 0; }
bool switched() { return hpgl_table.SpeedLayout() == 2; }

// Native arcs need X and Y units that differ by less than 0.1 % of the X
// units; 0.1 % or more gives segments.  Units are typed decimals, whose
// binary forms put a difference of exactly 0.1 % (40 and 39.96) a rounding
// below or above the bound: a difference short of the bound by no more
// than a billionth of the units counts as the bound itself and gives
// segments too.
bool units_alike(double ux, double uy) {
    const double bound = 0.001 * std::fabs(ux);
    return std::fabs(ux - uy) < bound - 1e-9 * std::fabs(ux);
}

int32_t to_units(double v) {
    if (!std::isfinite(v)) return 0;
    if (std::fabs(v) < 2147483647.0) {
        // Half away from zero, as std::round, without the library call and
        // without branches (the post rounds every point it writes, and
        // which way a value rounds is no more foreseeable than a coin):
        // the whole part is exact, and so is the fraction left.
        const int64_t whole = static_cast<int64_t>(v);
        const double frac = v - static_cast<double>(whole);
        const int64_t r = whole + static_cast<int64_t>(frac >= 0.5) - static_cast<int64_t>(frac <= -0.5);
        return static_cast<int32_t>(std::clamp<int64_t>(r, -INT32_MAX, INT32_MAX));
    }
    const double r = std::round(v);  // half away from zero
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483647.0) return -INT32_MAX;
    return static_cast<int32_t>(r);
}

int64_t base(int32_t last) { return last == kHpglUnset ? 0 : last; }

// A command put together piece by piece and written whole.  The text is
// kept between commands so that its storage serves the next one: a job
// writes hundreds of thousands of moves.
class Cmd {
public:
    explicit Cmd(const std::string& head) {
        static thread_local std::string kept;
        static thread_local bool kept_busy = false;
        if (!kept_busy) {
            kept_busy = true;
            busy_ = &kept_busy;
            text_ = &kept;
        }
        text_->assign(head);
    }
    ~Cmd() {
        if (busy_) *busy_ = false;
    }
    Cmd(const Cmd&) = delete;
    Cmd& operator=(const Cmd&) = delete;
    Cmd& operator<<(const std::string& t) {
        text_->append(t);
        return *this;
    }
    Cmd& operator<<(const char* t) {
        text_->append(t);
        return *this;
    }
    Cmd& operator<<(int64_t v) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        text_->append(digits, end);
        return *this;
    }
    Cmd& operator<<(int32_t v) { return *this << static_cast<int64_t>(v); }
    int write();

private:
    std::string own_;
    std::string* text_ = &own_;
    bool* busy_ = nullptr;
};

// The current move prefix: key 11 while the pen is up, key 10 while down.
const std::string& prefix() { return S(hpgl.pen == 2 ? HK_DOWN_MOVE : HK_UP_MOVE); }

// P X S Y [S Z] T at output position (x, y); Z the last written one.
int write_xy(int32_t x, int32_t y, bool with_z) {
    const std::string& sep = S(HK_SEP);
    Cmd cmd(prefix());
    if (rel()) {
        cmd << x - base(hpgl.lx) << sep << y - base(hpgl.ly);
        if (with_z) cmd << sep << "0";
    } else {
        cmd << x << sep << y;
        if (with_z) cmd << sep << base(hpgl.lz);
    }
    cmd << S(HK_TERM);
    hpgl.lx = x;
    hpgl.ly = y;
    hpgl.pen_off_grid = false;
    return cmd.write();
}

// The Z command of key 301: written when the value differs from the last
// one written, or when it is due.  A Z move without the command (a plunge)
// since then makes it differ too: the tool must come back up.
int write_zcmd(int32_t z) {
    if (!hpgl.z_due && z == hpgl.last_zcmd && z == hpgl.lz) return 0;
    int64_t v = rel() ? z - std::llabs(base(hpgl.lz)) : z;
    if (hpgl_table.unsigned_z) v = std::llabs(v);
    hpgl.z_due = false;
    hpgl.last_zcmd = z;
    Cmd cmd(S(HK_ZCMD));
    cmd << v << S(HK_TERM);
    return cmd.write();
}

// The Z move of the command table: P X S Y S Z T, relative P 0 S 0 S dZ T.
int write_zmove(int32_t z) {
    const std::string& sep = S(HK_SEP);
    Cmd cmd(prefix());
    if (rel())
        cmd << "0" << sep << "0" << sep << z - base(hpgl.lz);
    else
        cmd << base(hpgl.lx) << sep << base(hpgl.ly) << sep << z;
    hpgl.lz = z;
    cmd << S(HK_TERM);
    return cmd.write();
}

// A pen-up move to an output position: the Z command when due (absolute
// coordinates), then X and Y only, or X, Y and Z without a Z command.
int write_up_move(int32_t x, int32_t y) {
    if (!S(HK_ZCMD).empty()) {
        if (hpgl.z_due && !rel() && hpgl.lz != kHpglUnset)
            if (int r = write_zcmd(hpgl.lz)) return r;
        return write_xy(x, y, false);
    }
    return write_xy(x, y, true);
}

int run_pause() {
    if (!hpgl.pause_pending) return 0;
    hpgl.pause_pending = false;
    return hpgl_pen(6);
}

// Clips the segment a-b to the window: false when it lies wholly outside;
// t0 and t1 are the parameters of the clipped ends.
bool clip_segment(DPT a, DPT b, double* t0, double* t1) {
    *t0 = 0;
    *t1 = 1;
    if (!hpgl.clip) return true;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - hpgl.wx0, hpgl.wx1 - a.x, a.y - hpgl.wy0, hpgl.wy1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            if (r > *t1) return false;
            if (r > *t0) *t0 = r;
        } else {
            if (r < *t0) return false;
            if (r < *t1) *t1 = r;
        }
    }
    return true;
}

DPT lerp(DPT a, DPT b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
bool same(DPT a, DPT b) { return std::fabs(a.x - b.x) < kEps && std::fabs(a.y - b.y) < kEps; }
double dist2(DPT a, DPT b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
bool z_usable(double z) { return std::isfinite(z) && std::fabs(z) < 1e29; }

// An arc through its signed sweep as pen-down moves within the chord
// tolerance.
int arc_segments(DPT from, DPT to, DPT c, double sweep) {
    const double r = std::sqrt(dist2(from, c));
    if (r < 1e-8) return hpgl_move_down(from, to);
    const double a0 = std::atan2(from.y - c.y, from.x - c.x);
    const double scale = hpgl_job.scale > 0 ? hpgl_job.scale : 1.0;
    const double step = hpgl_tolerance(r) / r / scale;
    double n = std::min(std::floor(std::fabs(sweep) / step) + 1, kMaxPieces);
    if (!(n >= 1)) n = 1;  // a coordinate that is no number
    const int count = static_cast<int>(n);
    DPT prev = from;
    for (int i = 1; i <= count; ++i) {
        const double a = a0 + sweep * i / count;
        const DPT p{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        if (int res = hpgl_move_down(prev, p)) return res;
        prev = p;
    }
    if (dist2(prev, to) > kEps) return hpgl_move_down(prev, to);
    return 0;
}

// The box of an arc: its ends and the axis points its sweep passes.
void arc_box(DPT from, DPT to, DPT c, double sweep, double box[4]) {
    box[0] = std::min(from.x, to.x);
    box[1] = std::min(from.y, to.y);
    box[2] = std::max(from.x, to.x);
    box[3] = std::max(from.y, to.y);
    const double r = std::sqrt(dist2(from, c));
    double a0 = std::atan2(from.y - c.y, from.x - c.x);
    double lo = sweep < 0 ? a0 + sweep : a0, hi = sweep < 0 ? a0 : a0 + sweep;
    for (int k = -4; k <= 8; ++k) {
        const double a = k * kPi / 2;
        if (a < lo || a > hi) continue;
        const DPT p{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
}

void box(const std::string& text, int icon = MB_ICON_ERROR) {
    MsgBoxRequest r;
    r.title = hpgl_job.title.empty() ? std::string(load_str(2001)) : hpgl_job.title;
    r.text = text;
    r.icon = icon;
    r.modal_task = true;
    show_msg_box(r);
}

bool queue_listed(const std::string& name) {
    std::vector<LocalPrinter> queues;
    if (list_local_printers(queues) != 0) return false;
    for (const auto& q : queues)
        if (q.name == name) return true;
    return false;
}

int open_printer_route(int kind, int index) {
    hpgl_job.dest = 1;
    std::string queue;
    const int code = CPortCode(hpgl_job.port).code;
    if (code >= 400 && code <= 431) {
        CPrinterList printers;
        printers.Fill();
        if (printers.names.FindNoCase(hpgl_job.printer_name.c_str()) < 0) {
            std::string chosen;
            if (!g_hooks.pick_printer || g_hooks.pick_printer(hpgl_job.printer_name, &chosen) != 1)
                return HPGL_PORT_REFUSED;
            hpgl_job.printer_name = chosen;
        }
        queue = hpgl_job.printer_name;
        if (!queue_listed(queue)) {
            char text[512];
            std::snprintf(text, sizeof text, load_str(2786), path_text(queue).c_str());
            box(text);
            return HPGL_PORT_REFUSED;
        }
    } else {
        const std::string name = CPortCode::Format(kind, index);
        int found = find_port_printer(&queue, name);
        if (found == -2) return HPGL_ABORTED;
        if (found <= 0 && kind == PORT_USB) {
            std::string shorter = name;
            shorter.erase(3, 1);
            found = find_port_printer(&queue, shorter);
            if (found == -2) return HPGL_ABORTED;
            if (found <= 0) {
                // The message names the port and what it was to reach.
                g_failed_name = port_with_target(name);
                return HPGL_NO_USB_PRINTER;
            }
        }
        if (found <= 0) {
            // No queue prints to the port: the message says how to give it
            // one (a queue name cannot carry "純文字/<port>").
            g_failed_name = name;
            g_failed_text = port_queue_missing_text(name);
            return HPGL_NO_PRINTER;
        }
    }
    auto job = std::make_unique<RawPrintJob>();
    if (!job->start(queue, big5_to_utf8(hpgl_job.title) + " " + hpgl_job.out_path)) {
        g_failed_name = queue;
        return HPGL_NO_PRINTER;
    }
    g_chan.job = std::move(job);
    return 1;
}

int open_serial_route(int index) {
    const int st = serial_open(index, 1024, 1024, kXon, kXoff);
    if (st < 0) {
        box(serial_open_failed_text(index));
        serial_close(index);
        return HPGL_PORT_REFUSED;
    }
    const int b = hpgl_job.baud >= 0 && hpgl_job.baud < 12 ? hpgl_job.baud : 0;
    const int rate = serial_set_baud(index, baud_table[b]);
    if (rate == SERIAL_BAD_PORT || rate == SERIAL_BAD_RATE)
        box(serial_rate_failed_text(index, rate, baud_table[b]), MB_ICON_WARNING);
    serial_set_params(index, 2 - hpgl_job.parity, hpgl_job.stop_bits == 1 ? 2 : 0, hpgl_job.word_length + 7);
    serial_set_flow(index, 'N');
    serial_dtr(index, 'S');
    serial_rts(index, 'S');
    g_chan.serial = index;
    return 1;
}

}  // namespace

HpglHooks& hpgl_hooks() { return g_hooks; }
const std::string& hpgl_failed_name() { return g_failed_name; }
const std::string& hpgl_failed_text() { return g_failed_text; }

HpglXform HpglXform::then(const HpglXform& o) const {
    HpglXform r;
    r.m11 = m11 * o.m11 + m12 * o.m21;
    r.m12 = m11 * o.m12 + m12 * o.m22;
    r.m21 = m21 * o.m11 + m22 * o.m21;
    r.m22 = m21 * o.m12 + m22 * o.m22;
    r.dx = dx * o.m11 + dy * o.m21 + o.dx;
    r.dy = dx * o.m12 + dy * o.m22 + o.dy;
    return r;
}

int open_hpgl_output() {
    close_hpgl_output(1);
    g_failed_name.clear();
    g_failed_text.clear();
    CPortCode pc;
    pc.Set(hpgl_job.port);
    int kind = 0, index = 0;
    pc.Split(&kind, &index);
    const bool usb = pc.code >= 300 && pc.code <= 331;
    const bool printer = pc.code >= 400 && pc.code <= 431;
    int r = 1;
    if (hpgl_job.dest == 2) {
        auto out = std::make_unique<WholeFileWriter>();
        if (const int e = out->open(hpgl_job.out_path); e != 0) {
            if (no_reader(hpgl_job.out_path, e)) g_failed_text = no_reader_text(hpgl_job.out_path);
            g_failed_name = hpgl_job.out_path;
            r = HPGL_FILE_FAILED;
        } else {
            g_chan.file = out->file();
            g_file_out = std::move(out);
        }
    } else if (hpgl_job.dest == 1 || usb || printer) {
        r = open_printer_route(kind, index);
    } else if (kind == PORT_SERIAL) {
        r = open_serial_route(index);
    } else {
        const std::string name = CPortCode::Format(kind, index);
        const std::string device = port_device(name);
        // A device or a pipe is opened without waiting for its other end;
        // a plain file is written as a file, as before.
        struct stat st {};
        const bool node = !device.empty() && ::stat(device.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        errno = ENODEV;
        int fd = -1;
        if (node) {
            fd = open_output_device(device);
            g_chan.file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
            if (fd >= 0 && !g_chan.file) ::close(fd);
        } else {
            g_chan.file = device.empty() ? nullptr : std::fopen(device.c_str(), "wb");
        }
        if (!g_chan.file) {
            if (node && fd < 0 && no_reader(device, errno)) g_failed_text = no_reader_text(device);
            g_failed_name = device.empty() ? name : device;
            r = HPGL_FILE_FAILED;
        }
    }
    if (r == 1) plot_progress_reset();
    return r;
}

int hpgl_write(const std::string& text) {
    if (text.empty()) return 0;
    const int r = g_chan.write(text.data(), text.size(), hpgl_job.handshake);
    if (r == HPGL_WRITE_FAILED && g_chan.serial >= 0 && g_chan.serial_failure() != 0) {
        // The line to the machine failed: the port, why, and how much of
        // the job went out.
        g_failed_text = serial_line_failed_text(g_chan.serial, g_chan.serial_failure()) + "\n" +
                        utf8_to_big5("已送出 " + std::to_string(g_chan.serial_sent()) + " 位元組,圖形沒有完整輸出");
    }
    return r;
}

namespace {
int Cmd::write() { return hpgl_write(*text_); }
}  // namespace

int close_hpgl_output(int result) {
    // The file writer's stream is its own to close.
    if (g_file_out && g_chan.file == g_file_out->file()) g_chan.file = nullptr;
    const int port = g_chan.serial;
    OutputChannel::CloseReport closed;
    const int c = g_chan.close(result, &closed);
    // A file not put in place by hpgl_close_checked is thrown away.
    g_file_out.reset();
    if (c == HPGL_WRITE_FAILED && closed.failure != 0)
        g_failed_text = serial_line_failed_text(port, closed.failure) + "\n" +
                        utf8_to_big5("已送出 " + std::to_string(closed.sent) + " 位元組,圖形沒有完整輸出");
    return c;
}

int hpgl_close_checked(int result) {
    int r = result;
    if (g_file_out && g_chan.file == g_file_out->file()) {
        // Only a job that went out whole takes the place of the file.
        g_chan.file = nullptr;
        if (r == 0 && g_file_out->commit() != 0) r = HPGL_WRITE_FAILED;
        g_file_out.reset();
    }
    if (g_chan.file && std::fflush(g_chan.file) != 0 && r == 0) r = HPGL_WRITE_FAILED;
    if (g_chan.job && r == 0) {
        const bool ended = g_chan.job->finish();
        g_chan.job.reset();
        if (!ended) r = HPGL_WRITE_FAILED;
    }
    const int closed = close_hpgl_output(r);
    if (closed != 0 && r == 0) r = closed;
    return r;
}

double hpgl_tolerance(double r) {
    double t = hpgl.chord_base;
    if (hpgl_job.arc_level != 0) t *= std::max(std::sqrt(0.1 * std::fabs(r)), 0.1);
    // A zero or negative tolerance would never finish an arc.
    return t >= 1e-6 ? t : 1e-6;
}

std::string hpgl_number(double v, int decimals) {
    char buf[64];
    if (decimals <= 0) {
        std::snprintf(buf, sizeof buf, "%.0f", std::round(v));
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    const size_t dot = s.find('.');
    while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
    return s;
}

void hpgl_set_transform(const HpglXform& placement) {
    HpglXform m = placement;
    HpglXform off;
    off.dx = hpgl_table.off_x;
    off.dy = hpgl_table.off_y;
    m = m.then(off);
    if (hpgl_table.mirror) {
        HpglXform flip;
        flip.m22 = -1;
        flip.dy = hpgl_job.table_h;
        m = m.then(flip);
    }
    HpglXform sc;
    sc.m11 = hpgl.sx;
    sc.m22 = hpgl.sy;
    hpgl.xf = m.then(sc);
}

void hpgl_set_clip(bool on, double x0, double y0, double x1, double y1) {
    hpgl.clip = on;
    hpgl.wx0 = x0;
    hpgl.wy0 = y0;
    hpgl.wx1 = x1;
    hpgl.wy1 = y1;
}

void hpgl_units(DPT p, int32_t* x, int32_t* y) {
    const DPT q = hpgl.xf.apply(p);
    *x = to_units(q.x);
    *y = to_units(q.y);
}

int32_t hpgl_z_units(double z) { return to_units(z * hpgl.sz); }

int hpgl_extra() {
    if (S(HK_EXTRA).empty()) return 0;
    // The value 1 in hundredths.
    return hpgl_write(S(HK_EXTRA) + "0.01" + S(HK_TERM));
}

int hpgl_begin() {
    const HpglTable& t = hpgl_table;
    HpglState fresh;
    // The walk's values live on through the output.
    fresh.rapid_z = hpgl.rapid_z;
    fresh.plunge_z = hpgl.plunge_z;
    fresh.feed = hpgl.feed;
    fresh.plunge = hpgl.plunge;
    fresh.spindle = hpgl.spindle;
    fresh.origin_seen = hpgl.origin_seen;
    fresh.speeds_state = hpgl.speeds_state;
    fresh.pause_pending = hpgl.pause_pending;
    fresh.clip = hpgl.clip;
    fresh.wx0 = hpgl.wx0;
    fresh.wy0 = hpgl.wy0;
    fresh.wx1 = hpgl.wx1;
    fresh.wy1 = hpgl.wy1;
    hpgl = fresh;
    hpgl.z_due = !S(HK_ZCMD).empty();
    const double inch = hpgl_job.unit == 1 ? 25.4 : 1.0;
    const double scale = hpgl_job.scale;
    hpgl.sx = t.ux * scale * inch;
    hpgl.sy = t.uy * scale * inch;
    hpgl.sz = t.uz * inch;
    hpgl.arcs_ok = units_alike(t.ux, t.uy);
    const int level = hpgl_job.arc_level;
    hpgl.chord_base = level >= 1 && level <= 5 ? kLevelChords[level - 1] / inch : hpgl_job.divide_len;
    hpgl_set_transform(HpglXform{});
    if (int r = hpgl_write(S(hpgl_job.handshake == 0 ? HK_INIT : HK_INIT_HW))) return r;
    return hpgl_pen(1);
}

int hpgl_pen(int state) {
    switch (state) {
    case 1:
        if (hpgl.pen == 1) return 0;
        hpgl.pen = 1;
        return hpgl_write(S(HK_PEN_UP));
    case 2: {
        if (hpgl.pen == 2) return 0;
        if (hpgl_table.extra_when == 1)
            if (int r = hpgl_extra()) return r;
        hpgl.pen = 2;
        if (int r = hpgl_write(S(HK_PEN_DOWN))) return r;
        return hpgl_table.extra_when == 2 ? hpgl_extra() : 0;
    }
    case 5:
        if (int r = hpgl_z_up(hpgl.rapid_z)) return r;
        return hpgl_write(S(HK_END));
    case 6:
        if (!S(HK_PAUSE).empty()) return hpgl_write(S(HK_PAUSE) + S(HK_TERM));
        if (hpgl_job.dest == 0 && g_hooks.wait_operator) g_hooks.wait_operator(load_str(4003));
        return 0;
    default: return 0;
    }
}

int hpgl_speed1(double v) {
    if (!(std::fabs(v - hpgl.last_speed1) > kEps && std::fabs(v) > 0.0001)) return 0;
    hpgl.last_speed1 = v;
    return hpgl_write(S(HK_FEED) + hpgl_number(v, hpgl_table.speed_decimals) + S(HK_TERM));
}

int hpgl_move_up(DPT from, DPT to) {
    if (!hpgl.xy_only_next && same(from, to)) return 0;
    if (int r = hpgl_pen(1)) return r;
    if (switched() && hpgl.speeds_state != 1) {
        if (hpgl_table.rapid_speed > kEps) {
            if (int r = hpgl_speed1(hpgl_table.rapid_speed)) return r;
            hpgl.rapid_in_force = true;
        } else if (int r = hpgl_speed1(hpgl.feed)) {
            return r;
        }
    }
    double t0, t1;
    hpgl.job_pos = to;
    hpgl.job_pos_set = true;
    if (!clip_segment(from, to, &t0, &t1)) return 0;
    int32_t x, y;
    hpgl_units(lerp(from, to, t1), &x, &y);
    int r;
    if (hpgl.xy_only_next) {
        hpgl.xy_only_next = false;
        r = write_xy(x, y, false);
    } else {
        r = write_up_move(x, y);
    }
    if (r) return r;
    return run_pause();
}

// Before a cut from a: a pen-up move there when the pen stands elsewhere.
// A tool below the rapid Z is raised for that move and lowered again, and
// a plunge that waited outside the clip window is made here.
int reach_start(DPT a) {
    int32_t x, y;
    hpgl_units(a, &x, &y);
    double depth = hpgl.job_z;
    bool lower = false;
    if (x != hpgl.lx || y != hpgl.ly) {
        if (hpgl.lz != kHpglUnset && z_usable(hpgl.rapid_z) && hpgl.lz < hpgl_z_units(hpgl.rapid_z)) {
            if (int r = hpgl_z_up(hpgl.rapid_z)) return r;
            lower = true;
        }
        if (int r = hpgl_pen(1)) return r;
        if (int r = write_up_move(x, y)) return r;
        if (int r = run_pause()) return r;
    }
    if (hpgl.plunge_pending) {
        hpgl.plunge_pending = false;
        depth = hpgl.plunge_depth;
        lower = true;
    }
    if (lower) {
        if (int r = hpgl_z_down(depth)) return r;
        hpgl.job_z = depth;
    }
    return 0;
}

int hpgl_move_down(DPT from, DPT to) {
    if (same(from, to)) return 0;
    double t0, t1;
    if (!clip_segment(from, to, &t0, &t1)) {
        hpgl.job_pos = to;
        hpgl.job_pos_set = true;
        return hpgl_pen(1);
    }
    DPT a = lerp(from, to, t0), b = lerp(from, to, t1);
    if (hpgl.reverse_nearest && hpgl.job_pos_set && dist2(b, hpgl.job_pos) < dist2(a, hpgl.job_pos)) std::swap(a, b);
    if (switched() && hpgl.speeds_state != 1) {
        if (int r = hpgl_speed1(hpgl.feed)) return r;
        hpgl.rapid_in_force = false;
        hpgl.feed_due = false;
    }
    if (int r = reach_start(a)) return r;
    if (int r = hpgl_pen(2)) return r;
    int32_t x, y;
    hpgl_units(b, &x, &y);
    hpgl.job_pos = hpgl.reverse_nearest ? b : to;
    hpgl.job_pos_set = true;
    return write_xy(x, y, true);
}

int hpgl_move3(DPT3 from, DPT3 to, bool down) {
    const DPT a2{from.x, from.y}, b2{to.x, to.y};
    double t0 = 0, t1 = 1;
    if (!clip_segment(a2, b2, &t0, &t1)) {
        hpgl.job_pos = b2;
        hpgl.job_pos_set = true;
        return down ? hpgl_pen(1) : 0;
    }
    const DPT a = lerp(a2, b2, t0), b = lerp(a2, b2, t1);
    const double zb = from.z + (to.z - from.z) * t1;
    int32_t x, y;
    if (down) {
        if (int r = reach_start(a)) return r;
        if (int r = hpgl_pen(2)) return r;
    } else if (int r = hpgl_pen(1)) {
        return r;
    }
    hpgl_units(b, &x, &y);
    const int32_t z = hpgl_z_units(zb);
    const std::string& sep = S(HK_SEP);
    Cmd cmd(prefix());
    if (rel())
        cmd << x - base(hpgl.lx) << sep << y - base(hpgl.ly) << sep << z - base(hpgl.lz);
    else
        cmd << x << sep << y << sep << z;
    hpgl.lx = x;
    hpgl.ly = y;
    hpgl.lz = z;
    hpgl.pen_off_grid = false;
    hpgl.job_pos = b2;
    hpgl.job_pos_set = true;
    hpgl.job_z = zb;
    cmd << S(HK_TERM);
    if (int r = cmd.write()) return r;
    return down ? 0 : run_pause();
}

int hpgl_z_up(double z) {
    if (int r = hpgl_pen(1)) return r;
    if (!z_usable(z)) return 0;
    const int32_t zu = hpgl_z_units(z);
    if (zu == hpgl.lz) return 0;
    if (switched() && hpgl_table.rapid_speed > kEps) {
        if (int r = hpgl_speed1(hpgl_table.rapid_speed)) return r;
        hpgl.rapid_in_force = true;
    }
    hpgl.job_z = z;
    if (!S(HK_ZCMD).empty()) {
        if (int r = write_zcmd(zu)) return r;
        hpgl.lz = zu;
        const std::string& sep = S(HK_SEP);
        Cmd cmd(prefix());
        if (rel())
            cmd << "0" << sep << "0";
        else
            cmd << base(hpgl.lx) << sep << base(hpgl.ly);
        cmd << S(HK_TERM);
        return cmd.write();
    }
    return write_zmove(zu);
}

int hpgl_z_down(double z) {
    if (!z_usable(z)) return 0;
    if (switched())
        if (int r = hpgl_speed1(hpgl.plunge)) return r;
    if (int r = hpgl_pen(2)) return r;
    hpgl.job_z = z;
    const int32_t zu = hpgl_z_units(z);
    if (zu == hpgl.lz) return 0;
    return write_zmove(zu);
}

int hpgl_drill(double z, double retract) {
    if (int r = hpgl_z_down(z)) return r;
    if (int r = hpgl_write(S(HK_DRILL_DOWN))) return r;
    if (int r = hpgl_z_up(retract)) return r;
    return hpgl_write(S(HK_DRILL_UP));
}

int hpgl_drill(double z) { return hpgl_drill(z, hpgl.rapid_z); }

int hpgl_speeds(double feed, double plunge) {
    const bool fnew = std::fabs(feed - hpgl.last_feed) > kEps && std::fabs(feed) > 0.0001;
    const bool pnew = std::fabs(plunge - hpgl.last_plunge) > kEps && std::fabs(plunge) > 0.0001;
    if (!fnew && !pnew) return 0;
    const int dec = hpgl_table.speed_decimals;
    const std::string& T = S(HK_TERM);
    if (hpgl_table.SpeedLayout() == 0) {
        if (fnew && !S(HK_FEED).empty()) {
            hpgl.last_feed = feed;
            if (int r = hpgl_write(S(HK_FEED) + hpgl_number(feed, dec) + T)) return r;
        }
        if (pnew && !S(HK_PLUNGE).empty()) {
            hpgl.last_plunge = plunge;
            if (int r = hpgl_write(S(HK_PLUNGE) + hpgl_number(plunge, dec) + T)) return r;
        }
        return 0;
    }
    hpgl.last_feed = feed;
    hpgl.last_plunge = plunge;
    return hpgl_write(S(HK_FEED) + hpgl_number(feed, dec) + S(HK_SEP) + hpgl_number(plunge, dec) + T);
}

int hpgl_tool(int number) {
    if (S(HK_TOOL).empty()) return 0;
    hpgl.last_feed = hpgl.last_plunge = hpgl.last_spindle = hpgl.last_speed1 = 0;
    return hpgl_write(S(HK_TOOL) + std::to_string(number) + S(HK_TERM));
}

int hpgl_spindle(double v) {
    if (S(HK_SPINDLE).empty()) return 0;
    if (!(std::fabs(v - hpgl.last_spindle) > kEps && std::fabs(v) > kEps)) return 0;
    hpgl.last_spindle = v;
    return hpgl_write(S(HK_SPINDLE) + hpgl_number(v, hpgl_table.spindle_decimals) + S(HK_TERM));
}

namespace {

// Whether an arc of radius r is written as a native arc command.
bool native_arc(double r) {
    const HpglTable& t = hpgl_table;
    const double r_units = r * std::fabs(hpgl.sx);
    return t.native_arcs && !S(HK_ARC).empty() && hpgl.arcs_ok &&
           (t.arc_limit < 1 || r_units < static_cast<double>(t.arc_limit));
}

// The cosine and sine of a turn through whole degrees, the turn in radians
// as the arc command's end is reckoned: from a table worked out once the
// same way for turns up to a whole turn either way (every arc reckons
// its end, and the arcs of a large job are many).
void whole_degree_turn(long degrees, double* cos, double* sin) {
    constexpr long kMost = 360;
    struct Table {
        double cos[2 * kMost + 1], sin[2 * kMost + 1];
        Table() {
            for (long d = -kMost; d <= kMost; ++d) {
                const double turn = static_cast<double>(d) / kRadToDeg;
                cos[d + kMost] = std::cos(turn);
                sin[d + kMost] = std::sin(turn);
            }
        }
    };
    if (degrees < -kMost || degrees > kMost) {
        const double turn = static_cast<double>(degrees) / kRadToDeg;
        *cos = std::cos(turn);
        *sin = std::sin(turn);
        return;
    }
    static const Table table;
    *cos = table.cos[degrees + kMost];
    *sin = table.sin[degrees + kMost];
}

// The sweep of an arc in tenths of degrees as the arc command rounds it.
// a0 is the start's angle in degrees.
long sweep_tenths(double a0, double sweep) {
    const double a1 = a0 + sweep * kRadToDeg;
    return std::lround(10 * a1) - std::lround(10 * a0);
}

}  // namespace

namespace {

// The resolution curves keep to, in drawing units: 0.01 mm on the output
// or one output step, whichever is coarser.
double curve_resolution() {
    const double scale = hpgl_job.scale > 0 ? hpgl_job.scale : 1.0;
    const double inch = hpgl_job.unit == 1 ? 25.4 : 1.0;
    const double step = std::fabs(hpgl.sx) > 0 ? 1 / std::fabs(hpgl.sx) : 0.0;
    return std::max(kCurveResolutionMm / inch / scale, step);
}

// The output's point for a grid point: the inverse of the placement, so that
// the point is written as that grid point.
DPT job_point(int32_t x, int32_t y) {
    const HpglXform& m = hpgl.xf;
    const double det = m.m11 * m.m22 - m.m12 * m.m21;
    const double u = x - m.dx, v = y - m.dy;
    return {(u * m.m22 - v * m.m21) / det, (v * m.m11 - u * m.m12) / det};
}

double dist_u(DPT a, DPT b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

// The true arc in output units: centre, radius, the start's angle and the
// signed sweep (counter-clockwise positive; a whole turn for a circle).
// Whether the direction v lies within the turn from the unit direction u0
// through sweep radians (counter-clockwise positive) to u1.
bool within_turn(DPT u0, DPT u1, double sweep, DPT v) {
    if (std::fabs(sweep) >= 2 * kPi) return true;
    const double dir = sweep < 0 ? -1.0 : 1.0;
    auto cross = [](DPT a, DPT b) { return a.x * b.y - a.y * b.x; };
    if (std::fabs(sweep) <= kPi) return dir * cross(u0, v) >= 0 && dir * cross(v, u1) >= 0;
    return !(dir * cross(u1, v) > 0 && dir * cross(v, u0) > 0);
}

DPT turned(DPT u, double cos, double sin) { return {u.x * cos - u.y * sin, u.x * sin + u.y * cos}; }

// The true arc in output units: centre, radius, the signed sweep
// (counter-clockwise positive; a whole turn for a circle) and the
// directions of its ends from the centre.
struct UnitArc {
    DPT c;
    double r, sweep;
    DPT u0, u1;
    DPT first() const { return {c.x + r * u0.x, c.y + r * u0.y}; }
    DPT last() const { return {c.x + r * u1.x, c.y + r * u1.y}; }
    // The distance of p from the arc: from its circle where p lies within
    // its sweep as seen from the centre, else from the nearer end; pc is
    // p's distance from the centre.
    double distance(DPT p, double pc) const {
        if (within_turn(u0, u1, sweep, DPT{p.x - c.x, p.y - c.y})) return std::fabs(pc - r);
        return std::min(dist_u(p, first()), dist_u(p, last()));
    }
    double distance(DPT p) const { return distance(p, dist_u(p, c)); }
};

// How far a straight move from a to b strays from the arc: its ends'
// distances from the arc (da, db) and the bulge of the circle over the
// angle between them; la and lb are the ends' distances from the centre.
double chord_error(DPT a, double la, double da, DPT b, double lb, double db, const UnitArc& arc) {
    const double ax = a.x - arc.c.x, ay = a.y - arc.c.y, bx = b.x - arc.c.x, by = b.y - arc.c.y;
    // The cosine of half the angle between the ends, seen from the centre.
    const double cosine = la > 0 && lb > 0 ? std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0) : 1.0;
    return std::max(da, db) + arc.r * (1 - std::sqrt((1 + cosine) / 2));
}

double chord_error(DPT a, DPT b, const UnitArc& arc) {
    const double la = dist_u(a, arc.c), lb = dist_u(b, arc.c);
    return chord_error(a, la, arc.distance(a, la), b, lb, arc.distance(b, lb), arc);
}

// The whole-degree turn the arc command writes, and the true arc's ends
// and written end, worked out once for the written arcs tried.
struct Turn {
    double angle, cos, sin;
    DPT first, last;  // the true arc's ends
    DPT t;            // its end as written
    Turn(const UnitArc& arc, double turn, double turn_cos, double turn_sin, int32_t tx, int32_t ty)
        : angle(turn),
          cos(turn_cos),
          sin(turn_sin),
          first(arc.first()),
          last(arc.last()),
          t{static_cast<double>(tx), static_cast<double>(ty)} {}
    // The written end's distances from the true end, from the centre and
    // from the arc, worked out when a written arc first needs them.
    struct WrittenEnd {
        double from_last, from_centre, from_arc;
    };
    const WrittenEnd& written_end(const UnitArc& arc) const {
        if (!end_known_) {
            end_.from_last = dist_u(t, last);
            end_.from_centre = dist_u(t, arc.c);
            end_.from_arc = arc.distance(t, end_.from_centre);
            end_known_ = true;
        }
        return end_;
    }

private:
    mutable WrittenEnd end_{};
    mutable bool end_known_ = false;
};

// How far the circle of an arc the machine turns strays from the true
// circle: the pen stands at s and turns about the written centre w through
// the turn, so it runs at radius rs = |s - w| about w, which both roundings
// move off the true circle; d is |w - c|.  A point of it in the direction u
// from w lies |w - c + rs u| from the true centre c; that distance is
// largest and smallest where the direction of w - c, or its opposite, lies
// within the turn, else at an end.
double turned_arc_error(DPT s, DPT w, double rs, double d, const UnitArc& arc, const Turn& tn) {
    const double dx = w.x - arc.c.x, dy = w.y - arc.c.y;
    double hi = d, lo = -d;
    if (std::fabs(tn.angle) < 2 * kPi && d > 0 && rs > 0) {
        const DPT u0{(s.x - w.x) / rs, (s.y - w.y) / rs}, u1 = turned(u0, tn.cos, tn.sin);
        const double e0 = dx * u0.x + dy * u0.y, e1 = dx * u1.x + dy * u1.y;
        hi = within_turn(u0, u1, tn.angle, DPT{dx, dy}) ? d : std::max(e0, e1);
        lo = within_turn(u0, u1, tn.angle, DPT{-dx, -dy}) ? -d : std::min(e0, e1);
    }
    auto off = [&](double along) {
        return std::fabs(std::sqrt(std::max(0.0, d * d + rs * rs + 2 * rs * along)) - arc.r);
    };
    return std::max(off(hi), off(lo));
}

// A written arc: the pen's start and the centre on the output grid, and
// whether what the machine plots keeps within what is allowed of the true
// arc, neither straying nor leaving it uncut: the turned circle, its start
// and its end (which a moved start or centre may carry past the true ends,
// or leave short of them), and the straight move from that end to the
// written true end.  The machine ends the whole-degree turn off the grid;
// the move follows where that end, written, is another point than the true
// end, or where the turn's end lies too far from the true end to finish the
// arc without it.
struct WrittenArc {
    DPT s;  // where the turn starts
    int32_t cx, cy;
    bool holds;
    bool closing_move;
};

// Whether a and b lie within limit of each other, as the root of the
// squared distance says; squares clear of the limit's by a billionth settle
// it without the root.
bool within(DPT a, DPT b, double limit) {
    const double q = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y), l2 = limit * limit;
    if (q < l2 * (1 - 1e-9)) return true;
    if (q > l2 * (1 + 1e-9)) return false;
    return std::sqrt(q) <= limit;
}

WrittenArc written_arc(DPT s, int32_t cx, int32_t cy, const UnitArc& arc, const Turn& tn, double allowed) {
    const DPT w{static_cast<double>(cx), static_cast<double>(cy)};
    const double dx = s.x - w.x, dy = s.y - w.y;
    const DPT end{w.x + dx * tn.cos - dy * tn.sin, w.y + dx * tn.sin + dy * tn.cos};
    const bool closing_move = to_units(end.x) != static_cast<int32_t>(tn.t.x) ||
                              to_units(end.y) != static_cast<int32_t>(tn.t.y) || !within(end, tn.last, allowed);
    WrittenArc result{s, cx, cy, false, closing_move};
    // The turned circle lies between |s - w| - |w - c| and |s - w| + |w - c|
    // from the true centre: the radial bound rules a centre out, or with
    // the start's distance from the arc's start and the end's from its end
    // (and the bulge of the circle over the closing move) lets one through
    // without the exact reckoning.
    const double d = dist_u(w, arc.c), rs = dist_u(s, w), radial = std::fabs(rs - arc.r);
    if (!(radial - d <= allowed)) return result;
    bool bound_holds = radial + d <= allowed && within(s, tn.first, allowed);
    if (bound_holds && closing_move) {
        const double chord = dist_u(end, tn.t);
        const double bulge = chord < 2 * arc.r ? arc.r - std::sqrt(arc.r * arc.r - chord * chord / 4) : arc.r;
        bound_holds = std::max(dist_u(end, tn.last), tn.written_end(arc).from_last) + bulge <= allowed;
    }
    if (bound_holds) {
        result.holds = true;
        return result;
    }
    // The exact reckoning, part by part: any part past what is allowed
    // rules the written arc out.  Without a closing move the turn ends
    // within what is allowed of the arc's end.
    if (!(turned_arc_error(s, w, rs, d, arc, tn) <= allowed) || !(arc.distance(s) <= allowed)) return result;
    const double end_from_centre = dist_u(end, arc.c), end_from_arc = arc.distance(end, end_from_centre);
    if (!(end_from_arc <= allowed)) return result;
    if (closing_move) {
        const Turn::WrittenEnd& t = tn.written_end(arc);
        result.holds = chord_error(end, end_from_centre, end_from_arc, tn.t, t.from_centre, t.from_arc, arc) <= allowed;
        return result;
    }
    result.holds = true;
    return result;
}

// Where the pen stands, in output units: off the grid after an arc that
// ended there, else the last written position.
DPT pen_position() {
    if (hpgl.pen_off_grid) return {hpgl.pen_ox, hpgl.pen_oy};
    return {static_cast<double>(hpgl.lx), static_cast<double>(hpgl.ly)};
}

// The arc of the job from `from` through sweep about c, in output units.
UnitArc unit_arc(DPT from, DPT c, double sweep) {
    const HpglXform& m = hpgl.xf;
    const bool flipped = m.m11 * m.m22 - m.m12 * m.m21 < 0;
    const DPT cu = m.apply(c), fu = m.apply(from);
    const double r = dist_u(fu, cu), w = flipped ? -sweep : sweep;
    const DPT u0 = r > 0 ? DPT{(fu.x - cu.x) / r, (fu.y - cu.y) / r} : DPT{1, 0};
    return {cu, r, w, u0, turned(u0, std::cos(w), std::sin(w))};
}

// An arc split into chords of equal turn, none bulging more than tol
// (drawing units) from it: its radius, its start's angle, how many chords
// and the arc's point at the end of the i-th.
struct ChordSplit {
    double r, a0;
    int count;
    ChordSplit(DPT from, DPT c, double sweep, double tol)
        : r(std::sqrt(dist2(from, c))), a0(std::atan2(from.y - c.y, from.x - c.x)) {
        const double most = tol < r ? 2 * std::acos(1 - tol / r) : kPi;
        double n = std::min(std::ceil(std::fabs(sweep) / most), kMaxPieces);
        if (!(n >= 1)) n = 1;  // a coordinate that is no number
        count = static_cast<int>(n);
    }
    DPT point(DPT c, double sweep, int i) const {
        const double a = a0 + sweep * i / count;
        return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
    }
};

// An arc as pen-down chords through the grid points nearest its circle,
// each chord bulging at most tol (drawing units) from it, so that the
// plotted chords keep within half a step and tol of the arc.
int arc_grid_chords(DPT from, DPT to, DPT c, double sweep, double tol) {
    const ChordSplit split(from, c, sweep, tol);
    const int count = split.count;
    const UnitArc arc = unit_arc(from, c, sweep);
    DPT prev = from;
    for (int i = 1; i < count; ++i) {
        const DPT on = split.point(c, sweep, i);
        const DPT q = hpgl.xf.apply(on);
        const double fx = std::floor(q.x), fy = std::floor(q.y);
        DPT p = on;
        if (std::fabs(fx) < 2e9 && std::fabs(fy) < 2e9) {
            DPT best{fx, fy};
            double best_off = 1e300;
            for (int k = 0; k < 4; ++k) {
                const DPT g{fx + (k & 1), fy + (k >> 1)};
                const double off = std::fabs(dist_u(g, arc.c) - arc.r);
                if (off < best_off) best_off = off, best = g;
            }
            p = job_point(static_cast<int32_t>(best.x), static_cast<int32_t>(best.y));
        }
        if (int res = hpgl_move_down(prev, p)) return res;
        prev = p;
    }
    return hpgl_move_down(prev, to);
}

// The chords' bulge that leaves room for half a step of rounding within
// what a piece may stray (output units), in drawing units.
double grid_chord_tol(double allowed, double unit) { return std::max((allowed - 0.5) / 2, 0.05) / unit; }

}  // namespace

namespace {

// The arc command for hpgl_post_arc; a0 is the start's angle about the
// centre in radians where the caller has it already, else no number.
int post_arc(int type, DPT from, DPT to, DPT c, double sweep, double budget, double start_angle) {
    const double r = std::sqrt(dist2(from, c));
    if (!native_arc(r)) return arc_segments(from, to, c, sweep);
    if (!hpgl.job_pos_set || dist2(hpgl.job_pos, from) > kEps)
        if (int res = hpgl_up_to(from)) return res;
    if (r < 1e-8 || std::sqrt(dist2(to, c)) < 1e-8) return 0;
    // How far the plotted arc may stray from the true one, in output units.
    const double unit = std::fabs(hpgl.sx) > 0 ? std::fabs(hpgl.sx) : 1.0;
    const double allowed = (budget > 0 ? budget : curve_resolution()) * unit;
    const UnitArc arc = unit_arc(from, c, sweep);
    int32_t tx, ty;
    hpgl_units(to, &tx, &ty);
    // The sweep is the arc's own, never one worked out again from its ends:
    // ends a rounding apart would turn a whole ring into none.
    const double a0 =
        (std::isnan(start_angle) ? std::atan2(from.y - c.y, from.x - c.x) : start_angle) * kRadToDeg;
    const long sweep10 = sweep_tenths(a0, sweep);
    if (std::labs(sweep10) <= 20) {
        // Two degrees or less: one straight move, unless the circle bulges
        // past what the output may stray over it.
        int32_t fx, fy;
        hpgl_units(from, &fx, &fy);
        const DPT fw = fx == hpgl.lx && fy == hpgl.ly && hpgl.lx != kHpglUnset
                           ? pen_position()
                           : DPT{static_cast<double>(fx), static_cast<double>(fy)};
        const DPT tw{static_cast<double>(tx), static_cast<double>(ty)};
        const double chord = dist_u(fw, tw);
        const double bulge = chord < 2 * arc.r ? arc.r - std::sqrt(arc.r * arc.r - chord * chord / 4) : arc.r;
        const double bound = std::max(dist_u(fw, arc.first()), dist_u(tw, arc.last())) + bulge;
        if (bound <= allowed || chord_error(fw, tw, arc) <= allowed) return hpgl_move_down(from, to);
        return arc_grid_chords(from, to, c, sweep, grid_chord_tol(allowed, unit));
    }
    if (switched())
        if (int res = hpgl_speed1(hpgl.feed)) return res;
    // A start that is not where the pen stands gets there first.
    if (int res = reach_start(from)) return res;
    if (int res = hpgl_pen(2)) return res;
    const long degrees = sweep10 / 10;
    // The output turns the other way when its axes are mirrored.
    const HpglXform& m = hpgl.xf;
    const bool flipped = m.m11 * m.m22 - m.m12 * m.m21 < 0;
    const double turn = static_cast<double>(flipped ? -degrees : degrees) / kRadToDeg;
    int32_t cx, cy;
    hpgl_units(c, &cx, &cy);
    bool closing_move = false;
    // The pen's position is known, or the arc is the first thing written.
    const bool known = hpgl.lx != kHpglUnset && hpgl.ly != kHpglUnset;
    double turn_cos = 1.0, turn_sin = 0.0;
    if (known) whole_degree_turn(flipped ? -degrees : degrees, &turn_cos, &turn_sin);
    if (known) {
        // The machine takes the radius from where the pen stands, so the
        // rounding of the start and of the centre may put the plotted circle
        // up to two steps off the true one.  The nearest centre holds where
        // it keeps within what is allowed; else the grid points about the
        // centre are tried with the pen where it stands, then with the pen
        // moved first to a grid point beside it; where none holds, the arc
        // becomes chords.
        const DPT pen = pen_position();
        const Turn tn(arc, turn, turn_cos, turn_sin, tx, ty);
        WrittenArc best = written_arc(pen, cx, cy, arc, tn, allowed);
        if (!best.holds) {
            // The grid points about the centre, nearest first; the first
            // that holds is taken.
            struct Offset {
                int x, y;
                double d;
            };
            // Those farther than a step and a half leave too little of
            // what is allowed to be worth trying.
            Offset offsets[25];
            int n = 0;
            for (int wy = -2; wy <= 2; ++wy)
                for (int wx = -2; wx <= 2; ++wx) {
                    const double d = dist_u(DPT{static_cast<double>(cx + wx), static_cast<double>(cy + wy)}, arc.c);
                    if (d < std::min(1.5, allowed)) offsets[n++] = {wx, wy, d};
                }
            std::sort(offsets, offsets + n, [](const Offset& a, const Offset& b) { return a.d < b.d; });
            const int32_t px = hpgl.lx, py = hpgl.ly;
            for (int pass = 0; pass < 2 && !best.holds; ++pass) {
                for (int k = 0; k < 9 && !best.holds; ++k) {
                    const int sx = k % 3 - 1, sy = k / 3 - 1;
                    if ((pass == 0) != (sx == 0 && sy == 0)) continue;
                    const DPT at = pass == 0 ? pen : DPT{static_cast<double>(px + sx), static_cast<double>(py + sy)};
                    // The move to a start beside the pen keeps to the arc too.
                    if (pass != 0 && !(chord_error(pen, at, arc) <= allowed)) continue;
                    for (int i = 0; i < n && !best.holds; ++i)
                        best = written_arc(at, cx + offsets[i].x, cy + offsets[i].y, arc, tn, allowed);
                }
            }
            if (!best.holds) return arc_grid_chords(from, to, c, sweep, grid_chord_tol(allowed, unit));
            if (best.s.x != pen.x || best.s.y != pen.y)
                if (int res = write_xy(to_units(best.s.x), to_units(best.s.y), true)) return res;
            cx = best.cx;
            cy = best.cy;
        }
        closing_move = best.closing_move;
    }
    const std::string& sep = S(HK_SEP);
    Cmd cmd(S(HK_ARC));
    if (rel())
        cmd << cx - base(hpgl.lx) << sep << cy - base(hpgl.ly);
    else
        cmd << cx << sep << cy;
    cmd << sep << (flipped ? -degrees : degrees);
    if (hpgl_table.chord_angle) {
        const double scale = hpgl_job.scale > 0 ? hpgl_job.scale : 1.0;
        long chord = std::lround(kRadToDeg * hpgl_tolerance(r) / r / scale);
        chord = chord < 1 ? 1 : chord > 60 ? 60 : chord;
        cmd << sep << chord;
    }
    // Where the whole-degree sweep ends: the machine turns the pen's
    // written position about the written centre, both on the output grid,
    // so the end is worked out from those (on a small arc the rounding of
    // the centre moves the end by more than a step).
    int32_t ex, ey;
    DPT exact{};
    if (known) {
        const DPT pen = pen_position();
        const double dx = pen.x - cx, dy = pen.y - cy;
        exact = {cx + dx * turn_cos - dy * turn_sin, cy + dx * turn_sin + dy * turn_cos};
        ex = to_units(exact.x);
        ey = to_units(exact.y);
    } else {
        const double ae = (a0 + static_cast<double>(degrees)) / kRadToDeg;
        hpgl_units(DPT{c.x + r * std::cos(ae), c.y + r * std::sin(ae)}, &ex, &ey);
    }
    hpgl.lx = ex;
    hpgl.ly = ey;
    hpgl.pen_off_grid = known;
    hpgl.pen_ox = exact.x;
    hpgl.pen_oy = exact.y;
    hpgl.job_pos = to;
    hpgl.job_pos_set = true;
    cmd << S(HK_TERM);
    if (int res = cmd.write()) return res;
    // Any end off the true one gets a line to it: the next arc turns about
    // its centre from where the pen stands, so an end left a step off
    // would carry into every arc of a chain (a glyph's curve ended short).
    if (ex != tx || ey != ty || closing_move) return write_xy(tx, ty, true);
    hpgl.lx = tx;
    hpgl.ly = ty;
    return 0;
}

}  // namespace

int hpgl_post_arc(int type, DPT from, DPT to, DPT c, double sweep, double budget) {
    return post_arc(type, from, to, c, sweep, budget, std::nan(""));
}

namespace {

// hpgl_arc_sweep with the start's angle about the centre given.
double arc_sweep(int type, DPT from, DPT to, DPT c, bool whole_when_closed, double a0) {
    const bool closed = std::fabs(from.x - to.x) <= 1e-12 * std::max(1.0, std::fabs(from.x)) &&
                        std::fabs(from.y - to.y) <= 1e-12 * std::max(1.0, std::fabs(from.y));
    if (closed) return whole_when_closed ? (type == 2 ? -2 * kPi : 2 * kPi) : 0.0;
    const double a1 = std::atan2(to.y - c.y, to.x - c.x);
    double s = type == 2 ? a0 - a1 : a1 - a0;
    if (s < 0) s += 2 * kPi;
    if (s >= 2 * kPi) s -= 2 * kPi;
    return type == 2 ? -s : s;
}

}  // namespace

double hpgl_arc_sweep(int type, DPT from, DPT to, DPT c, bool whole_when_closed) {
    return arc_sweep(type, from, to, c, whole_when_closed, std::atan2(from.y - c.y, from.x - c.x));
}

namespace {

// Whether clipping is on and the arc reaches past the window.
bool arc_leaves_window(DPT from, DPT to, DPT c, double sweep) {
    if (!hpgl.clip) return false;
    // Most arcs lie well inside: where the whole circle does, with room for
    // the rounding of the points the box is made of, no part of the arc
    // leaves the window, without the reckoning of the box.
    const double r = std::sqrt(dist2(from, c)), rt = std::sqrt(dist2(to, c));
    const double reach = std::max(r, rt) + 1e-9 * (1 + std::fabs(c.x) + std::fabs(c.y) + r + rt);
    if (c.x - reach > hpgl.wx0 && c.y - reach > hpgl.wy0 && c.x + reach < hpgl.wx1 && c.y + reach < hpgl.wy1)
        return false;
    double b[4];
    arc_box(from, to, c, sweep, b);
    return b[0] < hpgl.wx0 || b[1] < hpgl.wy0 || b[2] > hpgl.wx1 || b[3] > hpgl.wy1;
}

}  // namespace

int hpgl_arc_route(int type, DPT from, DPT to, DPT c, double sweep) {
    if (!hpgl_table.native_arcs || arc_leaves_window(from, to, c, sweep)) return arc_segments(from, to, c, sweep);
    return hpgl_post_arc(type, from, to, c, sweep);
}

namespace {

struct CurveSink {
    int result = 0;
    DPT last{};
    double tol = 0;     // how far a chord may bulge from the fitted arc
    double budget = 0;  // how far a plotted piece may stray from it, its rounding to the grid included
};

// An arc as pen-down chords, none further than tol from the arc; where the
// rounding of their ends to the grid would put a chord further than budget
// (drawing units) from the arc, the chords run through the grid points
// nearest it instead.
int arc_chords(DPT from, DPT to, DPT c, double sweep, double tol, double budget) {
    const ChordSplit split(from, c, sweep, tol);
    const int count = split.count;
    const double unit = std::fabs(hpgl.sx) > 0 ? std::fabs(hpgl.sx) : 1.0;
    const UnitArc arc = unit_arc(from, c, sweep);
    auto grid = [](DPT p) {
        int32_t x, y;
        hpgl_units(p, &x, &y);
        return DPT{static_cast<double>(x), static_cast<double>(y)};
    };
    DPT prev_u = grid(from);
    for (int i = 1; i <= count; ++i) {
        const DPT p_u = grid(i == count ? to : split.point(c, sweep, i));
        if (chord_error(prev_u, p_u, arc) > budget * unit)
            return arc_grid_chords(from, to, c, sweep, grid_chord_tol(budget * unit, unit));
        prev_u = p_u;
    }
    DPT prev = from;
    for (int i = 1; i < count; ++i) {
        const DPT p = split.point(c, sweep, i);
        if (int res = hpgl_move_down(prev, p)) return res;
        prev = p;
    }
    return hpgl_move_down(prev, to);
}

void sink_line(DPT a, DPT b, void* ctx) {
    auto* s = static_cast<CurveSink*>(ctx);
    if (!s->result) s->result = hpgl_move_down(a, b);
    s->last = b;
}
void sink_arc(int kind, DPT a, DPT b, DPT c, void* ctx) {
    auto* s = static_cast<CurveSink*>(ctx);
    s->last = b;
    if (s->result) return;
    // A piece of a curve is never a whole turn.
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    const double sweep = arc_sweep(kind, a, b, c, false, a0);
    const double r = std::sqrt(dist2(a, c));
    // The arc command cuts arcs of two degrees or less as one line, and
    // ends others at a whole degree with a line to the true end: a piece
    // whose line would stray past the resolution is written as chords.
    const long tenths = sweep_tenths(a0 * kRadToDeg, sweep);
    const double whole = std::labs(tenths) > 20 ? static_cast<double>(tenths / 10) / kRadToDeg : 0.0;
    const double straight = std::fabs(std::fabs(sweep) - std::fabs(whole));
    if (native_arc(r) && !arc_leaves_window(a, b, c, sweep) && r * (1 - std::cos(straight / 2)) <= s->tol)
        s->result = post_arc(kind, a, b, c, sweep, s->budget, a0);
    else
        s->result = arc_chords(a, b, c, sweep, s->tol, s->budget);
}

DPT bezier(DPT p0, DPT c1, DPT c2, DPT p3, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

}  // namespace

int hpgl_curve(DPT p0, DPT c1, DPT c2, DPT p3) {
    // Written ends and centres land on the output grid, up to a step from
    // the pieces: the pieces keep to the resolution less that.
    const double resolution = curve_resolution();
    const double step = std::fabs(hpgl.sx) > 0 ? 1 / std::fabs(hpgl.sx) : 0.0;
    const double tol = std::max(resolution - step, resolution / 4);
    if (hpgl_table.native_arcs && hpgl_table.fit_arcs) {
        CurveSink s;
        s.last = p0;
        s.tol = tol;
        s.budget = resolution - tol;
        ArcChainSink sink{&sink_line, &sink_arc, &s};
        bezier4_to_arcs_within(sink, tol, p0, c1, c2, p3);
        if (s.result) return s.result;
        if (dist2(s.last, p3) > kEps) return hpgl_move_down(s.last, p3);
        return 0;
    }
    double len = 0;
    DPT prev = p0;
    for (int i = 1; i <= 4; ++i) {
        const DPT p = bezier(p0, c1, c2, p3, i / 4.0);
        len += std::sqrt(dist2(prev, p));
        prev = p;
    }
    const double scale = hpgl_job.scale > 0 ? hpgl_job.scale : 1.0;
    // At least as many pieces as keep every chord within the tolerance:
    // a chord over a parameter step h strays at most h^2/8 times the
    // largest second derivative, 6 max(|p0 - 2 c1 + c2|, |c1 - 2 c2 + p3|).
    const double bend = 6 * std::max(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                                      std::hypot(c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y));
    const double fine = std::ceil(std::sqrt(bend / (8 * tol)));
    double n = std::min(std::max({std::floor(len / hpgl_tolerance(len) * scale), 8.0, fine}), kMaxPieces);
    if (!(n >= 8)) n = 8;  // a coordinate that is no number
    const int count = static_cast<int>(n);
    prev = p0;
    for (int i = 1; i <= count; ++i) {
        const DPT p = i == count ? p3 : bezier(p0, c1, c2, p3, static_cast<double>(i) / count);
        if (int r = hpgl_move_down(prev, p)) return r;
        prev = p;
    }
    return 0;
}

int hpgl_up_to(DPT to) {
    hpgl.xy_only_next = false;
    if (int r = hpgl_pen(1)) return r;
    hpgl.job_pos = to;
    hpgl.job_pos_set = true;
    double t0, t1;
    if (!clip_segment(to, to, &t0, &t1)) return 0;
    int32_t x, y;
    hpgl_units(to, &x, &y);
    if (int r = write_up_move(x, y)) return r;
    return run_pause();
}

int hpgl_end(int end_pos) {
    hpgl.clip = false;
    const double scale = hpgl_job.scale > 0 ? hpgl_job.scale : 1.0;
    const double w = hpgl_job.table_w / scale, h = hpgl_job.table_h / scale;
    if (end_pos != 0) {
        DPT to{0, 0};
        if (end_pos == 3) to = {w, 0};
        if (end_pos == 4) to = {0, h};
        if (end_pos == 5) to = {w, h};
        if (!hpgl.job_pos_set || !same(hpgl.job_pos, to))
            if (int r = hpgl_up_to(to)) return r;
    }
    return hpgl_pen(5);
}
