// The operator's texts of a port or printer queue that failed: each names
// the port as the settings show it (COM2, LPT1, USB002), the device or
// queue that was tried and the cause in the program's own words.  Texts
// are Big5 bytes, like every message box text.
#pragma once

#include <string>
#include <vector>

// The cause of a failed system call on a device, by its error number.
std::string device_cause_text(int err);
// A serial port that could not be opened (zero-based index): the port, its
// device and the cause of the last serial failure (serial_error_text).
std::string serial_open_failed_text(int port);
// A serial port that refused a setting: status SERIAL_BAD_PORT (the port is
// not open) or SERIAL_BAD_RATE (the rate cannot be run).
std::string serial_rate_failed_text(int port, int status, int baud);
// A read from the serial port failed: the port and the cause.
std::string serial_read_failed_text(int port);
// The line of a serial port failed while a job used it (the machine went
// away, a write failed): the port, its device and the cause `err` (an
// errno, as serial_error_text gave it when the line failed).
std::string serial_line_failed_text(int port, int err);
// No printer queue serves the port named port_name: the port, its device,
// and the two things an operator can do about it (a raw queue on the
// device, or a line of the ports table naming the port's queue).  Queue
// names cannot hold '/', so no queue named after the port is suggested.
std::string port_queue_missing_text(const std::string& port_name);
// A parallel port's device could not be opened for writing.
std::string parallel_open_failed_text(const std::string& port_name, int err);
// The port-not-ready message naming the port and the device or queue the
// ports table gives it: "... [COM2: /dev/ttyUSB0]".
std::string port_not_ready_text(const std::string& port_name);

// Opens a device or a pipe an output writes to, without waiting for
// anything to be ready at the other end (open_output_node: a pipe gets a
// moment for its reader to start); its writes then wait as usual.  A
// descriptor, or -1 with errno set (ENXIO for a pipe no program reads).
int open_output_device(const std::string& path);
// True when the open of path failed with err because no program reads the
// pipe it names.
bool no_reader(const std::string& path, int err);
// "No program reads <path>, nothing was written" (Big5).
std::string no_reader_text(const std::string& path);
