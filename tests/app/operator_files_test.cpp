// The operator's own files in the started program: copies kept beside a
// drawing, its NC program and its plot under names such as
// "招牌.WRD.backup" are never taken for what a killed save left, through
// the start with the drawing named, an open, a save, an engraving output
// and a plot to a file; and a plot to a file cut short by a file-size
// limit keeps the earlier plot byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/docstate.h"
#include "core/entity.h"
#include "core/media.h"
#include "core/messages.h"
#include "core/transform.h"
#include "files/wrdfile.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "tests/support/plugin_boxes.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/mapping.h"

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file-size limit of the process while it lives, its signal ignored
// as a shell with "ulimit -f" leaves it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

class OperatorFiles : public StartedFrame {
protected:
    OperatorFiles() { home_name_ = "招牌工作"; }
    void TearDown() override {
        set_modal_hook(nullptr);
        free_cut_list(&cut_list);
        StartedFrame::TearDown();
    }
    // A command with its dialogs answered by `answer` (null: accepted).
    void run(int id, std::function<void(QDialog&)> answer = nullptr) {
        set_modal_hook([answer](QDialog& d) {
            if (answer)
                answer(d);
            else
                d.accept();
            return d.result();
        });
        PluginBoxes plugin_boxes;
        command(id);
        set_modal_hook(nullptr);
    }
    ::testing::AssertionResult copies_whole(const char* after) const {
        for (const std::string& c : copies_) {
            const std::string p = home_path_ + "/" + c;
            if (!fs::exists(p)) return ::testing::AssertionFailure() << c << " was removed by " << after;
            if (bytes_of(p) != "the operator's " + c) return ::testing::AssertionFailure() << c << " changed by " << after;
        }
        return ::testing::AssertionSuccess();
    }
    // The plot settings answered: a window, written to the file; then the
    // window's corners typed.
    void plot_to(const std::string& file) {
        set_modal_hook([file](QDialog& dlg) {
            if (dlg.objectName() != "257") return int(QDialog::Rejected);
            dlg_ctl<QRadioButton>(&dlg, 1018)->click();
            dlg_ctl<QRadioButton>(&dlg, 1024)->click();
            dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(file));
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        command(ID_FILE_PLOT);
        type("A");
        frame_->activateWindow();
        view_->setFocus();
        settle();
        type("0,0");
        type("250,200");
        set_modal_hook(nullptr);
    }

    const std::vector<std::string> copies_ = {"招牌.WRD.backup", "招牌.WRD.oldest", "招牌.WRD.v2copy",
                                              "招牌.WBK.before", "招牌.CNC.backup", "招牌.CNC.ORIG01",
                                              "招牌.PLT.backup"};
};

}  // namespace

TEST_F(OperatorFiles, CopiesBesideTheJobSurviveItsWholeRoadAndACutShortPlotKeepsTheLast) {
    const std::string drawing = home_path_ + "/招牌.WRD";
    const std::string nc = home_path_ + "/招牌.CNC";
    const std::string plot = home_path_ + "/招牌.PLT";
    new_rect_xy(&draw_list, 20, 20, 200, 150);
    new_circle_xy(&draw_list, 100, 80, 30);
    measure_ehead(&draw_list);
    ASSERT_EQ(save_wrd_file(drawing.c_str()), 0);
    stop();
    std::ofstream(nc, std::ios::binary) << "%\r\nM30\r\n%\r\n";
    std::ofstream(plot, std::ios::binary) << "IN;PU;";
    for (const std::string& c : copies_) std::ofstream(home_path_ + "/" + c, std::ios::binary) << "the operator's " << c;

    extra_args_ = {"-D" + drawing};
    start();
    if (!startup_done) app_->OnIdle(0);
    settle();
    ASSERT_EQ(doc_name, "招牌");
    ASSERT_NE(draw_list.first, nullptr);
    EXPECT_TRUE(copies_whole("the start"));

    run(ID_FILE_OPEN, [&](QDialog& d) {
        if (auto* f = qobject_cast<QFileDialog*>(&d)) f->selectFile(QString::fromStdString(drawing));
        d.accept();
    });
    ASSERT_NE(draw_list.first, nullptr);
    EXPECT_TRUE(copies_whole("the open"));

    new_line_xy(&draw_list, 30, 30, 60, 60);
    measure_ehead(&draw_list);
    drawing_modified = 1;
    msg_capture().clear();
    run(ID_FILE_SAVE);
    EXPECT_EQ(drawing_modified, 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_TRUE(fs::exists(home_path_ + "/招牌.WBK"));
    EXPECT_TRUE(copies_whole("the save"));

    reset_cut_state();
    add_cut_segment(DPT{1, 2}, DPT{30, 40}, nullptr);
    msg_capture().clear();
    msg_capture().answers = {ID_YES};  // the file is there: replace it
    run(ID_MVCUT_POST, [&](QDialog& d) {
        auto* f = dynamic_cast<CNcFileDialog*>(&d);
        if (!f) return d.accept();
        dlg_ctl<QRadioButton>(f, 1158)->click();
        f->selectFile(QString::fromStdString(nc));
        f->accept();
    });
    EXPECT_NE(bytes_of(nc).find("M30"), std::string::npos);
    EXPECT_NE(bytes_of(nc), "%\r\nM30\r\n%\r\n") << "the post wrote its program";
    EXPECT_TRUE(copies_whole("the engraving output"));

    plot_model = 0;
    plot_unit = 0;
    media_size = 300;
    cfg_plot_height = 500;
    set_view_window(-50, -50, 750, 550);
    view_->invalidate();
    msg_capture().clear();
    plot_to(plot);
    EXPECT_EQ(cur_cmd, 0);
    const std::string plotted = bytes_of(plot);
    EXPECT_GT(plotted.size(), 40u) << "the plot was written";
    EXPECT_TRUE(copies_whole("the plot"));

    // The same plot cut short at 16 bytes: the last plot stays whole.
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        msg_capture().clear();
        plot_to(plot);
    }
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(bytes_of(plot), plotted);
    bool told = false;
    for (const MsgBoxRequest& b : msg_capture().boxes) told = told || b.text.find(load_str(2025)) != std::string::npos;
    EXPECT_TRUE(told) << "the write error is said";
    EXPECT_TRUE(copies_whole("the cut plot"));

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_path_))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = copies_;
    for (const char* n : {"招牌.WRD", "招牌.WBK", "招牌.CNC", "招牌.PLT"}) want.push_back(n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << "no temporary stays";
}
