// The program started offscreen: the frame with its bars, the fonts of the
// Chinese texts, synthetic keyboard and mouse input to the view, and the
// question on close.
#include "app/mainframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRawFont>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/docstate.h"
#include "app/mainframe_logic.h"
#include "app/menutable.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "app/viewcmds.h"
#include "core/entity.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "platform/qt/dlgutil.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/viewhost.h"

namespace fs = std::filesystem;

namespace {

// Runs the started program offscreen and checks its bars, fonts, prompts, zoom and closing, with
// recording handlers in place of two real commands. The handler recorder stores events in g_events
// together with the text typed so far, and the tests read them back. StartedProgram builds the
// application in temporary folders and afterwards resets the global hooks, clock and handlers that
// tests replace. Message boxes and beeps are read from msg_capture(), which also supplies the
// queued answers. A separate test drives the sliced layer redraw on a plain image without starting
// the program.
struct Ev {
    int event;
    std::string typed;
};
// Global because the handler is a plain function without an object to write to; SetUp empties it.
std::vector<Ev> g_events;

// Behaves as a minimal command: the start sets the prompt that typed text is appended to, and a
// cancel ends the command. The typed text is copied at the moment of the event, so later input
// does not change a recorded entry.
int recorder(int event, Dc*) {
    g_events.push_back(Ev{event, typed_text});
    if (event == CMD_START) set_prompt("Q:");
    if (event == CMD_CANCEL) end_command_nodc();
    return 0;
}

constexpr int kLine = 33102;
constexpr int kPline = 33108;

// A clock standing still: presses that must fall within the double-press
// time do so however slowly the machine handles them.
int64_t stopped_clock() { return 50000; }

// Result the next fake_save returns. Zero means saved and clears the modified flag; with another
// value the drawing stays modified.
int g_save_result;
int fake_save() {
    if (g_save_result == 0) drawing_modified = 0;
    return g_save_result;
}

class StartedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(prog_.isValid());
        ASSERT_TRUE(cfg_.isValid());
        // Must precede the creation of the application, so that settings opened during start-up
        // use the temporary folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg_.path());
        set_folders(prog_.path().toStdString(), work_.path().toStdString());
        g_events.clear();
        app_ = std::make_unique<CMvApp>();
        char arg0[] = "morvane";
        char arg1[] = "-nologo";  // no tip of the day in the tests
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        frame_ = app_->frame();
        ASSERT_NE(frame_, nullptr);
        view_ = frame_->view();
        // Recording handlers in place of the real commands the view installed.
        for (int id : {kLine, kPline}) register_cmd_handler(id, &recorder);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The save function and the clock are global hooks. Resetting them here covers tests that
        // stop early on a failed assertion, since TearDown still runs then.
        set_save_drawing_fn(nullptr);
        set_view_ms_clock(nullptr);
        drawing_modified = 0;
        app_.reset();
        for (int id : {kLine, kPline}) register_cmd_handler(id, nullptr);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // Redraws at once after the events, so a test that reads the canvas next sees the current
        // drawing.
        view_->redrawNow();
    }

    QTemporaryDir work_, prog_, cfg_;
    std::unique_ptr<CMvApp> app_;
    CMainFrame* frame_ = nullptr;
    CMvView* view_ = nullptr;
};

TEST_F(StartedProgram, StartsWithItsBarsAndReportsTheMissingToolFile) {
    // The empty working folder has no tool table: message 4031, start-up goes on.
    bool found = false;
    for (const MsgBoxRequest& b : msg_capture().boxes)
        if (b.text == utf8_to_big5("刀具檔不存在")) found = true;
    EXPECT_TRUE(found);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_TRUE(frame_->windowTitle().endsWith("UNTITLE")) << frame_->windowTitle().toStdString();

    // Collected in a set, so the comparison ignores the order of the toolbars but fails on a
    // missing or an extra one.
    std::set<QString> shown;
    for (QToolBar* tb : frame_->toolbars())
        if (tb->isVisible()) shown.insert(tb->objectName());
    EXPECT_EQ(shown, (std::set<QString>{"128", "281", "391", "269", "151", "162", "273", "342", "339", "319", "166"}));
    // These toolbars must exist although they are not shown; a null pointer would mean they were
    // never created.
    for (const char* hidden : {"352", "384", "386"}) {
        auto* p = frame_->findChild<QToolBar*>(hidden);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->isVisible());
    }
    ASSERT_NE(frame_->attributeBar(), nullptr);
    EXPECT_TRUE(frame_->attributeBar()->isVisible());
    for (int id = 1035; id <= 1042; ++id) EXPECT_NE(frame_->get_attr_control(id), nullptr) << id;
    // The id just below the range 1035 to 1042 has no control, which fixes the lower bound of the
    // lookup.
    EXPECT_EQ(frame_->get_attr_control(1034), nullptr);
    EXPECT_TRUE(frame_->get_attr_control(1038)->isEditable());
    ASSERT_NE(frame_->layerDock(), nullptr);
    EXPECT_TRUE(frame_->layerDock()->isVisible());

    int bars = 0;
    for (QStatusBar* s : frame_->findChildren<QStatusBar*>())
        if (s->isVisible()) ++bars;
    EXPECT_EQ(bars, 2);
    for (int pane : {PANE_COORDS, PANE_VALUE, PANE_PICKMODE, PANE_SNAP, PANE_GRID, PANE_ORTHO}) {
        ASSERT_NE(frame_->paneLabel(pane), nullptr) << pane;
        EXPECT_TRUE(frame_->paneLabel(pane)->isVisible()) << pane;
    }
    EXPECT_EQ(frame_->paneLabel(PANE_SNAP)->text(), QString::fromUtf8("鎖點 關"));
    // The registry of bars answers the View-menu commands.
    EXPECT_EQ(find_bar(33521), frame_->attributeBar());
    EXPECT_EQ(find_bar(33535), frame_->layerDock());
    EXPECT_EQ(find_bar(33531), frame_->findChild<QToolBar*>("166"));

    // The work-area frame is the drawing; the commands without handlers are
    // disabled, so nothing pretends to run.
    EXPECT_EQ(draw_list.no, 1);
    for (int id : {32805, 33204, 33201}) {
        QAction* a = frame_->action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_FALSE(a->isEnabled()) << id;
    }
    EXPECT_TRUE(frame_->action(kLine)->isEnabled());
    ASSERT_NE(frame_->action(32804), nullptr);
    EXPECT_TRUE(frame_->action(32804)->isEnabled());  // import has its dialog and plug-ins
}

TEST_F(StartedProgram, ChineseTextsRenderInTheInterfaceFont) {
    const QFont f = frame_->font();
    // The raw font is the face actually loaded, so a silent substitution of the requested family
    // shows up in its name.
    const QRawFont raw = QRawFont::fromFont(f);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), QString::fromUtf8("Noto Sans CJK TC"));
    for (const std::string& text : all_ui_texts()) {
        const QString t = QString::fromUtf8(text.c_str());
        // Walks whole code points, so a character stored as a surrogate pair is looked up once and
        // not as two halves.
        for (const uint cp : t.toUcs4()) {
            // Tabs, line breaks and the mnemonic marker are layout signs in the texts and need no
            // glyph.
            if (cp == '\t' || cp == '\n' || cp == '&') continue;
            EXPECT_TRUE(raw.supportsCharacter(cp)) << text << " U+" << std::hex << cp;
        }
    }
    // The menus are shown in the same family.
    for (QMenu* m : frame_->menuBar()->findChildren<QMenu*>()) EXPECT_EQ(m->font().family(), f.family());
    // A grab of the started window shows more than one colour.
    const QImage img = frame_->grab().toImage();
    ASSERT_FALSE(img.isNull());
    std::set<QRgb> colours;
    // Every seventh pixel in both directions is enough: an empty window gives one colour, while
    // the test wants at least five.
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
}

TEST_F(StartedProgram, TypedTextAndEnterReachTheCommand) {
    frame_->onCommand(kLine);
    ASSERT_EQ(cur_cmd, kLine);
    EXPECT_EQ(drawing_modified, 1) << "a command started from the menu counts as a change";
    QTest::keyClicks(view_, "12,5");
    // The "Q:" comes from the recorder's answer to CMD_START, the rest is the echo of the keys
    // before Enter.
    EXPECT_EQ(frame_->promptText(), "Q:12,5");
    QTest::keyClick(view_, Qt::Key_Return);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back().event, CMD_ENTER);
    EXPECT_EQ(g_events.back().typed, "12,5");
}

TEST_F(StartedProgram, The160thTypedByteBeeps) {
    frame_->onCommand(kLine);
    set_prompt_ex("", 1);
    // Beeps from the start-up or the command's start must not be counted below.
    msg_capture().beeps.clear();
    // Each x is one byte, so 159 of them fill the input silently and the single key after them is
    // the one that beeps.
    QTest::keyClicks(view_, QString(159, 'x'));
    EXPECT_TRUE(msg_capture().beeps.empty());
    QTest::keyClick(view_, Qt::Key_X);
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
}

TEST_F(StartedProgram, EscapeInThePolylineCommandBreaks) {
    frame_->onCommand(kPline);
    // Drops the start event, so index 0 below is the first event caused by Escape.
    g_events.clear();
    QTest::keyClick(view_, Qt::Key_Escape);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events[0].event, CMD_BREAK);
}

TEST_F(StartedProgram, TwoMiddlePressesZoomToTheExtents) {
    new_line_xy(&draw_list, 100, 100, 200, 150);
    settle();
    // Measured after settling and before the presses, as the reference for the shrinking below.
    const double before = view_right - view_left;
    const QPoint at(200, 150);
    // Set before the first press, so both presses read the same time and the interval between them
    // is zero.
    set_view_ms_clock(&stopped_clock);
    QTest::mousePress(view_->viewport(), Qt::MiddleButton, {}, at);
    QTest::mouseRelease(view_->viewport(), Qt::MiddleButton, {}, at);
    QTest::mousePress(view_->viewport(), Qt::MiddleButton, {}, at);
    QTest::mouseRelease(view_->viewport(), Qt::MiddleButton, {}, at);
    settle();
    EXPECT_LT(view_right - view_left, before / 5);
    // The line runs from x 100 to 200, so the view must reach at least 10 units past either end,
    // from 90 to 210. Together with the width limit above this rules out both a cropped view and
    // one left nearly unchanged.
    EXPECT_LE(view_left, 90.0 + 1e-6);
    EXPECT_GE(view_right, 210.0 - 1e-6);
    EXPECT_EQ(cur_cmd, 0);
    // The line is on the canvas now.
    const QImage& c = view_->canvas();
    // Counts pixels that differ from the top left one, whatever their colour, so that corner has
    // to be background.
    int dark = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.pixel(x, y) != c.pixel(0, 0)) ++dark;
    EXPECT_GT(dark, 50);
}

TEST_F(StartedProgram, MouseMoveShowsTheCoordinates) {
    QTest::mouseMove(view_->viewport(), QPoint(10, 10));
    settle();
    EXPECT_TRUE(frame_->paneLabel(PANE_COORDS)->text().startsWith(" X=")) << frame_->paneLabel(PANE_COORDS)->text().toStdString();
}

TEST_F(StartedProgram, ClosingAModifiedDrawingAsks) {
    new_line_xy(&draw_list, 0, 0, 10, 10);
    drawing_modified = 1;
    set_save_drawing_fn(&fake_save);
    struct Case {
        const char* name;
        int answer;
        int save_result;
        bool closes;
    } cases[] = {
        {"cancel keeps the program running", ID_CANCEL, 0, false},
        {"yes with a failed save keeps it running", ID_YES, -1, false},
        {"yes with a successful save closes", ID_YES, 0, true},
    };
    // The closing case stands last, since the cases share one frame and the earlier ones expect it
    // to be still visible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msg_capture().clear();
        msg_capture().answers.push_back(c.answer);
        g_save_result = c.save_result;
        // Set again for each case, because a successful fake_save clears it.
        drawing_modified = 1;
        // close() returns whether the window accepted the close, so a refused one yields false and
        // leaves the frame visible.
        EXPECT_EQ(frame_->close(), c.closes);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("資料已被修改過,要存檔嗎?"));
        EXPECT_EQ(msg_capture().boxes[0].buttons, MB_YESNOCANCEL_);
        EXPECT_EQ(frame_->isVisible(), !c.closes);
    }
}

TEST_F(StartedProgram, ClosingWithoutChangesAsksNothing) {
    new_line_xy(&draw_list, 0, 0, 10, 10);
    // Cleared after the line is added, so the drawing has content and only the flag decides that
    // no question is asked.
    drawing_modified = 0;
    msg_capture().clear();
    EXPECT_TRUE(frame_->close());
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(StartedProgram, ShutdownWritesTheEnvironmentFile) {
    // Shutting down inside the test lets the folder be searched while it still exists. The reset
    // in TearDown then meets an empty pointer and does nothing.
    app_.reset();
    bool found = false;
    for (const auto& e : fs::directory_iterator(work_.path().toStdString()))
        if (e.path().filename() == "MORVANE.ENV") found = true;
    EXPECT_TRUE(found);
}

TEST(LayerSlices, DrawTheQueueInOrderAndFinishBeforeANewOne) {
    QImage img(50, 50, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Draws into img, which is declared first and so outlives the device context.
    Dc dc(&img, Dc::Canvas);
    set_device_rect(48, 48);
    set_view_window(0, 0, 50, 50);
    ENODE* a = new_line_xy(&draw_list, 1, 1, 40, 1);
    ENODE* b = new_line_xy(&draw_list, 1, 20, 40, 20);
    ENODE* list[] = {a, b};
    layer_slice_redraw.Start(list, 2, 0x08000000u, &dc);  // black, copied
    EXPECT_EQ(layer_slice_redraw.Pending(), 2);
    // One of the two queued entities is drawn, which leaves b pending when the next run starts.
    EXPECT_EQ(layer_slice_redraw.Step(1, &dc), 1);
    ENODE* only[] = {b};
    layer_slice_redraw.Start(only, 1, 0x08000000u, &dc);  // finishes b of the first run
    // Had the rest of the first run been kept, two would be pending; one shows that the new queue
    // holds only its own entity.
    EXPECT_EQ(layer_slice_redraw.Pending(), 1);
    layer_slice_redraw.Finish(&dc);
    EXPECT_EQ(layer_slice_redraw.Pending(), 0);
    // The list is global and the queue held pointers into it, so the entities are freed only after
    // Finish has emptied the queue.
    ehead_free(&draw_list);
}

}  // namespace

// The prompts of the zigzag pocket and the contour cut carry their menu
// titles.
TEST_F(StartedProgram, ZigzagPocketPromptShowsItsTitle) {
    new_circle_xy(&draw_list, 0, 0, 5);  // the toolpath commands want a drawing
    const struct {
        int id;
        const char* title;
    } cases[] = {{34503, "往復挖模"}, {34502, "輪廓切割"}};
    for (const auto& k : cases) {
        frame_->onCommand(k.id);
        ASSERT_EQ(cur_cmd, k.id);
        EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8(k.title))) << frame_->promptText().toStdString();
        QTest::keyClick(view_, Qt::Key_Escape);
        // Back to idle after one Escape, so the second case does not start inside the first
        // command.
        EXPECT_EQ(cur_cmd, 0);
    }
}

// The path-editing commands are rows of the toolpath menu; the change of a
// path's start, chosen there, asks for a cut path with the pick cursor.
TEST_F(StartedProgram, ChangeStartFromTheToolpathMenuAsksForAPath) {
    // The menu is found by its full text including the mnemonic, so a changed title fails at the
    // assertion below.
    QMenu* toolpath = nullptr;
    for (QAction* m : frame_->menuBar()->actions())
        if (m->menu() && m->text() == QString::fromUtf8("雕刻(&K)")) toolpath = m->menu();
    ASSERT_NE(toolpath, nullptr);
    QAction* change = nullptr;
    // The rows carry their command id as object name. A name that is no number, such as an empty
    // one, converts to 0 and matches neither id.
    for (QAction* a : toolpath->actions()) {
        if (a->objectName().toInt() == 34532) {
            EXPECT_EQ(a->text(), QString::fromUtf8("刪除路徑"));
        }
        if (a->objectName().toInt() == 34533) change = a;
    }
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->text(), QString::fromUtf8("更改起割"));
    // Triggering a disabled action does nothing, so this is checked first to tell a disabled row
    // from a command that fails to start.
    ASSERT_TRUE(change->isEnabled());
    change->trigger();
    settle();
    ASSERT_EQ(cur_cmd, 34533);
    EXPECT_TRUE(frame_->promptText().contains(QString::fromUtf8("選取切割路徑"))) << frame_->promptText().toStdString();
    EXPECT_EQ(view_->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::keyClick(view_, Qt::Key_Escape);
    settle();
    EXPECT_EQ(cur_cmd, 0);
}

// The cutting parameters (34526) and the tool table (34527) open their
// dialogs from the menu.
TEST_F(StartedProgram, ToolSettingsOpenTheirDialogs) {
    // Static, so the lambda can reach it without a capture. It also keeps its content between
    // runs, hence the clear.
    static std::vector<QString> titles;
    titles.clear();
    // The hook answers in place of the modal loop, which would otherwise wait for a user. It notes
    // the title and rejects the dialog, so the result is that of a cancelled one.
    set_modal_hook([](QDialog& d) {
        titles.push_back(d.windowTitle());
        d.reject();
        return d.result();
    });
    for (int id : {34526, 34527}) {
        bool enabled = false;
        // The return value tells whether the id is known to the view, the flag whether it can be
        // run now; both are required before starting it.
        ASSERT_TRUE(view_cmd_update(id, &enabled, nullptr));
        EXPECT_TRUE(enabled) << id;
        frame_->onCommand(id);
    }
    set_modal_hook(nullptr);
    // Comparing the whole vector also checks the order and that each command opened exactly one
    // dialog.
    EXPECT_EQ(titles, (std::vector<QString>{QString::fromUtf8("切削參數"), QString::fromUtf8("選擇刀具庫")}));
}
