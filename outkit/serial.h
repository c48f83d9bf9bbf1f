// The serial line: 128 port slots (index 0 is COM1) over termios, with
// integer status results.  The plot output, the machine query and, in
// their own static copies, the post plug-ins and the DNC library drive
// their serial ports through it.
//
// A port's device is found by its name (COM1 ...) through port_device(),
// from the ports table of the working folder (platform/ports.h), which the
// environment variable MORVANE_PORTS overrides, e.g.
// MORVANE_PORTS="COM2=/dev/ttyUSB0;LPT1=/tmp/plot".  Every copy of the layer
// reads the same table and variable, so a plug-in loaded with dlopen sees
// the same ports as the program.
//
// Reads never wait (they return what has arrived); writes wait until the
// bytes are taken.  Modem lines (DTR, RTS, CTS, DSR) go through a
// LineControl that tests replace.
//
// A thread may block in serial_wait_event until bytes or a line error
// arrive; another thread ends that wait with serial_wait_wake (an eventfd
// beside the device in the same poll), so a reader is stopped and joined
// before its port is closed.
#pragma once

#include <functional>
#include <string>

enum : int {
    SERIAL_OK = 0,
    SERIAL_BAD_PORT = -1,      // index outside 0-127
    SERIAL_NOT_OPEN = -3,
    SERIAL_BAD_RATE = -12,     // a rate the line cannot run at
    SERIAL_NO_BYTE = -100,     // nothing received
    SERIAL_BAD_COMMAND = -101, // a line command other than 'C', 'R', 'S'
    SERIAL_SYSTEM = -103,      // a system call failed: serial_error_text
    SERIAL_QUEUE = -105,       // queue sizes refused (never here)
    SERIAL_STALLED = -106,     // the output stopped leaving (serial_error_text: ETIME)
    SERIAL_CANCELLED = -107,   // a wait the caller's cancel ended
};

// Events of serial_wait_event.
enum : int {
    SERIAL_EV_RXCHAR = 0x0001,  // a byte has arrived
    SERIAL_EV_ERR = 0x0080,     // a line error (frame, parity, overrun)
};
// Line-error bits of serial_line_errors.
enum : int {
    SERIAL_CE_OVERRUN = 0x0002,
    SERIAL_CE_PARITY = 0x0004,
    SERIAL_CE_FRAME = 0x0008,
    SERIAL_CE_BREAK = 0x0010,
};
// Results of serial_wait_event besides the status codes.
enum : int {
    SERIAL_WAIT_FAILED = 0,  // the wait failed (serial_error_text tells why)
    SERIAL_WAIT_EVENT = 1,   // an event came: the out word tells which
    SERIAL_WAIT_WOKEN = 2,   // woken by serial_wait_wake, or the time ran out
};

// Counts of line errors since the device was opened, as the driver keeps
// them.
struct SerialErrorCounts {
    unsigned frame = 0;
    unsigned parity = 0;
    unsigned overrun = 0;  // the receiver's and the buffer's
    unsigned brk = 0;
};

constexpr int kSerialPorts = 128;

// The rates of the settings' "Baudrate" index.
extern const int baud_table[12];

// The device node of a port name ("COM3", "LPT1", "USB002"; any letter
// case): the MORVANE_PORTS entry of that name, else the ports table's
// device (empty for a port it gives no device or a printer queue), else,
// without a table, /dev/ttyS(n-1), /dev/lp(n-1) or /dev/usb/lp(n-1).  Empty
// for any other name.
std::string port_device(const std::string& name);

// Modem lines of an open device.  bits are TIOCM_DTR, TIOCM_RTS (set) and
// TIOCM_CTS, TIOCM_DSR (read).  Each returns 0, or -1 with errno set.
class LineControl {
public:
    virtual ~LineControl() = default;
    virtual int set_lines(int fd, int bits, bool raise);
    virtual int get_lines(int fd, int* bits);
    // The driver's error counts of the line (TIOCGICOUNT).  0, or -1 with
    // errno set (a device without them, such as a pseudo-terminal).
    virtual int get_error_counts(int fd, SerialErrorCounts* counts);
    // The bytes written but not yet sent by the device (TIOCOUTQ).  0, or
    // -1 with errno set.
    virtual int out_queue(int fd, int* bytes);
};
// Installs the line control (null: the system's); returns the previous one.
LineControl* set_line_control(LineControl* lc);

// port -1: only the DTR default (bit 0 of in_queue) and the RTS default
// (bit 0 of out_queue) for later opens.  Otherwise opens the port's device
// for reading and writing, exclusively, as a raw line at the default rate,
// data bits, parity and stop bits, without flow control, with xon and xoff
// as the flow-control characters, and raises DTR and RTS when their
// defaults say so.  0, -1, or -103.
int serial_open(int port, int in_queue, int out_queue, int xon, int xoff);
// Waits until what was written has left the device, then restores the line
// settings the device had before the open and closes it.  An output that
// stops leaving (nothing more sent for the stall limit: the line held
// stopped) is discarded; then SERIAL_STALLED, else 0, -1 or -3.  After
// serial_purge, with nothing written since, it does not wait.
int serial_close(int port);
// Bytes written to the port that the device has not sent yet (0 for a
// device that cannot tell), or -1, -3, -103.
int serial_out_queue(int port);
// The bytes written to the port since it opened that have left the device:
// those written less those its queue still holds.  A line that hung up
// takes its queue with it: then the queue is taken to hold what it held at
// the last look that could read it (serial_out_queue, serial_wait_sent),
// which is the least that left; at_most (when given) is then set to all
// the bytes written, as any of them may have left after that look, and
// otherwise to the same count.  Bytes a purge dropped are not counted.
// -1 or -3 for a port not open.
long long serial_bytes_sent(int port, long long* at_most = nullptr);
// Waits until at most `most` bytes written to the port wait to be sent; with
// most 0 also until the device has sent its last byte (tcdrain).  Between
// looks, cancelled (when given) is asked, and serial_wait_wake ends the
// pause early so that it is asked at once.  0; SERIAL_CANCELLED when
// cancelled said so; SERIAL_STALLED (ETIME for serial_error_text) when the
// queue has not shrunk for the stall limit: the line is held stopped and
// the bytes will never leave; -103 when the line hung up or failed; -1, -3.
int serial_wait_sent(int port, int most, const std::function<bool()>& cancelled = {});
// How long an output may sit without a byte leaving before it counts as
// stalled (default 5000 ms); returns the previous limit.  Tests shorten it.
int serial_set_stall_limit(int ms);
// The most a job leaves queued in the device between its lines, so that a
// stop from the machine (XOFF, CTS) is honoured within a line on a real
// port, whose driver would otherwise queue some kilobytes.
constexpr int kSerialQueueMost = 512;
// rate 0-9: an index of 110, 300, 1200, 2400, 4800, 9600, 19200, 38400,
// 57600, 115200; larger: the rate itself.  port -1 sets the default.  1
// when applied, 0 when the system refused it, -12 for a rate the line
// cannot run at.
int serial_set_baud(int port, int rate);
// parity 0 none, 1 odd, 2 even; stop 0 one, 2 two stop bits; data 7 or 8.
// port -1 sets the defaults.  0.
int serial_set_params(int port, int parity, int stop, int data);
// 'H' hardware (RTS/CTS), 'S' software (XON/XOFF both ways), 'N' none;
// other letters change nothing.  0.
int serial_set_flow(int port, int kind);
// 'C' lowers the line, 'S' raises it (1 when the system did it, else 0);
// 'R' reads its state (DTR 1, RTS 2 when raised, else 0); other letters
// -101.
int serial_dtr(int port, int cmd);
int serial_rts(int port, int cmd);
// 0, the number of bytes written, or -103.
int serial_put_byte(int port, int byte);
int serial_write(int port, const void* buf, int count);
// A received byte 0-255, -100 when none has arrived, -103 (also when the
// line has hung up: the machine switched off, its cable or adapter pulled).
int serial_get_byte(int port);
// What has arrived, up to size bytes (0 when nothing), or -103 (also when
// the line has hung up).
int serial_read(int port, void* buf, int size);
// 1 when the line has hung up or failed (the cause kept for
// serial_error_text: ENOTCONN for a hang-up), 0 while it is up, -3 when
// the port is not open.  Nothing received is taken.  For the waits that
// look only at the modem lines, which a line that is gone no longer moves.
int serial_line_lost(int port);
// Reads and drops whatever has arrived.
int serial_drain(int port);
// Discards what is waiting in both directions: what the device's queue held
// at the last look at it counts as never written.
int serial_purge(int port);
// Nonzero when the line is up.
int serial_cts(int port);
int serial_dsr(int port);
// The line errors that came since the last call (or the open): frame 8,
// parity 4, overrun 2, break 16, ANDed with mask; they count as reported
// from then on.  -3 when the port is not open; -1 for an index outside the
// slots.  A device that keeps no counts reports none.
int serial_line_errors(int port, int mask);
// Waits until one of the events of mask comes (SERIAL_EV_RXCHAR: bytes are
// waiting to be read; SERIAL_EV_ERR: a line error not yet reported by
// serial_line_errors), serial_wait_wake is called, or timeout_ms passes
// (negative: no limit).  Returns SERIAL_WAIT_EVENT with the events in
// *events, SERIAL_WAIT_WOKEN, or SERIAL_WAIT_FAILED (the line hung up, also
// with bytes said to be waiting, or the system failed); -3 when the port is
// not open.  Errors are seen as
// the bytes that carry them arrive, and once before waiting.
int serial_wait_event(int port, int mask, int* events, int timeout_ms = -1);
// Ends the current wait on the port, or the next one when none is under
// way (a wake is kept until a wait takes it).  0, or -3.
int serial_wait_wake(int port);
// The system's text of the last failed call's error; returns its code.
int serial_error_text(char* buf, int size);
// The cause of a failed system call on a device in the program's words
// (UTF-8, from the string table): a missing device, no access, a busy
// device, a full disk and the like; any other error is named by its number
// and the system's symbol for it inside the system-error text, never by
// the system's own English sentence.
std::string device_cause_utf8(int err);
// There is no registry of port defaults: writes nothing and returns -1.
int set_com_registry(int port, int baud, int parity, int data, int stop, int handshake);

// Closes every slot and restores the defaults (19200 baud, 8 data bits, no
// parity, one stop bit, DTR and RTS off, the stall limit).
void serial_reset();
