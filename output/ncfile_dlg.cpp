/*
 * Extends Qt's save dialog with the G-code output's own controls: program name, destination, fixed
 * folder, variable file and material. run_nc_file_dialog fills a Values from the current settings,
 * runs the dialog and, after OK, writes the results to its out parameters, the shared settings and
 * the profile. Within the dialog, follow keeps the controls in step with the destination, and
 * accept does the checking before it copies the controls into values_. The caller reads values_
 * only after an accepted dialog, so cancelling drops all edits.
 */
#include "output/ncfile_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/docstate.h"
#include "core/messages.h"
#include "core/plugin.h"
#include "outkit/ioparam.h"
#include "output/engout.h"
#include "output/engset.h"
#include "output/ncfile.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "plugins/sifka_selection.h"

namespace {

constexpr int STR_NO_FOLDER = 2024;
constexpr int STR_REPLACE = 2031;
constexpr int STR_NO_LIBRARY = 2921;
constexpr int STR_NOT_ALL_EXPORTS = 2922;
constexpr int STR_NO_EXPORT = 2923;
constexpr int STR_ALL_FILES = 2972;
constexpr int STR_TEXT_FILES = 2969;
constexpr int STR_VAR_FILE = 4034;
constexpr double kThicknessMin = 0.00001;
constexpr double kThicknessMax = 99999.9;

QString u8(const char* s) { return QString::fromUtf8(s); }

// The number becomes the object name, which lets later code reach a control by its id without a
// member for it, as accept does with 1173 for the thickness.
template <class W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

void plain_box(const std::string& text) {
    MsgBoxRequest r;
    r.text = text;
    r.icon = MB_ICON_WARNING;
    show_msg_box(r);
}

std::string formatted(const char* fmt, const std::string& a, const std::string& b = {}) {
    // Text beyond 799 bytes is cut. A format that uses one string simply ignores the second
    // argument.
    char buf[800];
    std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
    return buf;
}

// A number as the profile and the edits keep it, whatever the locale says.
QString fixed2(double v) { return QString::number(v, 'f', 2); }
// Blanks around the number are allowed, other text is not. On failure *out keeps its value, which
// chooseMaterial uses to fall back on the thickness it already has.
bool read_double(const std::string& s, double* out) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    size_t e = s.find_last_not_of(" \t");
    double v = 0;
    const auto r = std::from_chars(s.data() + b, s.data() + e + 1, v);
    if (r.ec != std::errc() || r.ptr != s.data() + e + 1) return false;
    *out = v;
    return true;
}

// A file dialog of the dialog's own (a folder or the variable file), run
// through the modal seam.
QString pick(QWidget* parent, bool folder, const QString& start) {
    QFileDialog d(parent);
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    if (folder) {
        d.setObjectName("folder");
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly, true);
        if (!start.isEmpty()) d.setDirectory(start);
    } else {
        d.setObjectName("var_file");
        d.setFileMode(QFileDialog::ExistingFile);
        d.setNameFilters({qs_big5(load_str(STR_TEXT_FILES)) + " (*.TXT *.txt)",
                          qs_big5(load_str(STR_ALL_FILES)) + " (*)"});
        if (!start.isEmpty()) d.selectFile(start);
    }
    // Cancelling gives an empty string, which the callers take as "leave the edit alone".
    if (run_modal(d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first();
}

}  // namespace

CNcFileDialog::CNcFileDialog(const QString& title, const QString& folder, const std::string& ext, const QString& name,
                             const Values& values, QWidget* parent)
    : QFileDialog(parent), values_(values) {
    setObjectName("286");
    setOption(QFileDialog::DontUseNativeDialog, true);
    // accept asks about replacing by itself. Qt would ask about the name as typed, which is the
    // wrong path once a fixed folder redirects the file.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptSave);
    setWindowTitle(title);
    if (!folder.isEmpty()) setDirectory(folder);
    int selected = 1;
    QStringList filters;
    for (const NcFileType& t : nc_file_types(ext, &selected)) {
        const QString pat = QString::fromStdString(t.pattern);
        // Each pattern is listed in upper and lower case, such as "*.CNC *.cnc", so that files of
        // either spelling are covered.
        filters << QString::fromStdString(t.label) + " (" + pat + " " + pat.toLower() + ")";
    }
    setNameFilters(filters);
    // selected counts from 1, the list from 0.
    selectNameFilter(filters[selected - 1]);
    const std::string upper = nc_upper(ext.empty() ? std::string("CNC") : ext);
    // A name typed without an extension gets this one: "PART" becomes "PART.CNC" for the default
    // type.
    setDefaultSuffix(QString::fromStdString(upper));
    if (!name.isEmpty()) selectFile(name);

    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    int r = 0;
    grid->addWidget(new QLabel(u8("程式名稱:"), box), r, 0);
    auto* prog = named(new QLineEdit(QString::fromStdString(values_.prog_name), box), 1159);
    prog->setMaxLength(8);
    grid->addWidget(prog, r, 1);
    grid->addWidget(new QLabel(u8("(例: 1234)"), box), r++, 2);

    auto* dests = new QHBoxLayout;
    auto* group = new QButtonGroup(box);
    machine_ = named(new QRadioButton(u8("雕刻機"), box), 1157);
    file_ = named(new QRadioButton(u8("寫入檔案"), box), 1158);
    group->addButton(machine_);
    group->addButton(file_);
    dests->addWidget(machine_);
    dests->addWidget(file_);
    io_button_ = named(new QPushButton(u8("設定傳送參數..."), box), 1224);
    dests->addWidget(io_button_);
    grid->addLayout(dests, r++, 0, 1, 3);

    fixed_ = named(new QCheckBox(u8("固定路徑"), box), 1175);
    fixed_->setChecked(values_.fixed_on != 0);
    grid->addWidget(fixed_, r, 0);
    fixed_dir_ = named(new QLineEdit(qs_path(values_.fixed_dir), box), 1176);
    grid->addWidget(fixed_dir_, r, 1);
    folder_button_ = named(new QPushButton(QStringLiteral("..."), box), 1174);
    grid->addWidget(folder_button_, r++, 2);

    grid->addWidget(new QLabel(u8("變數檔名:"), box), r, 0);
    grid->addWidget(named(new QLineEdit(qs_path(values_.var_file), box), 1165), r, 1);
    auto* var_button = named(new QPushButton(QStringLiteral("..."), box), 1166);
    // The variable file can be browsed for only when the caller requires one; its edit stays open
    // either way.
    var_button->setEnabled(values_.var_required != 0);
    grid->addWidget(var_button, r++, 2);

    grid->addWidget(new QLabel(u8("材料檔:"), box), r, 0);
    grid->addWidget(named(new QLineEdit(qs_path(values_.material), box), 1167), r, 1);
    auto* material_button = named(new QPushButton(QStringLiteral("..."), box), 1169);
    grid->addWidget(material_button, r++, 2);
    grid->addWidget(new QLabel(u8("材料厚度:"), box), r, 0);
    grid->addWidget(named(new QLineEdit(fixed2(values_.thickness), box), 1173), r++, 1);
    grid->setColumnStretch(1, 1);
    // Qt's own file dialog is laid out as a grid; the extra controls go into a new row below it,
    // across its full width. rowCount() is the index of that new row.
    if (auto* own = qobject_cast<QGridLayout*>(layout())) own->addWidget(box, own->rowCount(), 0, 1, own->columnCount());

    (values_.dest == 0 ? machine_ : file_)->setChecked(true);
    // The radio was set before the signals are connected, so the first state has to be applied by
    // hand.
    follow();
    // Listening to one radio is enough: the group is exclusive, so machine_ toggles whichever of
    // the two is clicked.
    connect(machine_, &QRadioButton::toggled, this, [this] { follow(); });
    connect(fixed_, &QCheckBox::toggled, this, [this] { follow(); });
    connect(io_button_, &QPushButton::clicked, this, [this] { editIoParams(); });
    connect(folder_button_, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(var_button, &QPushButton::clicked, this, [this] { chooseVarFile(); });
    connect(material_button, &QPushButton::clicked, this, [this] { chooseMaterial(); });
}

void CNcFileDialog::follow() {
    const bool to_file = file_->isChecked();
    io_button_->setEnabled(!to_file);
    fixed_->setEnabled(to_file);
    fixed_dir_->setEnabled(to_file);
    // Browsing needs both a file destination and the fixed-folder box, while the folder's edit
    // needs only the first.
    folder_button_->setEnabled(to_file && fixed_->isChecked());
}

void CNcFileDialog::editIoParams() {
    LumexPlugin lib;
    if (!lib.Load()) {
        // A library that loaded but lacks the function is told apart from one that could not be
        // loaded, and each gets its own message.
        if (lib.load_status == PLUGIN_MISSING_EXPORT)
            plain_box(formatted(load_str(STR_NO_EXPORT), "SetIoParam()", lib.FileName()));
        else
            plain_box(formatted(load_str(STR_NO_LIBRARY), lib.FileName()));
        return;
    }
    // The parameter file of the per-user folder, by its full path.
    const std::string prm = resolve_path_ci(working_folder(), kIoParamFile);
    // A result of 0 counts as edited. The flag is never cleared here, so one successful edit is
    // reported even if a later one gives another result.
    if (lib.SetIoParam(prm.c_str()) == 0) io_edited_ = 1;
}

void CNcFileDialog::chooseMaterial() {
    SIFKA_SELECTION sel{};
    // The starting value stands when the edit does not hold a readable number.
    double t = values_.thickness;
    read_double(dlg_ctl<QLineEdit>(this, 1173)->text().toStdString(), &t);
    sel.thickness = t;
    const std::string name = path_of(dlg_ctl<QLineEdit>(this, 1167)->text());
    // A name longer than the field is cut, and still ends in a zero byte.
    std::snprintf(sel.name, sizeof sel.name, "%s", name.c_str());
    SifkaPlugin lib;
    if (!lib.Load()) {
        plain_box(formatted(load_str(lib.load_status == PLUGIN_MISSING_EXPORT ? STR_NOT_ALL_EXPORTS : STR_NO_LIBRARY),
                            lib.FileName()));
        return;
    }
    // Any result other than 0 leaves the values and both edits as they were.
    if (lib.Main(&sel) != 0) return;
    // The library has written into this buffer; the forced end keeps the string copy below inside
    // the array.
    sel.name[sizeof sel.name - 1] = '\0';
    values_.thickness = sel.thickness;
    values_.material = sel.name;
    dlg_ctl<QLineEdit>(this, 1167)->setText(qs_path(values_.material));
    // The edit shows two decimals and accept reads the edit, so a chosen 1.234 ends up as 1.23.
    dlg_ctl<QLineEdit>(this, 1173)->setText(fixed2(values_.thickness));
}

void CNcFileDialog::chooseFolder() {
    if (!fixed_->isChecked()) return;
    const QString d = pick(this, true, fixed_dir_->text());
    if (!d.isEmpty()) fixed_dir_->setText(d);
}

void CNcFileDialog::chooseVarFile() {
    auto* edit = dlg_ctl<QLineEdit>(this, 1165);
    const QString f = pick(this, false, edit->text());
    if (!f.isEmpty()) edit->setText(f);
}

void CNcFileDialog::accept() {
    double thickness = 0;
    // Checked first: a refused thickness keeps the dialog open before a file question is asked.
    if (!ddv_double(dlg_ctl<QLineEdit>(this, 1173), kThicknessMin, kThicknessMax, &thickness)) return;
    const int dest = file_->isChecked() ? 1 : 0;
    const int fixed_on = fixed_->isChecked() ? 1 : 0;
    const std::string fixed_dir = path_of(fixed_dir_->text().trimmed());
    // A folder named in the name field is opened; it is never taken as the
    // file (nor, with the default extension added, as a file of its name).
    if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
        const QString typed = name->text().trimmed();
        // A relative name is looked up in the folder on show, while an absolute one is taken as it
        // is.
        const QFileInfo as_typed(QDir(directory()).filePath(typed));
        if (!typed.isEmpty() && as_typed.isDir()) {
            setDirectory(as_typed.absoluteFilePath());
            // With the field left filled, the next OK would look up the same name again, now
            // inside the folder just opened.
            name->clear();
            return;
        }
    }
    const QStringList files = selectedFiles();
    if (files.isEmpty() || QFileInfo(files.first()).isDir()) return;
    std::string path;
    // path can differ from the selected file, as the fixed folder may replace its folder. From
    // here on only path counts.
    switch (nc_check_file(dest, fixed_on, fixed_dir, path_of(files.first()), &path)) {
    case NC_NO_FOLDER:
        error_id(STR_NO_FOLDER);
        return;
    case NC_ASK_REPLACE: {
        MsgBoxRequest q;
        q.title = big5_of(windowTitle());
        q.text = formatted(load_str(STR_REPLACE), path_text(path));
        q.icon = MB_ICON_WARNING;
        q.buttons = MB_YESNO_;
        // Any answer but Yes returns to the open dialog, so another name can be chosen.
        if (show_msg_box(q) != ID_YES) return;
        break;
    }
    case NC_ACCEPT:
        break;
    }
    // Everything that could refuse is behind us, so the choice and the values change together; a
    // refused OK leaves them as they were.
    chosen_ = path;
    values_.dest = dest;
    values_.fixed_on = fixed_on;
    values_.fixed_dir = fixed_dir;
    values_.prog_name = big5_of(dlg_ctl<QLineEdit>(this, 1159)->text());
    values_.var_file = path_of(dlg_ctl<QLineEdit>(this, 1165)->text().trimmed());
    values_.material = path_of(dlg_ctl<QLineEdit>(this, 1167)->text().trimmed());
    values_.thickness = thickness;
    // Calls QDialog's version and passes over QFileDialog's, which would run its own checks on the
    // selected name again.
    QDialog::accept();
}

int run_nc_file_dialog(int* dest, std::string* out_path, std::string* prog_name, int* io_edited, int var_required,
                       std::string* var_path) {
    const std::string ext = nc_upper(profile_get_string("Settings", "CNCExt", "CNC"));
    CNcFileDialog::Values v;
    v.dest = *dest == 0 ? 0 : 1;
    v.prog_name = nc_program_name_now();
    v.var_file = var_path ? *var_path : std::string();
    v.material = kbf_name;
    v.thickness = mat_thickness;
    v.fixed_on = fixed_out_dir_on;
    v.fixed_dir = fixed_out_dir;
    v.var_required = var_required;
    const std::string folder = nc_start_folder(v.dest, v.fixed_on, fixed_out_dir);
    CNcFileDialog dlg(qs_big5(cmd_name), qs_path(folder), ext, qs_path(doc_name), v);
    // On cancel the out parameters, settings and profile have not been written.
    if (run_modal(dlg) != QDialog::Accepted) return -1;

    const CNcFileDialog::Values& out = dlg.values();
    *out_path = dlg.chosenPath();
    // The next NC file is looked for where this one goes.
    const size_t slash = out_path->find_last_of('/');
    // "/home/u/part.nc" gives "/home/u". A file directly under the root has its slash at 0 and
    // leaves the remembered folder unchanged.
    if (slash != std::string::npos && slash > 0) nc_last_folder = out_path->substr(0, slash);
    *prog_name = out.prog_name;
    *dest = out.dest;
    fixed_out_dir = out.fixed_dir;
    fixed_out_dir_on = out.fixed_on;
    // Stored as typed, for instance "tap"; the read at the start of the next run of this function
    // turns it into upper case.
    profile_write_string("Settings", "CNCExt", nc_extension_of(dlg.chosenPath()));
    *io_edited = dlg.ioEdited();
    int result = 0;
    if (var_required) {
        if (var_path) *var_path = out.var_file;
        // A missing variable file makes the result -1 but does not stop here: the path,
        // destination, thickness and material are still handed out or stored. A caller must
        // therefore not read -1 as "nothing changed".
        if (out.var_file.empty()) {
            error_id(STR_VAR_FILE);
            result = -1;
        }
    }
    mat_thickness = out.thickness;
    kbf_name = out.material;
    // fixed2 writes a decimal point whatever the locale, so the profile text does not depend on
    // it.
    profile_write_string("Settings", "MatThickness", fixed2(mat_thickness).toStdString());
    profile_write_string("Settings", "KbfFile", kbf_name);
    return result;
}
