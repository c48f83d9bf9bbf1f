// The layer watch bar: a dock of the main frame listing the drawing's
// layers in three columns (state picture, name, colour swatch).  A click on
// a name makes the layer current, a click on the state picture cycles the
// layer's state, a double click on the swatch asks for a new colour.  The
// bar changes nothing itself: it sends its requests (LayerBarAction) to the
// main frame, which by default answers through layer_bar_action.
#pragma once

#include <QDockWidget>
#include <QTreeWidget>
#include <cstdint>
#include <functional>

#include "app/layerdlg_logic.h"
#include "view/cmdids.h"

class CLayerWatchList : public QTreeWidget {
    Q_OBJECT
public:
    // Item roles on column 0: the image (the layer state) and the item data
    // (colour << 16 | layer index).
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int DataRole = Qt::UserRole;
    // Sends a request to the main frame and returns its answer.
    using NotifyFn = std::function<intptr_t(int action, intptr_t lparam)>;

    explicit CLayerWatchList(QWidget* parent = nullptr);
    // Writes the column widths to the profile.
    ~CLayerWatchList() override;

    // The frame's answer to the bar's requests; the default is
    // layer_bar_action.  An empty function stands for no main window: no
    // request is sent and every change is refused.
    void setNotify(NotifyFn fn) { notify_ = std::move(fn); }

    void Refill();
    int SetCurrentRow(int row);
    int currentRow() const { return current_; }
    int GetRowState(int row) const;
    int SetRowState(int row, int state);
    int rowCount() const { return topLevelItemCount(); }
    uint32_t rowData(int row) const;
    int rowLayer(int row) const { return static_cast<int>(rowData(row) & 0xFFFF); }
    // The viewport rectangle of a cell.
    QRect cellRect(int row, int column) const;
    int textHeight() const { return th_; }

    bool askWhenBusy = true;  // message 2477 when a change is refused
    bool askWhenOff = true;   // message 2478 when the current layer goes off

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    intptr_t send(int action, intptr_t lparam);
    // Shows an information box with OK and Cancel; false when Cancel.
    bool ask(int id);
    void onSelectionChanged();
    NotifyFn notify_;
    int current_ = -1;
    int th_ = 0;
    bool refilling_ = false;
};

class CLayerWatchBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CLayerWatchBar(QWidget* parent = nullptr);
    CLayerWatchList* list() const { return list_; }
    QSize sizeHint() const override { return QSize(120, 100); }

private:
    CLayerWatchList* list_;
};

// The column headings: string 2476 split at '\n', missing parts "Status",
// "Name" and "Color".
QStringList layer_watch_headings();
// The three column widths: the profile's "Settings"/"LayerWatchBarWidth"
// when it holds all three numbers, else 20, 64, 30.
void layer_watch_widths(int out[3]);
