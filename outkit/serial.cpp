#include "outkit/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ports.h"
#include "platform/reset.h"
#include "platform/strtab.h"

const int baud_table[12] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

namespace {

// The baud call's own index list.
constexpr int kBaudIndex[10] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct Defaults {
    int baud = 19200;
    int data = 8;
    int parity = 0;  // 0 none, 1 odd, 2 even
    int stop = 0;    // 0 one, 2 two
    bool dtr = false;
    bool rts = false;
};

// One port.  A slot is used by one job at a time; a reader thread may read
// it while another thread has finished writing, so the descriptor and the
// line bits are atomic and the settings are changed under the slot's lock.
struct Slot {
    std::atomic<int> fd{-1};
    std::atomic<int> lines{0};  // bit 0 DTR raised, bit 1 RTS raised
    std::atomic<int> wake_fd{-1};  // eventfd that ends a wait
    // The bytes handed to the device since the open (less those a purge
    // dropped), and of them those its queue held at the last look that
    // could read it.
    std::atomic<long long> written{0};
    std::atomic<long long> queued{0};
    // Purged, and nothing written since: there is nothing to wait for.
    std::atomic<bool> dropped{false};
    std::mutex lock;
    std::mutex err_lock;
    SerialErrorCounts seen;  // the error counts reported so far
    termios saved{};
    bool have_saved = false;
};

Slot g_slots[kSerialPorts];
std::mutex g_defaults_lock;
Defaults g_defaults;
std::atomic<int> g_last_error{0};
constexpr int kDefaultStallMs = 5000;
std::atomic<int> g_stall_ms{kDefaultStallMs};

LineControl g_system_lines;
std::atomic<LineControl*> g_lines{&g_system_lines};

int fail() {
    g_last_error = errno;
    return SERIAL_SYSTEM;
}

speed_t speed_of(int rate) {
    switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return B0;
    }
}

void set_frame(termios& t, int parity, int stop, int data) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= data == 7 ? CS7 : CS8;
    if (parity == 1) t.c_cflag |= PARENB | PARODD;
    if (parity == 2) t.c_cflag |= PARENB;
    if (stop == 2) t.c_cflag |= CSTOPB;
}

// The slot of an open port, or null with the status in *st.
Slot* open_slot(int port, int* st) {
    if (port < 0 || port >= kSerialPorts) {
        *st = SERIAL_BAD_PORT;
        return nullptr;
    }
    Slot& s = g_slots[port];
    if (s.fd.load() < 0) {
        *st = SERIAL_NOT_OPEN;
        return nullptr;
    }
    return &s;
}

// Raises DTR and RTS again where their state bits say so (after a change of
// the line settings).
void reraise(Slot& s, int fd) {
    int bits = 0;
    if (s.lines & 1) bits |= TIOCM_DTR;
    if (s.lines & 2) bits |= TIOCM_RTS;
    if (bits) g_lines.load()->set_lines(fd, bits, true);
}

// Applies a change of the settings of an open port; true when applied.
template <class F>
bool change(Slot& s, F&& f) {
    const int fd = s.fd.load();
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        fail();
        return false;
    }
    f(t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        fail();
        return false;
    }
    return true;
}

int line_command(int port, int cmd, int bit, int tiocm, int read_value) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    switch (cmd) {
    case 'C':
    case 'S': {
        const bool raise = cmd == 'S';
        if (raise)
            s->lines |= bit;
        else
            s->lines &= ~bit;
        if (g_lines.load()->set_lines(s->fd.load(), tiocm, raise) != 0) {
            fail();
            return 0;
        }
        return 1;
    }
    case 'R':
        return (s->lines & bit) ? read_value : 0;
    default:
        return SERIAL_BAD_COMMAND;
    }
}

int modem_bit(int port, int tiocm) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return 0;
    int bits = 0;
    if (g_lines.load()->get_lines(s->fd.load(), &bits) != 0) {
        fail();
        return 0;
    }
    return (bits & tiocm) ? 1 : 0;
}

bool same_counts(const SerialErrorCounts& a, const SerialErrorCounts& b) {
    return a.frame == b.frame && a.parity == b.parity && a.overrun == b.overrun && a.brk == b.brk;
}

// Error bits of the counts that changed since `seen`.
int error_bits(const SerialErrorCounts& now, const SerialErrorCounts& seen) {
    int bits = 0;
    if (now.frame != seen.frame) bits |= SERIAL_CE_FRAME;
    if (now.parity != seen.parity) bits |= SERIAL_CE_PARITY;
    if (now.overrun != seen.overrun) bits |= SERIAL_CE_OVERRUN;
    if (now.brk != seen.brk) bits |= SERIAL_CE_BREAK;
    return bits;
}

// True when the line has errors not yet reported.
bool errors_pending(Slot& s, int fd) {
    SerialErrorCounts c;
    if (g_lines.load()->get_error_counts(fd, &c) != 0) return false;
    std::lock_guard<std::mutex> g(s.err_lock);
    return !same_counts(c, s.seen);
}

// True (the cause kept for serial_error_text) when the line has hung up or
// failed: the machine switched off, its cable or a USB adapter pulled.  A
// hung-up line reports bytes waiting that read as nothing, so a caller that
// took it for an idle line would wait on it for ever.
bool lost_by_events(short revents) {
    if (revents & POLLNVAL) {
        g_last_error = EBADF;
        return true;
    }
    if (revents & POLLHUP) {
        g_last_error = ENOTCONN;
        return true;
    }
    if (revents & POLLERR) {
        g_last_error = EIO;
        return true;
    }
    return false;
}

bool line_lost(int fd) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            g_last_error = errno;
            return true;
        }
        return n > 0 && lost_by_events(p.revents);
    }
}

// The bytes the device still has to send; 0 for one that cannot tell (not
// a terminal), -1 with errno set for another failure (a line that hung up
// takes its queue with it).  A look that reads the queue notes how many of
// the bytes written it holds.
int look_at_queue(Slot& s, int fd) {
    const long long w = s.written.load();
    int n = 0;
    if (g_lines.load()->out_queue(fd, &n) != 0) {
        if (errno != ENOTTY && errno != EINVAL) return -1;
        n = 0;
    }
    if (n < 0) n = 0;
    // The queue holds only bytes written since the open (every job purges
    // its port as it opens it): a count above all of them is no count of
    // them, and holds none of them back.
    s.queued = n <= w ? n : 0;
    return n;
}

// The same, keeping the cause of a failure for serial_error_text.
int queued_out(Slot& s, int fd) {
    const int q = look_at_queue(s, fd);
    if (q < 0) g_last_error = errno;
    return q;
}

// How long the bytes over `most` take at the line's rate, as a pause between
// looks at the queue: at least a millisecond, at most 50 so that a cancel
// is seen at once.
int pause_for(int fd, int over) {
    termios t;
    long rate = 9600;
    if (tcgetattr(fd, &t) == 0) {
        static const struct {
            speed_t sp;
            long rate;
        } rates[] = {{B110, 110},     {B300, 300},     {B600, 600},       {B1200, 1200},     {B2400, 2400},
                     {B4800, 4800},   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                     {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
        const speed_t sp = cfgetospeed(&t);
        for (const auto& r : rates)
            if (r.sp == sp) rate = r.rate;
    }
    const long ms = static_cast<long>(over) * 10 * 1000 / rate;
    return ms < 1 ? 1 : ms > 50 ? 50 : static_cast<int>(ms);
}

// Waits until at most `most` bytes wait to be sent (with most 0, until the
// device has sent them all).  wake (-1: none) ends a pause early.
int wait_sent(Slot& s, int fd, int wake, int most, const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    int last = -1;
    auto moved = Clock::now();
    for (;;) {
        if (cancelled && cancelled()) return SERIAL_CANCELLED;
        const int q = queued_out(s, fd);
        if (q < 0) {
            // A line that has hung up refuses the question: said as such.
            line_lost(fd);
            return SERIAL_SYSTEM;
        }
        if (q <= most) break;
        if (line_lost(fd)) return SERIAL_SYSTEM;
        const auto now = Clock::now();
        if (last < 0 || q < last) moved = now;
        last = q;
        const int stall = g_stall_ms.load();
        if (stall >= 0 && now - moved >= std::chrono::milliseconds(stall)) {
            g_last_error = ETIME;
            return SERIAL_STALLED;
        }
        pollfd p{wake, POLLIN, 0};
        const int n = ::poll(&p, wake >= 0 ? 1 : 0, pause_for(fd, q - most));
        if (n > 0 && (p.revents & POLLIN)) {
            uint64_t v;
            if (::read(wake, &v, sizeof v) < 0) {
                // Another wait took the wake first.
            }
        }
    }
    // The queue is empty: what is left is the device's own buffer, which
    // the driver empties within a bounded time.
    if (most == 0) {
        while (tcdrain(fd) != 0) {
            if (errno == EINTR) continue;
            if (errno == ENOTTY || errno == EINVAL) break;
            g_last_error = errno;
            line_lost(fd);
            return SERIAL_SYSTEM;
        }
    }
    return SERIAL_OK;
}

const bool registered_ = register_reset(&serial_reset);

}  // namespace

int LineControl::set_lines(int fd, int bits, bool raise) { return ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &bits); }

int LineControl::get_lines(int fd, int* bits) { return ioctl(fd, TIOCMGET, bits); }

int LineControl::get_error_counts(int fd, SerialErrorCounts* counts) {
    serial_icounter_struct ic{};
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return -1;
    counts->frame = static_cast<unsigned>(ic.frame);
    counts->parity = static_cast<unsigned>(ic.parity);
    counts->overrun = static_cast<unsigned>(ic.overrun) + static_cast<unsigned>(ic.buf_overrun);
    counts->brk = static_cast<unsigned>(ic.brk);
    return 0;
}

int LineControl::out_queue(int fd, int* bytes) { return ioctl(fd, TIOCOUTQ, bytes); }

LineControl* set_line_control(LineControl* lc) { return g_lines.exchange(lc ? lc : &g_system_lines); }

std::string port_device(const std::string& name) {
    const PortTarget t = port_target(name);
    return t.kind == PORT_TARGET_DEVICE ? t.path : std::string();
}

int serial_open(int port, int in_queue, int out_queue, int xon, int xoff) {
    if (port == -1) {
        std::lock_guard<std::mutex> g(g_defaults_lock);
        g_defaults.dtr = in_queue & 1;
        g_defaults.rts = out_queue & 1;
        return SERIAL_OK;
    }
    if (port < 0 || port >= kSerialPorts) return SERIAL_BAD_PORT;
    Slot& s = g_slots[port];
    std::lock_guard<std::mutex> g(s.lock);
    if (s.fd.load() >= 0) {
        errno = EBUSY;
        return fail();
    }
    Defaults d;
    {
        std::lock_guard<std::mutex> dg(g_defaults_lock);
        d = g_defaults;
    }
    const std::string dev = port_device("COM" + std::to_string(port + 1));
    // Without waiting for the carrier; reads stay non-blocking through the
    // line settings, writes block once the flag is cleared again.
    int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail();
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return fail();
    }
    // A setting the device refuses leaves the slot closed, with the
    // device's own settings back and both descriptors given up.
    auto give_up = [&] {
        const int st = fail();
        s.fd = -1;
        s.wake_fd = -1;
        s.lines = 0;
        if (s.have_saved) tcsetattr(fd, TCSANOW, &s.saved);
        s.have_saved = false;
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        ::close(wake);
        return st;
    };
    s.wake_fd = wake;
    s.written = 0;
    s.queued = 0;
    s.dropped = false;
    s.fd = fd;
    s.lines = 0;
    s.have_saved = false;
    {
        // Errors counted before the open are not this job's.
        SerialErrorCounts c;
        std::lock_guard<std::mutex> eg(s.err_lock);
        s.seen = g_lines.load()->get_error_counts(fd, &c) == 0 ? c : SerialErrorCounts{};
    }
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) return give_up();
    termios t;
    if (tcgetattr(fd, &t) != 0) return give_up();
    s.saved = t;
    s.have_saved = true;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    set_frame(t, d.parity, d.stop, d.data);
    const speed_t sp = speed_of(d.baud);
    if (sp != B0) {
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
    }
    t.c_cc[VSTART] = static_cast<cc_t>(xon);
    t.c_cc[VSTOP] = static_cast<cc_t>(xoff);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return give_up();
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return give_up();
    // Modem lines the device lacks (a pseudo-terminal) are no failure.
    if (d.dtr) {
        s.lines |= 1;
        g_lines.load()->set_lines(fd, TIOCM_DTR, true);
    } else {
        g_lines.load()->set_lines(fd, TIOCM_DTR, false);
    }
    if (d.rts) {
        s.lines |= 2;
        g_lines.load()->set_lines(fd, TIOCM_RTS, true);
    } else {
        g_lines.load()->set_lines(fd, TIOCM_RTS, false);
    }
    return SERIAL_OK;
}

int serial_close(int port) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    std::lock_guard<std::mutex> g(s->lock);
    const int fd = s->fd.exchange(-1);
    if (fd < 0) return SERIAL_NOT_OPEN;
    // What was written leaves at the job's settings before the device's
    // earlier ones come back; an output that no longer leaves (the line
    // held stopped for good) is dropped, so that nothing waits on it.  An
    // output the caller dropped is not waited for: nothing of it is to
    // leave.
    int result = SERIAL_OK;
    const int sent = s->dropped.load() ? SERIAL_OK : wait_sent(*s, fd, -1, 0, {});
    if (sent != SERIAL_OK) {
        if (sent == SERIAL_STALLED) result = SERIAL_STALLED;
        tcflush(fd, TCOFLUSH);
    }
    if (s->have_saved) tcsetattr(fd, TCSADRAIN, &s->saved);
    s->have_saved = false;
    s->lines = 0;
    ::close(fd);
    const int wake = s->wake_fd.exchange(-1);
    if (wake >= 0) ::close(wake);
    if (result == SERIAL_STALLED) g_last_error = ETIME;
    return result;
}

int serial_set_baud(int port, int rate) {
    if (rate >= 0 && rate <= 9) rate = kBaudIndex[rate];
    const speed_t sp = speed_of(rate);
    if (sp == B0) return SERIAL_BAD_RATE;
    if (port == -1) {
        std::lock_guard<std::mutex> g(g_defaults_lock);
        g_defaults.baud = rate;
        return 1;
    }
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    std::lock_guard<std::mutex> g(s->lock);
    return change(*s, [&](termios& t) {
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
    }) ? 1 : 0;
}

int serial_set_params(int port, int parity, int stop, int data) {
    if (port == -1) {
        std::lock_guard<std::mutex> g(g_defaults_lock);
        g_defaults.parity = parity;
        g_defaults.stop = stop;
        g_defaults.data = data;
        return SERIAL_OK;
    }
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    std::lock_guard<std::mutex> g(s->lock);
    if (change(*s, [&](termios& t) { set_frame(t, parity, stop, data); })) reraise(*s, s->fd.load());
    return SERIAL_OK;
}

int serial_set_flow(int port, int kind) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    if (kind != 'H' && kind != 'N' && kind != 'S') return SERIAL_OK;
    std::lock_guard<std::mutex> g(s->lock);
    bool applied = change(*s, [&](termios& t) {
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        if (kind == 'H') t.c_cflag |= CRTSCTS;
        if (kind == 'S') t.c_iflag |= IXON | IXOFF;
    });
    if (applied) reraise(*s, s->fd.load());
    return SERIAL_OK;
}

int serial_dtr(int port, int cmd) { return line_command(port, cmd, 1, TIOCM_DTR, 1); }
int serial_rts(int port, int cmd) { return line_command(port, cmd, 2, TIOCM_RTS, 2); }

int serial_put_byte(int port, int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    int r = serial_write(port, &b, 1);
    return r == 1 ? SERIAL_OK : r < 0 ? r : SERIAL_SYSTEM;
}

int serial_write(int port, const void* buf, int count) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    if (count <= 0 || !buf) return 0;
    const int fd = s->fd.load();
    const auto* p = static_cast<const unsigned char*>(buf);
    s->dropped = false;
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A line whose far end has gone is said as such, not by the
            // bare input/output error of the write.
            const int e = errno;
            if (line_lost(fd)) return SERIAL_SYSTEM;
            errno = e;
            return fail();
        }
        done += static_cast<int>(n);
        s->written += n;
    }
    return done;
}

int serial_get_byte(int port) {
    unsigned char b;
    int r = serial_read(port, &b, 1);
    if (r < 0) return r;
    return r == 0 ? static_cast<int>(SERIAL_NO_BYTE) : b;
}

int serial_read(int port, void* buf, int size) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    if (size <= 0 || !buf) return 0;
    const int fd = s->fd.load();
    for (;;) {
        ssize_t n = ::read(fd, buf, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // A terminal whose far end has gone may read as an
                // input/output error rather than as nothing: say it as a
                // line that hung up, as the write does.
                const int e = errno;
                if (line_lost(fd)) return SERIAL_SYSTEM;
                errno = e;
                return fail();
            }
        }
        // Nothing read: an idle line, or one whose far end has gone, which
        // reads as nothing for ever.  Only the second is a failure.
        if (line_lost(fd)) return SERIAL_SYSTEM;
        return 0;
    }
}

int serial_drain(int port) {
    int st;
    if (!open_slot(port, &st)) return st;
    while (serial_get_byte(port) >= 0) {
    }
    return SERIAL_OK;
}

int serial_out_queue(int port) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    const int q = queued_out(*s, s->fd.load());
    return q < 0 ? SERIAL_SYSTEM : q;
}

long long serial_bytes_sent(int port, long long* at_most) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    // A queue that can no longer be read is taken to hold what it held at
    // the last look: at least that much left.  What left since that look
    // is not known, so that at most everything written may have.
    const bool read_now = look_at_queue(*s, s->fd.load()) >= 0;
    const long long written = s->written.load();
    const long long surely = written - s->queued.load();
    if (at_most) *at_most = read_now ? surely : written;
    return surely;
}

int serial_wait_sent(int port, int most, const std::function<bool()>& cancelled) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    return wait_sent(*s, s->fd.load(), s->wake_fd.load(), most < 0 ? 0 : most, cancelled);
}

int serial_set_stall_limit(int ms) { return g_stall_ms.exchange(ms); }

int serial_purge(int port) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    if (tcflush(s->fd.load(), TCIOFLUSH) != 0) return fail();
    // What the queue held at the last look never leaves now: it no longer
    // counts as written.
    s->written -= s->queued.exchange(0);
    s->dropped = true;
    return SERIAL_OK;
}

int serial_line_lost(int port) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    return line_lost(s->fd.load()) ? 1 : 0;
}

int serial_cts(int port) { return modem_bit(port, TIOCM_CTS); }
int serial_dsr(int port) { return modem_bit(port, TIOCM_DSR); }

int serial_line_errors(int port, int mask) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    SerialErrorCounts c;
    if (g_lines.load()->get_error_counts(s->fd.load(), &c) != 0) return 0;
    std::lock_guard<std::mutex> g(s->err_lock);
    const int bits = error_bits(c, s->seen);
    s->seen = c;
    return bits & mask;
}

int serial_wait_event(int port, int mask, int* events, int timeout_ms) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    if (events) *events = 0;
    const int fd = s->fd.load();
    const int wake = s->wake_fd.load();
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    auto report = [&](int ev) {
        if (events) *events = ev;
        return static_cast<int>(SERIAL_WAIT_EVENT);
    };
    if ((mask & SERIAL_EV_ERR) && errors_pending(*s, fd)) return report(SERIAL_EV_ERR);
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            wait_ms = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(p, wake >= 0 ? 2 : 1, wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            g_last_error = errno;
            return SERIAL_WAIT_FAILED;
        }
        if (n == 0) return SERIAL_WAIT_WOKEN;
        if (wake >= 0 && (p[1].revents & POLLIN)) {
            uint64_t v;
            if (::read(wake, &v, sizeof v) < 0) {
                // Another wait took the wake first: that one was ended.
            }
            return SERIAL_WAIT_WOKEN;
        }
        // A line that hung up also says bytes are waiting; none ever come.
        if (lost_by_events(p[0].revents)) return SERIAL_WAIT_FAILED;
        if (p[0].revents & POLLIN) {
            int ev = 0;
            if (mask & SERIAL_EV_RXCHAR) ev |= SERIAL_EV_RXCHAR;
            if ((mask & SERIAL_EV_ERR) && errors_pending(*s, fd)) ev |= SERIAL_EV_ERR;
            return report(ev);
        }
    }
}

int serial_wait_wake(int port) {
    int st;
    Slot* s = open_slot(port, &st);
    if (!s) return st;
    const int wake = s->wake_fd.load();
    const uint64_t one = 1;
    if (wake >= 0 && ::write(wake, &one, sizeof one) < 0) return fail();
    return SERIAL_OK;
}

int serial_error_text(char* buf, int size) {
    const int code = g_last_error.load();
    if (buf && size > 0) {
        const char* text = std::strerror(code);
        std::strncpy(buf, text, static_cast<size_t>(size) - 1);
        buf[size - 1] = '\0';
    }
    return code;
}

std::string device_cause_utf8(int err) {
    int id = 0;
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: id = 2793; break;
    case EACCES:
    case EPERM: id = 2794; break;
    case EBUSY: id = 2795; break;
    case EIO: id = 2796; break;
    case ENOTTY: id = 2797; break;
    case ENOSPC: id = 2973; break;
    case EROFS: id = 2974; break;
    case ETIMEDOUT: id = 2975; break;
    case ETIME: id = 2814; break;
    case EINVAL: id = 2976; break;
    case ENOMEM: id = 2977; break;
    case EMFILE:
    case ENFILE: id = 2978; break;
    case EISDIR: id = 2979; break;
    case ENOTCONN: id = 2811; break;
    default: break;
    }
    if (id != 0)
        if (const char* t = str_utf8(id)) return t;
    char detail[96];
    if (const char* symbol = strerrorname_np(err))
        std::snprintf(detail, sizeof detail, "%d %s", err, symbol);
    else
        std::snprintf(detail, sizeof detail, "%d", err);
    const char* frame = str_utf8(2798);
    std::string text = frame ? frame : "%s";
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, detail);
    return text;
}

int set_com_registry(int, int, int, int, int, int) { return -1; }

void serial_reset() {
    for (int i = 0; i < kSerialPorts; ++i)
        if (g_slots[i].fd.load() >= 0) serial_close(i);
    {
        std::lock_guard<std::mutex> g(g_defaults_lock);
        g_defaults = Defaults{};
    }
    g_last_error = 0;
    g_stall_ms = kDefaultStallMs;
    g_lines = &g_system_lines;
}
