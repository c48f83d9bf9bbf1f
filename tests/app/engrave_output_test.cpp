// The engraving output (34511) as the operator runs it: through the
// command driver with its dialogs answered by control ids, the post table
// of the working folder choosing the post plug-in, and the real G-code
// post writing its NC file; a recording post stands in for the plug-ins
// whose answers a case needs to choose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/compose.h"
#include "app/viewcmds.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/plugin.h"
#include "outkit/ioparam.h"
#include "outkit/platelayout.h"
#include "output/engout.h"
#include "output/engset.h"
#include "output/install.h"
#include "output/machsetup.h"
#include "output/machtable.h"
#include "output/ncfile.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "output/vartext.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "tests/app/started_frame.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/support/bytes_check.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/env_guard.h"
#include "tests/support/operator_text.h"
#include "tests/support/plugin_boxes.h"
#include "tests/support/post_record.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct ModalGuard {
    explicit ModalGuard(ModalHook h) { set_modal_hook(std::move(h)); }
    ~ModalGuard() { set_modal_hook(nullptr); }
};


// The records of a cut list: kind and the first two coordinates.
std::vector<double> records_of(const CUTHEAD& h) {
    std::vector<double> v;
    for (const CUTNODE* n = h.first; n; n = n->next)
        for (double x : {static_cast<double>(n->type), n->d.seg.from.x, n->d.seg.from.y}) v.push_back(x);
    return v;
}

// A material file with its thickness range and no cutting data.
std::string material_file(double lo, double hi) {
    std::string b("TELVIX-CUT-DATAV1.10", 20);
    auto u16 = [&](uint16_t v) { b.append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}); };
    auto f64 = [&](double v) {
        char raw[8];
        std::memcpy(raw, &v, 8);
        b.append(raw, 8);
    };
    u16(0x2003);
    u16(16);
    f64(lo);
    f64(hi);
    u16(0x1325);
    return b;
}

// Dialogs a library runs with its own copy of the toolkit's code go to
// on_dialog (by object name); their message boxes are recorded and closed.
class LibraryDialogs {
public:
    std::function<void(QDialog*)> on_dialog;
    std::vector<std::string> boxes, seen;
    LibraryDialogs() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->property("mv_seen").toBool()) return;
            w->setProperty("mv_seen", true);
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes.push_back(box->text().toStdString());
                box->accept();
            } else if (auto* d = qobject_cast<QDialog*>(w)) {
                seen.push_back(d->objectName().toStdString());
                QTimer::singleShot(0, d, [this, d] {
                    if (on_dialog) on_dialog(d);
                });
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// The one box after a program was written to a file: its name and size.
void expect_written_box(const std::vector<std::string>& boxes, const std::string& path) {
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = big5_to_utf8(boxes[0]);
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(fs::file_size(path)) + " 位元組"), std::string::npos) << text;
}

const char* const kKovrinHeader = "Router/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Router/kovrin.dll/T.DEF\n";
const char* const kQestaHeader = "Plotter/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Cutter/qesta.dll/T.DEF\n";

class EngraveOutput : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-engout.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        work_ = dir_ + "/work";
        plugins_ = dir_ + "/plugins";
        fs::create_directories(work_);
        fs::create_directories(plugins_);
        set_folders(work_, work_);
        // The job's folder, where the drawing dialogs (and so the NC file
        // dialog) start.
        std::snprintf(work_dir, sizeof work_dir, "%s", work_.c_str());
        config_ = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", dir_ + "/config");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir_ + "/config"));
        install_app();
        install_output();
        record_ = dir_ + "/record.txt";
        rec_env_ = std::make_unique<EnvGuard>("MV_POSTREC_FILE", record_);
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        doc_name = kUntitled;
        free_cut_list(&cut_list);
        set_plugin_folder("");
        fs::remove_all(dir_);
    }

    // The plug-in folder holds the named libraries as links to built ones.
    void use_plugins(const std::map<std::string, std::string>& links) {
        for (const auto& [name, target] : links) fs::create_symlink(target, plugins_ + "/" + name);
        set_plugin_folder(plugins_);
    }
    static std::string test_lib(const char* name) { return std::string(MV_TEST_PLUGIN_DIR) + "/lib" + name + ".so"; }

    // The build's own fonts with DejaVu Sans as the English font, the
    // default layers, one tool and the job's heights, an empty cut list.
    // False when the system lacks the font.
    bool serial_job_setup() {
        const char* const dejavu = "/usr/share/fonts/truetype/dejavu";
        if (!fs::exists(std::string(dejavu) + "/DejaVuSans.ttf")) return false;
        build_scramble_table(0, font_scramble_table);
        set_ttf_font_source({});
        const std::string own = dir_ + "/fonts";
        fs::create_directories(own);
        for (const char* n : {"MVNEW.CHP", "MVNEW.ENP"})
            fs::copy_file(fixture_path(std::string("fonts/") + n), own + "/" + n);
        init_font_catalogs(own.c_str());
        FontCatalog::SetTtfFolder(dejavu);
        const int n = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
        en_font_catalog.Select(n - 1);
        layer_table_init_default(layer_table);
        tool_table.LoadText("[MM]\n1/3/100/50/18000/\n");
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.3;
        reset_cut_state();
        return true;
    }
    // A line of text laid out at (10, 10) and moved by (dx, dy) into the
    // drawing.
    void draw_text(const char* text, double dx, double dy) {
        EHEAD out;
        ehead_init(&out);
        layout_text_horizontal_str(&out, 10, 10, 0, 0, char_spacing, eng_char_spacing, 0, text);
        while (ENODE* e = out.first) {
            ehead_unlink(&out, e);
            as_insert(e)->x += dx;
            as_insert(e)->y += dy;
            measure_entity(e);
            ehead_append(&draw_list, e);
        }
    }

    // A job of one line.
    void one_line() {
        reset_cut_state();
        add_cut_segment(DPT{1, 2}, DPT{30, 40}, nullptr);
    }

    // The NC file dialog answered: destination, program name and file; other
    // dialogs (the plotter-language post's settings) by their OK.
    ModalHook answer(int dest, const std::string& prog, const std::string& file) {
        return [=, this](QDialog& d) {
            dialogs_.push_back(d.objectName().toStdString());
            if (auto* nc = dynamic_cast<CNcFileDialog*>(&d)) {
                dlg_ctl<QRadioButton>(nc, dest == 0 ? 1157 : 1158)->click();
                dlg_ctl<QLineEdit>(nc, 1159)->setText(QString::fromStdString(prog));
                nc->selectFile(QString::fromStdString(file));
                nc->accept();
                return nc->result();
            }
            if (auto* ok = dlg_ctl<QPushButton>(&d, 1)) ok->click();
            return d.result();
        };
    }

    std::vector<std::string> box_texts() const {
        std::vector<std::string> v;
        for (const MsgBoxRequest& r : msg_capture().boxes) v.push_back(r.text);
        return v;
    }

    std::string dir_, work_, plugins_, record_;
    std::unique_ptr<EnvGuard> config_, rec_env_;
    std::vector<std::string> dialogs_;
};

}  // namespace

// The G-code post through the whole road: the NC file dialog, the I/O
// parameter file brought in line with the port settings (keys the program
// does not set kept), the real libkovrin.so writing the golden program, and
// cut_list as it was.
TEST_F(EngraveOutput, TheGcodePostWritesTheGoldenProgram) {
    write_text(work_ + "/TVIX-MV.DRV", slurp(fixture_path("kovrin/job/TVIX-MV.DRV")));
    // The material file: no block, so no feeds change.
    fs::create_directories(work_ + "/Kbf");
    write_text(work_ + "/Kbf/Korvel.kbf", material_file(0.1, 100));
    IO_PARAM io;
    init_io_param(&io);
    io.omit_start_tx = 1;
    io.omit_null_rx = 1;
    io.sequence_step = 7;
    ASSERT_EQ(write_io_param_file(io, work_ + "/LUMEX.PRM"), 0);
    cfg_io_port = 4;      // COM3 as the old list names it
    cfg_io_baudrate = 8;  // 19200
    cfg_io_eng_to = 2;    // the plotter-language post's "file": a file here too
    cfg_divide_len = 0;

    CutListFixture fixture;
    every_kind_list(fixture);
    for (const CUTNODE* n = fixture.head()->first; n; n = n->next) {
        CUTNODE* c = new_cut_node(n->type);
        ASSERT_NE(c, nullptr);
        c->d = n->d;
        cut_append(&cut_list, c);
    }
    const std::vector<double> before = records_of(cut_list);

    PluginBoxes plugin_boxes;
    const std::string nc = work_ + "/O1000.NC";
    ModalGuard hook(answer(1, "1000", nc));
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(dialogs_, (std::vector<std::string>{"286"}));
    expect_written_box(box_texts(), nc);
    EXPECT_TRUE(plugin_boxes.texts.empty());
    bool ok = false;
    const std::vector<uint8_t> bytes = read_file_bytes(nc, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(same_bytes_as_file(bytes, fixture_path("kovrin/job/every_kind.nc")));
    EXPECT_EQ(records_of(cut_list), before);
    EXPECT_EQ(post_plugin_name, "kovrin.dll");
    EXPECT_EQ(cfg_io_eng_to, 1);

    IO_PARAM after;
    init_io_param(&after);
    ASSERT_EQ(read_io_param_file(&after, work_ + "/LUMEX.PRM"), 0);
    IO_PARAM want = io;
    want.port_index = 2;
    want.baud_rate = 19200;
    after.load_result = want.load_result = 0;
    EXPECT_EQ(std::memcmp(&after, &want, sizeof want), 0) << slurp(work_ + "/LUMEX.PRM");
}

// The material field of the NC file dialog emptied is no material chosen:
// the job goes through the G-code post with its own feeds and says one
// thing, the written box.  The post was handed "KBF\\.kbf", said it could
// not find ".../Kbf/.kbf", and the written box followed.  The empty field
// is what the next output offers.
TEST_F(EngraveOutput, AnEmptyMaterialFieldIsNoMaterialAndWritesWithTheJobsFeeds) {
    std::string table;
    ASSERT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV"), table));
    write_text(work_ + "/TVIX-MV.DRV", table);
    fs::create_directories(work_ + "/Kbf");
    one_line();
    PluginBoxes plugin_boxes;
    const std::string nc = work_ + "/O1000.NC";
    const ModalHook base = answer(1, "1000", nc);
    ModalGuard hook([&](QDialog& d) {
        if (auto* f = dynamic_cast<CNcFileDialog*>(&d)) dlg_ctl<QLineEdit>(f, 1167)->setText("  ");
        return base(d);
    });
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_EQ(post_plugin_name, "kovrin.dll");
    expect_written_box(box_texts(), nc);
    EXPECT_TRUE(plugin_boxes.texts.empty()) << plugin_boxes.texts.front();
    EXPECT_EQ(kbf_name, "");
    const std::string program = slurp(nc);
    EXPECT_EQ(program.substr(program.size() - 8), "M30\r\n%\r\n") << program;
}

// The post table and the material the program ships as the defaults send
// a job through the G-code post without an I/O parameter file: the post
// finds the default material "Korvel" in the folder the program ships it in
// (it reports a missing one) and cuts at its feed for the default thickness.
TEST_F(EngraveOutput, TheShippedDefaultPostTableWritesAProgram) {
    std::string table, material;
    ASSERT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV"), table));
    write_text(work_ + "/TVIX-MV.DRV", table);
    ASSERT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, "Kbf/Korvel.kbf"), material));
    fs::create_directories(work_ + "/Kbf");
    write_text(work_ + "/Kbf/Korvel.kbf", material);
    one_line();
    PluginBoxes plugin_boxes;
    const std::string nc = work_ + "/O1000.NC";
    ModalGuard hook(answer(1, "1000", nc));
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_EQ(post_plugin_name, "kovrin.dll");
    expect_written_box(box_texts(), nc);
    EXPECT_TRUE(plugin_boxes.texts.empty()) << plugin_boxes.texts.front();
    const std::string program = slurp(nc);
    EXPECT_EQ(program.rfind("%\r\n(PROGRAM O1000)\r\nG17 G21 G90 G94 G40\r\n", 0), 0u) << program;
    EXPECT_EQ(mat_thickness, 5);
    EXPECT_NE(program.find("\r\nX30.0Y40.0F1000.0\r\n"), std::string::npos) << program;
    EXPECT_EQ(program.substr(program.size() - 8), "M30\r\n%\r\n") << program;
}

// Every way the command stops or reports, one case each: its result, the
// boxes shown (each failure exactly once, by the plug-in or by the
// command), and whether the plug-in was called.
TEST_F(EngraveOutput, FailuresAreReportedOnceWithTheirResults) {
    struct Case {
        const char* name;
        const char* header;  // first line of the post table; null: no table
        std::map<std::string, std::string> links;
        bool job;
        const char* result;  // the recording post's answer, its text and code
        const char* text;
        const char* code;
        int want_result;
        std::vector<std::string> want_boxes;
        std::vector<std::string> want_dialogs;
        bool want_called;
    };
    const std::string rec = test_lib("postrec"), nofree = test_lib("postrecnofree");
    const std::string s4035 = load_str(4035), s4029 = load_str(4029);
    const std::vector<Case> cases = {
        {"no post table", nullptr, {}, true, "0", "", "0", -2, {s4035}, {}, false},
        {"no marker", "Router/OTHER-V1.0/Router/kovrin.dll/T.DEF\n", {}, true, "0", "", "0", -2, {s4035}, {}, false},
        {"three fields", "/ZEMRAK-UNIVERSAL-MORVANE/Router/kovrin.dll\n", {}, true, "0", "", "0", -2, {s4035}, {},
         false},
        {"nothing to output", kKovrinHeader, {}, false, "0", "", "0", -1, {s4029}, {}, false},
        {"no G-code post library", kKovrinHeader, {}, true, "0", "", "0", 0, {utf8_to_big5("kovrin.dll 檔案不存在")}, {"286"},
         false},
        {"a post without its release export",
         kKovrinHeader,
         {{"libkovrin.so", nofree}},
         true, "0", "", "0", 0,
         {utf8_to_big5("kovrin.dll 不包含所有的功能函式,請檢查版本是否過舊")},
         {"286"},
         false},
        {"a library the system does not have",
         "P/ZEMRAK-UNIVERSAL-MORVANE/Cutter/evil.dll/T.DEF\n",
         {{"libevil.so", rec}},
         true, "0", "", "0", 0,
         {utf8_to_big5("evil.dll 檔案不存在")},
         {"343"},
         false},
        {"failure with a text", kQestaHeader, {{"libqesta.so", rec}}, true, "-3", "Port busy", "-3", 0, {"Port busy"},
         {"343"}, true},
        {"failure with a code only", kQestaHeader, {{"libqesta.so", rec}}, true, "-5", "", "-5", 0,
         {utf8_to_big5("qesta.dll 執行失敗,錯誤碼 -5")}, {"343"}, true},
        {"failure the plug-in showed itself", kQestaHeader, {{"libqesta.so", rec}}, true, "-1", "", "0", 0, {},
         {"343"}, true},
        {"cancelled", kQestaHeader, {{"libqesta.so", rec}}, true, "3", "", "0", 0, {}, {"343"}, true},
        {"done", kKovrinHeader, {{"libkovrin.so", rec}}, true, "0", "", "0", 0, {}, {"286"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plugins_);
        fs::create_directories(plugins_);
        fs::remove(record_);
        fs::remove(work_ + "/TVIX-MV.DRV");
        if (c.header) write_text(work_ + "/TVIX-MV.DRV", c.header);
        use_plugins(c.links);
        free_cut_list(&cut_list);
        if (c.job) one_line();
        const std::vector<double> before = records_of(cut_list);
        EnvGuard result("MV_POSTREC_RESULT", c.result), text("MV_POSTREC_TEXT", c.text),
            code("MV_POSTREC_CODE", c.code);
        msg_capture().clear();
        dialogs_.clear();
        ModalGuard hook(answer(1, "77", work_ + "/JOB.NC"));
        CmdDriver d;
        EXPECT_EQ(d.start(ID_MVCUT_POST), c.want_result);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(box_texts(), c.want_boxes);
        EXPECT_EQ(dialogs_, c.want_dialogs);
        EXPECT_EQ(fs::exists(record_), c.want_called);
        EXPECT_EQ(records_of(cut_list), before);
        if (c.want_called && std::string(c.header) == kKovrinHeader) {
            const auto r = post_record(record_);
            EXPECT_EQ(r.at("check"), "0");
            EXPECT_EQ(r.at("dest"), "1");
            EXPECT_EQ(r.at("prog_name"), "77");
            EXPECT_EQ(r.at("out_path"), work_ + "/JOB.NC");
            EXPECT_EQ(r.at("thickness"), "5.000");
            EXPECT_EQ(r.at("kbf_file"), "KBF\\Korvel.kbf");
            EXPECT_EQ(r.at("user_folder"), work_);
            EXPECT_EQ(r.at("records"), std::to_string(before.size() / 3));
        }
    }
}

// A job named in Chinese keeps its name through the NC file dialog: the
// dialog proposes it as the file name, the file written carries it, and the
// question before the file is replaced names it as the operator reads it.
TEST_F(EngraveOutput, AChineseJobNameIsProposedWrittenAndAskedAbout) {
    write_text(work_ + "/TVIX-MV.DRV", slurp(fixture_path("kovrin/job/TVIX-MV.DRV")));
    fs::create_directories(work_ + "/Kbf");
    write_text(work_ + "/Kbf/Korvel.kbf", material_file(0.1, 100));
    doc_name = "店面招牌";
    const std::string nc = work_ + "/店面招牌.CNC";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "a new file" : "the file is there");
        one_line();
        msg_capture().clear();
        msg_capture().answers = {ID_YES};
        QString proposed;
        ModalGuard hook([&](QDialog& d) {
            auto* f = dynamic_cast<CNcFileDialog*>(&d);
            if (!f) return d.result();
            proposed = f->findChild<QLineEdit*>("fileNameEdit")->text();
            dlg_ctl<QRadioButton>(f, 1158)->click();
            f->accept();
            return f->result();
        });
        PluginBoxes plugin_boxes;
        CmdDriver d;
        EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
        EXPECT_EQ(proposed.toStdString(), "店面招牌");
        EXPECT_TRUE(fs::exists(nc)) << "the file keeps the job's name";
        std::vector<std::string> written;
        for (const auto& e : fs::directory_iterator(work_))
            if (e.path().extension() == ".CNC") written.push_back(e.path().filename().string());
        EXPECT_EQ(written, std::vector<std::string>{"店面招牌.CNC"});
        EXPECT_TRUE(plugin_boxes.texts.empty());
        const size_t boxes = msg_capture().boxes.size();
        ASSERT_EQ(boxes, run == 0 ? 1u : 2u);
        if (run == 1) {
            const MsgBoxRequest& q = msg_capture().boxes[0];
            EXPECT_EQ(q.buttons, MB_YESNO_);
            EXPECT_EQ(big5_to_utf8(q.text), nc + " 已經存在。\n您要取代它嗎?");
            for (const std::string& f : operator_text::faults_big5(q.text, {nc})) ADD_FAILURE() << f;
        }
        const std::string told = big5_to_utf8(msg_capture().boxes.back().text);
        EXPECT_NE(told.find(nc), std::string::npos) << told;
        for (const std::string& f : operator_text::faults_big5(msg_capture().boxes.back().text, {nc}))
            ADD_FAILURE() << f << " in " << told;
    }
}

// The G-code post sending to a port that reaches no device: the post's own
// box names the port and why in Chinese, decoded from the Big5 it was
// written in, and the program's box after it is Chinese too.
TEST_F(EngraveOutput, APortWithoutADeviceIsReportedInChinese) {
    write_text(work_ + "/TVIX-MV.DRV", slurp(fixture_path("kovrin/job/TVIX-MV.DRV")));
    EnvGuard ports("MORVANE_PORTS", "COM2=");
    cfg_io_port = 1;  // COM2
    doc_name = "店面招牌";
    one_line();
    ModalGuard hook(answer(0, "1234", work_ + "/JOB.CNC"));
    PluginBoxes plugin_boxes;
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_EQ(plugin_boxes.texts, std::vector<std::string>{"無法開啟通訊埠 COM2(裝置 -):裝置不存在"});
    for (const std::string& t : plugin_boxes.texts)
        for (const std::string& f : operator_text::faults_utf8(t)) ADD_FAILURE() << f << " in " << t;
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    const std::string second = msg_capture().boxes[0].text;
    EXPECT_EQ(big5_to_utf8(second), "無法連線到雕刻機,NC 程式沒有送出");
    for (const std::string& f : operator_text::faults_big5(second)) ADD_FAILURE() << f << " in " << big5_to_utf8(second);
}

// A multi-plate job with no copy count stored lays out one copy and hands
// the rebuild call of the variable text to the plug-in.
TEST_F(EngraveOutput, AMultiPlateJobWithoutACopyCountLaysOutOne) {
    write_text(work_ + "/TVIX-MV.DRV", kQestaHeader);
    use_plugins({{"libqesta.so", test_lib("postrec")}});
    one_line();
    out_mode = 1;
    plate_layout.copies = 0;
    machine_table_size[0] = 350;
    machine_table_size[1] = 300;
    work_table_size[0] = work_table_size[1] = 100;
    ModalGuard hook(answer(0, "", ""));
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_TRUE(box_texts().empty());
    const auto r = post_record(record_);
    EXPECT_EQ(r.at("mode"), "1");
    EXPECT_EQ(r.at("layout"), "1");
    EXPECT_EQ(r.at("copies"), "1");
    EXPECT_EQ(r.at("plates"), "1");
    EXPECT_EQ(r.at("rebuild"), "1");
    EXPECT_EQ(r.at("prog_name"), "");
}

// The NC file dialog through the command's own road: the stored extension
// picks the file type, the controls follow the destination, a fixed folder
// that does not exist keeps the dialog open (2024), an existing file asks
// (2031), and what was chosen is stored.
TEST_F(EngraveOutput, TheNcFileDialogChecksAndStoresWhatWasChosen) {
    fs::create_directories(work_ + "/out");
    write_text(work_ + "/out/OLD.TAP", "x");
    struct Case {
        const char* ext;
        int selected_row;  // 0-based
        int rows;
    };
    for (const Case& c : {Case{"nc", 1, 2}, Case{"TAP", 0, 3}, Case{"cnc", 0, 2}}) {
        SCOPED_TRACE(c.ext);
        profile_write_string("Settings", "CNCExt", c.ext);
        QStringList filters;
        QString shown;
        ModalGuard hook([&](QDialog& d) {
            auto& nc = dynamic_cast<CNcFileDialog&>(d);
            filters = nc.nameFilters();
            shown = nc.selectedNameFilter();
            return 0;
        });
        int dest = 0, edited = 0;
        std::string path, prog;
        EXPECT_EQ(run_nc_file_dialog(&dest, &path, &prog, &edited, 0, nullptr), -1);
        ASSERT_EQ(filters.size(), c.rows);
        EXPECT_EQ(shown, filters[c.selected_row]);
        EXPECT_TRUE(shown.startsWith(QString(c.ext).toUpper() + QString::fromUtf8(" 檔案(*.") + QString(c.ext).toUpper() + ")"))
            << shown.toStdString();
    }

    // TAP stays stored; the file goes to the fixed folder once it exists.
    fixed_out_dir_on = 1;
    fixed_out_dir = work_ + "/missing";
    mat_thickness = 3;
    kbf_name = "Acryl";
    int step = 0;
    std::vector<bool> enabled;
    msg_capture().answers = {ID_OK, ID_NO, ID_YES};  // 2024, then the question twice
    ModalGuard hook([&](QDialog& d) {
        auto& nc = dynamic_cast<CNcFileDialog&>(d);
        auto on = [&](int id) { return nc.findChild<QWidget*>(QString::number(id))->isEnabled(); };
        EXPECT_TRUE(dlg_ctl<QRadioButton>(&nc, 1157)->isChecked());
        EXPECT_EQ(dlg_ctl<QLineEdit>(&nc, 1167)->text(), "Acryl");
        EXPECT_EQ(dlg_ctl<QLineEdit>(&nc, 1173)->text(), "3.00");
        EXPECT_EQ(dlg_ctl<QLineEdit>(&nc, 1159)->text().size(), 4) << "the time as hour and minute";
        enabled = {on(1224), on(1175), on(1176), on(1174), on(1166)};
        dlg_ctl<QRadioButton>(&nc, 1158)->click();
        enabled.insert(enabled.end(), {on(1224), on(1175), on(1176), on(1174)});
        dlg_ctl<QLineEdit>(&nc, 1173)->setText("2.5");
        nc.selectFile(QString::fromStdString(work_ + "/OLD.TAP"));
        for (step = 1; step <= 3 && nc.result() != QDialog::Accepted; ++step) {
            if (step == 2) dlg_ctl<QLineEdit>(&nc, 1176)->setText(QString::fromStdString(work_ + "/out"));
            nc.accept();  // 1: no folder; 2: No to the question; 3: Yes
        }
        return nc.result();
    });
    int dest = 0, edited = 0;
    std::string path, prog;
    EXPECT_EQ(run_nc_file_dialog(&dest, &path, &prog, &edited, 0, nullptr), 0);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false, false, true, true, true}));
    ASSERT_EQ(msg_capture().boxes.size(), 3u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2024));
    char ask[600];
    std::snprintf(ask, sizeof ask, load_str(2031), (work_ + "/out/OLD.TAP").c_str());
    EXPECT_EQ(msg_capture().boxes[1].text, ask);
    EXPECT_EQ(msg_capture().boxes[1].buttons, MB_YESNO_);
    EXPECT_EQ(path, work_ + "/out/OLD.TAP");
    EXPECT_EQ(dest, 1);
    EXPECT_EQ(fixed_out_dir, work_ + "/out");
    EXPECT_EQ(mat_thickness, 2.5);
    EXPECT_EQ(profile_get_string("Settings", "CNCExt", ""), "TAP");
    EXPECT_EQ(profile_get_string("Settings", "MatThickness", ""), "2.50");
    EXPECT_EQ(profile_get_string("Settings", "KbfFile", ""), "Acryl");

    // A required variable file: the one given is shown; left empty, 4034
    // and -1 with the rest stored.
    for (const char* typed : {"data.txt", ""}) {
        SCOPED_TRACE(typed);
        msg_capture().clear();
        std::string shown;
        ModalGuard accept_only([&](QDialog& d) {
            auto& nc = dynamic_cast<CNcFileDialog&>(d);
            EXPECT_TRUE(nc.findChild<QWidget*>("1166")->isEnabled());
            shown = dlg_ctl<QLineEdit>(&nc, 1165)->text().toStdString();
            dlg_ctl<QLineEdit>(&nc, 1165)->setText(typed);
            dlg_ctl<QRadioButton>(&nc, 1157)->click();
            dlg_ctl<QLineEdit>(&nc, 1173)->setText("6");
            nc.selectFile(QString::fromStdString(work_ + "/NEW.NC"));
            nc.accept();
            return nc.result();
        });
        std::string var = "old.txt";
        const bool empty = *typed == 0;
        EXPECT_EQ(run_nc_file_dialog(&dest, &path, &prog, &edited, 1, &var), empty ? -1 : 0);
        EXPECT_EQ(shown, "old.txt");
        EXPECT_EQ(var, typed);
        EXPECT_EQ(dest, 0);
        EXPECT_EQ(mat_thickness, 6);
        EXPECT_EQ(box_texts(), empty ? std::vector<std::string>{load_str(4034)} : std::vector<std::string>{});
    }
}

// The NC file dialog starts where the operator looks: where the last NC
// file went, else the drawing's own folder, else the folder the drawing
// dialogs follow, else the home folder; a hidden folder (the per-user
// working folder) is passed over.  Enter in the dialog writes there.
TEST_F(EngraveOutput, TheNcFileDialogStartsInTheJobsFolder) {
    const std::string jobs = dir_ + "/jobs", out = dir_ + "/out", home = dir_ + "/home",
                      hidden = dir_ + "/.local/share/morvane/DATA", data = dir_ + "/data";
    for (const std::string& f : {jobs, out, home, hidden, data}) fs::create_directories(f);
    write_text(jobs + "/sign.WRD", "x");
    EnvGuard home_env("HOME", home);
    struct Case {
        const char* what;
        const char* last;       // nc_last_folder: "" none, else a folder of dir_
        bool own_file;          // the drawing was opened from jobs
        const std::string* work;
        const std::string* want;
    } cases[] = {
        {"the job's folder", "", true, &hidden, &jobs},
        {"a new drawing: the drawing dialogs' folder", "", false, &data, &data},
        {"a new drawing, that folder hidden: home", "", false, &hidden, &home},
        {"the last NC file's folder first", "/out", true, &hidden, &out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nc_last_folder = *c.last ? dir_ + c.last : std::string();
        if (c.own_file)
            set_doc_file((jobs + "/sign.WRD").c_str(), 1);
        else
            set_title_doc(kUntitled);
        std::snprintf(work_dir, sizeof work_dir, "%s", c.work->c_str());
        QString shown;
        ModalGuard hook([&](QDialog& d) {
            shown = dynamic_cast<CNcFileDialog&>(d).directory().absolutePath();
            return 0;
        });
        int dest = 1, edited = 0;
        std::string path, prog;
        EXPECT_EQ(run_nc_file_dialog(&dest, &path, &prog, &edited, 0, nullptr), -1);
        EXPECT_EQ(shown.toStdString(), *c.want);
    }

    // Enter on the proposed name writes into the job's folder, and the next
    // dialog starts where that file went, whatever the drawing.
    nc_last_folder.clear();
    set_doc_file((jobs + "/sign.WRD").c_str(), 1);
    ModalGuard enter([&](QDialog& d) {
        auto& nc = dynamic_cast<CNcFileDialog&>(d);
        dlg_ctl<QRadioButton>(&nc, 1158)->click();
        nc.accept();
        return nc.result();
    });
    int dest = 1, edited = 0;
    std::string path, prog;
    ASSERT_EQ(run_nc_file_dialog(&dest, &path, &prog, &edited, 0, nullptr), 0);
    EXPECT_EQ(fs::path(path).parent_path().string(), jobs);
    EXPECT_EQ(fs::path(path).stem().string(), "sign");
    set_title_doc(kUntitled);
    QString shown;
    ModalGuard look([&](QDialog& d) {
        shown = dynamic_cast<CNcFileDialog&>(d).directory().absolutePath();
        return 0;
    });
    run_nc_file_dialog(&dest, &path, &prog, &edited, 0, nullptr);
    EXPECT_EQ(shown.toStdString(), jobs);
}

// A folder typed as the file is opened, never taken as the NC file.
TEST_F(EngraveOutput, AFolderTypedAsTheFileIsOpened) {
    fs::create_directories(work_ + "/jobs");
    CNcFileDialog::Values v;
    v.dest = 1;
    CNcFileDialog dlg("t", QString::fromStdString(work_), "CNC", "", v);
    auto* name = dlg.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("jobs");
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.directory().absolutePath().toStdString(), work_ + "/jobs");
    EXPECT_EQ(dlg.chosenPath(), "");
    EXPECT_TRUE(box_texts().empty());
    name->setText("A.NC");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.chosenPath(), work_ + "/jobs/A.NC");
}

// The folder and variable-file buttons run their own file dialogs; what
// they choose goes to the edits, a Cancel leaves them.  The folder button
// works only while the fixed folder is switched on.
TEST_F(EngraveOutput, TheFolderAndVariableFileButtonsFillTheirEdits) {
    fs::create_directories(work_ + "/out");
    write_text(work_ + "/names.txt", "A\nB\n");
    CNcFileDialog::Values v;
    v.dest = 1;
    v.var_required = 1;
    v.var_file = "old.txt";
    CNcFileDialog dlg("t", QString::fromStdString(work_), "CNC", "", v);
    std::vector<std::string> asked;
    bool answer = true;
    ModalGuard hook([&](QDialog& d) {
        auto& fd = dynamic_cast<QFileDialog&>(d);
        asked.push_back(fd.objectName().toStdString());
        if (!answer) return 0;
        fd.selectFile(QString::fromStdString(fd.objectName() == "folder" ? work_ + "/out" : work_ + "/names.txt"));
        static_cast<QDialog&>(fd).accept();
        return fd.result();
    });
    auto* fixed = dlg_ctl<QCheckBox>(&dlg, 1175);
    fixed->setChecked(false);
    EXPECT_FALSE(dlg.findChild<QWidget*>("1174")->isEnabled());
    dlg.chooseFolder();
    EXPECT_TRUE(asked.empty()) << "no folder asked while the fixed folder is off";
    fixed->setChecked(true);
    EXPECT_TRUE(dlg.findChild<QWidget*>("1174")->isEnabled());
    dlg_ctl<QPushButton>(&dlg, 1174)->click();
    dlg_ctl<QPushButton>(&dlg, 1166)->click();
    EXPECT_EQ(asked, (std::vector<std::string>{"folder", "var_file"}));
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1176)->text().toStdString(), work_ + "/out");
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1165)->text().toStdString(), work_ + "/names.txt");
    answer = false;
    dlg_ctl<QLineEdit>(&dlg, 1165)->setText("kept.txt");
    dlg_ctl<QPushButton>(&dlg, 1166)->click();
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1165)->text(), "kept.txt");
}

// The I/O parameters of the link through the real library: only its result
// 0 marks them edited; results 1 (no file) and 2 (a rejected value) do not.
TEST_F(EngraveOutput, OnlyACleanIoParameterLoadMarksThemEdited) {
    const std::string prm = work_ + "/LUMEX.PRM";
    IO_PARAM io;
    init_io_param(&io);
    struct Case {
        const char* name;
        const char* file;  // null: none
        const char* button;
        int edited;
    };
    const std::string good = format_io_param_text(io);
    const std::string rejected = good + "(12) speed : 1234\r\n";
    for (const Case& c : {Case{"no file", nullptr, "2", 0}, Case{"a rejected value", rejected.c_str(), "1", 0},
                          Case{"a clean file, OK", good.c_str(), "1", 1}, Case{"a clean file, Cancel", good.c_str(), "2", 1}}) {
        SCOPED_TRACE(c.name);
        fs::remove(prm);
        if (c.file) write_text(prm, c.file);
        LibraryDialogs lib;
        lib.on_dialog = [&](QDialog* d) {
            if (auto* b = d->findChild<QPushButton*>(c.button)) b->click();
        };
        CNcFileDialog::Values v;
        CNcFileDialog dlg("t", QString::fromStdString(work_), "CNC", "", v);
        dlg.editIoParams();
        EXPECT_EQ(lib.seen, (std::vector<std::string>{"129"}));
        EXPECT_EQ(dlg.ioEdited(), c.edited);
    }
    // Without the library: its message, nothing edited.
    fs::create_directories(plugins_);
    set_plugin_folder(plugins_);
    CNcFileDialog::Values v;
    CNcFileDialog dlg("t", QString::fromStdString(work_), "CNC", "", v);
    dlg.editIoParams();
    char text[300];
    std::snprintf(text, sizeof text, load_str(2921), "LUMEX.DLL");
    EXPECT_EQ(box_texts(), (std::vector<std::string>{text}));
    EXPECT_EQ(dlg.ioEdited(), 0);
}

// The material through the real material plug-in: OK brings its thickness
// ("%.2f") and name into the edits, Cancel leaves them.
TEST_F(EngraveOutput, TheMaterialComesFromTheMaterialPlugin) {
    fs::create_directories(work_ + "/Kbf");
    write_text(work_ + "/Kbf/Wood.kbf", material_file(3, 30));
    write_text(work_ + "/Kbf/Acryl.kbf", material_file(1, 20));
    EnvGuard program("MORVANE_PROGRAM_DIR", work_);
    CNcFileDialog::Values v;
    v.material = "Wood";
    v.thickness = 4;
    CNcFileDialog dlg("t", QString::fromStdString(work_), "CNC", "", v);
    for (bool ok : {false, true}) {
        LibraryDialogs lib;
        lib.on_dialog = [&](QDialog* d) {
            d->findChild<QLineEdit*>("1079")->setText("7.125");
            d->findChild<QListWidget*>("1077")->setCurrentRow(0);
            d->findChild<QPushButton*>(ok ? "1" : "2")->click();
        };
        dlg.chooseMaterial();
        EXPECT_EQ(lib.seen, (std::vector<std::string>{"142"}));
        EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1167)->text(), ok ? "Acryl" : "Wood");
        EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1173)->text(), ok ? "7.13" : "4.00");
    }
    EXPECT_TRUE(box_texts().empty());
}

// A drawing whose only content is a serial-number field and an empty cut
// list: the command still runs, the post gets the copy's engraving, and
// the cut list is empty again afterwards.
TEST_F(EngraveOutput, ADrawingOfOnlyAVariableFieldStillRuns) {
    if (!serial_job_setup()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    draw_text("&&001&&1&&", 20, 100);
    ASSERT_EQ(has_cut_moves(), 0);

    write_text(work_ + "/TVIX-MV.DRV", kQestaHeader);
    use_plugins({{"libqesta.so", test_lib("postrec")}});
    ModalGuard hook(answer(0, "", ""));
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_TRUE(box_texts().empty());
    ASSERT_TRUE(fs::exists(record_));
    EXPECT_GT(std::stoi(post_record(record_).at("records")), 4) << "the first copy's engraving";
    EXPECT_EQ(has_cut_moves(), 0) << "the copy is taken away again";
    EXPECT_EQ(var_field_mask, 0);
    EXPECT_TRUE(var_fields.empty());
    ehead_free(&draw_list);
}

// The started program: the menu item of the command is enabled and starts
// it through the frame; the post named by the working folder's post table
// gets the job and the view is drawn again afterwards.
class EngraveOutputFrame : public StartedFrame {};

TEST_F(EngraveOutputFrame, TheMenuItemRunsThePostOfThePostTable) {
    QTemporaryDir plugins;
    ASSERT_TRUE(plugins.isValid());
    const std::string folder = plugins.path().toStdString();
    fs::create_symlink(std::string(MV_TEST_PLUGIN_DIR) + "/libpostrec.so", folder + "/libqesta.so");
    set_plugin_folder(folder);
    const std::string record = folder + "/record.txt";
    EnvGuard rec("MV_POSTREC_FILE", record);
    std::ofstream(working_folder() + "/TVIX-MV.DRV", std::ios::binary) << kQestaHeader;
    reset_cut_state();
    add_cut_segment(DPT{1, 2}, DPT{30, 40}, nullptr);
    std::vector<std::string> dialogs;
    ModalGuard hook([&](QDialog& d) {
        dialogs.push_back(d.objectName().toStdString());
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    QAction* a = frame_->action(ID_MVCUT_POST);
    ASSERT_NE(a, nullptr);
    frame_->updateUi();
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    settle();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"343"}));
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(post_record(record).at("records"), std::to_string(cut_list.no));
    EXPECT_TRUE(canvas_is_full_redraw());
    set_plugin_folder("");
    free_cut_list(&cut_list);
}

// The HPGL post through the whole road: the output settings dialog set to a
// file, one plate, the real libqesta.so writing the golden file under its
// progress dialog, and cut_list as it was.
TEST_F(EngraveOutput, TheHpglPostWritesTheGoldenFile) {
    const std::string table = slurp(fixture_path("qesta/engraver.drv"));
    write_text(work_ + "/TVIX-MV.DRV", kQestaHeader + table.substr(table.find('\n') + 1));
    use_plugins({{"libqesta.so", std::string(MV_PLUGIN_DIR) + "/libqesta.so"}});
    CutListFixture fixture;
    every_kind_list(fixture);
    for (const CUTNODE* n = fixture.head()->first; n; n = n->next) {
        CUTNODE* c = new_cut_node(n->type);
        ASSERT_NE(c, nullptr);
        c->d = n->d;
        cut_append(&cut_list, c);
    }
    const std::vector<double> before = records_of(cut_list);
    work_table_org[0] = work_table_org[1] = 0;
    work_table_size[0] = 300;
    work_table_size[1] = 200;
    out_mode = 0;
    const std::string plt = work_ + "/JOB.PLT";
    ModalGuard hook([&](QDialog& d) {
        dialogs_.push_back(d.objectName().toStdString());
        if (d.objectName() == "343") {
            dlg_ctl<QRadioButton>(&d, 1067)->click();  // to a file
            dlg_ctl<QRadioButton>(&d, 1069)->click();  // one plate
            dlg_ctl<QLineEdit>(&d, 1068)->setText(QString::fromStdString(plt));
            dlg_ctl<QComboBox>(&d, 1062)->setCurrentIndex(3);
            dlg_ctl<QComboBox>(&d, 1136)->setCurrentIndex(2);
            dlg_ctl<QLineEdit>(&d, 1063)->setText("0.1");
            dlg_ctl<QCheckBox>(&d, 1060)->setChecked(false);
            dlg_ctl<QCheckBox>(&d, 1061)->setChecked(false);
        }
        if (auto* ok = dlg_ctl<QPushButton>(&d, 1)) ok->click();
        return d.result();
    });
    LibraryDialogs library;
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(dialogs_, (std::vector<std::string>{"343"}));
    EXPECT_EQ(library.seen, (std::vector<std::string>{"268"}));
    EXPECT_TRUE(library.boxes.empty());
    EXPECT_TRUE(box_texts().empty());
    bool ok = false;
    const std::vector<uint8_t> bytes = read_file_bytes(plt, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(same_bytes_as_file(bytes, fixture_path("qesta/mode0.plt")));
    EXPECT_EQ(records_of(cut_list), before);
    EXPECT_EQ(post_plugin_name, "qesta.dll");
}

// A serial number on three plates of a multi-plate job through the real
// HPGL post: the first copy is built before the call, and each plate's
// rebuild (on this thread) builds the next, so the plates are cut with
// 001, 002 and 003; cut_list is as it was afterwards.
TEST_F(EngraveOutput, TheHpglPostCutsASerialNumberOnEachPlate) {
    if (!serial_job_setup()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    cut_z = z_cut_depth;
    add_cut_segment(DPT{2, 2}, DPT{40, 2}, nullptr);
    add_rapid_z(z_rapid);
    draw_text("No. &&001&&1&&", 5, 20);
    const std::vector<double> before = records_of(cut_list);

    const std::string table = slurp(fixture_path("qesta/engraver.drv"));
    write_text(work_ + "/TVIX-MV.DRV", kQestaHeader + table.substr(table.find('\n') + 1));
    use_plugins({{"libqesta.so", std::string(MV_PLUGIN_DIR) + "/libqesta.so"}});
    out_mode = 1;
    plate_layout.copies = 3;
    machine_table_size[0] = 350;
    machine_table_size[1] = 300;
    work_table_org[0] = work_table_org[1] = 0;
    work_table_size[0] = work_table_size[1] = 100;
    // Each rebuild: on which thread, and the text the copy it builds got.
    struct Rebuild {
        bool on_gui;
        std::string next;
    };
    std::vector<Rebuild> rebuilds;
    set_var_ui_runner([&](const std::function<void()>& fn) {
        std::string text;
        if (!var_fields.empty()) {
            VARFIELD f = var_fields[0];
            uint16_t codes[64];
            text = var_text_of(codes, var_field_text(f, codes, 64));
        }
        rebuilds.push_back({QThread::currentThread() == qApp->thread(), text});
        fn();
    });
    const std::string plt = work_ + "/PLATES.PLT";
    ModalGuard hook([&](QDialog& d) {
        dialogs_.push_back(d.objectName().toStdString());
        if (d.objectName() == "343") {
            dlg_ctl<QRadioButton>(&d, 1067)->click();
            dlg_ctl<QRadioButton>(&d, 1070)->click();  // multi-plate
            dlg_ctl<QLineEdit>(&d, 1068)->setText(QString::fromStdString(plt));
            dlg_ctl<QCheckBox>(&d, 1060)->setChecked(false);
            dlg_ctl<QCheckBox>(&d, 1061)->setChecked(false);
        }
        if (auto* ok = dlg_ctl<QPushButton>(&d, 1)) ok->click();
        return d.result();
    });
    LibraryDialogs library;
    CmdDriver d;
    EXPECT_EQ(d.start(ID_MVCUT_POST), 0);
    set_var_ui_runner(nullptr);
    EXPECT_TRUE(library.boxes.empty());
    EXPECT_TRUE(box_texts().empty());
    ASSERT_EQ(rebuilds.size(), 3u);
    for (const Rebuild& r : rebuilds) EXPECT_TRUE(r.on_gui);
    EXPECT_EQ(rebuilds[0].next, "002");
    EXPECT_EQ(rebuilds[1].next, "003");
    const std::string written = slurp(plt);
    EXPECT_EQ(written.rfind("IN;PA;", 0), 0u);
    EXPECT_NE(written.find("SP0;"), std::string::npos);
    EXPECT_EQ(records_of(cut_list), before);
    EXPECT_EQ(var_field_mask, 0);
}

namespace {

// The boxes a question names, one to a line of its list (lines starting
// with two blanks): "(x0,y0)-(x1,y1)" read back as numbers.
std::vector<std::array<double, 4>> named_boxes(const std::string& text) {
    std::vector<std::array<double, 4>> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  ", 0) != 0) continue;
        const size_t at = line.rfind(" (");
        std::array<double, 4> b{};
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, " (%lf,%lf)-(%lf,%lf)", &b[0], &b[1], &b[2], &b[3]) == 4)
            v.push_back(b);
    }
    return v;
}

// A shape the property test draws and engraves along its outline, with its
// extents worked out by the test from the geometry: a line's ends, a
// circle's square, an arc followed at 20000 points.
struct DrawnShape {
    int kind;  // 0 line, 1 circle, 2 arc counter-clockwise
    DPT a, b, c;
    double r;
    double box[4];
};

void oracle_box(DrawnShape* s) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    auto add = [&](double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    if (s->kind == 0) {
        add(s->a.x, s->a.y);
        add(s->b.x, s->b.y);
    } else if (s->kind == 1) {
        add(s->c.x - s->r, s->c.y - s->r);
        add(s->c.x + s->r, s->c.y + s->r);
    } else {
        const double t0 = std::atan2(s->a.y - s->c.y, s->a.x - s->c.x);
        double t1 = std::atan2(s->b.y - s->c.y, s->b.x - s->c.x);
        while (t1 <= t0) t1 += 2 * M_PI;
        constexpr int kSteps = 20000;
        for (int i = 0; i <= kSteps; ++i) {
            const double t = t0 + (t1 - t0) * i / kSteps;
            add(s->c.x + s->r * std::cos(t), s->c.y + s->r * std::sin(t));
        }
        add(s->a.x, s->a.y);
        add(s->b.x, s->b.y);
    }
    s->box[0] = x0, s->box[1] = y0, s->box[2] = x1, s->box[3] = y1;
}

// 1 past the rectangle, 0 inside it, -1 within a thousandth of an edge
// (neither is asked of the code).
int past(const double b[4], const double r[4]) {
    const double d = std::max({r[0] - b[0], r[1] - b[1], b[2] - r[2], b[3] - r[3]});
    return d > 1e-3 ? 1 : d < -1e-3 ? 0 : -1;
}

}  // namespace

// Seeded jobs over random tables, materials, alignments and shapes (lines,
// circles and arcs, concentric and neighbouring ones, some on a hidden
// layer) engraved along their outlines, sent to both posts (a recording
// post in their place) with the output in a Chinese-named folder.  Every
// shape whose extents, worked out by the test from the geometry, reach
// past the material or the table is named with its extents in the one
// question, the limits it passes are the ones the question names, no
// shape inside both is named, and a job that passes nothing asks nothing.
// No calls no post (no record, no file); Yes calls it.  MV_LIMIT_JOBS sets
// the number of jobs (default 60), MV_LIMIT_SEED the seed.
TEST_F(EngraveOutput, EveryShapePastTheMaterialOrTableIsNamedAndNoWritesNothing) {
    const char* jobs_env = std::getenv("MV_LIMIT_JOBS");
    const char* seed_env = std::getenv("MV_LIMIT_SEED");
    const int jobs = jobs_env ? std::atoi(jobs_env) : 60;
    const unsigned seed = seed_env ? static_cast<unsigned>(std::strtoul(seed_env, nullptr, 10)) : 113u;
    std::mt19937 rng(seed);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    use_plugins({{"libqesta.so", test_lib("postrec")}, {"libkovrin.so", test_lib("postrec")}});
    layer_table_init_default(layer_table);
    // The default table's layer "1", switched off.
    constexpr int kHiddenLayer = 3;
    layer_table.SetState(kHiddenLayer, LAYER_OFF);
    const std::string out_dir = work_ + "/輸出 招牌";
    fs::create_directories(out_dir);
    const std::string out = out_dir + "/工作.NC";
    int asked = 0, silent = 0, skipped = 0;
    for (int job = 0; job < jobs; ++job) {
        SCOPED_TRACE("job " + std::to_string(job) + " seed " + std::to_string(seed));
        const bool gcode = job % 2 == 1;
        write_text(work_ + "/TVIX-MV.DRV", gcode ? kKovrinHeader : kQestaHeader);
        const double tw = uni(60, 1500), th = uni(60, 1500);
        machine_table_size[0] = tw;
        machine_table_size[1] = th;
        const double mw = uni(10, 1.4 * tw), mh = uni(10, 1.4 * th);
        const double off[2] = {uni(-40, 40), uni(-40, 40)};
        double base[2];
        material_base_point(pick(5), tw, th, mw, mh, off, base);
        work_table_org[0] = base[0], work_table_org[1] = base[1];
        work_table_size[0] = mw, work_table_size[1] = mh;
        const double material[4] = {base[0], base[1], base[0] + mw, base[1] + mh};
        const double table[4] = {0, 0, tw, th};
        out_mode = 0;

        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        std::vector<DrawnShape> shapes;
        const int n = 1 + pick(7);
        for (int i = 0; i < n; ++i) {
            DrawnShape s{};
            s.kind = pick(3);
            const double size = job % 4 == 2 ? uni(0.5, 0.2 * std::min({tw, th, mw, mh})) : uni(1, 0.4 * std::min(tw, th));
            if (i > 0 && pick(3) == 0 && shapes.back().kind != 0) {
                // Concentric with the shape before.
                s.c = shapes.back().c;
            } else if (i > 0 && pick(3) == 0) {
                // A neighbour: just beside the shape before.
                s.c = DPT{shapes.back().box[2] + uni(0.5, 5) + size, uni(shapes.back().box[1], shapes.back().box[3])};
            } else if (job % 4 == 2) {
                // A job meant to fit: inside the material and the table.
                const double lo_x = std::max(0.0, material[0]) + size, hi_x = std::min(tw, material[2]) - size;
                const double lo_y = std::max(0.0, material[1]) + size, hi_y = std::min(th, material[3]) - size;
                s.c = DPT{lo_x < hi_x ? uni(lo_x, hi_x) : lo_x, lo_y < hi_y ? uni(lo_y, hi_y) : lo_y};
            } else {
                s.c = DPT{uni(-0.3 * tw, 1.3 * tw), uni(-0.3 * th, 1.3 * th)};
            }
            s.r = size;
            const double t0 = uni(0, 2 * M_PI), t1 = t0 + uni(0.2, 2 * M_PI - 0.2);
            if (s.kind == 0) {
                s.a = s.c;
                s.b = DPT{s.c.x + size * std::cos(t0), s.c.y + size * std::sin(t0)};
            } else if (s.kind == 2) {
                s.a = DPT{s.c.x + size * std::cos(t0), s.c.y + size * std::sin(t0)};
                s.b = DPT{s.c.x + size * std::cos(t1), s.c.y + size * std::sin(t1)};
            }
            oracle_box(&s);
            shapes.push_back(s);
        }
        std::vector<bool> hidden(shapes.size(), false);
        bool unclear = false;
        std::vector<int> want;  // indexes of the shapes to be named
        bool want_material = false, want_table = false;
        for (size_t i = 0; i < shapes.size(); ++i) {
            const DrawnShape& s = shapes[i];
            ENODE* e = s.kind == 0   ? static_cast<ENODE*>(new_line(&draw_list, s.a, s.b))
                       : s.kind == 1 ? static_cast<ENODE*>(new_circle(&draw_list, s.c, s.r))
                                     : static_cast<ENODE*>(new_arc(&draw_list, ET_ARC_CCW, s.a, s.b, s.c));
            ASSERT_NE(e, nullptr);
            // Now and then a shape on a layer that is switched off: its
            // path still goes out, unnamed shapes stand for it.
            hidden[i] = pick(10) == 0;
            e->layer = hidden[i] ? kHiddenLayer : 0;
            // Its path: a rapid move to the start, then the outline.
            CUTNODE* rapid = new_cut_node(CT_RAPID);
            rapid->d.seg.to = s.kind == 1 ? DPT{s.c.x + s.r, s.c.y} : s.a;
            cut_append(&cut_list, rapid);
            CUTNODE* c = new_cut_node(s.kind == 0 ? CT_LINE : s.kind == 1 ? CT_CIRCLE_CCW : CT_ARC_CCW);
            if (s.kind == 1) {
                c->d.circle.from = rapid->d.seg.to;
                c->d.circle.centre = s.c;
                c->d.circle.radius = c->d.circle.drawn_radius = s.r;
            } else {
                c->d.seg.from = s.a;
                c->d.seg.to = s.b;
                c->d.seg.c1 = s.c;
            }
            cut_append(&cut_list, c);
            const int pm = past(s.box, material), pt = past(s.box, table);
            if (pm < 0 || pt < 0) unclear = true;
            if (!hidden[i] && (pm == 1 || pt == 1)) want.push_back(static_cast<int>(i));
            want_material = want_material || pm == 1;
            want_table = want_table || pt == 1;
        }
        measure_ehead(&draw_list);
        bool any_hidden = false;
        for (bool h : hidden) any_hidden = any_hidden || h;
        if (unclear) {
            ++skipped;
            continue;
        }
        const int reply = job % 3 == 0 ? ID_YES : ID_NO;
        fs::remove(record_);
        msg_capture().clear();
        msg_capture().answers = {reply};
        dialogs_.clear();
        ModalGuard hook(answer(1, "7", out));
        CmdDriver d;
        const int r = d.start(ID_MVCUT_POST);
        EXPECT_EQ(cur_cmd, 0);
        const bool any_past = want_material || want_table;
        if (!any_past) {
            ++silent;
            EXPECT_TRUE(box_texts().empty()) << testing::PrintToString(box_texts());
            EXPECT_TRUE(fs::exists(record_)) << "a job that fits goes out without a word";
            continue;
        }
        ++asked;
        ASSERT_EQ(msg_capture().boxes.size(), 1u) << testing::PrintToString(box_texts());
        const MsgBoxRequest& q = msg_capture().boxes[0];
        EXPECT_EQ(q.buttons, MB_YESNO_);
        EXPECT_EQ(q.default_button, 2);
        const std::string text = big5_to_utf8(q.text);
        EXPECT_EQ(text.find("材料範圍") != std::string::npos, want_material) << text;
        EXPECT_EQ(text.find("工作平台") != std::string::npos, want_table) << text;
        EXPECT_NE(text.find(gcode ? "照樣寫出" : "會被切掉"), std::string::npos) << text;
        // Every visible shape past a limit is named with its extents, and
        // nothing else but the runs of hidden shapes.
        std::vector<std::array<double, 4>> boxes = named_boxes(text);
        for (int i : want) {
            const DrawnShape& s = shapes[i];
            auto hit = std::find_if(boxes.begin(), boxes.end(), [&](const std::array<double, 4>& b) {
                for (int k = 0; k < 4; ++k)
                    if (std::fabs(b[k] - s.box[k]) > 0.011) return false;
                return true;
            });
            if (hit == boxes.end()) {
                ADD_FAILURE() << "shape " << i << " past a limit is not named: " << text;
                continue;
            }
            boxes.erase(hit);
        }
        if (!any_hidden) {
            EXPECT_TRUE(boxes.empty()) << "named beside the shapes past a limit: " << text;
        }
        if (reply == ID_NO) {
            EXPECT_EQ(r, -1);
            EXPECT_FALSE(fs::exists(record_)) << "No calls no post";
            EXPECT_TRUE(fs::is_empty(out_dir)) << "No leaves no file";
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(fs::exists(record_)) << "Yes sends the job";
        }
    }
    free_cut_list(&cut_list);
    ehead_free(&draw_list);
    std::printf("limits: %d jobs, %d asked, %d silent, %d too near an edge to ask\n", jobs, asked, silent, skipped);
    EXPECT_GT(asked, jobs / 4);
    EXPECT_GT(silent, 0);
}
