// Receiving an NC program over a serial line into a file (the reader
// thread of the receive dialog, without the dialog): the conversion of the
// received codes into text between the tape start and the tape end, and a
// receiver that opens the port, runs the reader thread and stops it.
//
// The reader thread is the only one that converts and keeps the received
// text while it runs; stop() sets the stop flag, wakes the reader from its
// wait on the line, joins it, and only then closes the port and settles
// the file.
//
// The file named for a receive is not touched while the program comes: a
// program that ended well (its tape end came, or the operator took it with
// OK) is written beside it and then takes its place whole; a receive cut
// short (Cancel, a line error, the line gone) leaves whatever the file held
// as it was, and what came is kept in "<file>.partial" beside it, never
// taken for a whole program.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "plugins/io_param.h"
#include "plugins/lumex/dnccode.h"

// The conversion of received blocks (zero bytes already removed).
class DncRxConverter {
public:
    explicit DncRxConverter(const IO_PARAM& p);

    // Converts one block; `sink` gets each piece of text to write and
    // show.  Returns true when the block completed the tape end (the rest
    // of the block is dropped).
    bool feed(std::string_view block, const std::function<void(const std::string&)>& sink);

    bool waiting_for_start() const { return waiting_; }
    bool ended() const { return ended_; }

private:
    void convert(unsigned char b, std::string& out);

    IO_PARAM p_;
    DncTable in_;
    std::string start_, end_;  // coded patterns
    size_t matched_ = 0;       // of the tape start
    size_t held_ = 0;          // of the tape end
    bool waiting_ = true;
    bool skipping_ = false;
    bool write_start_ = false;
    bool line_start_ = true;
    bool ended_ = false;
};

class DncReceiver {
public:
    // Called from the reader thread; they must not block on the thread
    // that calls stop().
    struct Hooks {
        std::function<void(const std::string& text)> show;     // text written to the file
        std::function<void()> start_found;                      // the tape start came
        std::function<void()> end_found;                        // the tape end came
        std::function<void(const std::string& text)> read_failed;  // the system's text
        // The reader ended by itself: a line error (its text) or a failing
        // line.
        std::function<void(const std::string& text)> finished;
    };

    DncReceiver() = default;
    ~DncReceiver() { stop(); }
    DncReceiver(const DncReceiver&) = delete;
    DncReceiver& operator=(const DncReceiver&) = delete;

    // Loads the parameters (prm empty: LUMEX.PRM of the current folder),
    // checks that the file can be written, opens and sets up the port,
    // starts the reader, raises DTR and RTS and, with the software
    // handshake, writes DC1.  0, 2 an empty path, 3 the file cannot be
    // written (a missing folder, a read-only file), 4 no reader thread, or
    // the port's negative open code; `box` gets the message of a failure
    // and of a refused speed.
    int start(const std::string& path, const std::string& prm, Hooks hooks,
              const std::function<void(const std::string&)>& box);
    // Stops and joins the reader and closes the port at once (what waits
    // to go out is dropped), then settles the file: when the program's end
    // came, or `accepted` (the operator's OK), the text received replaces
    // the file; otherwise the file stays as it was and what came goes to
    // the partial file.  Safe to call again: the first call settles.
    void stop(bool accepted = false);
    // After stop: true when the program received took the file's place;
    // else the operator's text of what became of it (empty when nothing
    // came and there was no file).
    bool stored() const { return stored_; }
    const std::string& outcome() const { return outcome_; }

    // Writes DC1 again while the tape start has not come (software
    // handshake, a DC1 code); true when it was written.
    bool repeat_dc1();
    bool software_handshake() const { return p_.handshake == 0 && p_.dc1_code != 0; }
    bool waiting_for_start() const { return waiting_.load(); }
    bool finished_by_reader() const { return finished_.load(); }
    bool has_data() const { return written_.load() > 0; }
    const IO_PARAM& params() const { return p_; }

private:
    void reader();
    void write_out(const std::string& text);
    void settle(bool accepted);

    IO_PARAM p_{};
    Hooks hooks_;
    std::string path_;          // the file received into
    bool path_existed_ = false;
    std::string received_;      // the text so far (the reader's while it runs)
    bool settled_ = true;
    bool stored_ = false;
    std::string outcome_;
    int port_ = -1;
    std::unique_ptr<DncRxConverter> conv_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> waiting_{true};
    std::atomic<bool> finished_{false};
    std::atomic<long> written_{0};
};
