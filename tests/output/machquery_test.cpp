// Asking the plotter about its medium: the reply reader, the hard-clip
// query of a plot job and the measure-media command against a
// pseudo-terminal playing the plotter on COM1, and the cutter on a USB
// port asked through the real cutter driver library, a stand-in of the
// maker's port library and a raw queue of a private print server.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/plugin.h"
#include "outkit/serial.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cups_server.h"
#include "tests/support/output_channel_fixture.h"
#include "tests/support/pty_machine.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "mv-machquery.XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The plotter's side of one query, played from the wait loop of the
// exchange: once the query has arrived the reply goes out, one part per
// pass, and the line speed the program set is noted.
//
// The plotter also keeps the clock the query's time limit is measured by.
// Time goes by only for a question the plotter has heard and will not
// answer: each such one lets the whole limit pass, 50 ms a pass; while
// the plotter answers, or before the program's question has reached it,
// the clock stands still.  So a limit runs out by the plotter's silence
// alone, however slow the computer is.
struct Plotter {
    PtyMachine* machine = nullptr;
    std::string query;
    std::vector<std::string> parts;  // the reply, one write each
    std::string received;
    speed_t speed = 0;
    size_t next = 0;
    std::string asked = "OH;";  // what the program sends in each exchange
    size_t heard = 0;           // how many of them have arrived
    long now_ms = 0;            // the clock of the exchange
    long to_run_ms = 0;         // what the clock has still to run for unanswered questions
    int stall_ms = 0;           // real time each part of the reply waits (a loaded computer)
};
Plotter g_plotter;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

void play_plotter() {
    Plotter& p = g_plotter;
    if (!p.machine) return;
    p.received += p.machine->take_now();
    const bool answers = !p.query.empty() && p.received.find(p.query) != std::string::npos;
    const size_t heard = count_of(p.received, p.asked);
    if (!answers && heard > p.heard) p.to_run_ms += static_cast<long>(heard - p.heard) * (query_time_limit() + 1);
    p.heard = heard;
    if (!answers) {
        const long step = std::min(50L, p.to_run_ms);
        p.now_ms += step;
        p.to_run_ms -= step;
        return;
    }
    if (p.next == 0) {
        termios t = p.machine->attrs();
        p.speed = cfgetospeed(&t);
    }
    if (p.next < p.parts.size()) {
        if (p.stall_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.stall_ms));
        p.machine->send(p.parts[p.next++]);
    }
}

long plotter_clock() { return g_plotter.now_ms; }

std::vector<std::string> g_prompts;
void record_prompt(const char* text, bool) { g_prompts.emplace_back(text ? text : ""); }

struct Resize {
    int calls = 0;
    double x = -1, y = -1, w = -1, h = -1;
};
Resize g_resize;
int record_resize(double x, double y, double w, double h, Dc*) {
    ++g_resize.calls;
    g_resize = Resize{g_resize.calls, x, y, w, h};
    return 1;
}

class MachineQuery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        machine_.map_as("COM1");
        g_plotter = Plotter{};
        g_plotter.machine = &machine_;
        g_prompts.clear();
        g_resize = Resize{};
        machine_query_hooks().idle = &play_plotter;
        machine_query_hooks().clock_ms = &plotter_clock;
        machine_query_hooks().resize_work_frame = &record_resize;
        set_prompt_sink(&record_prompt);
        cur_port = 100;  // COM1
        cfg_plot_baudrate = 7;  // 9600
        plot_unit = 0;
        media_size = 500;
        cfg_plot_height = 350;
    }
    void TearDown() override {
        set_prompt_sink(nullptr);
        g_plotter = Plotter{};
    }
    // The plotter answers query with the reply in the given writes.
    static void answer(const std::string& query, std::vector<std::string> parts) {
        g_plotter.query = query;
        g_plotter.parts = std::move(parts);
        g_plotter.received.clear();
        g_plotter.heard = 0;
        g_plotter.next = 0;
    }
    PtyMachine machine_;
};

TEST(ParseReply, NumbersOfAReply) {
    const struct {
        const char* reply;
        int count;
        double v[4];
    } rows[] = {
        {";OH 10,-20,+30,40\r", 4, {10, -20, 30, 40}},
        {"5,6", 2, {5, 6, 1, 1}},
        {"", 0, {0, 0, 1, 1}},
        {"\t\r\n ;;7 8 9 10 11\r", 4, {7, 8, 9, 10}},  // at most four
        {"x-3y", 1, {-3, 0, 1, 1}},
        {"12.5", 2, {12, 5, 1, 1}},  // a point ends a number
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reply);
        double v[4] = {9, 9, 9, 9};
        EXPECT_EQ(parse_reply_numbers(r.reply, v), r.count);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v[i], r.v[i]) << i;
    }
    double v[4];
    EXPECT_EQ(parse_reply_numbers(nullptr, v), 0);
}

// Plotters that report their reach are asked at the [Plot] rate; the area
// is in drawing units, and a corner origin takes the configured sheet.
TEST_F(MachineQuery, HardClipOfAnsweringModels) {
    const struct {
        int model, unit;
        std::vector<std::string> reply;
        double clip[4];
    } rows[] = {
        {1, 0, {"-8000,-60", "00,8000,6000\r"}, {-200, -150, 200, 150}},
        {1, 1, {"-8000,-6000,8000,6000", "\r"}, {-20, -15, 20, 15}},
        {4, 0, {"0,0,16000,12000\r"}, {0, 0, 500, 350}},
        {4, 2, {"-1016,0,1016,2032\n"}, {-1, 0, 1, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "model " << r.model << " unit " << r.unit);
        plot_model = r.model;
        plot_unit = r.unit;
        answer("OH;", r.reply);
        ASSERT_EQ(query_hard_clip(r.model, &hard_clip[0], &hard_clip[1], &hard_clip[2], &hard_clip[3]), 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(hard_clip[i], r.clip[i], 1e-9) << i;
        EXPECT_EQ(g_plotter.received, "OH;");
        EXPECT_EQ(g_plotter.speed, B9600);
    }
    EXPECT_TRUE(msg_capture().boxes.empty());
    // The port is closed again.
    EXPECT_EQ(serial_open(0, 1024, 512, 17, 19), SERIAL_OK);
    serial_close(0);
}

TEST_F(MachineQuery, ModelsThatDoNotReportTheirReachAskNothing) {
    for (int model : {0, 2, 3, 5, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(model);
        plot_model = model;
        double c[4] = {9, 9, 9, 9};
        ASSERT_EQ(query_hard_clip(model, &c[0], &c[1], &c[2], &c[3]), 0);
        EXPECT_EQ(c[0], 0);
        EXPECT_EQ(c[1], 0);
        EXPECT_EQ(c[2], 500);
        EXPECT_EQ(c[3], 350);
    }
    // The user model asks only when it answers queries (items 200, 201).
    user_plotter.relative = 0;
    user_plotter.answers_query = 0;
    user_plotter.text[16] = "OH;";
    double c[4];
    ASSERT_EQ(query_hard_clip(10, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(machine_.take_now(), "");
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// The user model: its own query, its steps per millimetre and its reply
// end (item 21), after which two positive numbers are enough.
TEST_F(MachineQuery, UserModelAsksItsQueryWithItsSteps) {
    plot_model = 10;
    user_plotter.relative = 1;
    user_plotter.answers_query = 1;
    user_plotter.text[16] = "?HC\x03";
    user_plotter.steps_per_mm = 100;
    answer("?HC\x03", {"-1000,-500,1000,500\r"});
    double c[4];
    ASSERT_EQ(query_hard_clip(10, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_DOUBLE_EQ(c[0], -10);
    EXPECT_DOUBLE_EQ(c[3], 5);

    // With an end text the reply completes at it.
    user_plotter.text[21] = "#";
    answer("?HC\x03", {"3000,2000#"});
    ASSERT_EQ(cmd_set_checkpaper(nullptr), 0);
    EXPECT_DOUBLE_EQ(media_size, 30);
    EXPECT_DOUBLE_EQ(cfg_plot_height, 20);
    EXPECT_EQ(g_resize.calls, 1);
}

// A silent plotter: the query gives up at its limit, asks 2753 and starts
// again on OK; Cancel takes the sheet centred on the origin.
TEST_F(MachineQuery, SilentPlotterAsksAgainOrTakesTheCentredSheet) {
    set_query_time_limit(300);
    plot_model = 1;
    msg_capture().answers = {ID_OK, ID_CANCEL};
    double c[4];
    ASSERT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[0], -250);
    EXPECT_EQ(c[1], -175);
    EXPECT_EQ(c[2], 250);
    EXPECT_EQ(c[3], 175);
    ASSERT_EQ(msg_capture().boxes.size(), 2u);
    for (const auto& b : msg_capture().boxes) {
        EXPECT_EQ(b.text, load_str(2753));
        EXPECT_EQ(b.buttons, MB_OKCANCEL_);
    }
    EXPECT_EQ(g_plotter.received, "OH;OH;");
    // Any other answer ends the command.
    msg_capture().clear();
    msg_capture().answers = {ID_ABORT};
    EXPECT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), -1);
    // The reader is gone and the port closed: it opens again.
    ASSERT_EQ(serial_open(0, 1024, 512, 17, 19), SERIAL_OK);
    serial_close(0);

    // A longer wait shows the time left on the prompt line.
    set_query_time_limit(700);
    char reply[64];
    g_prompts.clear();
    EXPECT_EQ(port_query("OH;", reply, sizeof reply, 0), QUERY_TIMEOUT);
    const std::regex countdown("[0-9]+\\.[0-9] sec");
    int shown = 0;
    for (const auto& p : g_prompts) shown += std::regex_match(p, countdown);
    EXPECT_GE(shown, 1);
    EXPECT_EQ(g_prompts.back(), "");
}

TEST_F(MachineQuery, ParallelPortCannotBeAsked) {
    cur_port = 200;  // LPT1
    plot_model = 1;
    msg_capture().answers = {ID_OK};
    double c[4];
    ASSERT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[2], 250);
    EXPECT_EQ(c[1], -175);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2752));
    msg_capture().answers = {ID_CANCEL};
    EXPECT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), -1);
    EXPECT_EQ(machine_.take_now(), "");
}

// A plotter on a USB port is asked through the port's device node (a
// pseudo-terminal stands in for /dev/usb/lp0); a port that reaches a print
// queue cannot carry the reply and takes the settings after the question;
// a device that is gone is the port-not-ready message naming it.
TEST_F(MachineQuery, UsbPortIsAskedThroughItsDeviceNotThroughAQueue) {
    machine_.map_as("USB001");
    const std::string gone = "/nonexistent/usb/lp7";
    setenv("MORVANE_PORTS", ("USB002=printer:cutter;USB003=" + gone + ";" + getenv("MORVANE_PORTS")).c_str(), 1);
    plot_model = 1;
    double c[4];

    cur_port = 300;  // USB001: the device node
    answer("OH;", {"-8000,-6000,", "8000,6000\r"});
    ASSERT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[0], -200);
    EXPECT_EQ(c[3], 150);
    EXPECT_EQ(g_plotter.received, "OH;");
    EXPECT_TRUE(msg_capture().boxes.empty());

    cur_port = 301;  // USB002: a print queue
    answer("OH;", {"0,0,1,1\r"});
    msg_capture().answers = {ID_OK};
    ASSERT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[2], 250);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2752));
    EXPECT_EQ(machine_.take_now(), "");

    cur_port = 302;  // USB003: its device is not there
    msg_capture().clear();
    EXPECT_NE(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, std::string(load_str(2042)) + " [USB003: " + gone + "]");
}

// The measure command: the size each model's reply gives, and the models
// and answers that leave the settings alone.
TEST_F(MachineQuery, MeasureMediaByModel) {
    const struct {
        int model, unit;
        const char* query;
        const char* reply;
        double width, height;
    } rows[] = {
        {5, 0, "^OH\r", "0,0,4000,3000\r", 400, 300},
        {5, 2, "^OH\r", "100,100,2100,1100\r", 200, 100},  // always 0.1 mm
        {0, 0, "OH;", "-8000,-6000,8000,6000\r", 400, 300},
        {3, 1, "OH;", "0,0,16000,12000\r", 40, 30},
        {10, 0, "!Q", "0,0,2000,1000\r", 100, 50},  // item 100 = 20
    };
    user_plotter.relative = 1;
    user_plotter.text[16] = "!Q";
    user_plotter.steps_per_mm = 20;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "model " << r.model);
        plot_model = r.model;
        plot_unit = r.unit;
        answer(r.query, {r.reply});
        g_resize = Resize{};
        ASSERT_EQ(cmd_set_checkpaper(nullptr), 0);
        EXPECT_DOUBLE_EQ(media_size, r.width);
        EXPECT_DOUBLE_EQ(cfg_plot_height, r.height);
        EXPECT_EQ(g_resize.calls, 1);
        EXPECT_EQ(g_resize.x, 0);
        EXPECT_EQ(g_resize.y, 0);
        EXPECT_DOUBLE_EQ(g_resize.w, r.width);
        EXPECT_DOUBLE_EQ(g_resize.h, r.height);
    }
    EXPECT_TRUE(msg_capture().boxes.empty());

    // Models that cannot be asked change nothing.
    media_size = 500;
    g_resize = Resize{};
    for (int model : {6, 7, 8, 9}) {
        plot_model = model;
        EXPECT_EQ(cmd_set_checkpaper(nullptr), 2) << model;
    }
    // The user model without its definition (item 200).
    plot_model = 10;
    user_plotter.relative = -1;
    EXPECT_EQ(cmd_set_checkpaper(nullptr), 2);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2788));
    // The user model on a USB port without a driver library.
    user_plotter.relative = 1;
    cur_port = 300;
    EXPECT_EQ(cmd_set_checkpaper(nullptr), 2);
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(media_size, 500);
    EXPECT_EQ(g_resize.calls, 0);
    EXPECT_EQ(machine_.take_now(), "");
}

// No usable size (nothing measured, or a size of 0.01 or less) asks 2753:
// OK measures again, Cancel gives -2 with the settings untouched.
TEST_F(MachineQuery, MeasureMediaWithoutAUsableSize) {
    set_query_time_limit(300);
    plot_model = 1;
    answer("OH;", {"0,0,0,400\r"});
    msg_capture().answers = {ID_CANCEL};
    EXPECT_EQ(cmd_set_checkpaper(nullptr), -2);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2753));
    EXPECT_EQ(media_size, 500);
    EXPECT_EQ(g_resize.calls, 0);

    // Silence, then OK: asked again; the second answer is taken.
    answer("OH;OH;", {"0,0,4000,4000\r"});
    msg_capture().clear();
    msg_capture().answers = {ID_OK};
    EXPECT_EQ(cmd_set_checkpaper(nullptr), 0);
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(media_size, 100);

    // A parallel port: 2752, -1.
    cur_port = 201;
    msg_capture().clear();
    EXPECT_EQ(cmd_set_checkpaper(nullptr), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2752));
}

// A plotter that answers is never given up on because the computer was
// slow to read it: each part of its reply comes later than the limit of
// the whole exchange in real time, and the reply is still taken, without
// the no-size question.
TEST_F(MachineQuery, AnAnsweringPlotterOutlastsTheLimitOnASlowComputer) {
    set_query_time_limit(100);
    plot_model = 1;
    g_plotter.stall_ms = 150;
    answer("OH;", {"-8000,-6000,", "8000,6000\r"});
    msg_capture().answers = {ID_CANCEL};  // should the no-reply question come
    double c[4];
    ASSERT_EQ(query_hard_clip(1, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[0], -200);
    EXPECT_EQ(c[3], 150);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(g_plotter.received, "OH;");
}

// --- the cutter on a USB port -----------------------------------------------------------

using StandInSetFn = void (*)(int fail, int x0, int y0, int x1, int y1);
using StandInLogFn = const char* (*)();

// A plug-in folder holding the cutter driver and, when given, a stand-in of
// the port library beside it; the test holds the stand-in loaded too, to
// set it up and read what it was asked.
struct DriverFolder {
    TempDir dir;
    void* stand_in = nullptr;
    StandInSetFn set = nullptr;
    StandInLogFn log = nullptr;
    explicit DriverFolder(const char* variant) {
        fs::copy_file(fs::path(MV_PLUGIN_DIR) / "libhalvo.so", fs::path(dir.path) / "libhalvo.so");
        if (!variant) return;
        const fs::path port = fs::path(dir.path) / "libRDUPSLT.so";
        fs::copy_file(fs::path(MV_TEST_PLUGIN_DIR) / (std::string("librdup") + variant + ".so"), port);
        stand_in = dlopen(port.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (stand_in) {
            set = reinterpret_cast<StandInSetFn>(dlsym(stand_in, "StandIn_Set"));
            log = reinterpret_cast<StandInLogFn>(dlsym(stand_in, "StandIn_Log"));
        }
    }
    ~DriverFolder() {
        if (stand_in) dlclose(stand_in);
    }
};

class CutterQuery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        server_.use();
        ASSERT_TRUE(cutter_.ok());
        machine_query_hooks().resize_work_frame = &record_resize;
        g_resize = Resize{};
        plot_model = 10;
        plot_unit = 0;
        user_plotter.relative = 1;
        user_plotter.text[16] = "OH;";
        user_plotter.text[50] = "Halvo";
        user_plotter.steps_per_mm = 40;
        media_size = 500;
        cfg_plot_height = 350;
    }
    CupsServer server_;
    RawListener cutter_;
};

TEST_F(CutterQuery, MeasuresThroughTheDriverAndTheQueueOnThePort) {
    PortsGuard ports("USB001=" + cutter_.uri());
    ASSERT_TRUE(server_.add_raw_queue("Cutter", cutter_.uri())) << server_.error();
    DriverFolder driver("full");
    ASSERT_NE(driver.set, nullptr);
    set_plugin_folder(driver.dir.path);
    driver.set(0, 0, 0, 16000, 12000);
    cur_port = 300;  // USB001
    ASSERT_EQ(cmd_set_checkpaper(nullptr), 0);
    EXPECT_EQ(std::string(driver.log()), "Open(Cutter,0xC0000000,0,0,3,0x80,0);ReadSlot(16,0,1,0,8);Close();");
    EXPECT_DOUBLE_EQ(media_size, 400);
    EXPECT_DOUBLE_EQ(cfg_plot_height, 300);
    EXPECT_EQ(g_resize.calls, 1);
    EXPECT_TRUE(msg_capture().boxes.empty());
    // The port library is loaded only during the query.
    EXPECT_EQ(dlopen(plugin_file_path("Halvo").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // In centimetres the same steps give a tenth.
    plot_unit = 1;
    int rect[4] = {};
    ASSERT_EQ(cutter_driver_query("Halvo", rect, 40), 0);
    EXPECT_EQ(rect[2], 16000);
    ASSERT_EQ(cmd_set_checkpaper(nullptr), 0);
    EXPECT_DOUBLE_EQ(media_size, 40);
}

TEST_F(CutterQuery, FailuresOfQueueLibraryAndDriver) {
    // No queue on the port: the port as the settings name it and its device.
    RawListener other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(server_.add_raw_queue("Elsewhere", other.uri())) << server_.error();
    PortsGuard ports("USB001=" + cutter_.uri());
    DriverFolder driver("full");
    set_plugin_folder(driver.dir.path);
    cur_port = 300;
    int rect[4] = {7, 7, 7, 7};
    EXPECT_EQ(cutter_driver_query("Halvo", rect, 40), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("找不到連接埠 USB001(裝置 " + cutter_.uri() +
                                                        ")上的印表機佇列,無法詢問切割機"));
    EXPECT_EQ(rect[0], 7);

    ASSERT_TRUE(server_.add_raw_queue("Cutter", cutter_.uri())) << server_.error();
    // A library that is not there: 2921 with its name.
    msg_capture().clear();
    EXPECT_EQ(cutter_driver_query("Absent", rect, 40), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, std::string("libabsent.so") + (load_str(2921) + 2));
    // A name holding a folder is never loaded.
    msg_capture().clear();
    EXPECT_EQ(cutter_driver_query((driver.dir.path + "/libhalvo.so").c_str(), rect, 40), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);

    // A driver that lacks an export: 2922, and its release export runs.
    msg_capture().clear();
    set_plugin_folder(MV_TEST_PLUGIN_DIR);
    TempDir mark_dir;
    const std::string mark = mark_dir.path + "/free.mark";
    setenv("MV_TVIX_STUB_MARK", mark.c_str(), 1);
    EXPECT_EQ(cutter_driver_query("TvixPartial", rect, 40), -1);
    unsetenv("MV_TVIX_STUB_MARK");
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, std::string("libtvixpartial.so") + (load_str(2922) + 2));
    EXPECT_TRUE(fs::exists(mark));

    // Without the maker's port library the driver answers code 1 and the
    // command shows its text.
    DriverFolder bare(nullptr);
    set_plugin_folder(bare.dir.path);
    msg_capture().clear();
    EXPECT_EQ(cmd_set_checkpaper(nullptr), 1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("無法詢問切割機:找不到它的連接埠程式庫 'libRDUPSLT.so'"));
    EXPECT_EQ(media_size, 500);
    EXPECT_EQ(g_resize.calls, 0);
}

// The binder on its own: its statuses and the driver's calls.
TEST(CutterDriverBinder, BindsTheFourExports) {
    DriverFolder driver("full");
    ASSERT_NE(driver.set, nullptr);
    set_plugin_folder(driver.dir.path);
    {
        CutterDriverPlugin d("HALVO.DLL");
        ASSERT_EQ(d.Load(), 1);
        EXPECT_EQ(d.load_status, PLUGIN_OK);
        EXPECT_EQ(d.GetVersion(), 0x01000000);
        driver.set(2, 1, 2, 3, 4);
        int rect[4] = {5, 5, 5, 5};
        EXPECT_EQ(d.QueryHardClip("Q", rect, 40), 21);
        EXPECT_EQ(d.call_status, PLUGIN_OK);
        EXPECT_STREQ(d.GetErrStr(), "ERROR m_pfReadSlot\n");
        EXPECT_EQ(rect[0], 5);
    }
    CutterDriverPlugin none("Absent.dll");
    EXPECT_EQ(none.Load(), 0);
    EXPECT_EQ(none.load_status, PLUGIN_NOT_LOADED);
    int rect[4];
    EXPECT_EQ(none.QueryHardClip("Q", rect, 40), -1);
    EXPECT_EQ(none.call_status, PLUGIN_MISSING_EXPORT);
    EXPECT_EQ(none.GetErrStr(), nullptr);
    EXPECT_EQ(none.Free(), 0);
}

}  // namespace
