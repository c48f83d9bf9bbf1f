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
#include <QTimer>
#include <map>
#include <vector>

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
    // Refreshes the enabled and checked states and the status panes.
    void updateUi();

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
    QToolBar* attributeBar() const { return attr_bar_; }
    QDockWidget* layerDock() const { return layer_dock_; }
    const std::vector<QToolBar*>& toolbars() const { return toolbars_; }
    QAction* action(int id) const;

    // Messages from outside: 0x410 select a list row, 0x411 refill a list,
    // 0x420 prompt text (1056 set, 1057 append), 0x430 layer bar requests.
    void selectComboItem(int control, int value);
    void refillCombo(int control, int value);
    void promptFromOutside(int code, const char* big5);
    intptr_t layerBarNotify(int action, intptr_t lparam);
    // The three font lists and the layer list of the attribute bar.
    void FillFontCombos();
    void refreshLayerCombo();

    // Draws the queued entities of a layer redraw a slice at a time.
    void startSliceRedraw() { slice_timer_.start(); }

    // A double-click on a status pane.
    void onPaneDoubleClick(int pane);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void buildMenuBar();
    void buildAttributeBar();
    void buildToolbars();
    void buildStatusBars();
    void buildLayerDock();
    void fillToolbarListMenu(QMenu* m);
    void fillModeMenu(QMenu* m);
    void fillRecentFiles(QMenu* m);
    void updateMenu(QMenu* m);
    void showCustomize();
    void toggleBar(QWidget* bar);
    QAction* makeAction(int id, const QString& text, QObject* parent);

    CMvView* view_ = nullptr;
    QToolBar* attr_bar_ = nullptr;
    QDockWidget* layer_dock_ = nullptr;
    QStatusBar* indicator_ = nullptr;
    QStatusBar* prompt_bar_ = nullptr;
    QToolBar* status_holder_ = nullptr;
    QLabel* prompt_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::map<int, QLabel*> panes_;
    std::map<int, QComboBox*> combos_;
    std::vector<QToolBar*> toolbars_;
    std::vector<QToolBar*> palettes_;
    std::multimap<int, QAction*> actions_;
    QTimer ui_timer_;
    QTimer slice_timer_;
};

// The one main frame; null before it exists and after it is gone.
extern CMainFrame* main_frame;
