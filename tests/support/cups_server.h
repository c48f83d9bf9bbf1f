// A private print server for the tests of printer queues: a cupsd started
// from its own configuration in a temporary folder (listening only on a
// socket in that folder, no authentication, no browsing), holding raw
// queues whose device is a TCP listener owned by the test.  Every test that
// prints through a queue uses it; the server is stopped by its process id
// when the helper goes.
//
// Waiting for the server and for jobs has a generous safety limit only so
// that a broken program fails a test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The printer at the far end of a raw queue: a listener on 127.0.0.1 (a
// free port) that takes each connection's bytes, read to their end, as one
// job.
class RawListener {
public:
    RawListener();
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool ok() const { return fd_ >= 0; }
    int port() const { return port_; }
    // "socket://127.0.0.1:PORT", the device of a queue printing here.
    std::string uri() const;
    // Waits for the next complete job and takes it; false when none came
    // before the safety limit.
    bool take_job(std::string* job);
    // Jobs complete now and not taken yet.
    size_t jobs_waiting();

private:
    void run();

    int fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::string> jobs_;
    std::thread thread_;
};

class CupsServer {
public:
    CupsServer();
    // A server whose usb backend stands in for a USB printer: every job on
    // a queue with a usb:// device goes to the listener on 127.0.0.1 at
    // usb_port (what a RawListener takes), as the real backend would send it
    // to the device.  The other backends are the system's.
    explicit CupsServer(int usb_port);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // False (with error()) when the server could not be started.
    bool ok() const { return ready_; }
    const std::string& error() const { return error_; }
    // The server's socket, what CUPS_SERVER names to reach it.
    const std::string& socket_path() const { return socket_; }
    const std::string& folder() const { return dir_; }

    // Adds a raw queue (no driver) sending its jobs to device_uri, enabled
    // and accepting jobs.  False with error() when the server refused.
    bool add_raw_queue(const std::string& name, const std::string& device_uri);
    // The same with a driver of the server ("drv:///sample.drv/generic.ppd"):
    // a queue that filters its jobs instead of passing them raw.
    bool add_queue(const std::string& name, const std::string& device_uri, const std::string& ppd_name);
    // Points libcups of this process (every thread, and libraries loaded
    // later) at this server until the helper goes.
    void use();
    // The server's error log, for failure messages.
    std::string log() const;

private:
    void start(int usb_port);
    // The folder of the server's programs: the system's, or with a usb
    // backend of the test's.
    std::string server_bin(int usb_port);

    std::string dir_;
    std::string socket_;
    std::string error_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::unique_ptr<class CupsServerScope> scope_;
};

// Points libcups of this process at a server (a socket path or host) while
// it lives; the earlier setting comes back after.
class CupsServerScope {
public:
    explicit CupsServerScope(const std::string& server);
    ~CupsServerScope();
    CupsServerScope(const CupsServerScope&) = delete;
    CupsServerScope& operator=(const CupsServerScope&) = delete;

private:
    bool had_env_ = false;
    std::string old_env_;
};
