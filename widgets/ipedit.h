// In-place editing controls and the lists that use them.
//
// Three small controls (an edit, a "..." button and a spin) are shown over a
// list entry while it is edited; they report Enter, ESC, a click and the
// loss of the focus to their owner through one synchronous event (the
// "ipc_CtrlMsg" notification) and the owner's answer decides whether they
// hide.  CIPEListBox is a list box whose items are edited in place and moved
// with Alt+arrows or by dragging; CIPEListCtrl is a report list whose cells
// are edited in place and which accepts dropped files.  Both take the list
// commands (new, delete, up, down) that the button strip posts as the
// "LCE_CtrlMsg" event.
#pragma once

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>

class QToolButton;

// --- notifications and list commands -----------------------------------------------
// The record of an in-place control's report (valid during the call).  The
// window fields are pointers here.
struct IPC_NOTIFY {
    QWidget* from;  // the sending control; null for the button's click and the
                    // focus loss of the button and the spin
    int code;       // IPC_KEY, IPC_BUTTON, IPC_FOCUS
    intptr_t param; // key (13 Enter, 27 ESC); the button's id; the widget taking the focus
    int x;
    int y;
};
enum : int { IPC_KEY = 1, IPC_BUTTON = 2, IPC_FOCUS = 3 };

// List commands.
enum : int { LCE_NEW = 0, LCE_DELETE = 1, LCE_MOVEUP = 2, LCE_MOVEDOWN = 3 };

// In-place style bits added to the edit's own style.
constexpr int IPE_SPIN = 0x8000;
constexpr int IPE_BUTTON = 0x4000;
// Flags of CIPEListCtrl.
constexpr int IPE_FILES = 1;
constexpr int IPE_FOLDERS = 2;
constexpr int IPE_DUPLICATES = 4;
constexpr int IPE_CALLBACK = 0x20;

// The event types of the two registered messages (the same number for
// every user of a name).
QEvent::Type ipc_ctrl_msg_type();
QEvent::Type lce_ctrl_msg_type();

// "ipc_CtrlMsg": sent (not posted) to the owner; the owner stores its answer.
class IpcNotifyEvent : public QEvent {
public:
    explicit IpcNotifyEvent(IPC_NOTIFY* rec) : QEvent(ipc_ctrl_msg_type()), record(rec) {}
    IPC_NOTIFY* record;
    intptr_t result = 0;
};

// "LCE_CtrlMsg": a list command (wParam), posted to a list or a dialog.
class ListCmdEvent : public QEvent {
public:
    explicit ListCmdEvent(int cmd) : QEvent(lce_ctrl_msg_type()), command(cmd) {}
    int command;
};

// Sends the record to the owner and returns its answer (0 without an owner
// or when the owner does not answer).
intptr_t send_ipc_notify(QWidget* owner, IPC_NOTIFY* rec);

// --- in-place controls -------------------------------------------------------------
class CInPlaceEdit : public QLineEdit {
public:
    explicit CInPlaceEdit(QWidget* parent, QWidget* owner);
    void ShowAt(const QRect& r);
    void Hide();
    QWidget* owner() const { return owner_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QWidget* owner_;
    bool hiding_ = false;
};

class CInPlaceButton : public QPushButton {
public:
    CInPlaceButton(QWidget* parent, QWidget* owner, int id, const QString& caption);
    void ShowAt(const QRect& r);
    void Hide();
    int id() const { return id_; }
    // The owner's answer to the last click.
    intptr_t lastResult() const { return last_result_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void onClicked();
    QWidget* owner_;
    int id_;
    bool busy_ = false;
    bool hiding_ = false;
    intptr_t last_result_ = 0;
};

// Two arrow buttons; each press (auto-repeating) reports a position change:
// a delta of -1 for up and +1 for down.
class CInPlaceSpin : public QWidget {
    Q_OBJECT
public:
    CInPlaceSpin(QWidget* parent, QWidget* owner, int id);
    void ShowAt(const QRect& r);
    void Hide();
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    // Reports one change as a press of an arrow would.
    void step(int delta) { emit deltaPos(delta); }

signals:
    void deltaPos(int delta);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* owner_;
    QToolButton* up_;
    QToolButton* down_;
    bool hiding_ = false;
};

// --- list box edited in place ------------------------------------------------------
class CIPEListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CIPEListBox(QWidget* parent = nullptr);
    ~CIPEListBox() override;

    int inPlaceStyle() const { return style_; }
    void setInPlaceStyle(int style);
    bool editingEnabled() const { return editing_; }
    void setEditingEnabled(bool on) { editing_ = on; }
    bool draggingEnabled() const { return dragging_; }
    void setDraggingEnabled(bool on);
    QString buttonCaption() const { return caption_; }
    int lastItem() const { return last_; }
    int editedItem() const { return edited_; }
    CInPlaceEdit* edit() const { return edit_; }
    CInPlaceSpin* spin() const { return spin_; }
    CInPlaceButton* button() const { return button_; }
    int spinWidth() const { return spin_w_; }
    int buttonWidth() const { return button_w_; }

    void BeginEdit(int item, int min_width = 0);
    virtual void BeginNewEdit();
    virtual int CanEdit(int item);
    virtual int ValidateEdit(int item, int cancel);
    virtual intptr_t OnCtrlNotify(IPC_NOTIFY* rec);
    virtual int OnListCommand(int command);
    virtual void EndEdit(int cancel);
    virtual void OnEditButton(int item);

    int MoveUp(int item);
    int MoveDown(int item);
    // Replaces the text of an item, keeping its data.
    void ReplaceText(int item, const QString& text);
    // Exchanges the texts and data of two items.
    void SwapItems(int a, int b);
    void SetEditText(const QString& text);
    // Item data (the list box's per-item value).
    void setItemData(int item, const QVariant& v);
    QVariant itemData(int item) const;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void startDrag(Qt::DropActions actions) override;
    void dropEvent(QDropEvent* e) override;

private:
    void onVScroll();
    int style_ = 0;
    CInPlaceEdit* edit_ = nullptr;
    CInPlaceSpin* spin_ = nullptr;
    CInPlaceButton* button_ = nullptr;
    int spin_w_ = 0;
    int button_w_ = 0;
    QString caption_ = QStringLiteral("...");
    int last_ = -1;
    int edited_ = -1;
    bool editing_ = true;
    bool dragging_ = false;
    bool ending_ = false;
};

// --- report list edited in place ---------------------------------------------------
class CIPEListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Item roles on column 0: the item data and the first column's image.
    static constexpr int DataRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;
    using AddCallback = std::function<int(const QString& path, CIPEListCtrl* list, int index)>;

    explicit CIPEListCtrl(QWidget* parent = nullptr);
    ~CIPEListCtrl() override;

    int inPlaceStyle() const { return style_; }
    void SetInPlaceStyle(int style);
    int flags() const { return flags_; }
    void setFlags(int f) { flags_ = f; }
    void setAddCallback(AddCallback cb) { add_cb_ = std::move(cb); }
    QString browseTitle() const { return browse_title_; }
    void setBrowseTitle(const QString& t) { browse_title_ = t; }
    bool dropEnabled() const { return drop_; }
    void setDropEnabled(bool on);
    bool editingEnabled() const { return editing_; }
    void setEditingEnabled(bool on) { editing_ = on; }
    int currentRow() const { return current_; }
    int rowCount() const { return topLevelItemCount(); }
    int editedRow() const { return edited_row_; }
    int editedColumn() const { return edited_col_; }
    CInPlaceEdit* edit() const { return edit_; }
    CInPlaceSpin* spin() const { return spin_; }
    CInPlaceButton* button() const { return button_; }
    int spinWidth() const { return spin_w_; }
    int buttonWidth() const { return button_w_; }
    // Pictures of the first column's images (image n shows picture n).
    void setImages(const QList<QPixmap>& images);
    bool hasImages() const { return !images_.isEmpty(); }

    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString& text);
    QVariant rowData(int row) const;
    void setRowData(int row, const QVariant& v);
    // The viewport rectangle of a cell.
    QRect cellRect(int row, int column) const;

    virtual int CanEdit(int row);
    virtual int ValidateEdit(int row, int cancel);
    virtual void OnEditButton(int row);
    virtual int InsertText(int index, const QString& text);
    virtual intptr_t OnCtrlNotify(IPC_NOTIFY* rec);
    virtual int OnListCommand(int command);
    virtual int FindText(const QString& text);
    virtual int DeleteRow(int row);
    virtual int MoveUp(int row);
    virtual int MoveDown(int row);
    virtual void SwapRows(int a, int b);
    virtual int AddFile(int index, const QString& path);
    // A change of the in-place spin's position (-1 up, +1 down).
    virtual void OnSpinDelta(int delta);

    void BeginEdit(int row, int column, int min_width = 0);
    void EndEdit(int cancel);
    void SetCurrentRow(int row);
    // 0 when no cell is edited (or there is no edit).
    int GetEditState(QString* text, int* row, int* column) const;
    void SetEditText(const QString& text);
    // The image of a row's first column (-1: the current row); -1 for an
    // empty list or a row out of range.
    int GetRowImage(int row) const;
    int SetRowImage(int row, int image);
    // Appends an empty row; returns its index.
    int AppendRow();
    // Adds dropped files as a drop at pos (viewport coordinates) does.
    int DropFiles(const QStringList& paths, const QPoint& pos);

signals:
    // A command posted to the parent window (WM_COMMAND id).
    void parentCommand(int id);

protected:
    bool event(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // Posts a command to the parent window.
    void postParentCommand(int id);
    void createControls();
    void destroyControls();
    // 1 when the point (viewport coordinates) lies on the image of a row.
    int hitRowImage(const QPoint& pos, int* row) const;

private:
    void onScroll();
    int style_ = 0;
    CInPlaceEdit* edit_ = nullptr;
    CInPlaceSpin* spin_ = nullptr;
    CInPlaceButton* button_ = nullptr;
    int spin_w_ = 0;
    int button_w_ = 0;
    QString browse_title_ = QString::fromUtf8("選取資料夾");
    QString caption_ = QStringLiteral("...");
    int edited_row_ = -1;
    int edited_col_ = 0;
    int flags_ = 0;
    AddCallback add_cb_;
    int current_ = -1;
    bool drop_ = false;
    bool editing_ = true;
    bool ending_ = false;
    QList<QPixmap> images_;
};

// The row and column of a report list under a point (viewport coordinates):
// row or -1; for other views the column is 0 and the row is the view's own.
int list_cell_hit_test(QAbstractItemView* list, const QPoint& pos, int* column);

// The folder chooser of the "..." button.
class CFolderBrowser {
public:
    CFolderBrowser(QWidget* owner, const QString& title);
    // 1 when a folder was chosen.
    int Browse(const QString& initial = QString());
    QString GetPath() const { return path_; }

private:
    QWidget* owner_;
    QString title_;
    QString path_;
};
