// The open channel of a plot or post output: a file (or a parallel port's
// device written as a file), a raw job on a printer queue, or a serial
// port written byte by byte with flow control and cancel polling.  At most
// one of them is open at a time.  The plot output and the HPGL post each
// keep one for the job they run in their worker thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "outkit/printq.h"

// Results of write (0 is success).
enum : int {
    OUT_CHANNEL_CANCEL = 3,         // the operator cancelled in the progress dialog
    OUT_CHANNEL_WRITE_FAILED = -5,  // the channel refused the bytes, or none is open
};

class OutputChannel {
public:
    OutputChannel() = default;
    OutputChannel(const OutputChannel&) = delete;
    OutputChannel& operator=(const OutputChannel&) = delete;

    std::FILE* file = nullptr;
    std::unique_ptr<RawPrintJob> job;
    int serial = -1;

    bool is_open() const { return job || file || serial >= 0; }
    // Writes the bytes to the open channel, then polls the progress for a
    // cancel.  A serial port's handshake: 0 XON/XOFF (output waits while
    // the line says XOFF), 1 CTS and DSR (output waits until both are up),
    // else none.  0, OUT_CHANNEL_CANCEL (a serial port's RTS and DTR are
    // lowered then), or OUT_CHANNEL_WRITE_FAILED.
    int write(const char* data, size_t n, int handshake);
    // Ends the channel: a printer job is cancelled when result is not 0 and
    // ends (prints) otherwise; a file is closed; a serial port's output of
    // a job that went well leaves whole before RTS and DTR are lowered and
    // the port is closed (that of a job that did not is dropped).  0,
    // OUT_CHANNEL_CANCEL when the operator cancelled while the end of the
    // output was leaving, or OUT_CHANNEL_WRITE_FAILED when it could not
    // leave (the line held stopped, or failed): then *report says why and
    // how many bytes the line took.
    struct CloseReport {
        int failure = 0;      // an errno, ETIME for a line held stopped
        long long sent = 0;   // the bytes the line took
    };
    int close(int result, CloseReport* report = nullptr);

    // After each write a serial port's device holds at most
    // kSerialQueueMost bytes not yet sent, so that a stop from the machine
    // holds the output within a line.
    // A serial port's line: the bytes it took since the channel opened, and
    // the cause (an errno, ENOTCONN for a line that hung up) of the failure
    // that ended a write, 0 while none did.  A line that fails, also while
    // it holds the output back, ends the write at once with
    // OUT_CHANNEL_WRITE_FAILED; the bytes its device still held then are
    // not counted as taken.
    long long serial_sent() const { return serial_sent_; }
    int serial_failure() const { return serial_failure_; }

private:
    int send_serial_byte(unsigned char b, int handshake);
    int serial_cancelled();
    int serial_failed();

    long long serial_sent_ = 0;
    int serial_failure_ = 0;
};
