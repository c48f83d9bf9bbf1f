// The G-code post plug-in as the program loads it: libkovrin.so through
// dlopen, its exports by name, the post table of the user's folder, the
// post dialog in this process's application object and the plug-in's
// profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "plugins/exports.h"
#include "plugins/post_param.h"
#include "plugins/sifka/kbf.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/support/bytes_check.h"
#include "tests/support/plugin_host.h"
#include "tests/support/post_plugin.h"

namespace {

// Every modal window that opens while the plug-in runs: dialogs are handed
// to on_dialog, message boxes are recorded and closed.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QDialog*)> on_dialog = {}) : on_dialog_(std::move(on_dialog)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    std::vector<std::string> boxes;        // texts of the message boxes
    std::vector<std::string> dialogs;      // object names of the dialogs seen

private:
    void look() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("mv_seen").toBool()) return;
        w->setProperty("mv_seen", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(w)) {
            dialogs.push_back(d->objectName().toStdString());
            if (on_dialog_) on_dialog_(d);
        }
    }
    QTimer timer_;
    std::function<void(QDialog*)> on_dialog_;
};

// Closes the post dialog through its close box once the job has returned
// (its Cancel goes grey), as an operator who has read the last lines does,
// rather than waiting for it to close by itself.
void close_when_done(QDialog* d) {
    auto* t = new QTimer(d);
    t->setInterval(1);
    QObject::connect(t, &QTimer::timeout, d, [t, d] {
        auto* cancel = d->findChild<QPushButton*>("2");
        if (!cancel || cancel->isEnabled()) return;
        t->stop();
        d->close();
    });
    t->start();
}

const char* const kTable =
    "/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Router/kovrin.dll/T.DEF\n"
    "(103)X: \"X\"\n(1)start: \"%\"\n(3)end: \"M30\"\n";

class KovrinPluginTest : public PostPluginCase {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PostPluginCase::SetUp());
        ASSERT_NO_FATAL_FAILURE(load_post("kovrin"));
        param_.title = title_.c_str();
        name_program("1000");
    }
    std::string folder() const { return folder_; }
    void write_table(const std::string& name, const std::string& text) {
        std::ofstream(folder() + "/" + name, std::ios::binary) << text;
    }
    std::string profile_text() const {
        std::ifstream in(folder() + "/config/Zemrak/kovrin.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The text of the last failure the plug-in did not show itself, and its
    // code (0 with an empty text).
    std::string last_error(int* code_out = nullptr) {
        int code = -99;
        const std::string t = last_error_(0, &code);
        if (code_out) *code_out = code;
        if (t.empty()) {
            EXPECT_EQ(code, 0);
        }
        EXPECT_EQ(last_error_(1, nullptr), t);
        return t;
    }

    std::string title_ = "\xbf\xe9\xa5\x58";  // Big5 "輸出"
};

}  // namespace

TEST(KovrinExports, ExactlyTheContractsExports) {
    // Only global symbols bind: a local entry the linker leaves in the
    // dynamic table (an inline variable of the C++ library) is no export.
    FILE* p = popen(("nm -D --defined-only --extern-only '" + PluginHost::path_of("kovrin") + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        in >> addr >> kind >> name;
        if (!name.empty()) names.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"DllPost_GetVersion", "DllPost_MvPost", "DllPost_Free",
                                            "DllPost_GetLastError"}));

    PluginHost host;
    ASSERT_TRUE(host.load("kovrin")) << host.error();
    EXPECT_EQ(host.sym<DllPost_GetVersion_fn>("DllPost_GetVersion")(), 0x01000000);
    EXPECT_EQ(host.sym<void*>("DllPost_GetParam"), nullptr);
    int code = -1;
    EXPECT_STREQ(host.sym<DllPost_GetLastError_fn>("DllPost_GetLastError")(0, &code), "");
    EXPECT_EQ(code, 0);
    host.sym<DllPost_Free_fn>("DllPost_Free")();
    EXPECT_TRUE(host.unload()) << "the plug-in leaves the process";
}

TEST_F(KovrinPluginTest, TablesThatCannotBeUsedEndTheJobBeforeTheDialog) {
    ModalWatcher watch;
    EXPECT_EQ(mv_post_(&param_), -1) << "no post table";
    int code = 0;
    EXPECT_EQ(last_error(&code), utf8_to_big5("無法讀取後處理定義檔 \"" + folder() + "/TVIX-MV.DRV\""))
        << "the program shows what the plug-in did not";
    EXPECT_EQ(code, -1);

    write_table("tvix-mv.drv", "/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n(104)Y: \"Y\"\n(1)start: \"%\"\n");
    const int r = mv_post_(&param_);
    EXPECT_LT(r, 0) << "a format error is a failure the program reports";
    EXPECT_EQ(last_error(&code), utf8_to_big5("TVIX-MV.DRV 第 3 行: 缺少代碼 103 (X 軸的位址字)"));
    EXPECT_EQ(code, r);
    QApplication::processEvents();
    EXPECT_TRUE(watch.dialogs.empty());
    EXPECT_TRUE(watch.boxes.empty());

    POST_PARAM other = param_;
    other.record_size = 192;
    EXPECT_EQ(mv_post_(&other), POST_PARAM_BAD_SIZE);
    EXPECT_NE(last_error(), "");
}

TEST_F(KovrinPluginTest, TheDisplayChoiceIsKeptInTheProfileOnlyWhenChanged) {
    write_table("TVIX-MV.DRV", kTable);
    std::vector<bool> checked;
    std::vector<std::string> titles;
    bool toggle = false;
    ModalWatcher watch([&](QDialog* d) {
        titles.push_back(d->windowTitle().toStdString());
        auto* box = d->findChild<QCheckBox*>("1288");
        checked.push_back(box && box->isChecked());
        if (box && toggle) box->click();
        close_when_done(d);
    });

    // A job without records is the end section alone.
    EXPECT_EQ(mv_post_(&param_), 0);
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(profile_text(), "") << "nothing changed, nothing written";

    toggle = true;
    mv_post_(&param_);
    EXPECT_NE(profile_text().find("bDisplayCnc=0"), std::string::npos) << profile_text();

    toggle = false;
    mv_post_(&param_);
    ASSERT_EQ(checked.size(), 3u);
    EXPECT_EQ(checked, (std::vector<bool>{true, true, false})) << "the next job starts with the choice made";
    EXPECT_EQ(titles[0], "輸出");
    EXPECT_EQ(watch.dialogs, (std::vector<std::string>{"377", "377", "377"}));
}

TEST_F(KovrinPluginTest, AJobOfEveryKindIsWrittenAsItsGoldenProgram) {
    std::ifstream table(fixture_path("kovrin/job/TVIX-MV.DRV"), std::ios::binary);
    std::stringstream text;
    text << table.rdbuf();
    write_table("TVIX-MV.DRV", text.str());
    CutListFixture list;
    every_kind_list(list);
    const int records = list.head()->no;
    param_.cut_list = list.head();
    param_.divide_len = 0;  // raised to 0.000001
    ModalWatcher watch(&close_when_done);
    EXPECT_EQ(mv_post_(&param_), 0) << last_error();
    EXPECT_EQ(last_error(), "");
    EXPECT_TRUE(watch.boxes.empty());
    EXPECT_EQ(watch.dialogs, (std::vector<std::string>{"377"}));
    bool ok = false;
    const std::vector<uint8_t> nc = read_file_bytes(out_path_, &ok);
    ASSERT_TRUE(ok);
    if (std::getenv("MV_UPDATE_GOLDENS"))
        std::ofstream(fixture_path("kovrin/job/every_kind.nc"), std::ios::binary)
            .write(reinterpret_cast<const char*>(nc.data()), static_cast<std::streamsize>(nc.size()));
    EXPECT_TRUE(same_bytes_as_file(nc, fixture_path("kovrin/job/every_kind.nc")));
    EXPECT_EQ(list.head()->no, records) << "the list is the caller's and stays as it was";
}

// A material whose feed is no positive number ends the job before the
// program is written: the result and the last error the program shows name
// the value, and the NC file of that name keeps what it held.
TEST_F(KovrinPluginTest, AMaterialFeedThatIsNoNumberIsRefusedWithItsName) {
    std::ifstream table(fixture_path("kovrin/job/TVIX-MV.DRV"), std::ios::binary);
    std::stringstream text;
    text << table.rdbuf();
    write_table("TVIX-MV.DRV", text.str());
    KbfFile f;
    KbfBlock b;
    b.max = 10;
    b.own.Set(7, std::nan(""));
    f.blocks = {b};
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Kbf"));
    ASSERT_TRUE(write_kbf_file(folder() + "/Kbf/ACRYL.kbf", f));
    std::ofstream(out_path_, std::ios::binary) << "O0999 the last program";
    CutListFixture list;
    every_kind_list(list);
    param_.cut_list = list.head();
    param_.kbf_file = "KBF\\ACRYL.kbf";
    param_.thickness = 2;
    ModalWatcher watch(&close_when_done);
    EXPECT_EQ(mv_post_(&param_), -6);
    int code = 0;
    const std::string shown = last_error(&code);
    EXPECT_EQ(code, -6);
    EXPECT_EQ(big5_to_utf8(shown), "材料檔 \"" + folder() + "/Kbf/ACRYL.kbf\" 的 FEEDRATE = nan 不是大於 0 的進給速度,NC 程式沒有寫出");
    bool ok = false;
    const std::vector<uint8_t> nc = read_file_bytes(out_path_, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(nc.begin(), nc.end()), "O0999 the last program");
}
