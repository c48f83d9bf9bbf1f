#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/ports.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& p, const std::string& text) {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A case of its own: a working folder and a device tree (dev/ and sys/ of
// a folder that stands for the root) in a temporary folder, MORVANE_PORTS
// unset; the folders, the scan root and the variable come back after.
class PortsTable : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-ports.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        root_ = dir_ + "/root";
        work_ = dir_ + "/work";
        fs::create_directories(root_ + "/dev");
        fs::create_directories(work_);
        fs::create_directories(dir_ + "/program");
        old_program_ = program_folder();
        old_work_ = working_folder();
        set_folders(dir_ + "/program", work_);
        old_root_ = set_port_scan_root(root_);
        if (const char* m = getenv("MORVANE_PORTS")) {
            had_map_ = true;
            old_map_ = m;
        }
        unsetenv("MORVANE_PORTS");
    }
    void TearDown() override {
        set_port_scan_root(old_root_);
        set_folders(old_program_, old_work_);
        if (had_map_) setenv("MORVANE_PORTS", old_map_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A device node of the tree (an empty file stands for it).
    std::string node(const std::string& rel) {
        write(root_ + "/" + rel, "");
        return root_ + "/" + rel;
    }
    // The kernel's word on a ttyS node: its UART type, 0 for none.
    void uart(const std::string& tty, int type) {
        node("dev/" + tty);
        write(root_ + "/sys/class/tty/" + tty + "/type", std::to_string(type) + "\n");
    }

    std::string dir_, root_, work_;
    std::string old_program_, old_work_, old_root_, old_map_;
    bool had_map_ = false;
};

// What the shop has plugged in: an adapter with a by-id name (its ttyUSB1
// listed only once), another adapter without one, a modem-class adapter,
// one built-in UART (ttyS1 has none behind it), a USB printer node and two
// parallel ones; two CUPS queues with usb:// devices.
TEST_F(PortsTable, WrittenAtFirstStartAndKeptAcrossStarts) {
    node("dev/ttyUSB1");
    fs::create_directories(root_ + "/dev/serial/by-id");
    fs::create_symlink("../../ttyUSB1", root_ + "/dev/serial/by-id/usb-Fake_Engraver_0001-if00-port0");
    node("dev/ttyUSB0");
    node("dev/ttyACM0");
    uart("ttyS0", 4);
    uart("ttyS1", 0);
    node("dev/usb/lp0");
    node("dev/lp1");
    node("dev/lp0");
    const std::string by_id = root_ + "/dev/serial/by-id/usb-Fake_Engraver_0001-if00-port0";

    // First start: the table is written with every device present.
    ASSERT_EQ(fill_ports_table({"zeta", "Alpha"}), 9);
    const std::string path = work_ + "/PORTS.DEF";
    ASSERT_EQ(ports_table_path(), path);
    const std::string first = slurp(path);
    const std::string entries = "COM1=" + by_id + "\n" +
                                "COM2=" + root_ + "/dev/ttyUSB0\n" +
                                "COM3=" + root_ + "/dev/ttyACM0\n" +
                                "COM4=" + root_ + "/dev/ttyS0\n" +
                                "USB001=printer:Alpha\n"
                                "USB002=printer:zeta\n"
                                "USB003=" + root_ + "/dev/usb/lp0\n" +
                                "LPT1=" + root_ + "/dev/lp0\n" +
                                "LPT2=" + root_ + "/dev/lp1\n";
    ASSERT_GT(first.size(), entries.size());
    EXPECT_EQ(first.substr(first.size() - entries.size()), entries);
    EXPECT_EQ(first[0], ';');

    // Resolved through the table, in any letter case and number form.
    struct Case {
        const char* port;
        PortTargetKind kind;
        std::string path;
        std::string shown;
    } cases[] = {
        {"com1", PORT_TARGET_DEVICE, by_id, "COM1: " + by_id},
        {"COM04", PORT_TARGET_DEVICE, root_ + "/dev/ttyS0", "COM4: " + root_ + "/dev/ttyS0"},
        {"usb1", PORT_TARGET_QUEUE, "Alpha", "USB001: Alpha"},
        {"USB002", PORT_TARGET_QUEUE, "zeta", "USB002: zeta"},
        {"LPT2", PORT_TARGET_DEVICE, root_ + "/dev/lp1", "LPT2: " + root_ + "/dev/lp1"},
        // Ports the table does not name reach nothing.
        {"COM5", PORT_TARGET_NONE, "", "COM5: 無"},
        {"USB004", PORT_TARGET_NONE, "", "USB004: 無"},
        {"LPT3", PORT_TARGET_NONE, "", "LPT3: 無"},
    };
    for (const Case& c : cases) {
        const PortTarget t = port_target(c.port);
        EXPECT_EQ(t.kind, c.kind) << c.port;
        EXPECT_EQ(t.path, c.path) << c.port;
        EXPECT_EQ(port_with_target(c.port), c.shown) << c.port;
    }
    EXPECT_TRUE(port_device_present("COM1"));
    EXPECT_FALSE(port_device_present("COM5"));

    // Next start with nothing new: the file is not touched.
    EXPECT_EQ(fill_ports_table({"Alpha", "zeta"}), 0);
    EXPECT_EQ(slurp(path), first);

    // The operator's own table, under a lower-case name: kept byte for
    // byte, the ports it leaves out filled after it.  USB001 is set to
    // nothing and stays so; the adapter given to COM2 is not listed again.
    fs::remove(path);
    const std::string mine = "; the shop's ports\r\ncom2 = " + root_ + "/dev/ttyACM0\r\nUSB001=\r\n";
    write(work_ + "/ports.def", mine);
    ASSERT_EQ(fill_ports_table({"zeta", "Alpha"}), 8);
    EXPECT_FALSE(fs::exists(path));
    const std::string kept = slurp(work_ + "/ports.def");
    EXPECT_EQ(kept, mine + "COM1=" + by_id + "\n" +
                        "COM3=" + root_ + "/dev/ttyUSB0\n" +
                        "COM4=" + root_ + "/dev/ttyS0\n" +
                        "USB002=printer:Alpha\n"
                        "USB003=printer:zeta\n"
                        "USB004=" + root_ + "/dev/usb/lp0\n" +
                        "LPT1=" + root_ + "/dev/lp0\n" +
                        "LPT2=" + root_ + "/dev/lp1\n");
    EXPECT_EQ(port_target("COM2").path, root_ + "/dev/ttyACM0");
    EXPECT_EQ(port_target("USB001").kind, PORT_TARGET_NONE);

    // A device gone since: its port keeps its line and is not there.
    fs::remove(root_ + "/dev/ttyUSB0");
    EXPECT_EQ(fill_ports_table({}), 0);
    EXPECT_EQ(slurp(work_ + "/ports.def"), kept);
    EXPECT_FALSE(port_device_present("COM3"));
    EXPECT_EQ(port_with_target("COM3"), "COM3: " + root_ + "/dev/ttyUSB0");
}

TEST_F(PortsTable, EnvironmentFirstThenTableElseTheConventionalNodes) {
    // No table yet: the conventional nodes.
    struct Case {
        const char* port;
        const char* device;
    } plain[] = {
        {"COM1", "/dev/ttyS0"}, {"com32", "/dev/ttyS31"}, {"LPT2", "/dev/lp1"},
        {"USB002", "/dev/usb/lp1"}, {"COM0", ""}, {"LPT4", ""}, {"USB033", ""}, {"COMX", ""}, {"", ""},
    };
    for (const Case& c : plain) EXPECT_EQ(port_target(c.port).path, c.device) << c.port;

    // With a table, it decides; MORVANE_PORTS still comes first.
    write(work_ + "/Ports.Def", "COM1=/dev/ttyUSB7\n# note\nUSB001=printer:cutter\nUSB001=/dev/usb/lp9\nLPT1=\n"
                                "bad line\nXYZ=1\n");
    EXPECT_EQ(port_target("COM1").path, "/dev/ttyUSB7");
    EXPECT_EQ(port_target("USB001").kind, PORT_TARGET_QUEUE);
    EXPECT_EQ(port_target("USB001").path, "cutter");
    EXPECT_EQ(port_target("LPT1").kind, PORT_TARGET_NONE);
    EXPECT_EQ(port_target("COM2").kind, PORT_TARGET_NONE);
    setenv("MORVANE_PORTS", "COM1=/tmp/a;usb001=/tmp/b", 1);
    EXPECT_EQ(port_target("COM1").path, "/tmp/a");
    EXPECT_EQ(port_target("USB001").path, "/tmp/b");
    EXPECT_EQ(port_target("USB001").kind, PORT_TARGET_DEVICE);
    EXPECT_EQ(port_target("COM2").kind, PORT_TARGET_NONE);
    unsetenv("MORVANE_PORTS");

    // Without a working folder the program names its folder for plug-ins.
    set_folders(dir_ + "/program", "");
    EXPECT_EQ(port_target("COM1").path, "/dev/ttyS0");
    setenv("MORVANE_PROGRAM_DIR", work_.c_str(), 1);
    EXPECT_EQ(port_target("COM1").path, "/dev/ttyUSB7");
    unsetenv("MORVANE_PROGRAM_DIR");
}

TEST(PortNames, CanonicalForms) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"COM1", "COM1"},     {"com01", "COM1"},    {" Com16 ", "COM16"}, {"COM128", "COM128"}, {"COM129", ""},
        {"LPT3", "LPT3"},     {"lpt0", ""},         {"USB2", "USB002"},   {"usb032", "USB032"}, {"USB33", ""},
        {"ByPrinter", ""},    {"COM-1", ""},        {"COM1a", ""},        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical_port_name(c.in), c.out) << c.in;
}

}  // namespace
