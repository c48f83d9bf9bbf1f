// CMainFrame: the program's main window.  It holds the menu bar built from
// the menu table, the eleven toolbars, the attribute bar with its eight
// lists, the layer dock, the indicator status bar (cursor coordinates, the
// running command's value, the picking mode, snap, grid and ortho) and the
// prompt bar under it, and the progress bar of the file writers.  It asks
// whether to save a modified drawing before it closes, routes the commands
// of its menus and buttons, and redraws one layer's entities in slices after
// the layer was switched on or off.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <map>
#include <vector>

class CAttrBar;
class CLayerWatchBar;
class CMvView;
class QAction;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolBar;

// The font of the whole interface: a family that holds every character of
// the Chinese menu and status texts.
QFont mv_ui_font();

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the view, the menu bar, the bars and the status bars.  False
    // when a bar could not be made (the program then ends).
    bool create();
    CMvView* view() const { return view_; }

    // Routes a command of a menu item, a button or a post.
    void onCommand(int id);
    // True when onCommand has something that runs for the id (the frame's
    // own commands, the view's handlers, a registered command).
    bool commandHandled(int id) const;
    // True when the command can run now (its menu item is enabled).
    bool commandEnabledNow(int id) const { return commandEnabled(id); }
    // Refreshes the enabled and checked states and the status panes.
    void updateUi();
    // The status panes alone (snap, grid, ortho, picking mode, value): after
    // a key or a click that may have switched one.
    void updatePanes();
    // The attribute bar and the layer dock show the current layer, colour,
    // fill and line type again (after the drawing was replaced).
    void showCurrentAttributes();

    // The texts of the prompt bar and of pane 0 (Big5).
    void setPromptText(const char* big5);
    void setCoordText(const char* big5);
    QString promptText() const;

    QStatusBar* GetIndicatorBar() const { return indicator_; }
    QStatusBar* promptBar() const { return prompt_bar_; }
    QLabel* paneLabel(int pane) const;
    QProgressBar* GetProgressCtrl() const { return progress_; }
    void ShowProgress(int lower, int upper, int step);
    void stepProgress();
    void hideProgress();

    // The list of the attribute bar with the control id (1035-1042), or null.
    QComboBox* get_attr_control(int id) const;
    QToolBar* attributeBar() const;
    CAttrBar* attrBar() const { return attr_bar_; }
    QDockWidget* layerDock() const;
    CLayerWatchBar* layerBar() const { return layer_bar_; }
    const std::vector<QToolBar*>& toolbars() const { return toolbars_; }
    QAction* action(int id) const;

    // Messages from outside: 0x410 select a list row, 0x411 refill a list,
    // 0x420 prompt text (1056 set, 1057 append), 0x430 layer bar requests.
    // The attribute bar's messages are handled now (the calls) or after the
    // running event (postAttrMessage with ATTR_SELECT_MSG or ATTR_REFILL_MSG).
    void selectComboItem(int control, int value);
    void refillCombo(int control, int value);
    void postAttrMessage(int msg, int wparam, int lparam);
    void promptFromOutside(int code, const char* big5);
    intptr_t layerBarNotify(int action, intptr_t lparam);
    // The three font lists and the layer list of the attribute bar.
    void FillFontCombos();
    void refreshLayerCombo();
    // True while a request of the layer watch bar is answered: the watch
    // bar refills itself then, the frame does not refill it again.
    bool inLayerNotify() const { return in_layer_notify_; }

    // Draws the queued entities of a layer redraw a slice at a time.
    void startSliceRedraw() { slice_timer_.start(); }

    // A double-click on a status pane.
    void onPaneDoubleClick(int pane);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    // Files dropped anywhere on the frame open as on the view.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void buildMenuBar();
    void buildAttributeBar();
    void buildToolbars();
    void buildStatusBars();
    void buildLayerDock();
    void fillToolbarListMenu(QMenu* m);
    void fillRecentFiles(QMenu* m);
    // Routes the command items of a popup that have no route yet (user
    // menus, Mode entries) and sets their enabled state.
    void routeMenu(QMenu* m);
    void watchMenus();
    void applyUserMenus();
    void runSettingsCommand(int id);
    // The enabled state of a command: the view's update handler when it has
    // one, else the frame's rules.
    bool commandEnabled(int id) const;
    void chooseCurrentColor();
    void updateMenu(QMenu* m);
    void showCustomize();
    void toggleBar(QWidget* bar);
    QAction* makeAction(int id, const QString& text, QObject* parent);

    CMvView* view_ = nullptr;
    CAttrBar* attr_bar_ = nullptr;
    CLayerWatchBar* layer_bar_ = nullptr;
    bool in_layer_notify_ = false;
    QStatusBar* indicator_ = nullptr;
    QStatusBar* prompt_bar_ = nullptr;
    QToolBar* status_holder_ = nullptr;
    QLabel* prompt_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::map<int, QLabel*> panes_;
    std::vector<QToolBar*> toolbars_;
    std::vector<QToolBar*> palettes_;
    // Actions of popups that are rebuilt go away with them.
    std::multimap<int, QPointer<QAction>> actions_;
    QTimer ui_timer_;
    QTimer slice_timer_;
};

// The one main frame; null before it exists and after it is gone.
extern CMainFrame* main_frame;
