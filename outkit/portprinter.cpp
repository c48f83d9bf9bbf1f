#include "outkit/portprinter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/docstate.h"
#include "core/messages.h"
#include "outkit/printq.h"
#include "outkit/serial.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/ports.h"

int ignore_duplicate_port = 0;

namespace {

// The print service refused to list its queues.
constexpr int kStrListRefused = 2789;

// The device named by a queue's device URI: what follows the scheme of a
// local device ("file:", "parallel:", "serial:", "usb:"), without options;
// any other URI stands for itself.
std::string uri_device(const std::string& uri) {
    for (const char* scheme : {"file://", "file:", "parallel:", "serial:"}) {
        const size_t n = std::strlen(scheme);
        if (uri.compare(0, n, scheme) == 0) return uri.substr(n, uri.find('?') == std::string::npos ? std::string::npos : uri.find('?') - n);
    }
    return uri;
}

bool queue_is_raw(const LocalPrinter& p) { return p.make_model == "Local Raw Printer"; }

}  // namespace

int find_port_printer(std::string* name, const std::string& port) {
    std::vector<LocalPrinter> queues;
    const int st = list_local_printers(queues);
    if (st != 0) {
        error_box(load_str(kStrListRefused));
        return -1;
    }
    if (queues.empty()) return -1;
    // The ports table may name the queue itself (a queue on a usb:// device
    // has no device node to match); else the queues printing to the port's
    // device are the port's.
    const PortTarget target = port_target(port);
    const std::string device = port_device(port);
    if (target.kind != PORT_TARGET_QUEUE && device.empty()) return 0;
    int found = 0;
    for (size_t i = 0; i < queues.size(); ++i) {
        const LocalPrinter& q = queues[i];
        if (target.kind == PORT_TARGET_QUEUE ? q.name != target.path : uri_device(q.device_uri) != device) continue;
        if (!queue_is_raw(q)) {
            char text[1024];
            std::snprintf(text, sizeof text, load_str(2757), path_text(q.name).c_str());
            error_box(text);
            return -2;
        }
        if (!found) {
            found = static_cast<int>(i) + 1;
            if (name) *name = q.name;
            continue;
        }
        if (ignore_duplicate_port) continue;
        char text[1024];
        std::snprintf(text, sizeof text, load_str(2756), port.c_str(),
                      path_text(queues[found - 1].name).c_str());
        MsgBoxRequest r;
        r.title = app_title;
        r.text = text;
        r.icon = MB_ICON_QUESTION;
        r.buttons = MB_ABORTRETRYIGNORE_;
        r.default_button = 2;
        const int answer = show_msg_box(r);
        if (answer == ID_ABORT || answer == ID_CANCEL) return -2;
        if (answer == ID_IGNORE) ignore_duplicate_port = 1;
        break;
    }
    return found;
}

int fill_ports_from_system() {
    std::vector<LocalPrinter> queues;
    std::vector<std::string> usb;
    // Without a print server the device nodes are still filled in.
    if (list_local_printers(queues) == 0)
        for (const LocalPrinter& q : queues)
            if (q.device_uri.compare(0, 6, "usb://") == 0) usb.push_back(q.name);
    return fill_ports_table(usb);
}
