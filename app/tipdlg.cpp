// Tip of the day.
#include "app/tipdlg.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>
#include <ctime>

#include "core/layer.h"
#include "core/messages.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"

namespace {

void seek_error_box() {
    MsgBoxRequest r;
    r.text = load_str(111);
    r.icon = MB_ICON_WARNING;
    show_msg_box(r);
}

}  // namespace

// An empty program_dir falls back to ".", so the tips file is then looked for in the current
// folder.
std::string tips_file_path() {
    const std::string folder = program_dir[0] ? std::string(program_dir) : std::string(".");
    return resolve_path_ci(folder, kTipsFile);
}

// The text works as a change stamp: the constructor compares it with the one kept in the profile.
// The fixed English names keep it independent of the locale. It is local time, so another time
// zone changes it too. Empty when stat fails.
std::string tip_file_time_text(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    std::tm tm{};
    const time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // tm_year counts from 1900, so 124 prints as 2024; day 5 prints as "05".
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", days[tm.tm_wday % 7], months[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    std::string s = buf;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// --- TipOfDay ---------------------------------------------------------------------

TipOfDay::TipOfDay(const std::string& tips_path) {
    // The profile value is inverted: a missing or 0 "StartUp" means show, anything else means do
    // not show. StoreStartup writes it back the same way round.
    show_at_startup = profile_get_int(kTipSection, "StartUp", 0) ? 0 : 1;
    long pos = profile_get_int(kTipSection, "FilePos", 0);
    // A folder (or anything else that is not a file) of that name is no tips file.
    file_ = tips_path.empty() ? nullptr : fopen_regular(tips_path, "rb");
    // Without a file the message stands in for the tip; NextTip and the destructor then do
    // nothing, so the stored position stays as it was.
    if (!file_) {
        text_ = load_str(110);
        return;
    }
    const std::string stamp = tip_file_time_text(tips_path);
    // In a changed file the stored offset could fall in the middle of a line, so reading starts
    // again at 0.
    if (stamp != profile_get_string(kTipSection, "TimeStamp")) {
        profile_write_string(kTipSection, "TimeStamp", stamp);
        pos = 0;
    }
    // A position past the end does not fail here: the seek succeeds, ReadLine then finds no byte
    // and NextTip goes round to the beginning.
    if (pos < 0 || std::fseek(file_, pos, SEEK_SET) != 0) {
        seek_error_box();
        return;
    }
    NextTip();
}

TipOfDay::~TipOfDay() {
    if (file_) {
        // The position is just behind the last line read, so the next TipOfDay goes on with the
        // following tip. After reading "AB" and its line feed from offset 0, 3 is stored.
        const long pos = std::ftell(file_);
        if (pos >= 0) profile_write_int(kTipSection, "FilePos", static_cast<int>(pos));
        std::fclose(file_);
    }
}

// One line with its line feed (a CR before it dropped), cut to at most
// TIP_TEXT_MAX bytes in all without splitting a two-byte character; false at
// the end of the file.
bool TipOfDay::ReadLine(std::string& line) {
    line.clear();
    // An int, so that EOF stays distinct from a byte of value 0xFF.
    int c;
    bool any = false;
    bool newline = false;
    while ((c = std::fgetc(file_)) != EOF) {
        any = true;
        if (c == '\n') {
            newline = true;
            break;
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line feed counts towards the limit, so a line that has one keeps a byte less of text.
    // The bytes cut off are already read, which leaves the file at the start of the next line.
    const size_t max = static_cast<size_t>(TIP_TEXT_MAX) - (newline ? 1 : 0);
    if (line.size() > max) line.resize(big5_prefix_len(line.c_str(), line.size(), max));
    if (newline) line += '\n';
    return any;
}

void TipOfDay::NextTip() {
    if (!file_) return;
    std::string line;
    bool wrapped = false;
    for (;;) {
        if (!ReadLine(line)) {
            // At the end: round to the beginning, once per call, so that a
            // file without a tip line cannot keep the loop going.
            if (wrapped) {
                text_.clear();
                return;
            }
            wrapped = true;
            // A successful seek also clears the end-of-file state, so ReadLine can read again.
            if (std::fseek(file_, 0, SEEK_SET) != 0) {
                seek_error_box();
                text_.clear();
                return;
            }
            continue;
        }
        // Blank lines arrive as a lone line feed. They are skipped, as are lines that begin with a
        // blank, tab or semicolon.
        if (line.empty() || line[0] == '\t' || line[0] == '\n' || line[0] == ' ' || line[0] == ';') continue;
        text_ = line;
        return;
    }
}

void TipOfDay::StoreStartup() const { profile_write_int(kTipSection, "StartUp", show_at_startup ? 0 : 1); }

// --- CTipDlg ----------------------------------------------------------------------------

CTipDlg::CTipDlg(QWidget* parent, const std::string& tips_path) : QDialog(parent), tip_(tips_path) {
    setObjectName("106");
    setWindowTitle(QString::fromUtf8("每日一訣"));

    auto* icon = new QLabel(this);
    icon->setObjectName("1000");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* frame = new QFrame(this);
    frame->setObjectName("1006");
    frame->setFrameShape(QFrame::StyledPanel);
    frame_ = frame;
    heading_ = new QLabel(qs_big5(load_str(109)), frame);
    heading_->setObjectName("1293");
    QFont hf = heading_->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.3);
    heading_->setFont(hf);
    heading_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text_ = new QLabel(frame);
    text_->setObjectName("1004");
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setMinimumSize(320, 120);
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(12, 10, 12, 10);
    fl->addWidget(heading_);
    fl->addWidget(text_, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(frame, 1);

    startup_ = new QCheckBox(QString::fromUtf8("啟動時顯示每日一訣(&S)"), this);
    startup_->setObjectName("1001");
    startup_->setChecked(tip_.show_at_startup != 0);
    next_ = new QPushButton(QString::fromUtf8("下一個(&N)"), this);
    next_->setObjectName("1002");
    // Push buttons in a QDialog are auto-default; without this, Enter would press this button
    // while it has the focus, not the default one.
    next_->setAutoDefault(false);
    auto* close = new QPushButton(QString::fromUtf8("關閉(&C)"), this);
    close->setObjectName("1");
    close->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(startup_);
    bottom->addStretch(1);
    bottom->addWidget(next_);
    bottom->addWidget(close);

    auto* root = new QVBoxLayout(this);
    root->addLayout(top, 1);
    root->addLayout(bottom);

    connect(next_, &QPushButton::clicked, this, [this] { OnNextTip(); });
    connect(close, &QPushButton::clicked, this, &CTipDlg::accept);
    // Connected after setChecked, so the initial state does not fire it. It changes only the value
    // in memory; accept writes the profile.
    connect(startup_, &QCheckBox::toggled, this, [this](bool on) { tip_.show_at_startup = on ? 1 : 0; });

    if (!tip_.HasFile()) next_->setEnabled(false);
    ShowTip();
}

CTipDlg::~CTipDlg() = default;

// Drops the line feed that ReadLine keeps, which would add an empty line to the label.
void CTipDlg::ShowTip() {
    std::string t = tip_.Text();
    while (!t.empty() && t.back() == '\n') t.pop_back();
    text_->setText(qs_big5(t));
}

void CTipDlg::OnNextTip() {
    tip_.NextTip();
    ShowTip();
}

// The setting is stored before the base call, which hides the dialog and ends exec.
void CTipDlg::accept() {
    tip_.show_at_startup = startup_->isChecked() ? 1 : 0;
    tip_.StoreStartup();
    QDialog::accept();
}

void CTipDlg::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    // The inside of the frame is white; the tip and the heading sit on it.
    QPainter p(this);
    // Child widgets paint after their parent, so the labels appear over the white. A frame at
    // 10,10 of 100 by 80 pixels gets a fill at 15,15 of 90 by 70, which leaves its border
    // uncovered.
    p.fillRect(frame_->geometry().adjusted(5, 5, -5, -5), Qt::white);
}

// The dialog is built first because its TipOfDay reads the setting. Returns 1 after the dialog was
// shown and closed, 0 when it is switched off.
int show_tip_at_startup(QWidget* parent) {
    CTipDlg dlg(parent);
    if (!dlg.ShowAtStartup()) return 0;
    dlg.exec();
    return 1;
}

// Shows the dialog whatever the start-up setting says, so the setting can be switched on again
// here.
void show_tips(QWidget* parent) {
    CTipDlg dlg(parent);
    dlg.exec();
}
