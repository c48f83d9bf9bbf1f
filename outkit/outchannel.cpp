#include "outkit/outchannel.h"

#include <cerrno>
#include <ctime>

#include "outkit/plotprogress.h"
#include "outkit/serial.h"

namespace {

constexpr int kXon = 17;
constexpr int kXoff = 19;

// Waits between polls of a line that holds the output back, without
// spinning.
void pause_a_little() {
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

bool cancelled() { return plot_progress_poll() == OUT_CHANNEL_CANCEL; }

}  // namespace

int OutputChannel::serial_cancelled() {
    serial_rts(serial, 'C');
    serial_dtr(serial, 'C');
    return OUT_CHANNEL_CANCEL;
}

// Keeps why the line failed, before anything else done on the port (the
// lowering of RTS and DTR) can change the kept cause.  What the device
// still held when the line failed never reached the machine: only what
// left it counts as sent.
int OutputChannel::serial_failed() {
    serial_failure_ = serial_error_text(nullptr, 0);
    if (serial_failure_ == 0) serial_failure_ = EIO;
    const long long left = serial_bytes_sent(serial);
    if (left >= 0 && left < serial_sent_) serial_sent_ = left;
    return OUT_CHANNEL_WRITE_FAILED;
}

int OutputChannel::send_serial_byte(unsigned char b, int handshake) {
    if (handshake == 1) {
        // A line that is gone no longer moves CTS and DSR.
        while (!(serial_cts(serial) && serial_dsr(serial))) {
            if (cancelled()) return serial_cancelled();
            if (serial_line_lost(serial) == 1) return serial_failed();
            pause_a_little();
        }
    } else if (handshake == 0) {
        int c = serial_get_byte(serial);
        if (c == SERIAL_SYSTEM) return serial_failed();
        if (c == kXoff) {
            for (;;) {
                c = serial_get_byte(serial);
                if (c == kXon) break;
                if (cancelled()) return serial_cancelled();
                // A line that fails while it holds the output back never
                // sends XON.
                if (c == SERIAL_SYSTEM) return serial_failed();
                if (c == SERIAL_NO_BYTE) pause_a_little();
            }
        }
    }
    if (cancelled()) return serial_cancelled();
    if (serial_put_byte(serial, b) != SERIAL_OK) return serial_failed();
    ++serial_sent_;
    return 0;
}

int OutputChannel::write(const char* data, size_t n, int handshake) {
    if (job) {
        if (!job->write(data, n)) return OUT_CHANNEL_WRITE_FAILED;
    } else if (file) {
        if (std::fwrite(data, 1, n, file) != n) return OUT_CHANNEL_WRITE_FAILED;
    } else if (serial >= 0) {
        for (size_t i = 0; i < n; ++i)
            if (const int st = send_serial_byte(static_cast<unsigned char>(data[i]), handshake)) return st;
        // The device's queue is kept short: what a machine that says stop
        // still gets is what is queued, not kilobytes.
        const int w = serial_wait_sent(serial, kSerialQueueMost, cancelled);
        if (w == SERIAL_CANCELLED) return serial_cancelled();
        if (w != SERIAL_OK) return serial_failed();
    } else {
        return OUT_CHANNEL_WRITE_FAILED;
    }
    return cancelled() ? OUT_CHANNEL_CANCEL : 0;
}

int OutputChannel::close(int result, CloseReport* report) {
    int r = 0;
    if (job) {
        if (result != 0)
            job->cancel();
        else
            job->finish();
        job.reset();
    }
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (serial >= 0) {
        // The end of the job leaves at the job's settings, with the lines
        // still up; a job cut short has what is queued dropped.
        int w = SERIAL_CANCELLED;
        if (result == 0) w = serial_wait_sent(serial, 0, cancelled);
        if (w != SERIAL_OK) {
            if (w != SERIAL_CANCELLED) {
                serial_failed();
                r = OUT_CHANNEL_WRITE_FAILED;
            } else if (result == 0) {
                r = OUT_CHANNEL_CANCEL;
            }
            serial_purge(serial);
        }
        serial_rts(serial, 'C');
        serial_dtr(serial, 'C');
        if (serial_close(serial) == SERIAL_STALLED && r == 0 && result == 0) {
            serial_failed();
            r = OUT_CHANNEL_WRITE_FAILED;
        }
        serial = -1;
    }
    if (report) {
        report->failure = r != 0 ? serial_failure_ : 0;
        report->sent = serial_sent_;
    }
    serial_sent_ = 0;
    serial_failure_ = 0;
    return r;
}
