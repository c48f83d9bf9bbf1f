/*
 * Resolves port codes to device paths or print queues and keeps the table that maps them. A lookup
 * tries the environment variable, then the table, and uses the conventional device nodes only when
 * no table can be read. The table is read again at each lookup, so edits take effect without a
 * restart. Filling it works the other way round: the devices found by scanning are compared with
 * what the entries already reach, and the rest get free codes. Both directions compare ports in
 * canonical form, and the only shared state is the scan root, guarded by a mutex.
 */
#include "platform/ports.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/files.h"

namespace fs = std::filesystem;

const char* const kPortsTableName = "PORTS.DEF";

namespace {

// Limits what fill_ports_table hands out. canonical_port_name accepts COM codes up to 128, so an
// operator can still name COM40 by hand.
constexpr int kComPorts = 16;
constexpr int kLptPorts = 3;
constexpr int kUsbPorts = 32;
constexpr const char* kQueuePrefix = "printer:";

std::mutex g_root_lock;
std::string g_scan_root;

// Returns a copy taken under the lock, so a scan works on one fixed root and does not hold the
// mutex while it walks folders.
std::string scan_root() {
    std::lock_guard<std::mutex> g(g_root_lock);
    return g_scan_root;
}

// Strips the carriage return too, so table lines ending in CR LF parse like plain ones. Line feeds
// stay, as parse_ports_table has already split on them.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// An empty value yields PORT_TARGET_NONE. A path is taken as written, without checking that it
// exists.
PortTarget target_of(const std::string& value) {
    PortTarget t;
    const std::string v = trim(value);
    if (v.empty()) return t;
    if (v.size() > std::strlen(kQueuePrefix) && strncasecmp(v.c_str(), kQueuePrefix, std::strlen(kQueuePrefix)) == 0) {
        t.kind = PORT_TARGET_QUEUE;
        // The prefix matches in any letter case and blanks after it are dropped: "Printer: cutter"
        // gives the queue "cutter".
        t.path = trim(v.substr(std::strlen(kQueuePrefix)));
        if (t.path.empty()) t.kind = PORT_TARGET_NONE;
        return t;
    }
    t.kind = PORT_TARGET_DEVICE;
    t.path = v;
    return t;
}

// The MORVANE_PORTS entry of a port ("NAME=path;NAME=path": the first entry
// of the name wins); false when the variable has none.
bool env_target(const std::string& name, PortTarget* out) {
    const char* map = std::getenv("MORVANE_PORTS");
    if (!map) return false;
    const std::string m(map);
    size_t at = 0;
    while (at <= m.size()) {
        size_t end = m.find(';', at);
        if (end == std::string::npos) end = m.size();
        const std::string entry = m.substr(at, end - at);
        const size_t eq = entry.find('=');
        // The name is compared as written apart from letter case, not in canonical form: a lookup
        // of COM01 misses an entry for COM1. In return, names that canonical_port_name refuses can
        // be mapped here.
        if (eq != std::string::npos && eq == name.size() && strncasecmp(entry.c_str(), name.c_str(), eq) == 0) {
            *out = target_of(entry.substr(eq + 1));
            // An empty value kept its old meaning: an empty device.
            if (out->kind == PORT_TARGET_NONE) out->kind = PORT_TARGET_DEVICE;
            return true;
        }
        // After the last entry end equals m.size(), so this steps past it and ends the loop.
        at = end + 1;
    }
    return false;
}

// The conventional node of a port when there is no table.
std::string default_device(const std::string& canonical) {
    if (canonical.empty()) return {};
    // The number is read as decimal despite leading zeros: USB002 gives 2 and so /dev/usb/lp1. The
    // caller must pass a canonical name, whose number is at least 1.
    const int n = std::atoi(canonical.c_str() + 3);
    if (canonical.compare(0, 3, "COM") == 0) return "/dev/ttyS" + std::to_string(n - 1);
    if (canonical.compare(0, 3, "LPT") == 0) return "/dev/lp" + std::to_string(n - 1);
    return "/dev/usb/lp" + std::to_string(n - 1);
}

// The numbered nodes "<folder>/<prefix>N", by number.
std::vector<std::string> numbered_nodes(const std::string& folder, const std::string& prefix) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    // A folder that is missing or cannot be read sets ec, which ends the loop and simply yields no
    // nodes.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = n.substr(prefix.size());
        // Six digits at most keep std::stol in range, and the digit test drops names that merely
        // share the prefix, such as ttySAC0 for ttyS.
        if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        found.emplace_back(std::stol(digits), it->path().string());
    }
    // Sorting on the number puts ttyUSB2 before ttyUSB10, which a sort by name would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// Follows symbolic links to the node itself. A path that cannot be resolved comes back unchanged,
// so an unplugged device still compares by its written path.
std::string real_path(const std::string& p) {
    std::error_code ec;
    const fs::path r = fs::canonical(p, ec);
    return ec ? p : r.string();
}

// True when the kernel reports a UART behind a ttyS node (the driver makes
// every ttyS node whether or not a port is there; type 0 means none).
bool uart_present(const std::string& root, const std::string& node) {
    std::string type;
    // A type that cannot be read counts as no port.
    if (!read_file_head(root + "/sys/class/tty/" + node + "/type", 16, type)) return false;
    return std::atoi(type.c_str()) != 0;
}

}  // namespace

std::string set_port_scan_root(const std::string& root) {
    std::lock_guard<std::mutex> g(g_root_lock);
    std::string old = g_scan_root;
    g_scan_root = root;
    return old;
}

std::string canonical_port_name(const std::string& name) {
    const std::string n = trim(name);
    // With three letters of prefix this leaves one to six digits, so atoi below cannot overflow.
    if (n.size() < 4 || n.size() > 9) return {};
    static const struct {
        const char* prefix;
        int max;
        const char* format;
    } kinds[] = {{"COM", 128, "COM%d"}, {"LPT", kLptPorts, "LPT%d"}, {"USB", kUsbPorts, "USB%03d"}};
    for (const auto& k : kinds) {
        if (strncasecmp(n.c_str(), k.prefix, 3) != 0) continue;
        const std::string digits = n.substr(3);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
        const int v = std::atoi(digits.c_str());
        if (v < 1 || v > k.max) return {};
        char buf[16];
        // The format fixes the one spelling used as a key elsewhere; fill_ports_table must build
        // its codes with the same formats for its set lookups to match.
        std::snprintf(buf, sizeof buf, k.format, v);
        return buf;
    }
    return {};
}

std::string ports_table_folder() {
    if (!working_folder().empty()) return working_folder();
    if (const char* d = std::getenv("MORVANE_PROGRAM_DIR"); d && *d) return d;
    return {};
}

std::string ports_table_path() {
    const std::string folder = ports_table_folder();
    if (folder.empty()) return {};
    return resolve_path_ci(folder, kPortsTableName);
}

std::vector<PortEntry> parse_ports_table(const std::string& text) {
    std::vector<PortEntry> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(at, end - at));
        // Advanced before the skips below, since each continue would otherwise read the same line
        // forever.
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        PortEntry e;
        e.name = trim(line.substr(0, eq));
        // Lines with an unknown port name are passed over here but stay in the file, because
        // fill_ports_table appends to the raw text instead of rebuilding it from the entries.
        if (canonical_port_name(e.name).empty()) continue;
        // The split is at the first '=', so a path may itself contain one.
        e.target = target_of(line.substr(eq + 1));
        out.push_back(e);
    }
    return out;
}

PortTarget port_target(const std::string& name) {
    PortTarget t;
    if (name.empty()) return t;
    // Asked before the name is checked, so the variable can also map names that are no known port
    // code.
    if (env_target(name, &t)) return t;
    const std::string canonical = canonical_port_name(name);
    if (canonical.empty()) return t;
    const std::string path = ports_table_path();
    std::string text;
    // A table that exists but cannot be read, or exceeds the size limit, is treated like a missing
    // one.
    if (path.empty() || !is_regular_file_path(path) || !read_file_bytes_max(path, text, kDataFileMaxBytes, nullptr)) {
        t.kind = PORT_TARGET_DEVICE;
        t.path = default_device(canonical);
        return t;
    }
    // The first entry naming the port decides, even one with an empty target. A readable table
    // without the port leaves it at PORT_TARGET_NONE, with no conventional node tried.
    for (const PortEntry& e : parse_ports_table(text))
        if (canonical_port_name(e.name) == canonical) return e.target;
    return t;
}

std::string port_with_target(const std::string& name) {
    const PortTarget t = port_target(name);
    // A name that is no port code is shown as given.
    const std::string shown = canonical_port_name(name).empty() ? name : canonical_port_name(name);
    return shown + ": " + (t.kind == PORT_TARGET_NONE || t.path.empty() ? std::string("無") : t.path);
}

bool port_device_present(const std::string& name) {
    const PortTarget t = port_target(name);
    // A queue counts as present without asking the print service.
    if (t.kind == PORT_TARGET_QUEUE) return true;
    if (t.kind != PORT_TARGET_DEVICE || t.path.empty()) return false;
    struct stat st{};
    // stat follows links, so a by-id link whose node is gone counts as absent.
    return ::stat(t.path.c_str(), &st) == 0;
}

std::vector<std::string> present_serial_devices() {
    const std::string root = scan_root();
    std::vector<std::string> out;
    std::set<std::string> reached;
    std::vector<std::string> by_id;
    std::error_code ec;
    for (fs::directory_iterator it(root + "/dev/serial/by-id", ec), end; !ec && it != end; it.increment(ec))
        by_id.push_back(it->path().string());
    // Directory order is unspecified; sorting makes devices receive the same COM codes from the
    // same set of names.
    std::sort(by_id.begin(), by_id.end());
    for (const std::string& p : by_id) {
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0) continue;  // a link to a node that went
        out.push_back(p);
        // Remembers the node behind the link: once a by-id name resolves to /dev/ttyUSB0, the loop
        // below skips that node.
        reached.insert(real_path(p));
    }
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        for (const std::string& p : numbered_nodes(root + "/dev", prefix)) {
            if (reached.count(real_path(p))) continue;
            if (std::strcmp(prefix, "ttyS") == 0 && !uart_present(root, fs::path(p).filename().string())) continue;
            out.push_back(p);
        }
    }
    return out;
}

std::vector<std::string> present_usb_printer_devices() { return numbered_nodes(scan_root() + "/dev/usb", "lp"); }

std::vector<std::string> present_parallel_devices() { return numbered_nodes(scan_root() + "/dev", "lp"); }

// Parses the existing text to learn which codes and targets are taken, collects new lines in a
// separate string, then writes old text and additions together. MORVANE_PORTS plays no part, so a
// port mapped there may still get a line.
int fill_ports_table(const std::vector<std::string>& usb_queues) {
    const std::string folder = ports_table_folder();
    if (folder.empty()) return -1;
    const std::string path = resolve_path_ci(folder, kPortsTableName);
    std::string text;
    const bool exists = is_regular_file_path(path);
    // A table too large to be one is left as it is.
    if (exists && !read_file_bytes_max(path, text, kDataFileMaxBytes, nullptr)) return -1;
    if (!exists)
        // The operator reads and edits the table (the messages about a port
        // without a queue send them here): its notes are in the program's
        // language.
        text = "; Morvane 連接埠表:每個連接埠代碼連接的裝置或印表機佇列。\n"
               "; 裝置寫它的路徑(/dev/serial/by-id/...、/dev/ttyUSB0、/dev/lp0);\n"
               "; 列印服務的佇列寫 \"printer:\" 加上佇列名稱,例如 COM2=printer:cutter;\n"
               "; '=' 之後不寫任何東西,這個連接埠就不連接任何裝置。\n"
               "; 這裡沒有的連接埠,會在下次啟動或開啟連接埠設定時依現有的裝置補上;這裡寫的行都會保留。\n";

    const std::vector<PortEntry> entries = parse_ports_table(text);
    std::set<std::string> named, reached_devices, reached_queues;
    for (const PortEntry& e : entries) {
        // A port with nothing after '=' is recorded as well: with "COM1=" in the table, the first
        // new serial device goes to COM2.
        named.insert(canonical_port_name(e.name));
        if (e.target.kind == PORT_TARGET_DEVICE) {
            reached_devices.insert(e.target.path);
            // Both spellings are kept, so a table line for /dev/ttyUSB0 also covers the by-id link
            // that the scan reports for the same node.
            reached_devices.insert(real_path(e.target.path));
        } else if (e.target.kind == PORT_TARGET_QUEUE) {
            reached_queues.insert(e.target.path);
        }
    }
    std::string added;
    int count = 0;
    // Gives each target the lowest port of the kind no entry names.
    auto assign = [&](const char* format, int max, const std::string& value) {
        // When every code of the kind is named, the loop runs out and the target is left without a
        // line or a count.
        for (int n = 1; n <= max; ++n) {
            char port[16];
            std::snprintf(port, sizeof port, format, n);
            if (named.count(port)) continue;
            // Marks the code as used, so the next target moves on to a higher one.
            named.insert(port);
            added += std::string(port) + "=" + value + "\n";
            ++count;
            return;
        }
    };
    auto device_new = [&](const std::string& p) {
        return !reached_devices.count(p) && !reached_devices.count(real_path(p));
    };
    for (const std::string& d : present_serial_devices())
        if (device_new(d)) assign("COM%d", kComPorts, d);
    std::vector<std::string> queues = usb_queues;
    std::sort(queues.begin(), queues.end(), [](const std::string& a, const std::string& b) {
        const int c = strcasecmp(a.c_str(), b.c_str());
        // Names equal but for letter case are ordered by their bytes, so the order does not depend
        // on how the caller listed them.
        return c != 0 ? c < 0 : a < b;
    });
    // Queues come before the USB printer nodes and so take the lower USB codes.
    for (const std::string& q : queues)
        if (!q.empty() && !reached_queues.count(q)) assign("USB%03d", kUsbPorts, kQueuePrefix + q);
    for (const std::string& d : present_usb_printer_devices())
        if (device_new(d)) assign("USB%03d", kUsbPorts, d);
    for (const std::string& d : present_parallel_devices())
        if (device_new(d)) assign("LPT%d", kLptPorts, d);

    // An existing table with nothing to add is not rewritten. A new one is written even without
    // devices, so the operator finds the notes.
    if (exists && count == 0) return 0;
    // Without this, a last line lacking its line feed would run together with the first added
    // entry.
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (!atomic_write_file(path, text + added)) return -1;
    return count;
}
