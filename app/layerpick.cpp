/*
 * Lets the user pick one layer from painted rows, and connects this and other dialogs to the hooks
 * of the property change command. The constructor copies the layers and builds the controls, while
 * the painter waits for the first show or click. Clicks and scrolling go through the painter,
 * which gives the row hit and the rectangle to repaint. The choice leaves the dialog as a name,
 * and pick_layer_dlg() turns it back into an index of layer_table, since the rows are numbered
 * differently.
 */
#include "app/layerpick.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <functional>

#include "app/colordlg.h"
#include "app/smalldlgs.h"
#include "commands/change.h"
#include "core/entity.h"
#include "platform/encoding.h"
#include "platform/qt/dlgutil.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

CLayerPickDlg::CLayerPickDlg(const CLayerTable* source, int current, QWidget* parent) : QDialog(parent) {
    std::string current_name;
    if (source) {
        source->GetName(current, current_name);
        for (int i = 0; i < source->GetCount(); ++i) {
            if (source->IsSystem(i) == 1) continue;
            if (const LayerRec* rec = source->GetAt(i)) layers.AddCopy(*rec);
        }
    }
    // The search goes by name because skipped layers shift the rows: with source rows system, A,
    // system, B and current 3, the copies are A and B, and the row becomes 1.
    const int row = current_name.empty() ? -1 : layers.Find(current_name.c_str());
    sel_row = row > 0 ? row : 0;

    setObjectName("190");
    setWindowTitle(u8("選取使用層"));
    setFixedSize(du(0, 0, 170, 126).size());
    auto* label = new QLabel(u8("使用層:"), this);
    label->setObjectName("1004");
    label->setGeometry(du(7, 7, 34, 9));
    name_ = new QLabel(this);
    name_->setObjectName("1087");
    name_->setGeometry(du(42, 7, 60, 9));
    auto* header = new QLabel(u8("層名稱            狀態            顏色"), this);
    header->setObjectName("1008");
    header->setGeometry(du(7, 21, 100, 9));
    area_ = new_layer_rows_area(this, painter_, [this](int x, int y) { ClickAt(x, y); });
    area_->setObjectName("1091");
    area_->setGeometry(du(7, 32, 92, 86));
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName("1092");
    bar_->setGeometry(du(100, 32, 10, 86));
    auto* ok = make_button(this, 1, "確認", du(114, 7, 50, 14), true);
    auto* cancel = make_button(this, 2, "取消", du(114, 27, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CLayerPickDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CLayerPickDlg::reject);
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        const int code = scroll_code_of_action(action);
        // At this signal Qt has moved sliderPosition() but not yet value(), so the new position is
        // read from the former. Negative codes are dropped.
        if (code >= 0) OnScroll(code, bar_->sliderPosition());
    });
}

void CLayerPickDlg::InitDialog() {
    // ClickAt() calls this too, so a click that comes before the first show finds the painter
    // ready, and the later show does not initialise it again.
    if (inited_) return;
    inited_ = true;
    ShowName();
    painter_.Init(&layers, sel_row, QRect(QPoint(0, 0), area_->size()), bar_, QFontMetrics(QApplication::font()));
}

void CLayerPickDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CLayerPickDlg::ShowName() {
    std::string name;
    layers.GetName(sel_row, name);
    name_->setText(QString::fromStdString(big5_to_utf8(name)));
}

void CLayerPickDlg::ClickAt(int x, int y) {
    InitDialog();
    const int r = painter_.HitTest(x, y);
    // A negative row leaves the selection, the shown name and the painting as they were.
    if (r < 0) return;
    sel_row = r;
    painter_.SetCurrent(r);
    ShowName();
    QRect rect;
    painter_.GetRect(&rect);
    area_->repaint(rect);
}

void CLayerPickDlg::OnScroll(int code, int position) {
    if (painter_.OnVScroll(code, position, bar_)) {
        QRect rect;
        painter_.GetRect(&rect);
        area_->repaint(rect.adjusted(2, 2, -2, -2));
    }
}

void CLayerPickDlg::accept() {
    layers.GetName(sel_row, picked_name);
    QDialog::accept();
}

int pick_layer_dlg(QWidget* parent) {
    CLayerPickDlg dlg(&layer_table, cur_layer, parent);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    return layer_table.Find(dlg.picked_name.c_str());
}

void install_change_dialogs() {
    ChangeDialogHooks& h = change_dialog_hooks();
    h.pick_layer = [] { return pick_layer_dlg(); };
    h.choose_color = [] { return choose_color(); };
    h.line_type = [](int current) {
        const int r = run_line_type_dialog(current);
        return r >= 0 ? r : -1;
    };
    // The dialog's 1 becomes the hook's 0, and every other result becomes -1.
    h.line_width = [](double* width) { return run_line_width_dialog(width) == 1 ? 0 : -1; };
    h.fill = [](int* fill) { return run_fill_color_dialog(fill) == 1 ? 0 : -1; };
}
