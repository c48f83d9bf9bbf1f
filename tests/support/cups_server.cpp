/*
 * Runs a private cupsd in a temporary folder and receives what its queues print, so a test can
 * compare the delivered bytes. Starting the server writes two configuration files, spawns the
 * daemon and retries its Unix socket until a connection succeeds; failures end up in error_ with
 * ready_ still false. Queues are added over that socket by IPP, and a job sent to a listener's
 * address comes back as one string through a queue guarded by a mutex. Redirecting libcups goes
 * through the process environment, which is put back before the daemon is stopped and its folder
 * removed.
 */
#include "tests/support/cups_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// Only a guard against a hang; no test depends on its length.
constexpr auto kSafetyLimit = std::chrono::seconds(30);
constexpr int kStopLimitMs = 10000;  // how long a stopping server may take

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

// A null server removes the variable, which is not the same as setting it empty; CupsServerScope
// needs this to restore a variable that was unset before.
void point_libcups_at(const char* server) {
    if (server)
        setenv("CUPS_SERVER", server, 1);
    else
        unsetenv("CUPS_SERVER");
    // The calling thread's cached server name is dropped; other threads
    // and later ones read the variable.
    cupsSetServer(nullptr);
}

// Makes one connection and drops it without sending anything. While the socket file is missing or
// nobody listens on it, connect fails, which start() reads as not ready yet.
bool can_connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// --- raw listener ---------------------------------------------------------------

RawListener::RawListener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so listeners of tests running side by side do not
    // collide; getsockname below reads back the number chosen.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    // Reached only when the socket listens and the stop pipe exists. The members are set before
    // the thread starts because run() reads fd_ and stop_ without a lock; after a failed setup fd_
    // stays -1 and there is no thread to join.
    fd_ = fd;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

// The byte written to the pipe wakes whichever of the two polls run() is waiting in. The
// descriptors are closed only after the join, since the thread uses them until it returns.
RawListener::~RawListener() {
    if (thread_.joinable()) {
        char c = 0;
        (void)!::write(stop_[1], &c, 1);
        thread_.join();
    }
    for (int fd : {fd_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

std::string RawListener::uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

void RawListener::run() {
    // One connection at a time, as a printer takes them: its bytes up to the
    // sender's end of data are one job, then the connection is closed (the
    // sender waits for that close).
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listening socket, so a connection still pending at shutdown is not
        // taken. The stop byte is not read here either and so keeps both polls readable.
        if (p[1].revents) return;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string job;
        char buf[4096];
        bool stopped = false;
        for (;;) {
            pollfd q[2] = {{c, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(q, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Stopping in the middle of a job drops the bytes received so far; only jobs that ran
            // to their end reach jobs_.
            if (q[1].revents) {
                stopped = true;
                break;
            }
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            // Zero is the sender's end of data. A connection that sent nothing still counts as a
            // job, with an empty string.
            if (n <= 0) break;
            job.append(buf, static_cast<size_t>(n));
        }
        ::close(c);
        if (stopped) return;
        // The job is published after its connection is closed and under the lock that take_job()
        // waits with, so a waiter cannot miss the notification between its test and its sleep.
        std::lock_guard<std::mutex> g(lock_);
        jobs_.push_back(std::move(job));
        arrived_.notify_all();
    }
}

// The predicate is tested before sleeping, so a job that arrived earlier is returned at once, and
// again after each wakeup. Jobs come out in the order they were finished; on a timeout *job is
// left as it was.
bool RawListener::take_job(std::string* job) {
    std::unique_lock<std::mutex> g(lock_);
    if (!arrived_.wait_for(g, kSafetyLimit, [this] { return !jobs_.empty(); })) return false;
    *job = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
}

size_t RawListener::jobs_waiting() {
    std::lock_guard<std::mutex> g(lock_);
    return jobs_.size();
}

// --- the server -----------------------------------------------------------------

CupsServer::CupsServer() { start(0); }

CupsServer::CupsServer(int usb_port) { start(usb_port); }

// With a port of 0 or less this only names the system's folder. Otherwise it builds a folder below
// dir_, which therefore has to exist before the call.
std::string CupsServer::server_bin(int usb_port) {
    const std::string system = "/usr/lib/cups";
    if (usb_port <= 0) return system;
    // The system's folders, and a backend folder of the system's backends
    // with the usb one replaced.  The server runs a backend only when it and
    // its folder are the superuser's and nobody else may write them, which
    // the files made here are.
    const std::string bin = dir_ + "/bin";
    ::mkdir(bin.c_str(), 0755);
    // With the error code a missing system folder gives an empty iteration instead of an exception
    // from the constructor.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(system, ec)) {
        const std::string name = e.path().filename().string();
        // Not linked, because it is made below as a real folder: through a link, the usb script
        // would be written into the system's own backend folder.
        if (name == "backend") continue;
        std::filesystem::create_directory_symlink(e.path(), bin + "/" + name, ec);
    }
    const std::string backends = bin + "/backend";
    ::mkdir(backends.c_str(), 0755);
    for (const auto& e : std::filesystem::directory_iterator(system + "/backend", ec)) {
        const std::string name = e.path().filename().string();
        if (name == "usb") continue;
        std::filesystem::create_symlink(e.path(), backends + "/" + name, ec);
    }
    // Without arguments a backend lists the devices it finds: none here.
    const std::string script = "#!/bin/bash\n"
                               "[ $# -eq 0 ] && exit 0\n"
                               "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(usb_port) + " || exit 1\n"
                               "if [ -n \"$6\" ]; then cat \"$6\" >&3; else cat >&3; fi\n";
    // The script needs bash, whose /dev/tcp redirection opens the listener as descriptor 3. The
    // sixth argument, when given, is the file to print; without it the job comes on standard
    // input. If the listener cannot be reached the script exits with 1, so the backend reports a
    // failure.
    write_file(backends + "/usb", script);
    ::chmod((backends + "/usb").c_str(), 0755);
    return bin;
}

// Each failure returns early with error_ set. dir_ and pid_ are stored as soon as the folder and
// the process exist, so the destructor can clean up after a start that got only part of the way.
void CupsServer::start(int usb_port) {
    char tmpl[] = "/tmp/mv-cupsd.XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = tmpl;
    // The server's own user (lp when started as root) reads the spooled
    // jobs below this folder.
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"/spool", "/cache", "/state", "/log", "/tmp"}) ::mkdir((dir_ + sub).c_str(), 0755);
    ::chmod((dir_ + "/tmp").c_str(), 01777);
    socket_ = dir_ + "/cups.sock";

    // cupsd refuses to run its helpers as root; as another user it runs
    // them as that user.
    std::string user = "lp", group = "lp";
    if (geteuid() != 0) {
        const passwd* pw = getpwuid(geteuid());
        const struct group* gr = getgrgid(getegid());
        // An id with no account entry is written as its number, and the group below likewise.
        user = pw ? pw->pw_name : std::to_string(geteuid());
        group = gr ? gr->gr_name : std::to_string(getegid());
    }
    const std::string system_group = geteuid() == 0 ? "root" : group;

    // The socket below dir_ is the sole address listened on, so several servers can run at once
    // without sharing a port.
    const std::string conf = "LogLevel warn\n"
                             "Listen " + socket_ + "\n"
                             "Browsing No\n"
                             "WebInterface No\n"
                             "DefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // Whatever the server writes is directed below dir_, away from the spool and state of an
    // installed server; DataDir and, without a usb port, ServerBin still name the system's files.
    // Building this text also creates the replaced backend folder, through server_bin().
    const std::string files = "User " + user + "\n"
                              "Group " + group + "\n"
                              "SystemGroup " + system_group + "\n"
                              "ServerRoot " + dir_ + "\n"
                              "StateDir " + dir_ + "/state\n"
                              "CacheDir " + dir_ + "/cache\n"
                              "RequestRoot " + dir_ + "/spool\n"
                              "TempDir " + dir_ + "/tmp\n"
                              "ServerBin " + server_bin(usb_port) + "\n"
                              "DataDir /usr/share/cups\n"
                              "AccessLog " + dir_ + "/log/access_log\n"
                              "ErrorLog " + dir_ + "/log/error_log\n"
                              "PageLog " + dir_ + "/log/page_log\n"
                              "Printcap " + dir_ + "/printcap\n"
                              "FileDevice No\n";
    if (!write_file(dir_ + "/cupsd.conf", conf) || !write_file(dir_ + "/cups-files.conf", files)) {
        error_ = "cannot write the configuration in " + dir_;
        return;
    }

    const std::string exe = "/usr/sbin/cupsd";
    const std::string c_path = dir_ + "/cupsd.conf", s_path = dir_ + "/cups-files.conf";
    const std::string out = dir_ + "/log/cupsd.out";
    // The -f option keeps cupsd in the foreground, so the process id from the spawn is the
    // server's own, the one that is waited for and signalled later.
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("-f"),
                    const_cast<char*>("-c"),        const_cast<char*>(c_path.c_str()),
                    const_cast<char*>("-s"),        const_cast<char*>(s_path.c_str()),
                    nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error joins standard output in cupsd.out, one of the files log() reads.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        error_ = "cannot start " + exe + ": " + std::strerror(rc);
        return;
    }
    pid_ = pid;

    // Ready when its socket takes a connection; waits on the process in
    // between, so an early exit is seen at once.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        if (can_connect(socket_)) {
            ready = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process has been reaped and its id may be reused, so the destructor must not
            // signal it.
            pid_ = -1;
            break;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    ready_ = ready;
    if (!ready) error_ = "cupsd did not come up: " + log();
}

CupsServer::~CupsServer() {
    // The environment goes back first, while the server still runs, so libcups is no longer
    // pointed at a socket about to vanish.
    scope_.reset();
    if (pid_ > 0) {
        // A server busy with a job can sit on the stop request; it gets a
        // bounded time to end, then is killed, so a finished test never waits
        // on it (and never holds up the rest of the suite).
        ::kill(pid_, SIGTERM);
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        bool ended = false;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            int rc;
            while ((rc = ::poll(&p, 1, kStopLimitMs)) < 0 && errno == EINTR) {
            }
            // A poll result of 0 means the limit passed without an exit, and the kill follows.
            // Without a pidfd there is nothing to wait on and the kill follows at once.
            ended = rc > 0;
            ::close(pidfd);
        }
        if (!ended) ::kill(pid_, SIGKILL);
        int status = 0;
        // Reaps the process however it ended; the folder is removed only afterwards, when the
        // server can no longer write into it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool CupsServer::add_raw_queue(const std::string& name, const std::string& device_uri) {
    return add_queue(name, device_uri, "");
}

// Connects to socket_ directly, so it works whether or not use() was called. The operation adds or
// modifies: a name that already exists has its settings changed. An empty ppd_name leaves the
// driver attribute out, which is how add_raw_queue() gets its queue.
bool CupsServer::add_queue(const std::string& name, const std::string& device_uri, const std::string& ppd_name) {
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http) {
        error_ = "cannot connect to " + socket_;
        return false;
    }
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    ipp_t* req = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device_uri.c_str());
    if (!ppd_name.empty()) ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_NAME, "ppd-name", nullptr, ppd_name.c_str());
    ippAddBoolean(req, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(req, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    // cupsDoRequest frees the request itself, so only the response is deleted here.
    ipp_t* resp = cupsDoRequest(http, req, "/admin/");
    const int status = resp ? ippGetStatusCode(resp) : cupsLastError();
    ippDelete(resp);
    httpClose(http);
    // The success codes run from 0 up to this one, so a request granted with some attributes
    // ignored still counts as done.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        error_ = "adding queue " + name + ": " + ippErrorString(static_cast<ipp_status_t>(status)) + "; " + log();
        return false;
    }
    return true;
}

void CupsServer::use() {
    // A second call changes nothing; a new scope would save this server's own socket as the
    // earlier setting.
    if (!scope_) scope_ = std::make_unique<CupsServerScope>(socket_);
}

std::string CupsServer::log() const {
    std::ostringstream all;
    for (const char* f : {"/log/cupsd.out", "/log/error_log"}) {
        std::ifstream in(dir_ + f);
        all << in.rdbuf();
    }
    return all.str();
}

// --- the server libcups talks to ----------------------------------------------

CupsServerScope::CupsServerScope(const std::string& server) {
    const char* old = getenv("CUPS_SERVER");
    had_env_ = old != nullptr;
    // Copied because the text getenv points to may not survive the setenv that follows. had_env_
    // keeps an unset variable apart from an empty one.
    old_env_ = old ? old : "";
    point_libcups_at(server.c_str());
}

CupsServerScope::~CupsServerScope() { point_libcups_at(had_env_ ? old_env_.c_str() : nullptr); }
