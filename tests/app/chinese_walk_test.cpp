// A new shop operator's day with a job named in Chinese in a Chinese
// folder: the program started from the home folder "招牌工作 2024" with the
// job 店面招牌, its path engraved to a file and sent to a port with no
// device, the drawing saved, opened, exported and imported again, plotted
// to a port with no device and to a missing printer queue, and saved onto
// a full disk.  Every message box (the program's and the plug-ins'), every
// dialog's own texts and every file name written are read as the operator
// reads them (tests/support/operator_text.h): decoded from the encoding
// they were written in, with the names intact, in Traditional Chinese.
#include <signal.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/mvapp.h"
#include "core/docstate.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "tests/support/cups_server.h"
#include "tests/support/env_guard.h"
#include "tests/support/operator_text.h"
#include "tests/support/plugin_boxes.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/promptline.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kJob = "店面招牌";

bool numeric(const QString& s) {
    bool ok = false;
    s.toInt(&ok);
    return ok;
}

// The texts a dialog of the program shows of its own: its title, the
// file types of a file dialog, and the labels, buttons, group titles and
// list rows the program put there (a file dialog's own parts are Qt's).
std::vector<std::string> own_texts(QDialog& d) {
    std::vector<std::string> v{d.windowTitle().toStdString()};
    const bool file_dialog = qobject_cast<QFileDialog*>(&d) != nullptr;
    if (auto* f = qobject_cast<QFileDialog*>(&d))
        for (const QString& n : f->nameFilters()) v.push_back(n.toStdString());
    for (QLabel* l : d.findChildren<QLabel*>())
        if (!file_dialog || l->objectName().isEmpty() || numeric(l->objectName())) v.push_back(l->text().toStdString());
    for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
        if (!file_dialog || numeric(b->objectName())) v.push_back(b->text().toStdString());
    for (QGroupBox* g : d.findChildren<QGroupBox*>()) v.push_back(g->title().toStdString());
    for (QComboBox* c : d.findChildren<QComboBox*>())
        if (!file_dialog || numeric(c->objectName()))
            for (int i = 0; i < c->count(); ++i) v.push_back(c->itemText(i).toStdString());
    for (QListWidget* l : d.findChildren<QListWidget*>())
        if (!file_dialog || numeric(l->objectName()))
            for (int i = 0; i < l->count(); ++i) v.push_back(l->item(i)->text().toStdString());
    return v;
}

class ChineseWalk : public StartedFrame {
protected:
    ChineseWalk() {
        home_name_ = "招牌工作 2024";
        xdg_dirs_ = true;
        extra_args_ = {std::string("-LNAME:") + kJob};
    }
    void SetUp() override {
        StartedFrame::SetUp();
        if (!startup_done) app_->OnIdle(0);
        settle();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        free_cut_list(&cut_list);
        StartedFrame::TearDown();
    }

    // The names a text may carry as they are.
    std::vector<std::string> names() const {
        return {home_path_, working_folder(), kJob, "Morvane"};
    }

    // One step: the command run with its dialogs answered by `answer`
    // (null: OK, or accept), every box and dialog text kept for the check.
    void step(const char* what, int id, std::function<void(QDialog&)> answer = nullptr) {
        SCOPED_TRACE(what);
        msg_capture().clear();
        set_modal_hook([&, answer](QDialog& d) {
            for (const std::string& t : own_texts(d)) shown_.push_back({what, "dialog " + d.objectName().toStdString(), t});
            if (answer) {
                answer(d);
            } else if (auto* ok = d.findChild<QAbstractButton*>("1")) {
                ok->click();
            } else {
                d.accept();
            }
            return d.result();
        });
        {
            PluginBoxes plugin_boxes;
            command(id);
            for (const std::string& t : plugin_boxes.texts) shown_.push_back({what, "plug-in box", t});
        }
        set_modal_hook(nullptr);
        for (const MsgBoxRequest& r : msg_capture().boxes) {
            big5_.push_back({what, "box", r.text});
            if (!r.title.empty()) big5_.push_back({what, "box title", r.title});
            boxes_.push_back(big5_to_utf8(r.text));
        }
    }
    // File dialog answers: a save (the first file type and the path), an
    // open of the path, and an import that also takes the import options.
    static std::function<void(QDialog&)> save_to(const std::string& path) {
        return [path](QDialog& d) {
            if (auto* f = qobject_cast<QFileDialog*>(&d)) {
                f->selectNameFilter(f->nameFilters().value(0));
                f->selectFile(QString::fromStdString(path));
            }
            d.accept();
        };
    }
    static std::function<void(QDialog&)> open_from(const std::string& path) {
        return [path](QDialog& d) {
            if (auto* f = qobject_cast<QFileDialog*>(&d)) f->selectFile(QString::fromStdString(path));
            d.accept();
        };
    }
    static std::function<void(QDialog&)> import_from(const std::string& path) {
        return [path](QDialog& d) {
            if (auto* f = qobject_cast<QFileDialog*>(&d)) {
                f->selectNameFilter(f->nameFilters().value(0));
                f->selectFile(QString::fromStdString(path));
                d.accept();
            } else if (auto* ok = d.findChild<QAbstractButton*>("1")) {
                ok->click();
            } else {
                d.accept();
            }
        };
    }
    // The boxes of the last step, read.
    std::vector<std::string> last_boxes() const {
        std::vector<std::string> v;
        for (const MsgBoxRequest& r : msg_capture().boxes) v.push_back(big5_to_utf8(r.text));
        return v;
    }

    void one_path() {
        reset_cut_state();
        add_cut_segment(DPT{1, 2}, DPT{30, 40}, nullptr);
    }

    struct Seen {
        std::string step, where, text;
    };
    std::vector<Seen> shown_;  // UTF-8 (what Qt shows)
    std::vector<Seen> big5_;   // the program's boxes, Big5 as it keeps them
    std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(ChineseWalk, EveryTextAndFileNameReadsRight) {
    const std::string work = working_folder();
    ASSERT_NE(work.find("招牌工作 2024"), std::string::npos) << work;
    ASSERT_EQ(doc_name, kJob);
    // The NC file goes where the operator looks: the job has no folder of
    // its own and the drawing dialogs' folder lies in the hidden working
    // folder, so the home folder.
    const std::string nc = home_path_ + "/" + kJob + ".CNC";
    EnvGuard ports("MORVANE_PORTS", "COM2=");

    // The engraving output to a file: the job's name is proposed and kept.
    one_path();
    QString proposed;
    auto to_file = [&](QDialog& d) {
        auto* f = dynamic_cast<CNcFileDialog*>(&d);
        if (!f) return d.accept();
        proposed = f->findChild<QLineEdit*>("fileNameEdit")->text();
        dlg_ctl<QRadioButton>(f, 1158)->click();
        f->accept();
    };
    step("engraving output to a file", ID_MVCUT_POST, to_file);
    EXPECT_EQ(proposed.toStdString(), kJob);
    EXPECT_TRUE(fs::exists(nc)) << nc;
    // Again: the question before replacing names the file as it is.
    msg_capture().answers = {ID_YES};
    one_path();
    step("engraving output over the file", ID_MVCUT_POST, to_file);
    bool asked = false;
    for (const std::string& b : boxes_) asked = asked || b == nc + " 已經存在。\n您要取代它嗎?";
    EXPECT_TRUE(asked);

    // The engraving output to COM2, which reaches no device.
    cfg_io_port = 1;
    one_path();
    step("engraving output to a port without a device", ID_MVCUT_POST, [](QDialog& d) {
        auto* f = dynamic_cast<CNcFileDialog*>(&d);
        if (!f) return d.accept();
        dlg_ctl<QRadioButton>(f, 1157)->click();
        f->accept();
    });
    bool port_told = false;
    for (const Seen& s : shown_) port_told = port_told || s.text == "無法開啟通訊埠 COM2(裝置 -):裝置不存在";
    EXPECT_TRUE(port_told);

    // Save as, in a Chinese folder under the job's name; open it again.
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    const std::string folder = home_path_ + "/圖檔 一";
    fs::create_directories(folder);
    const std::string clf = folder + "/" + kJob + ".CLF";
    step("save as", ID_FILE_SAVE_AS, save_to(clf));
    EXPECT_TRUE(fs::exists(clf)) << clf;
    step("open", ID_FILE_OPEN, open_from(clf));
    EXPECT_EQ(doc_name, kJob);

    // Export to DXF and import it again.
    const std::string dxf = folder + "/" + kJob + ".DXF";
    step("DXF export", ID_FILE_DXFOUT, save_to(dxf));
    EXPECT_TRUE(fs::exists(dxf)) << dxf;
    step("import", ID_FILE_IMPORT, import_from(dxf));

    // Plotting to COM2 without a device and through a queue that no print
    // service holds.
    {
        CupsServerScope no_service(home_path_ + "/cups.sock");
        cur_port = 101;
        plot_way = 0;
        step("plot to a port without a device", ID_FILE_PLOT_QUICK);
        EXPECT_FALSE(last_boxes().empty());
        step("cut through a missing printer queue", ID_FILE_PLOT_SPOOLER);
        EXPECT_FALSE(last_boxes().empty());
    }

    // Saving onto a full disk: no file may be written past a few bytes.
    {
        const std::string full = folder + "/" + kJob + " 2.CLF";
        struct rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*old_sig)(int) = signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old;
        tiny.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        step("save onto a full disk", ID_FILE_SAVE_AS, save_to(full));
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_sig);
        EXPECT_FALSE(last_boxes().empty()) << "the failed save is told";
    }

    // Every text read as the operator reads it.
    std::vector<std::string> known = names();
    for (const Seen& s : big5_)
        for (const std::string& f : operator_text::faults_big5(s.text, known))
            ADD_FAILURE() << s.step << ", " << s.where << ": " << f << " in \"" << big5_to_utf8(s.text) << "\"";
    for (const Seen& s : shown_)
        for (const std::string& f : operator_text::faults_utf8(s.text, known))
            ADD_FAILURE() << s.step << ", " << s.where << ": " << f << " in \"" << s.text << "\"";
    // Every file written under the home folder keeps its name whole.
    for (const auto& e : fs::recursive_directory_iterator(home_path_)) {
        const std::string name = e.path().filename().string();
        for (char32_t c : operator_text::code_points(name))
            if (c == 0xFFFD || (c >= 0x80 && c <= 0xFF)) ADD_FAILURE() << "file " << e.path() << " is no clean UTF-8 name";
        if (name.find('?') != std::string::npos) ADD_FAILURE() << "file " << e.path() << " holds '?'";
        if (name.find(kJob) == std::string::npos && e.path().extension() == ".CNC")
            ADD_FAILURE() << "an NC file not under the job's name: " << e.path();
    }
}

namespace {

// A text as the operator reads it in a box or on the prompt line: Big5
// that must decode strictly, shown with the names it carries whole.
void expect_reads_right(const std::string& where, const std::string& big5, const std::vector<std::string>& names,
                        const std::vector<std::string>& allowed = {}) {
    if (!operator_text::strict_big5(big5)) {
        ADD_FAILURE() << where << ": bytes that are no Big5 text in \"" << big5_to_utf8(big5) << "\"";
        return;
    }
    const std::string shown = shown_utf8(big5);
    for (const std::string& f : operator_text::faults_utf8(shown, names, allowed))
        ADD_FAILURE() << where << ": " << f << " in \"" << shown << "\"";
}

}  // namespace

// Every interactive command of the command table, started as from its menu
// with shapes in the drawing, then given two clicks on the shapes, a typed
// number and ESC: every prompt the prompt line shows on the way, and every
// box and dialog that opens, reads in the program's language.
TEST_F(ChineseWalk, EveryCommandPromptReadsRight) {
    struct Prompt {
        std::string step, big5, shown;
    };
    std::vector<Prompt> prompts;
    // Commands may make the working folder current; the folder of the case
    // goes with it, so the current folder comes back afterwards.
    struct CurrentFolder {
        fs::path kept = fs::current_path();
        ~CurrentFolder() {
            std::error_code ec;
            fs::current_path(kept, ec);
        }
    } current_folder;
    auto look = [&](const std::string& what) {
        prompts.push_back({what, prompt_line, frame_->promptText().toStdString()});
    };
    // Dialogs are answered as an operator would go on: OK, where there is
    // one; a file dialog is cancelled, so nothing is read or written.
    set_modal_hook([&](QDialog& d) {
        for (const std::string& t : own_texts(d)) shown_.push_back({"command", "dialog " + d.objectName().toStdString(), t});
        if (qobject_cast<QFileDialog*>(&d)) {
            d.reject();
        } else if (auto* ok = d.findChild<QAbstractButton*>("1")) {
            ok->click();
        } else {
            d.accept();
        }
        return d.result();
    });
    int started = 0;
    for (int i = 0; i < CMD_TABLE_SIZE; ++i) {
        const CmdInfo* c = cmd_table_at(i);
        if (!c || !cmd_available(c->id)) continue;
        const std::string what = "command " + std::to_string(c->id);
        SCOPED_TRACE(what);
        if (draw_list.no < 3) {
            draw_line(at(0.2, 0.3), at(0.8, 0.3));
            draw_line(at(0.5, 0.1), at(0.5, 0.9));
            draw_line(at(0.2, 0.7), at(0.8, 0.7));
        }
        msg_capture().clear();
        prompt_line[0] = '\0';
        command(c->id);
        ++started;
        look(what + " started");
        click(at(0.5, 0.3));
        look(what + " first click");
        click(at(0.8, 0.7));
        look(what + " second click");
        type("10");
        look(what + " typed number");
        key(Qt::Key_Escape);
        look(what + " ESC");
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        for (const MsgBoxRequest& r : msg_capture().boxes) {
            big5_.push_back({what, "box", r.text});
            if (!r.title.empty()) big5_.push_back({what, "box title", r.title});
        }
    }
    set_modal_hook(nullptr);
    EXPECT_GT(started, 50) << "the interactive commands ran";
    // Font names are names of the fonts, as their makers wrote them.
    std::vector<std::string> known = names();
    for (const FontCatalog* cat : {&ch_font_catalog, &en_font_catalog, &sym_font_catalog})
        for (int k = 0; k < cat->GetCount(); ++k) {
            known.push_back(cat->GetDisplayName(k));
            known.push_back(big5_to_utf8(cat->GetDisplayName(k)));
        }
    int shown_prompts = 0;
    for (const Prompt& p : prompts) {
        shown_prompts += !p.big5.empty();
        expect_reads_right(p.step + ", prompt line", p.big5, known);
        for (const std::string& f : operator_text::faults_utf8(p.shown, known))
            ADD_FAILURE() << p.step << ", prompt shown: " << f << " in \"" << p.shown << "\"";
    }
    EXPECT_GT(shown_prompts, 100) << "prompts were shown";
    for (const Seen& s : big5_) expect_reads_right(s.step + ", " + s.where, s.text, known);
    for (const Seen& s : shown_)
        for (const std::string& f : operator_text::faults_utf8(s.text, known))
            ADD_FAILURE() << s.step << ", " << s.where << ": " << f << " in \"" << s.text << "\"";
}

namespace {

// Job names an operator of a sign shop gives: Chinese words, digits and
// capitals, spaces inside the name, full-width punctuation, characters Big5
// lacks (extension characters, simplified forms), from one character up to
// names long enough to fill a file name.
std::string job_name(std::mt19937& rng) {
    static const std::vector<std::string> words = {"店面", "招牌", "工作", "雕刻", "木板", "銘牌", "壓克力", "不鏽鋼",
                                                   "標示", "門牌", "樣品", "第二版", "客戶", "陳", "林記", "の"};
    static const std::vector<std::string> marks = {"，", "。", "、", "「", "」", "（", "）", "：", "！", "？", "　", "【", "】", "—", "…"};
    static const std::vector<std::string> outside = {"𠀾", "们", "堃", "喆", "赟", "犇", "㐀"};
    static const std::vector<std::string> latin = {"A1", "2024", "V2", "12", "XL", "3"};
    std::uniform_int_distribution<int> kind(0, 9);
    const int parts = std::uniform_int_distribution<int>(1, rng() % 5 == 0 ? 24 : 6)(rng);
    std::string name;
    for (int k = 0; k < parts; ++k) {
        const int d = kind(rng);
        auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
        if (d < 5) name += pick(words);
        else if (d < 7) name += pick(marks);
        else if (d < 8) name += pick(outside);
        else if (d < 9) name += pick(latin);
        else if (!name.empty()) name += " ";
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) name = "招牌";
    return name;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// Seeded jobs named as above, each in a folder named the same way: saved
// as, written by the engraving output (twice, so the program asks before
// replacing the file), exported to DXF, opened and imported again through
// the started program.  Every file written carries the name byte for byte
// as it was typed, the question before replacing names the file whole, and
// every box and dialog reads right with the names in it whole
// (MV_CHINESE_NAME_RUNS names, 2 by default).
TEST_F(ChineseWalk, SeededJobNamesAreKeptByteForByte) {
    const char* env = std::getenv("MV_CHINESE_NAME_RUNS");
    const int runs = env && std::atoi(env) > 0 ? std::atoi(env) : 2;
    const unsigned seed = 20261215;
    std::mt19937 rng(seed);
    const std::string work = working_folder();
    // The NC files go to the first job's folder, where the first went.
    std::string nc_folder;
    for (int run = 0; run < runs; ++run) {
        const std::string job = job_name(rng);
        const std::string folder_name = job_name(rng) + " " + std::to_string(run);
        SCOPED_TRACE("run " + std::to_string(run) + ": job \"" + job + "\" in \"" + folder_name + "\"");
        const std::string folder = home_path_ + "/" + folder_name;
        ASSERT_TRUE(fs::create_directories(folder));
        shown_.clear();
        big5_.clear();
        boxes_.clear();

        // Save as: the drawing takes the job's name.
        draw_line(at(0.2, 0.5), at(0.7, 0.5));
        const std::string clf = folder + "/" + job + ".CLF";
        step("save as", ID_FILE_SAVE_AS, save_to(clf));
        ASSERT_TRUE(fs::exists(clf)) << clf;
        EXPECT_EQ(doc_name, job);

        // The engraving output proposes the job's name and writes it; the
        // second time it asks about the file by its whole name.
        if (nc_folder.empty()) nc_folder = folder;
        const std::string nc = nc_folder + "/" + job + ".CNC";
        QString proposed;
        auto to_file = [&](QDialog& d) {
            auto* f = dynamic_cast<CNcFileDialog*>(&d);
            if (!f) return d.accept();
            proposed = f->findChild<QLineEdit*>("fileNameEdit")->text();
            dlg_ctl<QRadioButton>(f, 1158)->click();
            f->accept();
        };
        one_path();
        step("engraving output", ID_MVCUT_POST, to_file);
        EXPECT_EQ(proposed.toStdString(), job);
        EXPECT_TRUE(fs::exists(nc)) << nc;
        msg_capture().answers = {ID_YES};
        one_path();
        step("engraving output again", ID_MVCUT_POST, to_file);
        bool asked = false;
        for (const MsgBoxRequest& r : msg_capture().boxes)
            asked = asked || shown_utf8(r.text) == nc + " 已經存在。\n您要取代它嗎?";
        EXPECT_TRUE(asked) << "the question names " << nc;

        // Export and read back.
        const std::string dxf = folder + "/" + job + ".DXF";
        step("DXF export", ID_FILE_DXFOUT, save_to(dxf));
        EXPECT_TRUE(fs::exists(dxf)) << dxf;
        step("open", ID_FILE_OPEN, open_from(clf));
        EXPECT_EQ(doc_name, job);
        step("import", ID_FILE_IMPORT, import_from(dxf));
        EXPECT_EQ(frame_->windowTitle().toStdString().find(job) != std::string::npos, true)
            << "the window title names the job whole: " << frame_->windowTitle().toStdString();

        // The folder holds the job's files under the name as typed, and
        // nothing else but the backups of the saves.
        for (const std::string& e : entries(folder)) {
            SCOPED_TRACE(e);
            EXPECT_EQ(e.rfind(job, 0), 0u) << "a file of the folder not under the job's name";
            EXPECT_EQ(e.find('?', job.size()), std::string::npos);
        }
        const std::vector<std::string> all = entries(folder);
        EXPECT_NE(std::find(all.begin(), all.end(), job + ".CLF"), all.end());
        EXPECT_NE(std::find(all.begin(), all.end(), job + ".DXF"), all.end());

        const std::vector<std::string> known = {home_path_, folder, work, job, "Morvane"};
        for (const Seen& s : big5_) expect_reads_right(s.step + ", " + s.where, s.text, known);
        for (const Seen& s : shown_)
            for (const std::string& f : operator_text::faults_utf8(s.text, known))
                ADD_FAILURE() << s.step << ", " << s.where << ": " << f << " in \"" << s.text << "\"";
        fs::remove(nc);
    }
}
