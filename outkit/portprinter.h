// The printer queue attached to a port: the local queue whose device is the
// port's device node, with the checks every output through a port makes
// (the queue must take raw data; two queues on one port ask which one).
// The plot channel, the machine query and the HPGL post (in its own static
// copy) find their queues through it.
#pragma once

#include <string>

// Set by Ignore in the duplicate-port question: not asked again.
extern int ignore_duplicate_port;

// The local queue printing to the device of a port name: its position + 1
// (name in *name), 0 when none, -1 when the queues cannot be listed, -2
// when the operator aborted or the queue does not take raw data.
int find_port_printer(std::string* name, const std::string& port);

// Fills the ports table (platform/ports.h) from what is present: the serial
// and printer device nodes and the local queues whose device is usb://.  At
// the program's start and whenever a port set-up dialog opens.  The number
// of ports added, -1 when the table cannot be written.
int fill_ports_from_system();
