// Opening, undoing and saving in the started program as a new operator does
// it: a job opened and its reading undone is not saved without its artwork
// unless the operator says so; the Open dialog's filter does not decide what
// a file is read as; an open, an undo and a redo leave the canvas as a full
// redraw shows it, text included; files dropped on the view or the frame
// open; redo takes out again what undoing an erase brought back.  And a seeded run
// of opens, edits, undos, redos and saves over drawing and cut-path files,
// each save checked against what the drawing showed when it was saved.
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/filesvc.h"
#include "app/mvapp.h"
#include "app/viewcmds.h"
#include "core/cutrec.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/undo.h"
#include "files/filedlg.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAskSaveWithoutArt = 2099;
constexpr int kNothingToRedo = 2475;

std::string bytes_of(const std::string& path) {
    std::string b;
    if (!read_file_bytes(path, b)) return "<none>";
    return b;
}

// One shape as the test sees it: its kind, layer and colour, and the
// numbers that place it.
struct Shape {
    int type = 0;
    std::string layer;
    int color = 0;
    std::vector<double> v;
};

bool same_shape(const Shape& a, const Shape& b) {
    if (a.type != b.type || a.layer != b.layer || a.color != b.color || a.v.size() != b.v.size()) return false;
    for (size_t i = 0; i < a.v.size(); ++i)
        if (std::fabs(a.v[i] - b.v[i]) > 1e-6 * std::max(1.0, std::fabs(a.v[i]))) return false;
    return true;
}

bool shape_less(const Shape& a, const Shape& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.color != b.color) return a.color < b.color;
    for (size_t i = 0; i < std::min(a.v.size(), b.v.size()); ++i) {
        const double x = std::round(a.v[i] * 1e3), y = std::round(b.v[i] * 1e3);
        if (x != y) return x < y;
    }
    return a.v.size() < b.v.size();
}

// The shapes of the drawing outside the system layers (the work frame),
// sorted: the artwork as the operator sees it.
std::vector<Shape> artwork() {
    std::vector<Shape> out;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (layer_table.IsSys(e->layer)) continue;
        Shape s;
        s.type = e->type;
        s.layer = layer_table.GetName(e->layer);
        s.color = e->color;
        switch (e->type) {
        case ET_CIRCLE: {
            const CNODE* c = static_cast<const CNODE*>(e);
            s.v = {c->cp.x, c->cp.y, c->rad};
            break;
        }
        case ET_PLINE: {
            const PNODE* p = as_pline(e);
            s.v = {p->sp.x, p->sp.y, p->ep.x, p->ep.y, static_cast<double>(p->segs.no)};
            break;
        }
        case ET_INSERT: {
            const INSERT* i = as_insert(e);
            s.v = {i->x, i->y, static_cast<double>(i->code), i->xscale, i->yscale, i->angle};
            break;
        }
        case ET_DIMENSION: break;
        default: {
            const SNODE* g = as_seg(e);
            s.v = {g->sp.x, g->sp.y, g->ep.x, g->ep.y};
            break;
        }
        }
        out.push_back(s);
    }
    std::sort(out.begin(), out.end(), shape_less);
    return out;
}

::testing::AssertionResult same_artwork(const std::vector<Shape>& shown, const std::vector<Shape>& file) {
    if (shown.size() != file.size())
        return ::testing::AssertionFailure() << "the screen showed " << shown.size() << " shapes, the file holds " << file.size();
    for (size_t i = 0; i < shown.size(); ++i)
        if (!same_shape(shown[i], file[i]))
            return ::testing::AssertionFailure() << "shape " << i << " of type " << shown[i].type << " differs from the file's";
    return ::testing::AssertionSuccess();
}

// What a file holds, read apart from the document.
std::vector<Shape> artwork_of_file(const std::string& path) {
    DetachedDrawing d;
    std::string bytes;
    if (!read_file_bytes(path, bytes) || d.read(bytes) != WRD_LOAD_DONE) return {};
    d.swap_with_document();
    std::vector<Shape> out = artwork();
    d.swap_with_document();
    return out;
}

int editable_shapes() { return static_cast<int>(artwork().size()); }

class OpenUndoSave : public StartedFrame {
protected:
    void SetUp() override {
        xdg_dirs_ = true;
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        settle();
        jobs_ = home_path_ + "/工作 jobs";
        fs::create_directories(jobs_);
        msg_capture().clear();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        view_cmd_dialogs().ask_open_path = nullptr;
        view_cmd_dialogs().ask_save_path = nullptr;
        install_file_dialogs();
        free_cut_list(&cut_list);
        reset_cut_state();
        StartedFrame::TearDown();
    }
    // The main window is active again once a dialog closes, as a window
    // manager makes it (the offscreen platform leaves no window active).
    void activate() {
        QApplication::setActiveWindow(frame_);
        view_->setFocus();
        settle();
    }
    std::string job(const char* name) const { return jobs_ + "/" + name; }

    // Save As through its dialog: the type's row and the file.
    void save_as(int row, const std::string& path) {
        set_modal_hook([row, path](QDialog& d) {
            auto* dlg = dynamic_cast<CRemarkFileDialog*>(&d);
            if (!dlg) return 0;
            dlg->selectNameFilter(dlg->nameFilters().at(row - 1));
            dlg->filterChanged(dlg->filterIndex());
            dlg->setDirectory(QString::fromStdString(fs::path(path).parent_path().string()));
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(fs::path(path).filename().string()));
            d.accept();
            return dlg->result();
        });
        command(ID_FILE_SAVE_AS);
        set_modal_hook(nullptr);
        activate();
    }
    // Ctrl+O through the Open dialog with the filter of the row chosen.
    void open_with(int row, const std::string& path) {
        set_modal_hook([row, path](QDialog& d) {
            auto* dlg = dynamic_cast<CPreviewFileDialog*>(&d);
            if (!dlg) return 0;
            dlg_ctl<QCheckBox>(dlg, 1073)->setChecked(false);
            dlg->selectNameFilter(dlg->nameFilters().at(row - 1));
            dlg->filterChanged(dlg->filterIndex());
            dlg->setDirectory(QString::fromStdString(fs::path(path).parent_path().string()));
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(fs::path(path).filename().string()));
            d.accept();
            return dlg->result();
        });
        key(Qt::Key_O, Qt::ControlModifier);
        set_modal_hook(nullptr);
        activate();
    }
    void fresh_start() {
        stop();
        start();
        if (!startup_done) app_idle(0);
        settle();
        msg_capture().clear();
    }
    // A line, a circle, a rectangle and a word of text, drawn with their
    // commands from typed points.
    void draw_artwork() {
        draw_line(at(0.1, 0.1), at(0.4, 0.2));
        circle_mode = ID_DRAW_CIRCLE_RAD;
        command(ID_DRAW_CIRCLE);
        type(point_text(at(0.7, 0.7)).c_str());
        type(std::to_string((view_top - view_bottom) * 0.1).c_str());
        key(Qt::Key_Escape);
        command(ID_DRAW_RECTANGLE);
        type(point_text(at(0.5, 0.1)).c_str());
        type(point_text(at(0.9, 0.3)).c_str());
        key(Qt::Key_Escape);
        command(ID_TEXT_DTEXT);
        type(point_text(at(0.1, 0.5)).c_str());
        QTest::keyClicks(view_, "SIGN");
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
    }
    // A cut path of two cuts, as the cutting commands leave one.
    static void make_cut_path() {
        start_cut_program();
        add_rapid_xy(0, 0, nullptr);
        add_feed_z(-1);
        add_cut_line(10, 0, nullptr);
        add_cut_line(10, 10, nullptr);
    }
    bool box_asked(int id) const {
        for (const MsgBoxRequest& b : msg_capture().boxes)
            if (b.text == load_str(id)) return true;
        return false;
    }

    std::string jobs_;
};

int count_type(int type) {
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) n += e->type == type;
    return n;
}

}  // namespace

// A job (or a drawing merged into one) opened, its reading undone with
// Ctrl+Z, then Ctrl+S: the operator is asked first.  No writes nothing and
// leaves the file and its backup as they were; Yes writes the drawing as it
// is and keeps the last good file as the backup.
TEST_F(OpenUndoSave, SavingAfterTheOpenWasUndoneAsksBeforeTheArtworkGoes) {
    struct Case {
        const char* name;
        const char* file;
        int save_row, open_row;
        const char* backup;
        bool drawing_before;  // a line drawn before the open: the file merges
    } cases[] = {
        {"a job", "JOB.CLF", 1, 1, "JOB.BAK", false},
        {"a drawing merged into one", "SIGN.WRD", 2, 2, "SIGN.WBK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_start();
        draw_artwork();
        if (c.save_row == 1) make_cut_path();
        const std::string file = job(c.file), backup = job(c.backup);
        save_as(c.save_row, file);
        ASSERT_TRUE(fs::exists(file));
        const std::string good = bytes_of(file);
        const std::vector<Shape> art = artwork_of_file(file);
        ASSERT_EQ(art.size(), 4u + 3u) << "line, circle, rectangle and four letters";

        fresh_start();
        if (c.drawing_before) {
            draw_line(at(0.1, 0.9), at(0.9, 0.9));
            msg_capture().answers.push_back(ID_NO);  // not saved before the open
        }
        open_with(c.open_row, file);
        ASSERT_EQ(editable_shapes(), static_cast<int>(art.size()) + (c.drawing_before ? 1 : 0));
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(editable_shapes(), c.drawing_before ? 1 : 0) << "the reading of the file is one step";
        if (c.save_row == 1) {
            ASSERT_NE(has_cut_moves(), 0) << "the cut paths stay";
        }

        // No: nothing is written.
        msg_capture().clear();
        msg_capture().answers.push_back(ID_NO);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(box_asked(kAskSaveWithoutArt)) << "the operator is asked";
        EXPECT_EQ(msg_capture().boxes.back().buttons, MB_YESNO_);
        EXPECT_EQ(bytes_of(file), good) << "the file keeps its artwork";
        EXPECT_FALSE(fs::exists(backup)) << "no backup replaced";

        // Ctrl+Y brings the artwork back: nothing to ask.
        key(Qt::Key_Y, Qt::ControlModifier);
        msg_capture().clear();
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(box_asked(kAskSaveWithoutArt));
        EXPECT_TRUE(same_artwork(artwork(), artwork_of_file(file)));
        const std::string saved = bytes_of(file);

        // Undone again, Yes: written as shown, the previous file its backup.
        key(Qt::Key_Z, Qt::ControlModifier);
        msg_capture().clear();
        msg_capture().answers.push_back(ID_YES);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(box_asked(kAskSaveWithoutArt));
        EXPECT_TRUE(same_artwork(artwork(), artwork_of_file(file)));
        EXPECT_EQ(bytes_of(backup), saved) << "the last good file is the backup";
        // Confirmed once: the next save does not ask again.
        msg_capture().clear();
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(box_asked(kAskSaveWithoutArt));
    }
}

// The Open dialog's filter does not decide what a file is read as: a job
// opened with the drawing filter is a job (its cut paths loaded, its
// drawing replaced, not merged twice); a drawing named .CPF opens as a
// drawing; a text named .WRD is refused with a message.
TEST_F(OpenUndoSave, OpenReadsAFileAsWhatItIsWhateverTheFilter) {
    draw_artwork();
    make_cut_path();
    const std::string clf = job("JOB.CLF");
    save_as(1, clf);
    const int cut_records = cut_list.no;
    ASSERT_GT(cut_records, 0);
    const std::vector<Shape> art = artwork_of_file(clf);
    ASSERT_EQ(art.size(), 7u);
    free_cut_list(&cut_list);
    reset_cut_state();
    // The same drawing without cut paths, under the older format's name.
    const std::string misnamed = job("PLATE.CPF");
    {
        std::string bytes;
        ASSERT_EQ(build_wrd_bytes(bytes), 0);
        ASSERT_TRUE(atomic_write_file(misnamed, bytes));
    }
    const std::string text = job("NOTE.WRD");
    ASSERT_TRUE(atomic_write_file(text, "not a drawing\r\n"));

    fresh_start();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        open_with(2, clf);  // the drawing filter
        EXPECT_TRUE(same_artwork(artwork(), art)) << "the job's drawing once, not merged";
        EXPECT_EQ(cut_list.no, cut_records) << "the cut paths are loaded";
        EXPECT_EQ(doc_path, clf);
    }
    fresh_start();
    open_with(3, misnamed);
    EXPECT_TRUE(same_artwork(artwork(), art));
    EXPECT_TRUE(msg_capture().boxes.empty());

    fresh_start();
    open_with(2, text);
    EXPECT_EQ(editable_shapes(), 0);
    ASSERT_FALSE(msg_capture().boxes.empty()) << "the refusal is said";
    EXPECT_NE(msg_capture().boxes.front().text.find(load_str(2027)), std::string::npos);
    EXPECT_NE(doc_path, text);
}

// After Ctrl+O, Ctrl+Z and Ctrl+Y the canvas shows what a full redraw of
// the drawing shows: the rectangle and the text as well as the line and the
// circle.
TEST_F(OpenUndoSave, OpenUndoAndRedoPaintEveryShapeTextIncluded) {
    draw_artwork();
    const std::string file = job("SIGN.WRD");
    save_as(2, file);
    ASSERT_EQ(artwork_of_file(file).size(), 7u);
    for (const char* step : {"open", "undo", "redo"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "open") {
            fresh_start();
            open_with(2, file);
            ASSERT_EQ(editable_shapes(), 7);
        } else if (std::string(step) == "undo") {
            key(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(editable_shapes(), 0);
        } else {
            key(Qt::Key_Y, Qt::ControlModifier);
            ASSERT_EQ(editable_shapes(), 7);
        }
        // What the canvas shows now, before anything repaints it.
        QApplication::processEvents();
        const QImage shown = canvas().copy();
        view_->invalidate();
        view_->redrawNow();
        const QImage full = canvas().copy();
        ASSERT_EQ(shown.size(), full.size());
        int differ = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) differ += shown.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(differ, 0) << "pixels the step left out of date";
        if (std::string(step) != "undo") {
            // The letters are inked.
            int letters_inked = 0;
            for (ENODE* e = draw_list.first; e; e = e->next) {
                if (e->type != ET_INSERT) continue;
                const INSERT* i = as_insert(e);
                const QPoint a = dev(i->box[0], i->box[3]), b = dev(i->box[2], i->box[1]);
                bool inked = false;
                for (int y = std::max(0, a.y()); y <= std::min(shown.height() - 1, b.y()) && !inked; ++y)
                    for (int x = std::max(0, a.x()); x <= std::min(shown.width() - 1, b.x()) && !inked; ++x)
                        inked = shown.pixel(x, y) != bg_rgb();
                letters_inked += inked;
            }
            EXPECT_EQ(letters_inked, 4);
        }
    }
}

// Files dropped on the view or anywhere on the frame: the drop is taken,
// and the first file opens as the Open command opens it.
TEST_F(OpenUndoSave, FilesDroppedOnTheViewOrTheFrameOpenTheFirst) {
    draw_artwork();
    make_cut_path();
    const std::string clf = job("JOB.CLF");
    save_as(1, clf);
    const int cut_records = cut_list.no;
    const std::vector<Shape> art = artwork_of_file(clf);
    const std::string second = job("OTHER.WRD");
    free_cut_list(&cut_list);
    reset_cut_state();
    new_drawing();
    draw_line(at(0.2, 0.2), at(0.3, 0.3));
    save_as(2, second);

    struct Target {
        const char* name;
        QWidget* (*widget)(CMainFrame*, CMvView*);
    } targets[] = {
        {"the view", [](CMainFrame*, CMvView* v) -> QWidget* { return v->viewport(); }},
        {"the frame's status bar", [](CMainFrame* f, CMvView*) -> QWidget* { return f->statusBar(); }},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        fresh_start();
        QWidget* w = t.widget(frame_, view_);
        // The widget that takes the drop is the one under the cursor that
        // accepts drops, or its nearest parent that does.
        QWidget* taker = w;
        while (taker && !taker->acceptDrops()) taker = taker->parentWidget();
        ASSERT_NE(taker, nullptr) << "nothing on the way to the frame accepts drops";
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clf)), QUrl::fromLocalFile(QString::fromStdString(second))});
        const QPoint at_point = taker->mapFromGlobal(w->mapToGlobal(w->rect().center()));
        QDragEnterEvent enter(at_point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(taker, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the drag is taken";
        QDropEvent drop(QPointF(at_point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(taker, &drop);
        EXPECT_TRUE(drop.isAccepted());
        settle();
        EXPECT_TRUE(same_artwork(artwork(), art)) << "the first file is the drawing";
        EXPECT_EQ(cut_list.no, cut_records);
        EXPECT_EQ(doc_path, clf);
        EXPECT_TRUE(canvas_is_full_redraw());
    }
}

// An erase, a step that only deleted shapes: Ctrl+Z brings the shape
// back, Ctrl+Y takes it out again (no "nothing to redo"), Ctrl+Z once more
// brings it back.
TEST_F(OpenUndoSave, RedoTakesOutAgainWhatAnUndoneDeletionBroughtBack) {
    draw_line(at(0.4, 0.3), at(0.4, 0.7));
    draw_line(at(0.6, 0.3), at(0.6, 0.7));
    draw_line(at(0.4, 0.5), at(0.6, 0.5));
    click(at(0.5, 0.5));
    command(ID_EDIT_ERASE);
    ASSERT_EQ(count_type(ET_LINE), 2) << "the line between is erased";
    activate();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(count_type(ET_LINE), 3);
    EXPECT_TRUE(canvas_is_full_redraw());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        msg_capture().clear();
        key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_FALSE(box_asked(kNothingToRedo));
        EXPECT_EQ(count_type(ET_LINE), 2) << "redo takes it out again";
        EXPECT_EQ(inked_along(at(0.42, 0.5), at(0.58, 0.5), 10), 0);
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(count_type(ET_LINE), 3);
        EXPECT_GE(inked_along(at(0.42, 0.5), at(0.58, 0.5), 10), 8);
    }
}

// A seeded run of what an operator does to drawing and cut-path files:
// open one (through any filter), draw, erase, undo, redo, save or save as
// (answering the question either way).  After every save that wrote, the
// file read back holds what the drawing showed; after a save that did not,
// the file is as it was.  MV_OPEN_SAVE_RUNS sets the number of runs.
TEST_F(OpenUndoSave, SeededOpenEditUndoRedoSaveRunsKeepWhatTheScreenShowed) {
    const char* env = std::getenv("MV_OPEN_SAVE_RUNS");
    const int runs = env ? std::max(1, std::atoi(env)) : 3;
    const int steps = 30;
    // The dialogs answer from the run's choices; the keys go through the view.
    static std::string g_path;
    static int g_type;
    auto answer_dialogs = [] {
        view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
            *type = g_type;
            *path = g_path;
            return 1;
        };
        view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
            *type = g_type;
            *path = g_path;
            return 1;
        };
    };
    int saves_checked = 0, refusals_checked = 0;
    for (int run = 0; run < runs; ++run) {
        const unsigned seed = 0x5eed0000u + static_cast<unsigned>(run);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        fresh_start();
        answer_dialogs();  // the start installs the real ones
        const std::string folder = jobs_ + "/run" + std::to_string(run) + " 排版";
        fs::create_directories(folder);
        // Two files to start from: a job with cut paths and a drawing.
        draw_line(at(0.1, 0.1), at(0.3, 0.4));
        draw_line(at(0.3, 0.4), at(0.5, 0.1));
        make_cut_path();
        std::vector<std::string> files = {folder + "/A.CLF", folder + "/B.WRD"};
        g_type = 0;
        g_path = files[0];
        command(ID_FILE_SAVE_AS);
        free_cut_list(&cut_list);
        reset_cut_state();
        draw_line(at(0.6, 0.6), at(0.9, 0.9));
        g_type = 1;
        g_path = files[1];
        command(ID_FILE_SAVE_AS);
        ASSERT_TRUE(fs::exists(files[0]) && fs::exists(files[1]));
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            msg_capture().clear();
            // A question the step may ask is answered at random.
            const bool answer_yes = pick(2) == 0;
            for (int i = 0; i < 4; ++i) msg_capture().answers.push_back(answer_yes ? ID_YES : ID_NO);
            switch (pick(7)) {
            case 0: {  // open, through any filter; a modified drawing is not saved first
                msg_capture().answers.assign(4, ID_NO);
                g_path = files[pick(static_cast<int>(files.size()))];
                g_type = pick(4);
                command(ID_FILE_OPEN);
                break;
            }
            case 1: {  // a line
                const double x = 0.1 + 0.8 * pick(100) / 100.0, y = 0.1 + 0.8 * pick(100) / 100.0;
                draw_line(at(x, y), at(std::min(0.95, x + 0.05), std::min(0.95, y + 0.03)));
                break;
            }
            case 2: {  // erase the last shape
                if (editable_shapes() == 0) break;
                command(ID_EDIT_ERASE);
                command(ID_SELECT_LAST);
                key(Qt::Key_Return);
                key(Qt::Key_Escape);
                break;
            }
            case 3:
            case 4:
                activate();
                key(pick(3) == 0 ? Qt::Key_Y : Qt::Key_Z, Qt::ControlModifier);
                break;
            default: {  // save, or save as a new or an existing file
                const bool save_as_new = pick(3) == 0;
                std::string target = doc_path;
                int type = doc_save_type;
                if (save_as_new || target.empty()) {
                    type = pick(2);
                    target = folder + "/S" + std::to_string(step) + (type == 0 ? ".CLF" : ".WRD");
                }
                const std::string before = bytes_of(target);
                const std::vector<Shape> shown = artwork();
                const bool had_shapes = !shown.empty() || has_cut_moves();
                activate();
                if (save_as_new || doc_path.empty()) {
                    g_type = type;
                    g_path = target;
                    command(ID_FILE_SAVE_AS);
                } else {
                    key(Qt::Key_S, Qt::ControlModifier);
                }
                const bool asked = box_asked(kAskSaveWithoutArt);
                const bool written = had_shapes && (!asked || answer_yes);
                if (written) {
                    ASSERT_TRUE(fs::exists(target));
                    EXPECT_TRUE(same_artwork(shown, artwork_of_file(target))) << target;
                    if (std::find(files.begin(), files.end(), target) == files.end()) files.push_back(target);
                    ++saves_checked;
                } else {
                    EXPECT_EQ(bytes_of(target), before) << "a save not made leaves the file";
                    ++refusals_checked;
                }
                break;
            }
            }
            activate();
            ASSERT_EQ(cur_cmd, 0);
        }
    }
    std::printf("open-save runs: %d, saves checked: %d, saves declined or refused: %d\n", runs, saves_checked,
                refusals_checked);
}
