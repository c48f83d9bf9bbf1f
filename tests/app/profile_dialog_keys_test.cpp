// The profile keys that only dialogs and commands read and write keep every
// value an operator can give them through a real restart of the program.
// Each run picks values from a table written here from the dialogs'
// controls and the keys' meanings (not from the code that stores them),
// sets them the way the operator does (the dialogs answered through the
// modal seam, the commands started from the frame, the toolbars moved and
// hidden, the program quit through its menu), starts the program again and
// reads every value back through the code that reads it: the dialogs show
// it, the commands act on it, the post receives it.  The operator switches
// the program never writes are typed into the profile file by hand between
// the two runs.  MV_PROFILE_DIALOG_RUNS sets the runs (default 2).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/layerbar.h"
#include "app/mvapp.h"
#include "core/entity.h"
#include "app/menutable.h"
#include "app/tipdlg.h"
#include "core/plugin.h"
#include "output/machtable.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/reset.h"
#include "tests/app/started_frame.h"
#include "tests/support/post_record.h"
#include "tests/support/seeded_pick.h"
#include "text/symboldlg.h"
#include "toolpath/contour.h"
#include "toolpath/contour_cmd.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/ringpocket_dlg.h"
#include "toolpath/spoon.h"
#include "toolpath/vcarve_run.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/pen.h"

void install_for_tests();

namespace fs = std::filesystem;

namespace {

using seeded::env_count;
using seeded::pick_int;
using seeded::Rng;
bool coin(Rng& rng, int one_in = 2) { return pick_int(rng, 1, one_in) == 1; }

// A number on the grid of `prec` decimals between lo and hi, small numbers
// as often as large ones.
double pick_grid(Rng& rng, double lo, double hi, int prec) {
    const double scale = std::pow(10.0, prec);
    const double top = coin(rng) ? hi : std::min(hi, lo + std::pow(10.0, pick_int(rng, 0, 3)));
    const long long a = std::llround(std::ceil(lo * scale)), b = std::llround(std::floor(top * scale));
    return static_cast<double>(std::uniform_int_distribution<long long>(a, std::max(a, b))(rng)) / scale;
}

std::string pick_from(Rng& rng, const std::vector<std::string>& pieces, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += pieces[static_cast<size_t>(pick_int(rng, 0, static_cast<int>(pieces.size()) - 1))];
    return s;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A modification time as the tip dialog keeps it, in its fixed English form.
std::string stamp_text(time_t t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

const char* const kKovrinHeader = "Router/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Router/kovrin.dll/T.DEF\n";
const char* const kQestaHeader = "Plotter/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Cutter/qesta.dll/T.DEF\n";

// --- the table of values ---------------------------------------------------------------

// Names of materials, folders and files as a shop gives them: Chinese,
// blanks, characters Big5 lacks (U+20021), and the signs an INI file
// quotes or escapes ('%', '=', ';', '"', '#', ',', '@', '\\').
const std::vector<std::string> kNamePieces = {"壓克力", "招牌", "木板", "鋁", "店面", "　", " ", "𠀡", "𠀾", "A", "z",
                                              "7",      "-",    "_",    "(",  ")",    "們", "堃"};
const std::vector<std::string> kPathPieces = {"招牌", "客戶資料", "𠀡", " ", "%", "%20", "=", ";", "\"", "#", ",",
                                              "&",    "@",        "'",  "\\", "a", "B",  "9", ".", "[x]", "中文 名稱"};

struct Picked {
    // The NC file dialog and the engraving settings.
    double thickness = 5;  // 2 decimals, as the dialog shows it
    std::string material;  // a material file's base name
    std::string ext;       // the NC file's extension
    int first_pause = 0;
    // The symbol dialog's magnifier slider, 0-100.
    int slider = 0;
    // The contour dialog's start angle: check 1266 and combo 1165.
    int angle_on = 0, angle_index = 0;
    // The corner-lift dialog's depth passes.
    int passes_on = 0;
    double pass_step = 0;  // 3 decimals
    // Column widths: the layer list (3) and the tool lists.
    int layer_widths[3] = {};
    // The tool lists' columns, 0-1 from the narrowest a drag leaves to 400
    // pixels: the tool table list and the library list (6 columns each), the
    // pocket dialogs' list (5).
    std::vector<double> table_widths, library_widths, pocket_widths;
    // The tips: how many times "next" is pressed, the start-up box.
    int tips_next = 0, tips_at_start = 1;
    time_t tips_time = 0;
    // The recent files, newest first.
    std::vector<std::string> recent;
    // The operator's switches, as typed into the profile file.
    std::string simulate_width, spoon_mv3d, ring_retry;
    // The bars: for each toolbar hidden or not and its side; the layer bar.
    std::vector<int> bar_hidden;
    std::vector<Qt::ToolBarArea> bar_area;
    std::vector<int> bar_new_line;  // the toolbar starts a new row or column of its side
    int layer_hidden = 0, layer_floating = 0;
    Qt::DockWidgetArea layer_area = Qt::RightDockWidgetArea;
    int status_hidden = 0;
};

std::string pick_path(Rng& rng, int index) {
    std::string p = "/";
    const int depth = pick_int(rng, 1, 6);
    for (int d = 0; d < depth; ++d) p += pick_from(rng, kPathPieces, pick_int(rng, 1, 8)) + "/";
    if (coin(rng, 4)) p += std::string(static_cast<size_t>(pick_int(rng, 50, 400)), 'x') + "/";  // a long path
    std::string name = (coin(rng, 3) ? " " : "") + pick_from(rng, kPathPieces, pick_int(rng, 1, 6));
    p += name + "_" + std::to_string(index) + (coin(rng) ? ".wrd" : ".WRD");
    if (coin(rng, 8)) p = " " + p;  // a leading blank in the whole value
    return p;
}

// A toolbar's value of the side it sits on.
const Qt::ToolBarArea kAreas[] = {Qt::TopToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea,
                                  Qt::BottomToolBarArea};

// A menu entry's text as the menu shows it: "&&" is an ampersand, any
// other '&' marks the next character as the entry's key and is not shown.
std::string menu_shown(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out.toStdString();
}

// An integer switch as the program takes it: on only for the value 1.
int switch_on(const std::string& typed) {
    bool ok = false;
    const int v = QString::fromStdString(typed).trimmed().toInt(&ok);
    return ok && v == 1;
}

class ProfileDialogKeys : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        plugins_ = home_path_ + "/plugins";
        record_ = home_path_ + "/record.txt";
        fs::create_directories(plugins_);
        const std::string rec = std::string(MV_TEST_PLUGIN_DIR) + "/libpostrec.so";
        fs::create_symlink(rec, plugins_ + "/libkovrin.so");
        fs::create_symlink(rec, plugins_ + "/libqesta.so");
        setenv("MV_POSTREC_FILE", record_.c_str(), 1);
        after_start();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        unsetenv("MV_POSTREC_FILE");
        StartedFrame::TearDown();
        set_plugin_folder("");
    }
    // The program ends; `between` runs while it is not running; a new
    // process starts from the globals at their first values.
    void restart(const std::function<void()>& between) {
        stop();
        between();
        reset_all_globals();
        install_for_tests();
        msg_capture().clear();
        init_folders("morvane");
        start();
        after_start();
    }
    void after_start() { set_plugin_folder(plugins_); }

    std::string ini_path() const {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "Zemrak", "Morvane").fileName().toStdString();
    }

    // The engraving output command with the post table naming `header`'s
    // post and the dialog answered by `answer`; the recorded job.
    std::map<std::string, std::string> post(const char* header, ModalHook answer) {
        write_text(working_folder() + "/" + kPostTableName, header);
        free_cut_list(&cut_list);
        reset_cut_state();
        add_cut_segment(DPT{1, 2}, DPT{30, 40}, nullptr);
        fs::remove(record_);
        set_modal_hook(std::move(answer));
        command(ID_MVCUT_POST);
        set_modal_hook(nullptr);
        free_cut_list(&cut_list);
        return post_record(record_);
    }

    std::string plugins_, record_;
    int file_no_ = 0;
};

// A list's columns dragged to widths of 0-1 (scaled from the narrowest a
// drag leaves to 400 pixels); the widths set.
std::vector<int> set_widths(QDialog& d, int id, const std::vector<double>& w) {
    std::vector<int> set;
    auto* list = d.findChild<QTreeWidget*>(QString::number(id));
    if (!list) {
        ADD_FAILURE() << "no list " << id;
        return set;
    }
    const int lo = std::max(4, list->header()->minimumSectionSize());
    for (size_t c = 0; c < w.size(); ++c) {
        set.push_back(lo + static_cast<int>(std::lround(w[c] * (400 - lo))));
        list->header()->resizeSection(static_cast<int>(c), set.back());
    }
    return set;
}
std::vector<int> widths_of(QDialog& d, int id) {
    std::vector<int> w;
    auto* list = d.findChild<QTreeWidget*>(QString::number(id));
    if (!list) return w;
    for (int c = 0; c < list->columnCount(); ++c) w.push_back(list->columnWidth(c));
    return w;
}

// The pocket dialog's widths for its show hook (a plain function).
std::vector<double> g_pocket_fractions;
std::vector<int> g_pocket_widths;

Picked pick_all(Rng& rng, int run, int toolbars) {
    Picked p;
    p.thickness = pick_grid(rng, 0.02, 99999.9, 2);
    // A material's base name: trimmed by the dialog, never empty.
    do {
        p.material = pick_from(rng, kNamePieces, pick_int(rng, 1, 12));
        p.material = QString::fromStdString(p.material).trimmed().toStdString();
    } while (p.material.empty());
    static const char* const exts[] = {"NC", "nc", "CNC", "TAP", "ngc", "iso", "T1", "G"};
    p.ext = exts[pick_int(rng, 0, 7)];
    p.first_pause = pick_int(rng, 0, 1);
    p.slider = pick_int(rng, 0, 100);
    p.angle_on = pick_int(rng, 0, 1);
    p.angle_index = pick_int(rng, 0, 3);
    p.passes_on = pick_int(rng, 0, 1);
    p.pass_step = coin(rng, 6) ? 0.0 : pick_grid(rng, 0.001, 50, 3) * (coin(rng, 8) ? -1 : 1);
    p.layer_widths[0] = pick_int(rng, 64, 300);
    p.layer_widths[1] = pick_int(rng, 0, 300);
    p.layer_widths[2] = pick_int(rng, 0, 300);
    auto fraction = [&] { return coin(rng, 8) ? double(pick_int(rng, 0, 1)) : pick_int(rng, 0, 1000) / 1000.0; };
    for (int c = 0; c < 6; ++c) p.table_widths.push_back(fraction());
    for (int c = 0; c < 6; ++c) p.library_widths.push_back(fraction());
    for (int c = 0; c < 5; ++c) p.pocket_widths.push_back(fraction());
    p.tips_next = pick_int(rng, 0, 9);
    p.tips_at_start = pick_int(rng, 0, 1);
    // Any second from 1990 to 2037, each run another one.
    p.tips_time = static_cast<time_t>(631152000 + pick_int(rng, 0, 1500000000 / 2) * 2 + run % 2);
    for (int i = 0; i < 4; ++i) p.recent.push_back(pick_path(rng, i));
    static const char* const switches[] = {"0", "1", "2", "-1", "1", " 1", "01", "10"};
    p.simulate_width = switches[pick_int(rng, 0, 7)];
    p.spoon_mv3d = switches[pick_int(rng, 0, 7)];
    p.ring_retry = switches[pick_int(rng, 0, 7)];
    for (int i = 0; i < toolbars; ++i) {
        p.bar_hidden.push_back(coin(rng, 3));
        p.bar_area.push_back(kAreas[pick_int(rng, 0, 3)]);
        p.bar_new_line.push_back(coin(rng, 4));
    }
    p.layer_hidden = coin(rng, 3);
    p.layer_floating = coin(rng, 5);
    p.layer_area = coin(rng) ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
    p.status_hidden = run % 2;  // every other run
    return p;
}

}  // namespace

TEST_F(ProfileDialogKeys, EveryDialogValueSurvivesARestart) {
    Rng rng(1153);
    const int runs = env_count("MV_PROFILE_DIALOG_RUNS", 2);
    const std::string tips = home_path_ + "/tips.txt";
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Picked p = pick_all(rng, run, static_cast<int>(frame_->toolbars().size()));

        // --- the operator sets everything ------------------------------------------------
        // The NC file dialog of the G-code post: material, thickness, the file.
        const std::string nc_file = home_path_ + "/JOB" + std::to_string(++file_no_) + "." + p.ext;
        char thick_text[64];
        std::snprintf(thick_text, sizeof thick_text, "%.2f", p.thickness);
        auto rec = post(kKovrinHeader, [&](QDialog& d) {
            dlg_ctl<QRadioButton>(&d, 1158)->click();
            dlg_ctl<QLineEdit>(&d, 1167)->setText(QString::fromStdString(p.material));
            dlg_ctl<QLineEdit>(&d, 1173)->setText(thick_text);
            static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(nc_file));
            d.accept();
            return d.result();
        });
        ASSERT_EQ(rec["thickness"], std::string(thick_text) + "0") << "the G-code post ran";
        // The engraving settings of the plotter-language post.
        rec = post(kQestaHeader, [&](QDialog& d) {
            dlg_ctl<QCheckBox>(&d, 1061)->setChecked(p.first_pause != 0);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        ASSERT_EQ(rec["first_cut_pause"], std::to_string(p.first_pause)) << "the plotter post ran";

        // The symbol dialog's magnifier.
        int mag = -1;
        {
            CSymbolDlg dlg;
            set_modal_hook([&](QDialog& d) {
                dlg_ctl<QSlider>(&d, 1324)->setValue(p.slider);
                mag = dlg.mag_w;
                return static_cast<int>(QDialog::Rejected);
            });
            dlg.DoModal();
            set_modal_hook(nullptr);
        }

        // The contour cut's start angle, through its dialog (OK).
        {
            CMvView::ClientDc dc(view_);
            set_modal_hook([&](QDialog& d) {
                d.findChild<QCheckBox*>("1266")->setChecked(p.angle_on != 0);
                d.findChild<QComboBox*>("1165")->setCurrentIndex(p.angle_index);
                d.accept();
                return d.result();
            });
            run_contour_cut(&draw_list, dc);
            set_modal_hook(nullptr);
        }

        // The corner lift's depth passes, through its dialog (OK).
        set_modal_hook([&](QDialog& d) {
            dlg_ctl<QCheckBox>(&d, 1177)->setChecked(p.passes_on != 0);
            // A V-bit's angle where the current tool has none.
            dlg_ctl<QLineEdit>(&d, 1245)->setText("60");
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f", p.pass_step);
            dlg_ctl<QLineEdit>(&d, 1178)->setText(buf);
            d.accept();
            if (d.result() != QDialog::Accepted)
                for (const auto& b : msg_capture().boxes) ADD_FAILURE() << big5_to_utf8(b.text);
            return d.result();
        });
        EXPECT_EQ(lift_param_dialog(), 1);
        set_modal_hook(nullptr);

        // The tool lists' columns, dragged: the tool library dialog (both
        // lists, kept whichever way it closes) and the ring pocket's dialog
        // (kept at OK).
        std::vector<int> table_set, library_set, pocket_set;
        set_modal_hook([&](QDialog& d) {
            table_set = set_widths(d, 1264, p.table_widths);
            library_set = set_widths(d, 1263, p.library_widths);
            d.reject();
            return d.result();
        });
        command(ID_MVCUT_SET_TOOL_LIB);
        {
            RingDialogValues v = ring_dialog_values();
            g_pocket_fractions = p.pocket_widths;
            ring_dialog_show_hook = [](RingPocketDialog& d) {
                g_pocket_widths = set_widths(d, 1032, g_pocket_fractions);
                d.accept();
                return d.result();
            };
            EXPECT_EQ(ring_dialog_qt(v), 1);
            ring_dialog_show_hook = nullptr;
            pocket_set = g_pocket_widths;
        }
        set_modal_hook(nullptr);

        // The layer list's columns, dragged.
        QHeaderView* layer_header = frame_->layerBar()->list()->header();
        for (int c = 0; c < 3; ++c) layer_header->resizeSection(c, p.layer_widths[c]);

        // The tips: the dialog on a tips file of the test's own.
        {
            std::string text;
            for (int i = 0; i < 5; ++i) {
                if (coin(rng)) text += coin(rng) ? "; a remark\n" : "\tindented\n";
                text += utf8_to_big5("第" + std::to_string(i) + "訣 招牌") + "\n";
            }
            write_text(tips, text);
            struct utimbuf times {p.tips_time, p.tips_time};
            ASSERT_EQ(utime(tips.c_str(), &times), 0);
            CTipDlg dlg(frame_, tips);
            set_modal_hook([&](QDialog& d) {
                for (int i = 0; i < p.tips_next; ++i) dlg_ctl<QPushButton>(&d, 1002)->click();
                dlg_ctl<QCheckBox>(&d, 1001)->setChecked(p.tips_at_start != 0);
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            run_modal(dlg);
            set_modal_hook(nullptr);
        }

        // The recent files, as opening them lists them.
        for (int i = 3; i >= 0; --i) {
            recent_files.Add(p.recent[static_cast<size_t>(i)]);
            recent_files.Save();
        }

        // The bars: hidden through the View menu's commands, moved by hand.
        const std::vector<QToolBar*>& bars = frame_->toolbars();
        for (size_t i = 0; i < bars.size(); ++i) {
            frame_->addToolBar(p.bar_area[i], bars[i]);
            if (p.bar_new_line[i]) frame_->insertToolBarBreak(bars[i]);
            if (bars[i]->isHidden() != (p.bar_hidden[i] != 0)) command(toolbar_specs()[i].command);
        }
        frame_->addDockWidget(p.layer_area, frame_->layerBar());
        frame_->layerBar()->setFloating(p.layer_floating != 0);
        if (frame_->layerBar()->isHidden() != (p.layer_hidden != 0)) command(ID_LAYER_WATCH_BAR);
        if (frame_->statusBar()->isHidden() != (p.status_hidden != 0)) command(ID_VIEW_STATUS_BAR);
        settle();

        // Where each shown toolbar sits.
        std::map<std::string, QRect> bar_places;
        for (QToolBar* tb : bars)
            if (!tb->isHidden()) bar_places[tb->objectName().toStdString()] = tb->geometry();

        // Quit through the menu.
        drawing_modified = 0;
        command(ID_APP_EXIT);

        // --- between the runs: the operator's own switches typed into the file -------------
        restart([&] {
            const std::string typed = "SimulateToolWidth=" + p.simulate_width + "\nMvspanContourUseMv3d=" +
                                      p.spoon_mv3d + "\nRingPocketRetryNarrow=" + p.ring_retry + "\n";
            // Earlier runs' lines go, as the operator edits them.
            std::istringstream lines(slurp(ini_path()));
            std::string line, out;
            bool section = false;
            while (std::getline(lines, line)) {
                if (line.rfind("SimulateToolWidth=", 0) == 0 || line.rfind("MvspanContourUseMv3d=", 0) == 0 ||
                    line.rfind("RingPocketRetryNarrow=", 0) == 0)
                    continue;
                out += line + "\n";
                if (line == "[Settings]") {
                    out += typed;
                    section = true;
                }
            }
            EXPECT_TRUE(section) << out;
            write_text(ini_path(), out);
        });

        // --- everything read back --------------------------------------------------------------
        // The NC file dialog shows the material, the thickness and the file
        // type; the post gets them.
        QString shown_material, shown_thickness, shown_filter;
        rec = post(kKovrinHeader, [&](QDialog& d) {
            shown_material = dlg_ctl<QLineEdit>(&d, 1167)->text();
            shown_thickness = dlg_ctl<QLineEdit>(&d, 1173)->text();
            shown_filter = static_cast<QFileDialog&>(d).selectedNameFilter();
            dlg_ctl<QRadioButton>(&d, 1158)->click();
            static_cast<QFileDialog&>(d).selectFile(
                QString::fromStdString(home_path_ + "/JOB" + std::to_string(++file_no_) + "." + p.ext));
            d.accept();
            return d.result();
        });
        EXPECT_EQ(shown_material.toStdString(), p.material);
        EXPECT_EQ(shown_thickness.toStdString(), thick_text);
        std::string upper = p.ext;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(shown_filter.startsWith(QString::fromStdString(upper + " ")) ||
                    shown_filter.contains(QString::fromStdString("(*." + upper + " ")))
            << shown_filter.toStdString() << " for " << p.ext;
        EXPECT_EQ(rec["thickness"], std::string(thick_text) + "0");
        EXPECT_EQ(rec["kbf_file"], "KBF\\" + p.material + ".kbf");
        int shown_pause = -1;
        rec = post(kQestaHeader, [&](QDialog& d) {
            shown_pause = dlg_ctl<QCheckBox>(&d, 1061)->isChecked() ? 1 : 0;
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        EXPECT_EQ(shown_pause, p.first_pause);
        EXPECT_EQ(rec["first_cut_pause"], std::to_string(p.first_pause));

        {
            CSymbolDlg dlg;
            EXPECT_EQ(dlg.mag_w, mag);
            EXPECT_EQ(dlg.mag_h, mag);
        }

        {
            CMvView::ClientDc dc(view_);
            int on = -1, index = -1;
            set_modal_hook([&](QDialog& d) {
                on = d.findChild<QCheckBox*>("1266")->isChecked() ? 1 : 0;
                index = d.findChild<QComboBox*>("1165")->currentIndex();
                return static_cast<int>(QDialog::Rejected);
            });
            EXPECT_EQ(run_contour_cut(&draw_list, dc), -1);
            set_modal_hook(nullptr);
            EXPECT_EQ(on, p.angle_on);
            EXPECT_EQ(index, p.angle_index);
        }

        {
            int on = -1;
            QString step;
            set_modal_hook([&](QDialog& d) {
                on = dlg_ctl<QCheckBox>(&d, 1177)->isChecked() ? 1 : 0;
                step = dlg_ctl<QLineEdit>(&d, 1178)->text();
                return static_cast<int>(QDialog::Rejected);
            });
            EXPECT_EQ(lift_param_dialog(), -1);
            set_modal_hook(nullptr);
            // A step of no depth turns the passes off.
            const bool kept = std::fabs(p.pass_step) > 0.0001;
            EXPECT_EQ(on, kept ? p.passes_on : 0);
            EXPECT_NEAR(step.toDouble(), kept ? p.pass_step : 0.0, 1e-9) << step.toStdString();
        }

        {
            std::vector<int> table, library, pocket;
            set_modal_hook([&](QDialog& d) {
                table = widths_of(d, 1264);
                library = widths_of(d, 1263);
                d.reject();
                return d.result();
            });
            command(ID_MVCUT_SET_TOOL_LIB);
            set_modal_hook(nullptr);
            RingDialogValues v = ring_dialog_values();
            ring_dialog_show_hook = [](RingPocketDialog& d) {
                g_pocket_widths = widths_of(d, 1032);
                return static_cast<int>(QDialog::Rejected);
            };
            ring_dialog_qt(v);
            ring_dialog_show_hook = nullptr;
            pocket = g_pocket_widths;
            EXPECT_EQ(table, table_set);
            EXPECT_EQ(library, library_set);
            EXPECT_EQ(pocket, pocket_set);
        }

        QHeaderView* header_now = frame_->layerBar()->list()->header();
        for (int c = 0; c < 3; ++c) EXPECT_EQ(header_now->sectionSize(c), p.layer_widths[c]) << "layer column " << c;

        {
            CTipDlg dlg(frame_, tips);
            QString shown;
            int at_start = -1;
            set_modal_hook([&](QDialog& d) {
                shown = dlg_ctl<QWidget>(&d, 1004)->property("text").toString();
                at_start = dlg_ctl<QCheckBox>(&d, 1001)->isChecked() ? 1 : 0;
                return static_cast<int>(QDialog::Rejected);
            });
            run_modal(dlg);
            set_modal_hook(nullptr);
            // The tip after the last one shown, round the five.
            const std::string want = "第" + std::to_string((p.tips_next + 1) % 5) + "訣 招牌";
            EXPECT_EQ(shown.trimmed().toStdString(), want);
            EXPECT_EQ(at_start, p.tips_at_start);
            EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Zemrak", "Morvane")
                          .value("Tip/TimeStamp")
                          .toString()
                          .toStdString(),
                      stamp_text(p.tips_time));
        }

        ASSERT_EQ(recent_files.Count(), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(recent_files.At(i), p.recent[static_cast<size_t>(i)]) << i;
        {
            // The File menu as it opens: each entry reads "n path".
            QMenu* file = nullptr;
            for (QMenu* m : frame_->menuBar()->findChildren<QMenu*>())
                for (QAction* a : m->actions())
                    if (a->data().toInt() == ID_FILE_MRU_FIRST) file = m;
            ASSERT_NE(file, nullptr);
            emit file->aboutToShow();
            std::vector<std::string> shown;
            for (QAction* a : file->actions())
                if (a->data().toInt() >= ID_FILE_MRU_FIRST && a->data().toInt() <= ID_FILE_MRU_LAST)
                    shown.push_back(menu_shown(a->text()));
            ASSERT_EQ(shown.size(), 4u);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[size_t(i)], std::to_string(i + 1) + " " + p.recent[size_t(i)]);
        }

        {
            // Any window the commands open is closed at once.
            set_modal_hook([](QDialog& d) {
                d.reject();
                return static_cast<int>(QDialog::Rejected);
            });
            // A circle to pocket and a line for the spoon pocket's profile.
            new_circle_xy(&draw_list, 0, 0, 20);
            new_line_xy(&draw_list, 40, 5, 45, 0);
            settle();
            const int before = tool_width_sim;
            command(ID_MVCUT_SIMU2D);
            EXPECT_EQ(tool_width_sim, switch_on(p.simulate_width) ? 1 - before : before) << p.simulate_width;
            key(Qt::Key_Escape);
            command(ID_MVCUT_ISLAND);
            EXPECT_EQ(ring_retry_narrow, switch_on(p.ring_retry)) << p.ring_retry;
            key(Qt::Key_Escape);
            // The spoon pocket reads its switch when it runs: the circle
            // picked, Enter, the profile picked, the dialog's OK.
            set_modal_hook([](QDialog& d) {
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            span_use_mv3d = -1;
            command(ID_MVCUT_SPAN);
            click(DPT{20, 0});
            key(Qt::Key_Return);
            click(DPT{42.5, 2.5});
            EXPECT_EQ(span_use_mv3d, switch_on(p.spoon_mv3d)) << p.spoon_mv3d;
            key(Qt::Key_Escape);
            set_modal_hook(nullptr);
            free_cut_list(&cut_list);
        }

        for (size_t i = 0; i < frame_->toolbars().size(); ++i) {
            QToolBar* tb = frame_->toolbars()[i];
            EXPECT_EQ(tb->isHidden(), p.bar_hidden[i] != 0) << tb->objectName().toStdString();
            EXPECT_EQ(frame_->toolBarArea(tb), p.bar_area[i]) << tb->objectName().toStdString();
        }
        for (const auto& [name, place] : bar_places) {
            auto* tb = frame_->findChild<QToolBar*>(QString::fromStdString(name));
            EXPECT_EQ(tb->geometry(), place) << name;
        }
        EXPECT_EQ(frame_->layerBar()->isHidden(), p.layer_hidden != 0);
        EXPECT_EQ(frame_->layerBar()->isFloating(), p.layer_floating != 0);
        EXPECT_EQ(frame_->dockWidgetArea(frame_->layerBar()), p.layer_area);
        EXPECT_EQ(frame_->statusBar()->isHidden(), p.status_hidden != 0);
        EXPECT_EQ(frame_->findChild<QToolBar*>("59393")->isHidden(), p.status_hidden != 0);

        if (HasFailure()) break;
    }
}
