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
// order.  Returns 0, or the IPP status of a failed enumeration (the server
// unreachable, the request refused); out is then empty.  A server with no
// queue at all is no failure.
int list_local_printers(std::vector<LocalPrinter>& out);
