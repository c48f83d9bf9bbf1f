// A machine on the far end of a serial line, for the tests of everything
// that talks to a port: a pseudo-terminal pair whose device the port layer
// opens (mapped to a port name through MORVANE_PORTS for the helper's
// lifetime), while the helper reads what the program sends, answers, and
// sends bytes of its own (XON/XOFF among them).
//
// A thread of the helper is the only reader of the line: what arrives is
// kept, and answers given with answer() go out as soon as their trigger has
// arrived.  Waiting for bytes has a generous safety limit only so that a
// broken program fails a test instead of hanging it.
#pragma once

#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class PtyMachine {
public:
    PtyMachine();
    ~PtyMachine();
    PtyMachine(const PtyMachine&) = delete;
    PtyMachine& operator=(const PtyMachine&) = delete;

    // False (with error()) when no pseudo-terminal could be made.
    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    // The device the program opens.
    const std::string& device() const { return device_; }
    // Maps a port name ("COM3") to the device until the helper goes; the
    // earlier value of MORVANE_PORTS comes back then.
    void map_as(const std::string& port);

    // Bytes from the machine to the program.
    bool send(std::string_view bytes);
    void xoff() { send("\x13"); }
    void xon() { send("\x11"); }
    // Sends reply every time trigger has arrived (checked on what arrives
    // after the call).
    void answer(std::string trigger, std::string reply);

    // A machine that answers each command line: every piece the program
    // sends ending in `end` goes (without it) to `fn`, and what fn returns
    // goes back at once.  Replaces an earlier responder.
    using Responder = std::function<std::string(const std::string& line)>;
    void respond(char end, Responder fn);

    // Waits until n bytes have arrived since the last take and takes them;
    // fewer when the safety limit passed first.
    std::string take(size_t n);
    // Waits until `end` has arrived and takes everything up to and
    // including it.
    std::string take_until(char end);
    // Takes what has arrived, without waiting.
    std::string take_now();

    // The line settings of the pair (as the program set them).
    termios attrs() const;

    // The machine goes away: its side of the line is closed, so that the
    // program's reads fail from then on.
    void hang_up();
    // The same at a chosen point of what the program sends: once n bytes
    // (counted from the start) have arrived, the machine's own thread
    // closes the line at once.  Nothing may be sent to the machine after.
    void hang_up_at(size_t n);
    // Once n bytes (counted from the start) have arrived the machine sends
    // its XOFF (DC3: 19, or the code a controller is set to), as a machine
    // whose buffer is full, and goes on reading.
    void xoff_at(size_t n, std::string xoff = "\x13");
    // Bytes that have arrived since the helper was made.
    size_t total() const;

private:
    void reader();

    std::atomic<int> master_{-1};
    int slave_ = -1;  // held open so the line stays up between opens
    int stop_[2] = {-1, -1};
    std::string device_;
    std::string error_;
    bool had_map_ = false;
    std::string old_map_;
    bool mapped_ = false;

    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::string got_;
    std::string seen_;  // what arrived since the answers were last matched
    std::vector<std::pair<std::string, std::string>> answers_;
    char respond_end_ = '\r';
    Responder responder_;
    std::string pending_;  // what arrived since the responder's last line
    size_t total_ = 0;
    size_t hang_up_at_ = 0;  // 0: not asked
    size_t xoff_at_ = 0;
    std::string xoff_;
    std::thread thread_;
};
