// The ports table: which device or printer queue each port code reaches.
//
// The program names its machine connections by port codes (COM1-COM16,
// LPT1-LPT3, USB001-USB032).  On this system those are not devices of their
// own: a serial machine hangs on a USB-serial adapter (/dev/serial/by-id/...,
// /dev/ttyUSB0, /dev/ttyACM0) or a built-in port (/dev/ttyS0), a USB cutter
// on a CUPS queue with a usb:// device or on /dev/usb/lp0.  The table
// "PORTS.DEF" of the working folder (found in any letter case) says which:
//
//     ; comment
//     COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
//     LPT1=/dev/lp0
//     USB001=printer:cutter
//
// a path for a device, "printer:" and a queue name for a CUPS queue, nothing
// after '=' for a port the operator wants to reach nothing.  The table is
// written at the first start and later only appended to: ports it does not
// name are filled from the devices present (fill_ports_table), so what the
// operator wrote is never changed.  A port the table does not name reaches
// nothing: it is refused with the port-not-ready message, never sent to a
// guessed device.
//
// The environment variable MORVANE_PORTS ("COM2=/dev/ttyUSB0;LPT1=/tmp/plot")
// comes before the table.  Without a table (no working folder known, or a
// plug-in run outside the program) the conventional nodes stand: COMn is
// /dev/ttyS(n-1), LPTn /dev/lp(n-1), USBnnn /dev/usb/lp(nnn-1).
//
// Every copy of the layer (the program's and the plug-ins') reads the same
// file: the working folder, or in a plug-in the folder the program names in
// MORVANE_PROGRAM_DIR.
#pragma once

#include <string>
#include <vector>

// The file name of the table in the working folder.
extern const char* const kPortsTableName;

enum PortTargetKind { PORT_TARGET_NONE = 0, PORT_TARGET_DEVICE = 1, PORT_TARGET_QUEUE = 2 };

struct PortTarget {
    PortTargetKind kind = PORT_TARGET_NONE;
    std::string path;  // the device path, or the queue name
};

// One line of the table that names a port.
struct PortEntry {
    std::string name;  // the port code as written ("COM1", "usb001")
    PortTarget target;
};

// Canonical port name of a code in any letter case and with any leading
// zeros ("com01" -> "COM1", "usb2" -> "USB002"); empty for anything else.
std::string canonical_port_name(const std::string& name);

// The table's path: the existing file (any letter case) in the folder the
// table lives in, else where it would be made; empty when no folder is known.
std::string ports_table_path();
// The folder of the table: the working folder, else MORVANE_PROGRAM_DIR.
std::string ports_table_folder();

// The entries of a table text, in order (later duplicates of a port are
// ignored when resolving).
std::vector<PortEntry> parse_ports_table(const std::string& text);

// The device or queue a port name reaches (see above).
PortTarget port_target(const std::string& name);

// "COM2: /dev/ttyUSB0", "USB001: cutter", "COM5: 無": a port and what it
// reaches, for the set-up dialogs and the port-not-ready message.
std::string port_with_target(const std::string& name);
// True when the port reaches a device node that exists or a queue; false
// for a port without a device or with a device that is not there.
bool port_device_present(const std::string& name);

// The serial devices present, in the order they get COM ports:
// /dev/serial/by-id (by name), then ttyUSB, ttyACM and ttyS (by number;
// a ttyS only when the kernel reports a UART behind it); a node that a
// by-id name already reaches is not listed again.
std::vector<std::string> present_serial_devices();
// The USB printer nodes (/dev/usb/lp*) and parallel printer nodes
// (/dev/lp*) present, by number.
std::vector<std::string> present_usb_printer_devices();
std::vector<std::string> present_parallel_devices();

// Writes the table when the folder has none and appends a line for every
// device present that no entry reaches yet, on the lowest port codes no
// entry names: serial devices on COM1-COM16, the queues `usb_queues` (CUPS
// queues with a usb:// device, sorted here by name) and then the USB printer
// nodes on USB001-USB032, the parallel nodes on LPT1-LPT3.  Lines the table
// has are kept byte for byte.  The number of entries added, -1 when the
// table cannot be written or no folder is known.
int fill_ports_table(const std::vector<std::string>& usb_queues);

// For tests: the folder that stands for the root of /dev and /sys in the
// device scan (empty: the real ones).  Returns the previous one.
std::string set_port_scan_root(const std::string& root);
