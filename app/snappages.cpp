/*
 * Builds a two-tab dialog for object-snap modes and polar tracking and moves its values between
 * the snap globals and the widgets. osnap_sheet_from_globals copies the globals into plain fields
 * of the pages, the first show loads those fields into the controls, and accept reads the controls
 * back before osnap_sheet_to_globals writes the globals. The fields must therefore be filled
 * before the dialog is shown. The additional angles take another path: the polar page holds a
 * pointer to the caller's array and writes it on OK. Typed angles pass a character check, then
 * normalising, then a numeric store that drops duplicates.
 */
#include "app/snappages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "widgets/buttonstrip.h"
#include "app/dlgutil.h"
#include "platform/qt/okcancel.h"
#include "core/messages.h"
#include "platform/qt/qtbase.h"
#include "view/pointinput.h"
#include "view/snapcmd.h"

// --- text rules ----------------------------------------------------------------------------

std::string format_track_angle(double a) {
    char buf[64];
    // Three decimals put a point into the text, and the stripping of zeros stops there, so zeros
    // of the whole part survive: 100 goes "100.000", "100.", "100".
    std::snprintf(buf, sizeof buf, "%.3f", a);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

int angle_text_valid(const std::string& text) {
    bool sign = false, digit = false, point = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            // Blanks may lead but not follow: " -45.5" passes, "45 " fails.
            if (sign || digit) return 0;
        } else if (c == '+' || c == '-') {
            if (sign || digit) return 0;
            sign = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.') {
            if (point) return 0;
            point = true;
        } else {
            return 0;
        }
    }
    // Texts without a digit, such as "" or "-", also get here and count as valid;
    // normalize_angle_text later turns them into an empty text.
    return 1;
}

namespace {

// An angle brought into [0, 360); false for a value that is no number.
bool wrap_angle(double v, double* out) {
    // fmod of an infinity gives no number, so such values are refused before the arithmetic.
    if (!std::isfinite(v)) return false;
    if (v < 0.0 || v >= 360.0) {
        // fmod keeps the sign of v: 725 becomes 5, while -30 stays -30 and needs the added turn to
        // become 330.
        v = std::fmod(v, 360.0);
        if (v < 0.0) v += 360.0;
        // A tiny negative such as -1e-20 rounds to exactly 360 when the turn is added, which would
        // break the half-open range.
        if (v >= 360.0) v = 0.0;
    }
    *out = v;
    return true;
}

// Guards the strtod calls on angle texts, which would read a text without digits as 0, a real
// angle.
bool has_digit(const std::string& s) {
    for (const char c : s)
        if (c >= '0' && c <= '9') return true;
    return false;
}

std::string trim_blanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::string normalize_angle_text(const std::string& text) {
    std::string s = trim_blanks(text);
    // A text without a digit ("-", "+", ".") names no angle: the item goes.
    if (!has_digit(s)) return std::string();
    // A text already in range keeps its typed form, so "22.50" stays "22.50"; outside the range it
    // is rebuilt from the number, "-30" to "330" and "400" to "40". Digits too many for a double
    // read as infinity, wrap_angle refuses that, and the result is empty.
    const double v = std::strtod(s.c_str(), nullptr);
    if (v < 0.0 || v >= 360.0) {
        double w = 0.0;
        if (!wrap_angle(v, &w)) return std::string();
        s = format_track_angle(w);
    }
    // A sign can be left over from an in-range text: "+45." ends as "45".
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::vector<std::string> track_angle_texts(const double* angles, int capacity) {
    std::vector<std::string> out;
    if (!angles) return out;
    for (int i = 0; i < capacity; ++i) {
        // The end mark written by store_track_angles is -1.0, well below this limit. Without any
        // mark, capacity ends the reading.
        if (angles[i] < -0.001) break;
        out.push_back(format_track_angle(angles[i]));
    }
    return out;
}

int store_track_angles(const std::vector<std::string>& texts, double* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    int n = 0;
    for (const std::string& t : texts) {
        // One slot stays free for the end mark: a capacity of 20 holds 19 angles, a capacity of 1
        // holds the mark alone.
        if (n >= capacity - 1) break;
        // An empty row would otherwise be stored as the angle 0.
        if (!has_digit(t)) continue;
        double v = std::strtod(t.c_str(), nullptr);
        if (!std::isfinite(v)) continue;
        // Adds as many whole turns as are needed: -30 gives ceil(0.083) = 1 turn and 330, -400
        // gives ceil(1.11) = 2 turns and 320. Values of 360 and above are not reduced here;
        // normalize_angle_text does that for edited rows.
        if (v < 0.0) v += 360.0 * std::ceil(-v / 360.0);
        bool dup = false;
        // Compares plain numbers with those already stored, so the first of two equal angles keeps
        // its place and the order of the list is preserved.
        for (int k = 0; k < n && !dup; ++k) dup = std::fabs(out[k] - v) < 0.001;
        if (!dup) out[n++] = v;
    }
    out[n] = -1.0;
    return n;
}

IncrementRows increment_rows(const double* presets, double increment) {
    IncrementRows r;
    if (!presets) return r;
    bool found = false;
    // The index is tested before the element is read, so an array of ten presets without an end
    // mark is not overrun.
    for (int i = 0; i < CPTrackDlg::kMaxPresets && presets[i] > 0.01; ++i) {
        // The first match wins. With presets 90, 45, 30 an increment of 45 selects row 1; an
        // increment of 50 matches none and leaves row 0, which looks the same as a match on row 0.
        // InitPage therefore checks for a real match itself.
        if (!found && std::fabs(presets[i] - increment) < 0.0001) {
            r.selected = i;
            found = true;
        }
        r.texts.push_back(format_track_angle(presets[i]));
    }
    return r;
}

// The on/off state of polar tracking plays no part here. Directions 1 with use_define 0 enables
// the combo and the check box but not the list and strip; directions 0 disables all four.
PolarEnable polar_enable_state(int directions, int use_define) {
    const bool polar = directions == 1;
    return PolarEnable{polar, polar, polar && use_define != 0, polar && use_define != 0};
}

// --- the snap-mode page ------------------------------------------------------------------------

const SnapModeBox snap_mode_boxes[SNAP_BOX_COUNT] = {
    {1044, "端點", SNAP_END},        {1049, "中間點", SNAP_MIDDLE},    {1051, "中心點", SNAP_CENTER},
    {1055, "單點", SNAP_NODE},       {1079, "最近點", SNAP_NEAREST},   {1081, "延伸點", SNAP_EXTEND},
    {1053, "插入點", SNAP_INSERT},   {1073, "垂直點", SNAP_PERPEND},   {1071, "象限點", SNAP_QUADRANT},
    {1057, "交叉點", SNAP_INTERSECT}, {1075, "相切點", SNAP_TANGENT},
};

namespace {

// The picture beside a mode: the shape of its snap marker.
QPixmap snap_mode_picture(uint32_t bit) {
    // The shapes stay within 1 to 11, which leaves a clear pixel around them in the 13 by 13
    // picture.
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(0, 0, 160), 1));
    switch (bit) {
    case SNAP_END: p.drawRect(1, 1, 10, 10); break;
    case SNAP_MIDDLE: p.drawPolygon(QPolygon({QPoint(6, 1), QPoint(11, 11), QPoint(1, 11)})); break;
    case SNAP_CENTER: p.drawEllipse(1, 1, 10, 10); break;
    case SNAP_NODE:
        p.drawEllipse(1, 1, 10, 10);
        p.drawLine(3, 3, 9, 9);
        p.drawLine(9, 3, 3, 9);
        break;
    case SNAP_NEAREST:
        // The corners are listed crosswise, so the closed outline is an hourglass and not a
        // square.
        p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(11, 1), QPoint(1, 11), QPoint(11, 11)}));
        break;
    case SNAP_EXTEND:
        for (int x = 1; x < 12; x += 3) p.drawPoint(x, 6);
        break;
    case SNAP_INSERT:
        p.drawRect(1, 1, 6, 6);
        p.drawRect(5, 5, 6, 6);
        break;
    case SNAP_PERPEND:
        p.drawLine(1, 11, 11, 11);
        p.drawLine(6, 1, 6, 11);
        break;
    case SNAP_QUADRANT: p.drawPolygon(QPolygon({QPoint(6, 1), QPoint(11, 6), QPoint(6, 11), QPoint(1, 6)})); break;
    case SNAP_INTERSECT:
        p.drawLine(1, 1, 11, 11);
        p.drawLine(11, 1, 1, 11);
        break;
    case SNAP_TANGENT:
        p.drawEllipse(2, 3, 8, 8);
        p.drawLine(1, 2, 11, 2);
        break;
    // A bit without a shape yields a fully transparent picture.
    default: break;
    }
    return pm;
}

QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

COsnapDlg::COsnapDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("153");
    setWindowTitle(u8("物件鎖點"));
    auto* top = new QVBoxLayout(this);
    on_ = new QCheckBox(u8("打開物件鎖點(O) "), this);
    on_->setObjectName("1042");
    extend_ = new QCheckBox(u8("打開物件鎖點追蹤(K)"), this);
    extend_->setObjectName("1043");
    auto* row = new QHBoxLayout;
    row->addWidget(on_);
    row->addWidget(extend_);
    top->addLayout(row);

    auto* group = new QGroupBox(u8("物件鎖點模式"), this);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < SNAP_BOX_COUNT; ++i) {
        // The first six modes fill grid columns 0 and 1 (picture, box), the other five columns 2
        // and 3; i = 7 lands in row 1, column 2. The order of snap_mode_boxes thus sets the layout
        // and must match the index of boxes_ and mode.
        const int col = i < 6 ? 0 : 2;
        const int r = i < 6 ? i : i - 6;
        auto* pic = new QLabel(group);
        pic->setPixmap(snap_mode_picture(snap_mode_boxes[i].bit));
        boxes_[i] = new QCheckBox(u8(snap_mode_boxes[i].text), group);
        boxes_[i]->setObjectName(QString::number(snap_mode_boxes[i].id));
        grid->addWidget(pic, r, col);
        grid->addWidget(boxes_[i], r, col + 1);
    }
    auto* select_all = new QPushButton(u8("全部選取"), group);
    select_all->setObjectName("1045");
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press this button
    // instead of confirming the sheet.
    select_all->setAutoDefault(false);
    auto* clear_all = new QPushButton(u8("全部清除"), group);
    clear_all->setObjectName("1046");
    clear_all->setAutoDefault(false);
    grid->addWidget(select_all, 0, 4);
    grid->addWidget(clear_all, 1, 4);
    top->addWidget(group);

    auto* note = new QLabel(u8("若要從「物件鎖點」開始追蹤，請於指令執行期間在該點上暫停。當您移動游標時，便會出現追蹤向量。"
                               "若要停止追蹤，請再度在該點上暫停。"),
                            this);
    note->setWordWrap(true);
    top->addWidget(note);
    top->addStretch(1);

    connect(select_all, &QPushButton::clicked, this, &COsnapDlg::SelectAll);
    connect(clear_all, &QPushButton::clicked, this, &COsnapDlg::ClearAll);
}

// Combines the bits of the set modes. A bit passed to SetModeBits that has no entry in
// snap_mode_boxes is not kept in mode and does not come back here.
uint32_t COsnapDlg::ModeBits() const {
    uint32_t bits = 0;
    for (int i = 0; i < SNAP_BOX_COUNT; ++i)
        if (mode[i]) bits |= snap_mode_boxes[i].bit;
    return bits;
}

void COsnapDlg::SetModeBits(uint32_t bits) {
    for (int i = 0; i < SNAP_BOX_COUNT; ++i) mode[i] = (bits & snap_mode_boxes[i].bit) ? 1 : 0;
}

void COsnapDlg::LoadControls() {
    on_->setChecked(autosnap_on != 0);
    extend_->setChecked(autoextend_on != 0);
    for (int i = 0; i < SNAP_BOX_COUNT; ++i) boxes_[i]->setChecked(mode[i] != 0);
}

// Called by COSnapSht::accept; until then the fields keep the values they were filled with,
// whatever is clicked.
void COsnapDlg::SaveControls() {
    autosnap_on = on_->isChecked() ? 1 : 0;
    autoextend_on = extend_->isChecked() ? 1 : 0;
    for (int i = 0; i < SNAP_BOX_COUNT; ++i) mode[i] = boxes_[i]->isChecked() ? 1 : 0;
}

// Changes the check boxes alone; mode follows in SaveControls, so Cancel drops the selection.
void COsnapDlg::SelectAll() {
    for (QCheckBox* b : boxes_) b->setChecked(true);
}

void COsnapDlg::ClearAll() {
    for (QCheckBox* b : boxes_) b->setChecked(false);
}

// --- CAngleListBox --------------------------------------------------------------------------------

CAngleListBox::CAngleListBox(QWidget* parent) : CIPEListBox(parent) {
    setObjectName("1054");
    setInPlaceStyle(0);
}

// Ignores the item number and judges the text now in the edit field. When cancelling, or with no
// visible edit field, there is nothing to judge and the answer is 1.
int CAngleListBox::ValidateEdit(int, int cancel) {
    if (cancel || !edit() || edit()->isHidden()) return 1;
    return angle_text_valid(edit()->text().toStdString());
}

intptr_t CAngleListBox::OnCtrlNotify(IPC_NOTIFY* rec) {
    // Passes cancel as 0 so that the text is really checked. Returning 1 from this branch keeps
    // the notification from the base class, whose own handling would follow otherwise.
    if (rec && rec->code == IPC_KEY && rec->param == 13 && !ValidateEdit(editedItem(), 0)) {
        // The edit is cancelled before the box opens, so the box's focus
        // change finds nothing being edited.
        EndEdit(1);
        error_id(2012);
        return 1;
    }
    // A focus loss with an invalid text cancels without a message (base).
    return CIPEListBox::OnCtrlNotify(rec);
}

void CAngleListBox::EndEdit(int cancel) {
    const int index = editedItem();
    const int before = count();
    // The row, the count and the emptiness are taken before the base call ends the edit, because
    // the cleanup below has to compare the states before and after.
    const bool was_empty = index >= 0 && index < before && item(index)->text().isEmpty();
    // The text is rewritten while still in the edit field, so the base class finishes with the
    // normalised form: "-90" is handed on as "270".
    if (!cancel && index >= 0 && edit() && !edit()->text().isEmpty())
        edit()->setText(QString::fromStdString(normalize_angle_text(edit()->text().toStdString())));
    // If the row count has changed after this call, index may name another row, so the cleanup
    // then leaves the list alone. takeItem gives up ownership of the row, hence the delete.
    CIPEListBox::EndEdit(cancel);
    // A new row whose edit was cancelled would stay as an empty row, which
    // OK would read as the angle 0: it goes.
    if (cancel && was_empty && count() == before && item(index) && item(index)->text().isEmpty())
        delete takeItem(index);
}

// --- the polar-tracking page ---------------------------------------------------------------------

namespace {

class IncrementCombo : public QComboBox {
public:
    explicit IncrementCombo(QWidget* parent) : QComboBox(parent) {}
    std::function<void()> before_popup;
    // Runs the hook before the list opens, so a number just typed is already a row when the list
    // appears.
    void showPopup() override {
        if (before_popup) before_popup();
        QComboBox::showPopup();
    }
};

// Reads the number back from the displayed text, so it carries at most the three decimals of
// format_track_angle.
double row_value(const QComboBox* c, int row) {
    return std::strtod(c->itemText(row).toStdString().c_str(), nullptr);
}

}  // namespace

CPTrackDlg::CPTrackDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("394");
    setWindowTitle(u8("極座標追蹤"));
    auto* top = new QVBoxLayout(this);
    polar_ = new QCheckBox(u8("打開極座標追蹤"), this);
    polar_->setObjectName("1050");
    top->addWidget(polar_);

    ortho_only_ = new QRadioButton(u8("只限正交追蹤(&L)"), this);
    ortho_only_->setObjectName("1048");
    all_angles_ = new QRadioButton(u8("使用所有極座標設定值(&S)"), this);
    all_angles_->setObjectName("1049");
    top->addWidget(ortho_only_);
    top->addWidget(all_angles_);

    auto* inc_row = new QHBoxLayout;
    auto* inc_label = new QLabel(u8("增量角度(I):"), this);
    auto* combo = new IncrementCombo(this);
    // The hook captures this page; the combo is its child and does not outlive it.
    combo->before_popup = [this] { CommitIncrementText(); };
    combo_ = combo;
    combo_->setObjectName("1051");
    combo_->setEditable(true);
    // Keeps the combo from adding typed text by itself on Enter; CommitIncrementText checks,
    // formats and adds it.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setMaxVisibleItems(10);
    inc_label->setBuddy(combo_);
    inc_row->addWidget(inc_label);
    inc_row->addWidget(combo_, 1);
    top->addLayout(inc_row);
    // The focus loss is seen by the line edit inside the combo, so the filter is installed there.
    combo_->lineEdit()->installEventFilter(this);

    define_ = new QCheckBox(u8("其他角度(D)"), this);
    define_->setObjectName("1052");
    // Keeps the strip's place in the row while makeStrip replaces the strip itself.
    strip_holder_ = new QWidget(this);
    auto* strip_row = new QHBoxLayout(strip_holder_);
    strip_row->setContentsMargins(0, 0, 0, 0);
    auto* define_row = new QHBoxLayout;
    define_row->addWidget(define_);
    define_row->addWidget(strip_holder_, 1);
    top->addLayout(define_row);

    list_ = new CAngleListBox(this);
    top->addWidget(list_, 1);

    auto* ref = new QGroupBox(u8("極座標角度測量"), this);
    ref->setObjectName("1318");
    auto* ref_lay = new QVBoxLayout(ref);
    // Radio buttons exclude each other per parent. With the group box as parent, this pair stays
    // independent of the two direction buttons above.
    abs_ = new QRadioButton(u8("絕對 (&B)"), ref);
    abs_->setObjectName("1055");
    rel_ = new QRadioButton(u8("相對於上一個線段 (&R)"), ref);
    rel_->setObjectName("1056");
    ref_lay->addWidget(abs_);
    ref_lay->addWidget(rel_);
    abs_->setEnabled(false);
    rel_->setEnabled(false);
    // Hidden and disabled, the pair still carries angle_ref from InitPage to OnOK, so the value
    // survives a round trip unchanged.
    ref->setVisible(false);
    top->addWidget(ref);

    // clicked is emitted for user actions and not for setChecked. InitPage can set the controls
    // one after another without UpdateEnabling reading a half-loaded page back into the fields.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(polar_), static_cast<QAbstractButton*>(ortho_only_),
                               static_cast<QAbstractButton*>(all_angles_), static_cast<QAbstractButton*>(define_)})
        connect(b, &QAbstractButton::clicked, this, [this] { UpdateEnabling(); });
}

void CPTrackDlg::makeStrip(int bitmap) {
    // The bitmap is given to the strip's constructor, so another bitmap means a new strip. Testing
    // strip_ first makes the first call build one whatever strip_bitmap_ holds.
    if (strip_ && strip_bitmap_ == bitmap) return;
    delete strip_;
    strip_ = new CButtonStrip(bitmap, 4, strip_holder_);
    strip_->setObjectName("1057");
    strip_->setText(u8("\n新增一角度值\n刪除此角度值\n上移\n下移"));
    // The target is set on each rebuild, so list_ must exist before the first call.
    strip_->setTarget(list_);
    strip_holder_->layout()->addWidget(strip_);
    strip_bitmap_ = bitmap;
    // A widget created under an already visible parent starts hidden.
    strip_->show();
}

void CPTrackDlg::InitPage() {
    // A second run would replace what the user has entered with the old values.
    if (inited_) return;
    inited_ = true;
    polar_->setChecked(polar_on != 0);
    ortho_only_->setChecked(directions == 0);
    all_angles_->setChecked(directions != 0);
    define_->setChecked(use_define != 0);
    abs_->setChecked(angle_ref == 0);
    rel_->setChecked(angle_ref != 0);

    const IncrementRows rows = increment_rows(presets, increment);
    combo_->clear();
    for (const std::string& t : rows.texts) combo_->addItem(QString::fromStdString(t));
    if (combo_->count() > 0) combo_->setCurrentIndex(rows.selected);
    init_row_ = combo_->currentIndex();
    // Compares with the rounded row texts, unlike increment_rows. A preset and increment of
    // 7.12345 select a row, but its text 7.123 is 0.00045 away, so the increment counts as
    // unlisted and OnOK keeps its full precision.
    increment_listed_ = false;
    for (int i = 0; i < combo_->count(); ++i)
        if (std::fabs(row_value(combo_, i) - increment) < 0.0001) increment_listed_ = true;

    list_->clear();
    for (const std::string& t : track_angle_texts(angles, capacity)) list_->addItem(QString::fromStdString(t));

    makeStrip(use_define ? IDB_STRIP_ENABLED : IDB_STRIP_DISABLED);
    // Must come after the controls are set, since it copies them back into the fields. Flags come
    // back as 0 or 1: a directions of 2 checks all_angles_ and returns as 1.
    UpdateEnabling();
}

// The fields change with each click, but the globals do not: they are written after OK alone.
void CPTrackDlg::UpdateEnabling() {
    polar_on = polar_->isChecked() ? 1 : 0;
    directions = ortho_only_->isChecked() ? 0 : 1;
    use_define = define_->isChecked() ? 1 : 0;
    angle_ref = abs_->isChecked() ? 0 : 1;
    const PolarEnable en = polar_enable_state(directions, use_define);
    combo_->setEnabled(en.increment);
    define_->setEnabled(en.use_define);
    list_->setEnabled(en.list);
    makeStrip(en.strip ? IDB_STRIP_ENABLED : IDB_STRIP_DISABLED);
    // strip_ may be a new object after makeStrip, so its state is set after that call.
    strip_->setEnabled(en.strip);
    strip_->update();
}

void CPTrackDlg::CommitIncrementText() {
    if (!combo_) return;
    const std::string text = combo_->currentText().toStdString();
    // strtod stops at the first unreadable character: "30x" counts as 30, and a text with no
    // number gives 0 and ends in the reset branch below.
    const double v = std::strtod(text.c_str(), nullptr);
    for (int i = 0; i < combo_->count(); ++i) {
        if (std::fabs(row_value(combo_, i) - v) < 0.0001) {
            combo_->setCurrentIndex(i);
            // The row's spelling replaces the typed one: "45.0" becomes "45".
            combo_->setEditText(combo_->itemText(i));
            return;
        }
    }
    // An increment of 0.01 or less (or no number) would make polar
    // tracking meaningless: the box shows the selected row again.
    if (!std::isfinite(v) || v <= 0.01) {
        const int cur = combo_->currentIndex();
        combo_->setEditText(cur >= 0 ? combo_->itemText(cur) : QString());
        return;
    }
    // The new row keeps three decimals, so 12.34567 becomes "12.346", and that is the increment
    // OnOK reads. The presets array is not changed.
    combo_->addItem(QString::fromStdString(format_track_angle(v)));
    combo_->setCurrentIndex(combo_->count() - 1);
}

bool CPTrackDlg::eventFilter(QObject* o, QEvent* e) {
    if (combo_ && o == combo_->lineEdit() && e->type() == QEvent::FocusOut) CommitIncrementText();
    // The event is passed on after the commit, so the line edit still handles its own focus loss.
    return QWidget::eventFilter(o, e);
}

void CPTrackDlg::OnOK() {
    // A page that was never loaded has controls without values; reading them would overwrite the
    // fields.
    if (!inited_) return;
    // Closes an edit still open before the rows are read below: a valid text is committed, while
    // "12x" validates as 0 and is cancelled.
    if (list_->editedItem() >= 0) list_->EndEdit(!list_->ValidateEdit(list_->editedItem(), 0));
    polar_on = polar_->isChecked() ? 1 : 0;
    directions = ortho_only_->isChecked() ? 0 : 1;
    use_define = define_->isChecked() ? 1 : 0;
    angle_ref = abs_->isChecked() ? 0 : 1;

    // Text typed into the box and confirmed with Enter has not left the box.
    const int cur = combo_->currentIndex();
    if (cur < 0 || combo_->currentText() != combo_->itemText(cur)) CommitIncrementText();
    // With presets 90 and 45 and an increment of 50, row 0 is selected at the start and 50 is
    // unlisted; OK without another choice keeps 50, choosing row 1 stores 45. With no rows at all
    // both indexes are -1 and the increment stays too.
    const int row = combo_->currentIndex();
    // An increment that is none of the rows stays as it is unless another
    // row was chosen.
    if (!(row == init_row_ && !increment_listed_)) increment = row >= 0 ? row_value(combo_, row) : 45.0;

    if (angles && capacity > 0) {
        // The texts are collected first, then store_track_angles writes straight into the caller's
        // array, including the end mark.
        std::vector<std::string> texts;
        for (int i = 0; i < list_->count(); ++i) texts.push_back(list_->item(i)->text().toStdString());
        store_track_angles(texts, angles, capacity);
    }
}

// --- the sheet ------------------------------------------------------------------------------------

COSnapSht::COSnapSht(const QString& title, QWidget* parent, int first_page) : QDialog(parent) {
    setWindowTitle(title);
    auto* top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    snap_ = new COsnapDlg(tabs_);
    track_ = new CPTrackDlg(tabs_);
    tabs_->addTab(snap_, snap_->windowTitle());
    tabs_->addTab(track_, track_->windowTitle());
    // Any value other than 1 opens the snap-mode page.
    tabs_->setCurrentIndex(first_page == 1 ? 1 : 0);
    top->addWidget(tabs_, 1);
    add_ok_cancel_row(this, top, "確定");
}

// Needs the page fields to be filled already. A sheet that is hidden and shown again keeps its
// edits.
void COSnapSht::InitPages() {
    if (inited_) return;
    inited_ = true;
    snap_->LoadControls();
    track_->InitPage();
}

void COSnapSht::showEvent(QShowEvent* e) {
    InitPages();
    QDialog::showEvent(e);
}

void COSnapSht::accept() {
    // Accepting a sheet that was never shown leaves the fields as the caller filled them. The
    // values are saved before QDialog::accept ends the dialog, so the caller can read them at
    // once.
    if (inited_) {
        snap_->SaveControls();
        track_->OnOK();
    }
    QDialog::accept();
}

// --- the snap settings of the point input ------------------------------------------------------------

// The values come from the point input's own mapping of the snap globals
// (view/snapcmd.h), so the sheet and the settings command agree.
void osnap_sheet_from_globals(COSnapSht& sheet) {
    OsnapSheetValues v;
    osnap_sheet_fill(&v);
    COsnapDlg* s = sheet.snapPage();
    s->autosnap_on = v.autosnap_on;
    s->autoextend_on = v.autoextend_on;
    // The mode bits are read directly from the global; the other values come through v.
    s->SetModeBits(snap_default);

    CPTrackDlg* t = sheet.trackPage();
    t->polar_on = v.polar_on;
    t->directions = v.directions;
    t->angle_ref = v.angle_ref;
    t->use_define = v.use_define;
    int n = 0;
    // At most ten presets are copied, so n is at most 10 and the end mark fits into the eleventh
    // element.
    for (; n < CPTrackDlg::kMaxPresets && v.presets[n] > 0.0; ++n) t->presets[n] = v.presets[n];
    t->presets[n] = -1.0;
    t->increment = v.increment;
    // The pointer is handed over, not the angles, so the array must outlive the sheet. OnOK writes
    // to it, which is why osnap_sheet_to_globals copies no angles.
    t->angles = v.user_angles;
    t->capacity = v.user_capacity;
}

void osnap_sheet_to_globals(const COSnapSht& sheet) {
    const COsnapDlg* s = sheet.snapPage();
    autosnap_on = s->autosnap_on;
    autoextend_on = s->autoextend_on;
    snap_default = s->ModeBits();
    const CPTrackDlg* t = sheet.trackPage();
    polar_track_on = t->polar_on;
    // This flag and track_abs run opposite to the page fields: directions 0 gives track_ortho 1,
    // angle_ref 0 gives track_abs 1.
    track_ortho = t->directions == 0 ? 1 : 0;
    track_abs = t->angle_ref == 0 ? 1 : 0;
    track_use_define = t->use_define;
    track_angle = t->increment;
}

QString osnap_sheet_title() { return qs_big5(osnap_settings_title()); }

int run_osnap_sheet(QWidget* parent) {
    COSnapSht sheet(osnap_sheet_title(), parent);
    osnap_sheet_from_globals(sheet);
    // Any result but Accepted returns before the globals are written.
    if (run_modal(sheet) != QDialog::Accepted) return 2;
    osnap_sheet_to_globals(sheet);
    return 1;
}
