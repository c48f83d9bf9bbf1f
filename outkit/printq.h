// Printer queues of the local print server (CUPS): the list of local
// queues with what the output needs of each.  The server is the one libcups
// is pointed at (the CUPS_SERVER environment variable, the client
// configuration, else the system's socket).
#pragma once

#include <string>
#include <vector>

struct LocalPrinter {
    std::string name;        // the queue name
    std::string device_uri;  // where the server sends its jobs ("socket://...", "usb://...")
    std::string make_model;  // "Local Raw Printer" for a queue without a driver
};

// Fills out with the local queues (remote ones left out) in the server's
// order.  Returns 0, or the IPP status of a request the server refused; out
// is then empty.  A server with no queue at all, and a machine where no
// print service runs, have no queues: 0 with an empty list.
int list_local_printers(std::vector<LocalPrinter>& out);

// One raw job on a local queue: the bytes reach the printer untouched.  The
// job has a connection of its own to the server; one thread uses it.
class RawPrintJob {
public:
    RawPrintJob() = default;
    ~RawPrintJob();  // an unfinished job is cancelled
    RawPrintJob(const RawPrintJob&) = delete;
    RawPrintJob& operator=(const RawPrintJob&) = delete;

    // Creates the job named title on the queue and starts its document.
    // False when the server refused (nothing is left behind then).
    bool start(const std::string& queue, const std::string& title);
    bool write(const char* data, size_t size);
    // Ends the document: the job prints.  False when the server refused.
    bool finish();
    // Cancels the job: nothing prints.
    void cancel();
    bool active() const { return job_ > 0; }
    int job_id() const { return job_; }

private:
    void drop_connection();

    std::string queue_;
    void* http_ = nullptr;  // the job's connection
    int job_ = 0;
};
