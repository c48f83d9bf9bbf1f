#include "app/filesvc.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>
#include <string>

#include "app/editsummary.h"
#include "app/mvapp.h"
#include "app/undoneart.h"
#include "app/viewcmds.h"
#include "commands/dimcfg.h"
#include "core/docstate.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/filedlg.h"
#include "files/filekind.h"
#include "files/imagedlg.h"
#include "files/ltypes.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "platform/files.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/viewhost.h"

namespace {

// The extension of a path in capitals ("" without one).
std::string upper_ext(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return {};
    std::string e(dot);
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

// The save type that writes a drawing file again in its own layout: the
// older one (3) for files below version 200, else the current one (1).
int wrd_type_of_file(const char* path) {
    char head[48] = {};
    std::FILE* f = fopen_regular(path);
    if (!f) return 1;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < sizeof head) return 1;
    int version = 0;
    for (size_t i = 38; i < sizeof head && std::isdigit(static_cast<unsigned char>(head[i])); ++i)
        version = version * 10 + (head[i] - '0');
    return version > 0 && version < 200 ? 3 : 1;
}

void refill_layer_box() {
    if (app_idle_hooks().refresh_layer_combo) app_idle_hooks().refresh_layer_combo();
}

}  // namespace

int save_type_of_opened(int open_type, const char* path) {
    switch (open_type) {
    case 0: return 0;
    case 1: return wrd_type_of_file(path);
    case 2: return 2;
    default: return -1;  // a text file is read into the drawing, never written back
    }
}

void line_types_after_load() {
    // The reader kept every entity's line type by name; the attribute bar
    // lists the new table.
    if (!ltype_table.IsReplaced()) return;
    add_builtin_line_types();
    ltype_table.ClearReplaced();
    if (view_services().fill_line_type_combo) view_services().fill_line_type_combo(cur_ltype);
}

int open_drawing_file(const char* path, void*) {
    if (!path || !*path || !is_regular_file_path(path)) return 0;
    const double width = width_table.GetDefault();
    // Only a file named as a drawing or cut-path file is opened here (a
    // DXF file is imported, a text read in through Open); it is read as
    // what its bytes say it is, its extension deciding only where they
    // cannot tell.
    const std::string ext = upper_ext(path);
    if (ext != ".WRD" && ext != ".CLF" && ext != ".CPF") return 0;
    const int type = open_type_of_file(path, -1);
    const int first_id = next_entity_id;
    int result = 0;
    // A damaged file opens with what could be read of it (the reader has
    // said so), under no name: a Save must not put the part read in place
    // of the file.
    bool named = true;
    if (type == OPEN_TYPE_WRD) {
        const int r = load_wrd_file(path, nullptr);
        if (r == WRD_LOAD_DONE) {
            result = 1;
        } else {
            report_wrd_load_error(path, r);
            if (r == WRD_LOAD_DAMAGED) {
                result = 1;
                named = false;
            }
        }
    } else if (type == OPEN_TYPE_CLF) {
        free_cut_list(&cut_list);
        const int r = load_clf_file(path);
        if (r == 0) {
            result = 3;
        } else {
            // A half-read cut path is no cut path.
            free_cut_list(&cut_list);
            reset_cut_state();
            if (r == WRD_LOAD_DAMAGED) {
                result = 3;
                named = false;
            }
        }
    } else if (type == OPEN_TYPE_CPF) {
        if (load_cpf_file(path, nullptr) >= 0) result = 2;
    }
    if (result != 0) undone_art_opened(first_id, next_entity_id);
    if (result == 0) return 0;
    if (named) set_doc_file(path, result == 1 ? wrd_type_of_file(path) : result == 2 ? 2 : 0);
    // A file's setting does not change the width of an empty document.
    bool shown = false;
    for (ENODE* e = draw_list.first; e && !shown; e = e->next)
        shown = layer_table.IsSys(e->layer) == 0 && layer_table.GetState(e->layer) != LAYER_OFF;
    if (!shown) width_table.SetDefault(width);
    line_types_after_load();
    return result;
}

namespace {

// Where the file dialogs open: the folder the dialogs last used, else the
// drawing's own, else home; never a hidden folder.
QString start_folder() {
    return QString::fromStdString(file_dialog_start_folder(work_dir, doc_path, QDir::homePath().toStdString()));
}

// The folder of a chosen file becomes the folder the next dialog starts in.
void remember_folder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty()) std::snprintf(work_dir, sizeof work_dir, "%s", folder.c_str());
}

// A name typed without an extension takes the format's.
std::string with_ext(std::string path, const char* ext) {
    if (!path.empty() && upper_ext(path.c_str()).empty()) path += ext;
    return path;
}

QString title_of(int id) {
    char title[128];
    command_title(id, title);
    return qs_big5(title);
}

// The labels of the file types are texts of the string table (Big5, shown
// through qs_big5) or Chinese texts of this file (UTF-8); folders and file
// names stay the system's UTF-8 from the dialog to the file operation.
constexpr int kStrTextFiles = 2969;
constexpr int kStrAiFiles = 2970;
constexpr int kStrAllFiles = 2972;

// The formats the dialogs offer, each with its open or save type.
struct TypedFilter {
    FileFilter filter;
    int type;
};
std::vector<TypedFilter> open_filters() {
    return {{{qs_big5(load_str(2116)), {"*.CLF"}}, 0},
            {{qs_big5(load_str(2112)), {"*.WRD"}}, 1},
            {{qs_big5(load_str(2113)), {"*.CPF"}}, 2},
            {{qs_big5(load_str(kStrTextFiles)), {"*.TXT", "*.CHN"}}, 3}};
}
std::vector<TypedFilter> save_filters() {
    return {{{qs_big5(load_str(2116)), {"*.CLF"}}, 0},
            {{qs_big5(load_str(2112)), {"*.WRD"}}, 1},
            {{qs_big5(load_str(2113)), {"*.CPF"}}, 2},
            {{qs_big5(load_str(2112)) + " V3.X", {"*.WRD"}}, 3},
            {{qs_big5(load_str(kStrAiFiles)), {"*.AI"}}, 4}};
}
std::vector<FileFilter> filters_of(const std::vector<TypedFilter>& rows) {
    std::vector<FileFilter> out;
    for (const TypedFilter& r : rows) out.push_back(r.filter);
    return out;
}
// The 1-based dialog row of a type (the first row when it is not offered).
int row_of(const std::vector<TypedFilter>& rows, int type) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].type == type) return static_cast<int>(i) + 1;
    return 1;
}
int type_of(const std::vector<TypedFilter>& rows, int row) {
    return rows[std::clamp(row, 1, static_cast<int>(rows.size())) - 1].type;
}

int ask_open_path(int* type, std::string* path) {
    const std::vector<TypedFilter> rows = open_filters();
    CPreviewFileDialog dlg(title_of(ID_FILE_OPEN), start_folder(), filters_of(rows),
                           row_of(rows, *type), open_preview_on);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return -1;
    *path = files.first().toStdString();
    *type = type_of(rows, dlg.filterIndex());
    open_preview_on = dlg.previewOn();
    remember_folder(*path);
    return 1;
}

int ask_save_path(int* type, std::string* path) {
    const std::vector<TypedFilter> rows = save_filters();
    std::vector<int> remark_allowed{0};
    for (const TypedFilter& r : rows) {
        const SaveTypeInfo* info = save_type_info(r.type);
        remark_allowed.push_back(info && info->clears_modified ? 1 : 0);
    }
    CRemarkFileDialog dlg(QString::fromUtf8(big5_to_utf8(cmd_name).c_str()), start_folder(),
                          filters_of(rows), row_of(rows, *type), remark_allowed, QString::fromStdString(*path));
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return -1;
    *type = type_of(rows, dlg.filterIndex());
    const SaveTypeInfo* info = save_type_info(*type);
    *path = with_ext(files.first().toStdString(), info ? info->ext : ".CLF");
    remember_folder(*path);
    return 1;
}

int ask_dxf_path(std::string* path) {
    CPicFileDialog dlg(false, title_of(ID_FILE_DXFOUT), start_folder(),
                       {{QString::fromUtf8("DXF 圖檔"), {"*.DXF"}}, {qs_big5(load_str(kStrAllFiles)), {"*"}}},
                       QString::fromStdString(*path));
    if (run_modal(dlg) != QDialog::Accepted || dlg.GetChosenPath().empty()) return -1;
    *path = with_ext(dlg.GetChosenPath(), ".DXF");
    remember_folder(*path);
    return 1;
}

// The foreign formats the import plug-ins read, in the order of
// import_file_type.
std::vector<FileFilter> import_filters() {
    return {{QString::fromUtf8("DXF/DWG 2007 圖檔"), {"*.DXF", "*.DWG"}},
            {QString::fromUtf8("IGES 圖檔"), {"*.IGS"}},
            {QString::fromUtf8("HPGL 繪圖檔"), {"*.PLT"}},
            {QString::fromUtf8("CNC 程式檔"), {"*.CNC", "*.NC"}},
            {QString::fromUtf8("AI/EPS 圖檔"), {"*.AI", "*.EPS"}}};
}

int ask_import_path(int* type, std::string* path) {
    const std::vector<FileFilter> filters = import_filters();
    const int index = std::clamp(*type + 1, 1, static_cast<int>(filters.size()));
    CPicFileDialog dlg(true, title_of(ID_FILE_IMPORT), start_folder(), filters, QString());
    dlg.selectNameFilter(dlg.nameFilters().value(index - 1));
    if (run_modal(dlg) != QDialog::Accepted || dlg.GetChosenPath().empty()) return -1;
    *path = dlg.GetChosenPath();
    *type = std::max(0, static_cast<int>(dlg.nameFilters().indexOf(dlg.selectedNameFilter())));
    remember_folder(*path);
    return 1;
}

}  // namespace

void install_file_dialogs() {
    ViewCmdDialogs& d = view_cmd_dialogs();
    d.ask_open_path = &ask_open_path;
    d.ask_save_path = &ask_save_path;
    d.ask_dxf_path = &ask_dxf_path;
    d.ask_import_path = &ask_import_path;
    d.open_image_window = [] { open_image_window(QApplication::activeWindow()); };
}

void install_drawing_files() {
    install_file_dialogs();
    set_autosave_writer(&save_clf_file);
    DrawingFileHooks& h = drawing_file_hooks();
    h.dim_scale = &cfg_dim_scale;
    h.layers_replaced = &refill_layer_box;
}

void uninstall_drawing_files() {
    set_autosave_writer(nullptr);
    drawing_file_hooks() = DrawingFileHooks{};
}


void free_image_state() {
    delete image_window();
    image_free();
}

int is_file_command(int id) {
    switch (id) {
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_FILE_IMPORT:
    case ID_FILE_DXFOUT:
    case ID_FILE_IMAGE:
        return 1;
    default:
        return cmd_in(id, ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST) ? 1 : 0;
    }
}

int file_command_available(int id) {
    switch (id) {
    case ID_FILE_OPEN:
        return view_cmd_dialogs().ask_open_path ? 1 : 0;  // it asks for the file first
    case ID_FILE_SAVE_AS:
        return view_cmd_dialogs().ask_save_path ? 1 : 0;
    case ID_FILE_DXFOUT:
        // Without a shape to write the command could only say so.  The
        // idle update asks this twice a second: the kept edit summary
        // answers without walking the drawing.
        return view_cmd_dialogs().ask_dxf_path && edit_summary().editable ? 1 : 0;
    case ID_FILE_IMPORT:
        return view_cmd_dialogs().ask_import_path ? 1 : 0;
    case ID_FILE_IMAGE:
        return view_cmd_dialogs().open_image_window ? 1 : 0;
    default:
        // A recent-file entry only while the list holds its file: the
        // first entry stands greyed in the menu while the list is empty.
        if (cmd_in(id, ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST)) return id - ID_FILE_MRU_FIRST < recent_files.Count() ? 1 : 0;
        return 1;  // opening and saving drawings, other commands
    }
}
