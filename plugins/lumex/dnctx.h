// Sending an NC program over a serial line (the sender thread of the
// transmit dialog, without the dialog): the file read line by line, block
// numbers, tape framing, blank feed and the program name for a puncher,
// the software (DC1/DC2/DC3/DC4) and hardware (CTS/DSR) handshakes, pauses
// and the operator's interrupt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <istream>
#include <string>
#include <vector>

#include "plugins/io_param.h"

// Results of a transmission.
enum : int {
    DNC_TX_DONE = 0,
    DNC_TX_NO_PRM = 1,       // the parameter file could not be opened
    DNC_TX_PRM_REJECTED = 2, // it held a rejected value
    DNC_TX_INTERRUPTED = 3,
    DNC_TX_NO_FILE = 4,      // the NC file cannot be read
    DNC_TX_FILE_CHANGED = 5, // the NC file changed while it was sent
    DNC_MISSING_PATH = -32,  // the argument list has no path (minus its id)
    // The line failed while the program went out (the machine went away, a
    // write failed): the serial line's code of a system failure.
    DNC_TX_LINE_FAILED = -103,
};

// Time as the sender sees it: a clock, pauses the interrupt cuts short,
// and a wait for bytes from the line.  Tests put a clock of their own in.
class DncClock {
public:
    virtual ~DncClock() = default;
    virtual int64_t now_ms();
    // Waits ms (negative: until woken) or until woken by wake().
    virtual void pause(int ms);
    // Waits up to ms (negative: no limit) for a byte on the port, or until
    // woken.
    virtual void wait_input(int port, int ms);
    // Ends the current and the next pause or wait (the interrupt).
    virtual void wake(int port);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// One transmission: its inputs, the operator's interrupt and what it shows.
struct DncTxJob {
    std::string path;         // the NC file
    std::string prm;          // the parameter file (empty: LUMEX.PRM of the current folder)
    DncClock* clock = nullptr;  // null: the real one
    std::atomic<bool> display{true};  // the "Display CNC" box
    // A message box with the stop icon.
    std::function<void(const std::string& text)> box;
    // Appends collected display text (a line end follows it).
    std::function<void(const std::string& text)> show;

    // The operator's interrupt: the sender stops at its next check (before
    // every byte and in every wait); a wait under way is woken.
    void interrupt();
    bool interrupted() const { return interrupt_.load(); }

    // The clock in use; the port while it is open (-1 when closed), so that
    // an interrupt wakes a wait on it.
    DncClock& time() { return clock ? *clock : real_clock_; }
    void set_port(int port);

private:
    std::atomic<bool> interrupt_{false};
    std::mutex port_lock_;
    int port_ = -1;
    DncClock real_clock_;
};

// The whole transmission: checks the file, loads the parameters, opens the
// port, sends the program, lowers RTS and DTR and closes the port.
// Returns one of the results above or the port's negative open code.  A
// line that fails on the way ends it at once, with a box naming the port
// and the cause and saying how many lines of the program went out.
int dnc_transmit_file(DncTxJob& job);

// The lines of an NC file as the sender sends them, read from a stream a
// block at a time: at most 255 characters each; CR, LF or CR LF end a line
// and become one LF; 0x1A or the end of the stream ends the text (a last
// line without an end gets one); a longer line comes in pieces of 255
// characters without a line end between them, the end going with the last
// piece.
class NcLineReader {
public:
    static constexpr size_t kNcLineMax = 255;
    explicit NcLineReader(std::istream& in, size_t block = 65536);
    // The next line or piece into *line (its line end included); false
    // when the text has ended.
    bool next(std::string* line);
    // True when no line follows the one last given: the whole text has been
    // read.
    bool at_end() { return ended_ || peek() < 0 || peek() == 0x1a; }
    // The bytes read from the stream so far, and a digest of them: two
    // readings of the same text that are both at its end agree in both.
    uint64_t bytes_read() const { return bytes_; }
    uint64_t digest() const { return digest_; }

private:
    int peek();  // the next byte, -1 at the end of the stream
    std::istream& in_;
    std::vector<char> buf_;
    size_t at_ = 0, len_ = 0;
    bool done_ = false, ended_ = false;
    uint64_t bytes_ = 0;
    uint64_t digest_ = 14695981039346656037ull;
};

// The program name a puncher punches for a path: the file's base name
// without its extension.
std::string dnc_punch_name(const std::string& path);
