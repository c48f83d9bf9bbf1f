/*
 * Builds the two Qt dialogs for cutting parameters and the tool table, and the menu command that
 * opens them. CutParamDialog works on its own copy of the values and hands it back through
 * cut_param_dialog_qt only after OK; storing it is left to cut_param_apply. ToolLibraryDialog
 * edits table_, a copy of the metric list, and writes it back in accept. Its five edit fields sit
 * between the lists: selecting a row in either list fills them, and adding or replacing a tool
 * reads them. Controls are found by objectName, so the ids must match wherever they are used.
 */
#include "toolpath/cutparam_dlg.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/messages.h"
#include "platform/qt/dlgutil.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr double kBig = 999999999;
const NumField kParamFields[] = {
    {1227, "刀具號碼:", 1, 99999, true},
    {1242, "切削速率:", 0, kBig, false, kUnitFeed},
    {1243, "下刀速率:", 0, kBig, false, kUnitFeed},
    {1244, "主軸轉速:", 0, kBig, false, kUnitSpindle},
    {1253, "刀尖夾角:", 1, 0, false, kUnitAngle},
    {1232, "快速移動Z高度:", 1, 0, false, kUnitLength},
    {1233, "快速下刀Z高度:", 1, 0, false, kUnitLength},
    {1234, "加工平面Z高度:", 1, 0, false, kUnitLength},
    {1251, "切削加工Z深度:", 1, 0, false, kUnitLength},
    {1228, "X:", 1, 0, false, kUnitLength},
    {1230, "Y:", 1, 0, false, kUnitLength},
    {1239, "Z:", 1, 0, false, kUnitLength},
};
constexpr size_t kParamCount = sizeof kParamFields / sizeof kParamFields[0];
// Index of the first origin field (1228): rows 0 to 8 go into the main form and 9 to 11 into the
// origin group. A field inserted before it must move this index too.
constexpr size_t kOriginFirst = 9;

}  // namespace

// --- dialog 130 ---------------------------------------------------------------------------

CutParamDialog::CutParamDialog(const CutParamValues& v, QWidget* parent)
    : QDialog(parent), v_(v), fields_(this, kParamFields, kParamCount) {
    setWindowTitle(u8("切削參數"));
    auto* top = new QVBoxLayout(this);
    tools_ = new ToolList(this, 1238, 6, "刀號", "ToolListWidth", 10, 18);
    tools_->show_tools(tool_table, v_.tool, [this](int row) { take_row(row); });
    top->addWidget(tools_);
    auto* form = new QFormLayout;
    fields_.add_rows(form, 0, kOriginFirst);
    top->addLayout(form);
    auto* group = new QGroupBox(u8("程式原點"), this);
    auto* origin = new QFormLayout(group);
    fields_.add_rows(origin, kOriginFirst, kParamCount);
    top->addWidget(group);
    top->addWidget(ok_cancel_buttons(this));

    fields_.show_cut_values(v_);
    // The tip angle is looked up in the tool table by tool number and is read-only, so it changes
    // only when another tool row is taken.
    fields_.set(1253, tool_angle(v_.tool));
    fields_.edit(1253)->setReadOnly(true);
    fields_.set(1228, v_.origin.x);
    fields_.set(1230, v_.origin.y);
    fields_.set(1239, v_.origin.z);
    // The origin of a path that holds moves stays as it is.
    const bool moves = has_cut_moves() != 0;
    // cut_param_apply likewise ignores the origin when the path holds moves.
    for (int id : {1228, 1230, 1239}) fields_.edit(id)->setEnabled(!moves);
}

void CutParamDialog::take_row(int row) {
    // A refused row leaves the angle as it was, and the lookup below is reached only for a row
    // that was taken.
    if (!fields_.take_tool_row(row)) return;
    fields_.set(1253, tool_table.GetAt(CToolTable::LIST_MM, row)->angle);
}

// Any failed step returns with the dialog still open and v_ unchanged. The values are built in a
// local copy, and the column widths are stored only once everything has passed.
void CutParamDialog::accept() {
    double got[kParamCount];
    if (!fields_.read(got)) return;
    CutParamValues v = v_;
    // Only the CutValues part is assigned here; the origin is a member of the derived struct and
    // is filled on the next line.
    static_cast<CutValues&>(v) = fields_.cut_values(got, v);
    v.origin = DPT3{fields_.value(got, 1228), fields_.value(got, 1230), fields_.value(got, 1239)};
    if (!fields_.passes(v, cut_values_check)) return;
    tools_->store_widths();
    v_ = v;
    QDialog::accept();
}

int cut_param_dialog_qt(CutParamValues& v) {
    CutParamDialog dlg(v);
    // After Cancel the caller's v is left untouched.
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}

// --- dialog 131 ---------------------------------------------------------------------------

QString tool_library_note(int state, const std::string& path) {
    switch (state) {
    case TOOL_LIBRARY_MISSING: return u8("刀具庫檔不存在: ") + qs(path);
    case TOOL_LIBRARY_UNREADABLE: return u8("刀具庫檔錯誤,無法使用: ") + qs(path);
    case TOOL_LIBRARY_EMPTY: return u8("刀具庫檔沒有刀具: ") + qs(path);
    default: return {};
    }
}

// The widgets are built first, then the lists are filled, and the signals are connected last. The
// lookups by name further down need the controls to exist already.
ToolLibraryDialog::ToolLibraryDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(u8("選擇刀具庫"));
    auto* top = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* strip = new QHBoxLayout;
    strip->addWidget(new QLabel(u8("加工刀具表:"), this));
    // The button strip of the table list: new, delete, move up, move down.
    const char* strip_texts[] = {"新增刀具", "刪除此刀具", "此刀具往上移", "此刀具往下移"};
    auto* strip_box = new QWidget(this);
    strip_box->setObjectName("1161");
    auto* strip_row = new QHBoxLayout(strip_box);
    strip_row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(u8(strip_texts[i]), strip_box);
        // The names run from "1161.0" to "1161.3" in the order of strip_texts. The enabling loop
        // and the connections below rely on that order, so reordering the texts would put the
        // wrong action behind a button.
        b->setObjectName(QString("1161.%1").arg(i));
        strip_row->addWidget(b);
    }
    strip->addWidget(strip_box);
    left->addLayout(strip);
    table_list_ = new ToolList(this, 1264, 6, "刀號", "ToolListWidth", 10, 18);
    left->addWidget(table_list_);
    lists->addLayout(left);

    auto* middle = new QVBoxLayout;
    auto* add = new QPushButton(u8("<= 加入刀表"), this);
    add->setObjectName("1227");
    auto* replace = new QPushButton(u8("<= 更換此刀"), this);
    replace->setObjectName("1221");
    auto* remove = new QPushButton(u8("<= 刪除此刀"), this);
    remove->setObjectName("1222");
    middle->addWidget(add);
    middle->addWidget(replace);
    middle->addWidget(remove);
    auto* form = new QFormLayout;
    const struct {
        int id;
        const char* label;
        const char* unit;
    } edits[] = {{1223, "刀具直徑:", kUnitLength},
                 {1224, "切削速率:", kUnitFeed},
                 {1225, "下刀速率:", kUnitFeed},
                 {1226, "主軸轉速:", kUnitSpindle},
                 {1228, "刀尖夾角:", kUnitAngle}};
    for (const auto& e : edits) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(e.id));
        form->addRow(new QLabel(u8(e.label), this), edit_with_unit(this, edit, e.unit));
    }
    middle->addLayout(form);
    lists->addLayout(middle);

    auto* library_side = new QVBoxLayout;
    // Says why the library list is empty, when it is.
    auto* library_note = new QLabel(this);
    library_note->setObjectName("1263.note");
    library_note->setWordWrap(true);
    library_side->addWidget(library_note);
    library_list_ = new ToolList(this, 1263, 6, "序號", "ToolLibListWidth", 10, 18);
    library_side->addWidget(library_list_);
    lists->addLayout(library_side);
    top->addLayout(lists);
    top->addWidget(ok_cancel_buttons(this));

    // The dialog edits this copy, so Cancel leaves tool_table as it was.
    for (int i = 0; i < tool_table.GetCount(CToolTable::LIST_MM); ++i)
        table_.push_back(*tool_table.GetAt(CToolTable::LIST_MM, i));
    int library_state = TOOL_LIBRARY_OK;
    std::string library_path;
    library_ = tool_library_tools(&library_state, &library_path);
    library_note->setText(tool_library_note(library_state, library_path));
    library_note->setVisible(library_state != TOOL_LIBRARY_OK);
    refill_table(-1);
    for (size_t i = 0; i < library_.size(); ++i) {
        std::vector<QString> texts;
        for (const std::string& t : tool_row_texts(library_[i], static_cast<int>(i) + 1)) texts.push_back(qs(t));
        library_list_->add_row(texts);
    }
    // cur_tool counts from 1 and the list from 0, so tool 1 is read at index 0. If there is no
    // such tool, the fields stay blank.
    if (const TOOLREC* cur = tool_table.GetAt(CToolTable::LIST_MM, cur_tool - 1)) show_tool(*cur);

    // While the path holds moves the tools it uses stay: adding only.
    const bool moves = has_cut_moves() != 0;
    replace->setEnabled(!moves);
    remove->setEnabled(!moves);
    // Starts at 1 to leave button 0, which adds a tool, enabled.
    for (int i = 1; i < 4; ++i) findChild<QPushButton*>(QString("1161.%1").arg(i))->setEnabled(!moves);

    // Connected after the first fill, so that filling the lists cannot replace the current tool's
    // values in the fields.
    QObject::connect(table_list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        // The item is null when the list loses its current row, as when it is cleared; row is then
        // -1 and the fields keep their text.
        const int row = item ? table_list_->indexOfTopLevelItem(item) : -1;
        if (row >= 0 && row < static_cast<int>(table_.size())) show_tool(table_[static_cast<size_t>(row)]);
    });
    QObject::connect(library_list_, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         const int row = item ? library_list_->indexOfTopLevelItem(item) : -1;
                         if (row >= 0 && row < static_cast<int>(library_.size()))
                             show_tool(library_[static_cast<size_t>(row)]);
                     });
    // The clicked row is not passed on: it has already filled the fields by becoming current, and
    // add_tool reads the fields. Values typed over them since are what gets added.
    QObject::connect(library_list_, &QTreeWidget::itemDoubleClicked, this, [this] { add_tool(); });
    QObject::connect(add, &QPushButton::clicked, this, [this] { add_tool(); });
    QObject::connect(replace, &QPushButton::clicked, this, [this] { replace_tool(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { delete_tool(); });
    QObject::connect(findChild<QPushButton*>("1161.0"), &QPushButton::clicked, this, [this] { add_tool(); });
    QObject::connect(findChild<QPushButton*>("1161.1"), &QPushButton::clicked, this, [this] { delete_tool(); });
    QObject::connect(findChild<QPushButton*>("1161.2"), &QPushButton::clicked, this, [this] { move_tool(-1); });
    QObject::connect(findChild<QPushButton*>("1161.3"), &QPushButton::clicked, this, [this] { move_tool(1); });
}

// The number passed is a dummy, because texts[0] is skipped: 1223 takes texts[1], the diameter,
// and 1228 takes texts[5], the angle. Both id lists, here and in read_edits, must keep the column
// order of tool_row_texts. The texts are shortened, so a diameter of 6.12345 shows as 6.123, and
// that is the value read back when the tool is added.
void ToolLibraryDialog::show_tool(const TOOLREC& t) {
    const auto texts = tool_row_texts(t, 0);
    const int ids[] = {1223, 1224, 1225, 1226, 1228};
    for (int i = 0; i < 5; ++i) findChild<QLineEdit*>(QString::number(ids[i]))->setText(qs(texts[static_cast<size_t>(i) + 1]));
}

// Stops at the first bad field, which gets the focus with its text selected, and returns false
// without touching *t. Zero is accepted; empty text, negative numbers and values above 1e12 are
// not.
bool ToolLibraryDialog::read_edits(TOOLREC* t) {
    const int ids[] = {1223, 1224, 1225, 1226, 1228};
    double v[5];
    for (int i = 0; i < 5; ++i) {
        QLineEdit* e = findChild<QLineEdit*>(QString::number(ids[i]));
        bool ok = false;
        v[i] = e->text().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i]) || v[i] < 0 || v[i] > 1e12) {
            e->setFocus();
            e->selectAll();
            beep_error();
            return false;
        }
    }
    *t = TOOLREC{};
    // One field gives both diameters; members without a field keep their TOOLREC{} defaults.
    t->dia_entered = t->diameter = v[0];
    t->feed = v[1];
    t->plunge_feed = v[2];
    t->spindle = spindle_of(v[3]);
    t->angle = v[4];
    return true;
}

// Rebuilds the whole list from table_, so the shown numbers stay 1 to n after a deletion or a
// move. select is a 0-based row, or -1 when there is none to select.
void ToolLibraryDialog::refill_table(int select) {
    table_list_->clear();
    for (size_t i = 0; i < table_.size(); ++i) {
        std::vector<QString> texts;
        for (const std::string& t : tool_row_texts(table_[i], static_cast<int>(i) + 1)) texts.push_back(qs(t));
        table_list_->add_row(texts);
    }
    table_list_->select_row(select);
}

// Needs no check for moves: a tool appended at the end leaves the numbers of the others unchanged.
void ToolLibraryDialog::add_tool() {
    TOOLREC t;
    if (!read_edits(&t)) return;
    table_.push_back(t);
    refill_table(static_cast<int>(table_.size()) - 1);
}

void ToolLibraryDialog::replace_tool() {
    const int row = table_list_->selected_row();
    // The moves are checked here as well as on the button, since the method is public and can be
    // called directly.
    if (row < 0 || row >= static_cast<int>(table_.size()) || has_cut_moves()) return;
    TOOLREC t;
    if (!read_edits(&t)) return;
    table_[static_cast<size_t>(row)] = t;
    refill_table(row);
}

void ToolLibraryDialog::delete_tool() {
    const int row = table_list_->selected_row();
    // Deleting shifts every later tool down one number, while the path's tool records hold plain
    // numbers; hence the refusal when there are moves.
    if (row < 0 || row >= static_cast<int>(table_.size()) || has_cut_moves()) return;
    // Deleting row 2 of three leaves two rows, and min(2, 1) selects row 1.
    table_.erase(table_.begin() + row);
    // The row now at that place is selected, or the new last one.
    refill_table(table_.empty() ? -1 : std::min(row, static_cast<int>(table_.size()) - 1));
}

void ToolLibraryDialog::move_tool(int delta) {
    const int row = table_list_->selected_row();
    const int to = row + delta;
    // row is tested as well as to, because with nothing selected (-1) and a delta of 1, to would
    // be 0 and look valid.
    if (row < 0 || to < 0 || to >= static_cast<int>(table_.size()) || has_cut_moves()) return;
    std::swap(table_[static_cast<size_t>(row)], table_[static_cast<size_t>(to)]);
    refill_table(to);
}

// Stores only what is in table_; values typed in the fields but not added or used to replace a
// tool are dropped. A failed save is reported by store_tool_table, and the dialog closes all the
// same.
void ToolLibraryDialog::accept() {
    store_tool_table(table_);
    QDialog::accept();
}

// Both accept and reject end here, so the column widths are kept after Cancel too, unlike in
// CutParamDialog.
void ToolLibraryDialog::done(int r) {
    table_list_->store_widths();
    library_list_->store_widths();
    QDialog::done(r);
}

int tool_library_dialog() {
    ToolLibraryDialog dlg;
    const int r = run_modal(dlg);
    // Done after either result. cur_tool is only a number, and after an edit another tool, with
    // another diameter, may stand at it.
    cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
    return r == QDialog::Accepted ? 1 : -1;
}

void tool_settings_cmd(int id) {
    // The first dialog is reached through cut_param_runner, the second is created directly. Both
    // store their own results, so the return values are not needed, and other ids do nothing.
    if (id == ID_MVCUT_SET_TOOL)
        cut_param_dialog();
    else if (id == ID_MVCUT_SET_TOOL_LIB)
        tool_library_dialog();
}
