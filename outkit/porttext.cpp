/*
 * Builds the messages for failed ports and queues by filling string-table templates with the port
 * name, its device and the cause. The serial functions take a zero-based index and turn it into a
 * COM name, which also finds the device. The open and read texts use the last error recorded by
 * the serial code, so they must be built before another serial failure replaces it; the line and
 * parallel texts get the error number from their caller. Two further functions open an output path
 * and recognise a pipe that nobody reads.
 */
#include "outkit/porttext.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "outkit/serial.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/ports.h"

namespace {

constexpr int kStrSerialOpen = 2781;
constexpr int kStrSerialNoPort = 2782;
constexpr int kStrSerialRate = 2783;
constexpr int kStrSerialRead = 2785;
constexpr int kStrQueueMissing = 2790;
constexpr int kStrParallelOpen = 2792;
constexpr int kStrLineFailed = 2812;
constexpr int kStrNoReader = 2815;

// Index 1 gives "COM2", the form port_device looks up.
std::string com_name(int port) { return "COM" + std::to_string(port + 1); }

// A device name for the texts: the node the port maps to (a name of the
// system, converted for display), or a dash.
std::string device_of(const std::string& port_name) {
    const std::string d = port_device(port_name);
    return d.empty() ? "-" : path_text(d);
}

// Passes three strings whatever the template uses, as printf ignores surplus arguments. A template
// must therefore hold no conversion other than %s, and at most three of them. Text beyond 1023
// bytes is cut.
std::string fill(int id, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, load_str(id), a.c_str(), b.c_str(), c.c_str());
    return buf;
}

}  // namespace

std::string device_cause_text(int err) { return utf8_to_big5(device_cause_utf8(err)); }

std::string serial_open_failed_text(int port) {
    // Without a buffer, serial_error_text copies no text and just returns the recorded error
    // number.
    const int err = serial_error_text(nullptr, 0);
    const std::string name = com_name(port);
    return fill(kStrSerialOpen, name, device_of(name), device_cause_text(err));
}

std::string serial_rate_failed_text(int port, int status, int baud) {
    const std::string name = com_name(port);
    // This template takes the rate as an integer, which fill cannot pass. Any other status is
    // reported as a port that is not open.
    if (status == SERIAL_BAD_RATE) {
        char buf[512];
        std::snprintf(buf, sizeof buf, load_str(kStrSerialRate), name.c_str(), baud);
        return buf;
    }
    return fill(kStrSerialNoPort, name, device_of(name));
}

std::string serial_read_failed_text(int port) {
    const int err = serial_error_text(nullptr, 0);
    const std::string name = com_name(port);
    return fill(kStrSerialRead, name, device_of(name), device_cause_text(err));
}

std::string serial_line_failed_text(int port, int err) {
    const std::string name = com_name(port);
    return fill(kStrLineFailed, name, device_of(name), device_cause_text(err));
}

std::string port_queue_missing_text(const std::string& port_name) {
    std::string table = ports_table_path();
    // With no table path known, the message shows the table's bare name instead of a blank.
    if (table.empty()) table = kPortsTableName;
    char buf[2048];
    std::snprintf(buf, sizeof buf, load_str(kStrQueueMissing), port_name.c_str(), device_of(port_name).c_str(),
                  path_text(table).c_str(), port_name.c_str());
    return buf;
}

std::string parallel_open_failed_text(const std::string& port_name, int err) {
    return fill(kStrParallelOpen, port_name, device_of(port_name), device_cause_text(err));
}

std::string port_not_ready_text(const std::string& port_name) {
    // The table's words and paths are UTF-8; the message box speaks Big5.
    return std::string(load_str(2042)) + " [" + utf8_to_big5(port_with_target(port_name)) + "]";
}

int open_output_device(const std::string& path) { return open_output_node(path); }

bool no_reader(const std::string& path, int err) {
    struct stat st {};
    // ENXIO can also come from a device node with no device behind it, so the path must be an
    // existing FIFO as well.
    return err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string no_reader_text(const std::string& path) { return fill(kStrNoReader, path_text(path)); }
