#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/docstate.h"
#include "core/messages.h"
#include "outkit/portprinter.h"
#include "outkit/serial.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "tests/support/cups_server.h"
#include "tests/support/output_channel_fixture.h"
#include "tests/support/pty_machine.h"

namespace fs = std::filesystem;

namespace {

// A fresh working folder (no ports table yet) and an empty device tree of
// the case's own, MORVANE_PORTS unset: what a new operator starts with.
// The folders, the scan root and the variable come back after.
class FreshPorts : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-portsout.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        root_ = dir_ + "/root";
        work_ = dir_ + "/work";
        fs::create_directories(root_ + "/dev");
        fs::create_directories(work_);
        old_program_ = program_folder();
        old_work_ = working_folder();
        set_folders(dir_, work_);
        old_root_ = set_port_scan_root(root_);
        if (const char* m = getenv("MORVANE_PORTS")) {
            had_map_ = true;
            old_map_ = m;
        }
        unsetenv("MORVANE_PORTS");
        msg_capture().clear();
    }
    void TearDown() override {
        serial_reset();
        set_port_scan_root(old_root_);
        set_folders(old_program_, old_work_);
        if (had_map_) setenv("MORVANE_PORTS", old_map_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string dir_, root_, work_;
    std::string old_program_, old_work_, old_root_, old_map_;
    bool had_map_ = false;
};

// An engraver on a USB-serial adapter: the adapter's by-id name links to
// the line's device (a pseudo-terminal here).  The table gives it COM1 and
// the serial layer opens it as COM1.
TEST_F(FreshPorts, AdapterByIdFoundAsComPortThroughTheTable) {
    PtyMachine machine;
    ASSERT_TRUE(machine.ok()) << machine.error();
    const std::string by_id = root_ + "/dev/serial/by-id/usb-Fake_Engraver_0001-if00-port0";
    fs::create_directories(fs::path(by_id).parent_path());
    fs::create_symlink(machine.device(), by_id);

    ASSERT_EQ(fill_ports_from_system(), 1);
    EXPECT_EQ(port_device("COM1"), by_id);
    ASSERT_EQ(serial_open(0, 1024, 1024, 17, 19), SERIAL_OK);
    ASSERT_EQ(serial_write(0, "G0 X1\r", 6), 6);
    EXPECT_EQ(machine.take(6), "G0 X1\r");
    serial_close(0);
}

// A port whose device is missing, or that the table gives none, is refused
// by name with the port-not-ready message, before any line is opened.
TEST_F(FreshPorts, PortWithoutItsDeviceIsRefusedNamingIt) {
    QuietProgress progress;
    const std::string gone = root_ + "/dev/serial/by-id/usb-Gone-if00-port0";
    ASSERT_EQ(fill_ports_from_system(), 0);
    {
        // The operator's line for an adapter that is not plugged in.
        FILE* f = std::fopen(ports_table_path().c_str(), "a");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "COM2=%s\n", gone.c_str());
        std::fclose(f);
    }
    struct Case {
        int code;
        std::string shown;
    } cases[] = {
        {101, "COM2: " + gone},
        {104, "COM5: 無"},
    };
    for (const Case& c : cases) {
        msg_capture().clear();
        cur_port = c.code;
        plot_way = 0;
        EXPECT_EQ(plot_open(), PLOT_PORT_FAILED) << c.shown;
        plot_close(-1);
        ASSERT_EQ(msg_capture().boxes.size(), 1u) << c.shown;
        EXPECT_EQ(msg_capture().boxes[0].text, std::string(load_str(2042)) + " [" + utf8_to_big5(c.shown) + "]");
    }
}

// A cutter on a CUPS queue with a usb:// device (the server's usb backend
// hands the job to the test's listener, as the real one hands it to the
// device): the table gives the queue USB001, and a plot to USB001 arrives.
TEST_F(FreshPorts, UsbQueueFoundAsUsb001AndAPlotDeliveredToIt) {
    RawListener cutter;
    ASSERT_TRUE(cutter.ok());
    CupsServer server(cutter.port());
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(server.add_raw_queue("cutter", "usb://Fake/Cutter?serial=1")) << server.error();
    ASSERT_TRUE(server.add_raw_queue("office", other.uri())) << server.error();

    ASSERT_EQ(fill_ports_from_system(), 1);
    EXPECT_EQ(port_target("USB001").kind, PORT_TARGET_QUEUE);
    EXPECT_EQ(port_with_target("USB001"), "USB001: cutter");
    std::string queue;
    EXPECT_GT(find_port_printer(&queue, "USB001"), 0);
    EXPECT_EQ(queue, "cutter");

    QuietProgress progress;
    cur_port = 300;
    plot_way = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(plot_write("IN;PU0,0;PD100,0;\x03"), PLOT_OK);
    plot_close(0);
    std::string job;
    ASSERT_TRUE(cutter.take_job(&job)) << server.log();
    EXPECT_EQ(job, "IN;PU0,0;PD100,0;\x03");
    EXPECT_EQ(other.jobs_waiting(), 0u);
}

}  // namespace
