/*
 * Holds the open document's change flag, name, path and save type as globals and builds the window
 * title from them. set_doc_file goes through set_title_doc, which forgets the old file and
 * announces the new title, and only then records the new path. The registered reset restores the
 * globals but keeps the installed title sink.
 */
#include "core/docstate.h"

#include <cctype>

#include "core/entity.h"
#include "core/layer.h"
#include "platform/encoding.h"
#include "platform/reset.h"

int drawing_modified;
int params_locked = 1;
std::string doc_name = kUntitled;
std::string doc_path;
int doc_save_type = -1;
std::string app_title = "Morvane";

namespace {

TitleSink g_title_sink;

// Calls no sink, so a title already shown stays until the next set_title_doc.
void reset_docstate() {
    drawing_modified = 0;
    params_locked = 1;
    doc_name = kUntitled;
    doc_path.clear();
    doc_save_type = -1;
    app_title = "Morvane";
}
const bool registered_ = register_reset(&reset_docstate);

// toupper is undefined for negative values, so each byte is cast to unsigned char first.
bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// File name without folder and extension; both separators count.
std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of("/\\:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot cuts: "C:\jobs\part.v2.clf" gives "part.v2", while ".clf" gives an empty
    // name, which set_title_doc leaves as kUntitled.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

}  // namespace

void set_title_doc(const char* path) {
    doc_path.clear();
    doc_save_type = -1;
    doc_name = kUntitled;
    if (path && *path) {
        std::string name = base_name(path);
        if (!name.empty() && !equal_nocase(name, base_name(kAutosaveFile))) doc_name = name;
    }
    if (g_title_sink) g_title_sink(main_title());
}

void set_doc_file(const char* path, int save_type) {
    set_title_doc(path);
    if (!path || !*path || save_type < 0 || equal_nocase(base_name(path), base_name(kAutosaveFile))) return;
    doc_path = path;
    doc_save_type = save_type;
}

std::string main_title() { return app_title + " - " + path_text(doc_name); }

void set_title_sink(TitleSink fn) { g_title_sink = fn; }

int drawing_has_user_entities() {
    int n = draw_list.no;
    for (ENODE* e = draw_list.first; e && n > 0; e = e->next, --n)
        if (!layer_table.IsSys(e->layer)) return 1;
    return 0;
}
