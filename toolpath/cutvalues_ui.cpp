/*
 * Builds the parts that dialogs with tool and cutting values share: a list of the tool table and a
 * set of numeric edits described by a NumField array. The edits are found by object name, which is
 * the field's id in decimal, so no widget pointers are kept. A row chosen in the list reaches the
 * edits through the callback given to show_tools, for which take_tool_row fits. On confirmation
 * read parses the edits into an array parallel to the fields, and cut_values turns that array into
 * a CutValues.
 */
#include "toolpath/cutvalues_ui.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/entity.h"
#include "core/messages.h"
#include "platform/qt/profile.h"
#include "platform/strtab.h"
#include "toolpath/tooltable.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

QString real_text(double v) {
    char buf[64];
    format_real(buf, sizeof buf, 6, v);
    return QString::fromLatin1(buf);
}

constexpr int kNominalWidth = 400;

}  // namespace

// Any column count other than 6 becomes 5; the sixth column is the tip angle.
ToolList::ToolList(QWidget* parent, int id, int columns, const char* first_header, const char* width_key,
                   int first_pct, int other_pct)
    : QTreeWidget(parent), columns_(columns == 6 ? 6 : 5), width_key_(width_key) {
    setObjectName(QString::number(id));
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Diameter, cutting feed, plunge feed and spindle speed: texts 4082-4085.
    QStringList headers{u8(first_header)};
    for (int id = 4082; id <= 4085; ++id) headers << u8(str_utf8(id));
    if (columns_ == 6) headers << u8("刀尖夾角");
    setHeaderLabels(headers);
    // Default widths are percentages of the nominal width: a first_pct of 30 gives 400 * 30 / 100
    // = 120 pixels.
    std::vector<int> widths(static_cast<size_t>(columns_), kNominalWidth * other_pct / 100);
    widths[0] = kNominalWidth * first_pct / 100;
    const std::string kept = profile_get_string("Settings", width_key_);
    int k[6] = {};
    // The stored widths count only when exactly as many numbers parse as there are columns and the
    // first exceeds 3. A text with five widths therefore leaves a six-column list at its defaults,
    // as does an empty one.
    const int got = std::sscanf(kept.c_str(), "%d,%d,%d,%d,%d,%d", &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    if (got == columns_ && k[0] > 3)
        for (int c = 0; c < columns_; ++c) widths[static_cast<size_t>(c)] = k[c];
    for (int c = 0; c < columns_; ++c) setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

void ToolList::fill(const CToolTable& table) {
    clear();
    const int n = table.GetCount(CToolTable::LIST_MM);
    for (int i = 0; i < n; ++i) {
        // Row i shows tool i + 1, so row indexes and tool numbers always differ by one here.
        const auto t = CToolTable::Format(table.GetAt(CToolTable::LIST_MM, i), i + 1);
        std::vector<QString> texts;
        for (int c = 0; c < columns_; ++c) texts.push_back(QString::fromStdString(t[static_cast<size_t>(c)]));
        add_row(texts);
    }
}

// A tool number outside the list leaves the current row as it was.
void ToolList::show_current_tool(int tool) {
    QTreeWidgetItem* item = tool >= 1 ? topLevelItem(tool - 1) : nullptr;
    if (!item) return;
    // Signals are held back so that marking the row does not run the callback connected in
    // show_tools, which could replace values already in the fields.
    const QSignalBlocker quiet(this);
    setCurrentItem(item);
    item->setSelected(true);
    scrollToItem(item);
}

void ToolList::show_tools(const CToolTable& table, int current_tool, std::function<void(int)> take_row) {
    fill(table);
    show_current_tool(current_tool);
    // Connected only after the rows are filled and the current tool is marked, so that opening the
    // list does not count as choosing a tool. take_row gets the 0-based row, and a change to no
    // current item is passed over.
    QObject::connect(this, &QTreeWidget::currentItemChanged, this,
                     [this, take = std::move(take_row)](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         if (item) take(indexOfTopLevelItem(item));
                     });
}

void ToolList::add_row(const std::vector<QString>& texts) {
    auto* item = new QTreeWidgetItem(this);
    for (int c = 0; c < columns_ && c < static_cast<int>(texts.size()); ++c)
        item->setText(c, texts[static_cast<size_t>(c)]);
}

void ToolList::store_widths() const {
    std::string text;
    for (int c = 0; c < columns_; ++c) {
        if (c) text += ',';
        text += std::to_string(columnWidth(c));
    }
    profile_write_string("Settings", width_key_, text);
}

// An item can stay current after its selection is cleared, so both are tested; otherwise
// select_row(-1) would still leave a row reported here.
int ToolList::selected_row() const {
    QTreeWidgetItem* item = currentItem();
    return item && item->isSelected() ? indexOfTopLevelItem(item) : -1;
}

// Signals are not blocked here, unlike in show_current_tool, so a change of the current row also
// runs the callback.
void ToolList::select_row(int row) {
    QTreeWidgetItem* item = row >= 0 ? topLevelItem(row) : nullptr;
    if (!item) {
        clearSelection();
        return;
    }
    setCurrentItem(item);
    item->setSelected(true);
}

// The field array is kept by pointer, not copied, so it must outlive this object.
NumberFields::NumberFields(QWidget* dlg, const NumField* fields, size_t count) : dlg_(dlg), f_(fields), n_(count) {}

QWidget* edit_with_unit(QWidget* parent, QLineEdit* edit, const char* unit) {
    // Without a unit the edit itself goes into the form. With one it moves into a row widget,
    // where edit() still finds it because findChild searches nested children.
    if (!unit) return edit;
    auto* row = new QWidget(parent);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    edit->setParent(row);
    lay->addWidget(edit, 1);
    auto* label = new QLabel(u8(unit), row);
    label->setObjectName(edit->objectName() + ".unit");
    lay->addWidget(label);
    return row;
}

void NumberFields::add_rows(QFormLayout* form, size_t first, size_t last) {
    // The range is half open and cut off at the field count, so rows can be added in groups, and a
    // last beyond the end takes the rest.
    for (size_t i = first; i < last && i < n_; ++i) {
        auto* e = new QLineEdit(dlg_);
        e->setObjectName(QString::number(f_[i].id));
        form->addRow(new QLabel(u8(f_[i].label), dlg_), edit_with_unit(dlg_, e, f_[i].unit));
    }
}

int NumberFields::index_of(int id) const {
    for (size_t i = 0; i < n_; ++i)
        if (f_[i].id == id) return static_cast<int>(i);
    return -1;
}

QLineEdit* NumberFields::edit(int id) const { return dlg_->findChild<QLineEdit*>(QString::number(id)); }

void NumberFields::set(int id, double v) {
    const int i = index_of(id);
    QLineEdit* e = edit(id);
    if (i < 0 || !e) return;
    // An integer field drops the fraction instead of rounding: 12.7 is shown as 12.
    e->setText(f_[i].integer ? QString::number(static_cast<long long>(v)) : real_text(v));
}

// got needs room for every field. A field without an edit leaves its entry untouched, so the
// caller should fill the array beforehand. Reading stops at the first bad field, with earlier
// entries already written.
bool NumberFields::read(double* got) const {
    for (size_t i = 0; i < n_; ++i) {
        const NumField& f = f_[i];
        QLineEdit* e = edit(f.id);
        if (!e) continue;
        bool ok = false;
        const QString text = e->text().trimmed();
        const double x = f.integer ? static_cast<double>(text.toLongLong(&ok)) : text.toDouble(&ok);
        if (!ok || !std::isfinite(x) || (f.lo <= f.hi && (x < f.lo || x > f.hi))) {
            e->setFocus();
            e->selectAll();
            beep_error();
            return false;
        }
        got[i] = x;
    }
    return true;
}

// An id that is not among the fields gives 0, which looks like a real zero; cut_values therefore
// checks index_of before it takes a value.
double NumberFields::value(const double* got, int id) const {
    const int i = index_of(id);
    return i < 0 ? 0.0 : got[i];
}

// A dialog may hold only some of these fields; ids it lacks are skipped.
void NumberFields::show_cut_values(const CutValues& v) {
    auto put_int = [&](int id, int x) {
        if (QLineEdit* e = index_of(id) >= 0 ? edit(id) : nullptr) e->setText(QString::number(x));
    };
    auto put = [&](int id, double x) {
        if (QLineEdit* e = index_of(id) >= 0 ? edit(id) : nullptr) e->setText(real_text(x));
    };
    put_int(1227, v.tool);
    put(1242, v.feed);
    put(1243, v.plunge_feed);
    put_int(1244, v.spindle);
    put(1232, v.z_rapid);
    put(1233, v.z_rapid_plunge);
    put(1234, v.z_work_plane);
    put(1251, v.z_cut_depth);
}

// Values without a field keep what base holds, so passing the values in force leaves them
// unchanged when the result is applied.
CutValues NumberFields::cut_values(const double* got, CutValues base) const {
    auto take = [&](int id, double* into) {
        if (index_of(id) >= 0) *into = value(got, id);
    };
    if (index_of(1227) >= 0) base.tool = static_cast<int>(value(got, 1227));
    if (index_of(1244) >= 0) base.spindle = spindle_rounded(value(got, 1244));
    take(1242, &base.feed);
    take(1243, &base.plunge_feed);
    take(1232, &base.z_rapid);
    take(1233, &base.z_rapid_plunge);
    take(1234, &base.z_work_plane);
    take(1251, &base.z_cut_depth);
    return base;
}

// Row 0 fills in tool 1. Feeds and spindle speed are overwritten with the tool's own, the Z fields
// stay as typed, and a row without a record changes nothing.
bool NumberFields::take_tool_row(int row) {
    const TOOLREC* t = row >= 0 ? tool_table.GetAt(CToolTable::LIST_MM, row) : nullptr;
    if (!t) return false;
    if (QLineEdit* e = edit(1227)) e->setText(QString::number(row + 1));
    if (QLineEdit* e = edit(1242)) e->setText(real_text(t->feed));
    if (QLineEdit* e = edit(1243)) e->setText(real_text(t->plunge_feed));
    if (QLineEdit* e = edit(1244)) e->setText(QString::number(spindle_of(t->spindle)));
    return true;
}

QDialogButtonBox* ok_cancel_buttons(QDialog* dlg, const char* ok) {
    auto* buttons = new QDialogButtonBox(dlg);
    // accept ends the dialog with QDialog::Accepted, which is 1, the result run_checked_dialog
    // takes as OK.
    buttons->addButton(u8(ok), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(u8("取消"), QDialogButtonBox::RejectRole)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

void NumberFields::refuse(int msg, int control) const {
    error_id(msg);
    // A control id with no edit in this dialog leaves the focus where it is.
    if (QLineEdit* e = edit(control)) e->setFocus();
}
