// Start-up arguments, the Mode menu of the suite and the hand-off to the
// next suite program.
#include "app/startargs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <system_error>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"

namespace fs = std::filesystem;

std::vector<std::string> arg_list;
int arg_count;
int suite_mode = -1;
int mode_entry_count;
char mode_entry_names[MODE_ENTRY_MAX][MODE_ENTRY_NAME_SIZE];
int mode_entry_values[MODE_ENTRY_MAX];

namespace {

const char* g_tok_pos;                   // where the tokenizer goes on
std::vector<std::string> g_process_args;  // as main() received them
HandoffServices g_services;

void reset_startargs() {
    arg_list.clear();
    arg_count = 0;
    suite_mode = -1;
    mode_entry_count = 0;
    std::memset(mode_entry_names, 0, sizeof mode_entry_names);
    std::memset(mode_entry_values, 0, sizeof mode_entry_values);
    g_tok_pos = nullptr;
    g_process_args.clear();
}
const bool registered_ = register_reset(&reset_startargs);

// At most max bytes of s, never ending inside a two-byte character.
std::string cut_big5(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    return s.substr(0, big5_prefix_len(s.c_str(), s.size(), max));
}

std::string strip_quotes(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    if (!s.empty() && s.front() == '"') return s.substr(1);
    return s;
}

// The lines of a file read in binary mode, LF or CR LF ended, without their
// line ends.  False when the file cannot be opened.
bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    // A file far larger than an argument or menu file is not read.
    if (file_larger_than(path, kDataFileMaxBytes)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// The option opt ("-n") of a menu-file line: where it starts, at the start
// of the line or after a blank, tab, comma or quote, so that a "-n" inside a
// path such as "my-name" is not taken for one.  Null when absent.
const char* find_menu_opt(const char* line, const char* opt) {
    for (const char* p = std::strstr(line, opt); p; p = std::strstr(p + 1, opt)) {
        if (p == line) return p;
        const char b = p[-1];
        if (b == ' ' || b == '\t' || b == ',' || b == '"') return p;
    }
    return nullptr;
}

// The value after an option of a menu-file line.
bool menu_opt_value(const char* line, const char* opt, int size, int keep_blanks, std::string& out) {
    const char* p = find_menu_opt(line, opt);
    if (!p) return false;
    std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
    next_cmdline_arg(p + std::strlen(opt), buf.data(), size, keep_blanks);
    out = buf.data();
    return true;
}

std::string menu_file_path() {
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    return resolve_path_ci(folder, kModeMenuFile);
}

std::string program_file(const char* name) {
    char buf[260];
    program_path(buf, name);
    return buf;
}

// A program named in the menu file: as it stands when absolute, else in the
// program folder, where the launcher runs it from.
std::string locate_program(const std::string& prog) {
    std::string native = to_native_separators(prog);
    if (!native.empty() && native[0] == '/') return native;
    const std::string folder = program_dir[0] ? std::string(program_dir) : std::string(".");
    std::string found = find_file_ci(folder, native);
    return found;
}

int editable_drawing() {
    if (g_services.has_editable) return g_services.has_editable();
    return has_editable(&draw_list) > 0 ? 1 : 0;
}

}  // namespace

// --- tokenizer ------------------------------------------------------------------

int next_cmdline_arg(const char* text, char* out, int size, int keep_blanks) {
    if (text) g_tok_pos = text;
    if (out && size > 0) out[0] = '\0';
    const char* p = g_tok_pos;
    if (!p) return 0;
    while (*p == ' ' || *p == '\t') ++p;
    int n = 0;
    bool full = false;
    bool quoted = false;
    bool opening = false;  // the argument began with a quote not yet closed
    if (*p == '"') {
        quoted = true;
        opening = true;
        ++p;
    }
    while (*p) {
        const char c = *p;
        if (c == ',' || c == '\r' || c == '\n') {
            ++p;
            break;
        }
        if (!quoted && c == '\t') break;
        if (!quoted && c == ' ' && !keep_blanks) break;
        if (c == '"' && opening) {
            opening = false;
            quoted = false;
            ++p;
            continue;
        }
        if (c == '"') quoted = !quoted;
        // Copy one character (two bytes for a Big5 character) while it fits.
        const int clen = (big5_lead(static_cast<unsigned char>(c)) && p[1]) ? 2 : 1;
        if (!full && out && n + clen <= size - 1) {
            std::memcpy(out + n, p, static_cast<size_t>(clen));
            n += clen;
        } else {
            full = true;  // the rest of an over-long argument is skipped
        }
        p += clen;
    }
    g_tok_pos = p;
    if (out && size > 0) out[n] = '\0';
    return n;
}

std::vector<std::string> split_cmdline(const char* text, int keep_blanks, int size) {
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
    for (int n = next_cmdline_arg(text ? text : "", buf.data(), size, keep_blanks); n > 0;
         n = next_cmdline_arg(nullptr, buf.data(), size, keep_blanks))
        out.emplace_back(buf.data());
    return out;
}

// --- start-up arguments ------------------------------------------------------------

void set_process_args(int argc, char** argv) {
    g_process_args.clear();
    for (int i = 0; i < argc; ++i) g_process_args.emplace_back(argv[i] ? argv[i] : "");
}

void set_process_args(const std::vector<std::string>& args) { g_process_args = args; }

int read_startup_args() {
    arg_list.clear();
    arg_count = 0;
    const auto& pa = g_process_args;
    if (pa.size() >= 2 && pa[1].rfind("-E", 0) == 0) {
        std::string name = strip_quotes(pa[1].substr(2));
        if (name.empty() && pa.size() >= 3) name = strip_quotes(pa[2]);
        std::vector<std::string> lines;
        if (name.empty() || !read_lines(to_native_separators(name), lines)) return 0;
        for (const auto& l : lines) {
            // Line ends are trimmed after the cut as well: a carriage return
            // inside a long line may become its last byte.
            std::string arg = cut_big5(l, 254);
            while (!arg.empty() && (arg.back() == '\r' || arg.back() == '\n')) arg.pop_back();
            if (!arg.empty()) arg_list.push_back(arg);
        }
    } else {
        for (const auto& a : pa) arg_list.push_back(cut_big5(a, 254));
    }
    arg_count = static_cast<int>(arg_list.size());
    return arg_count;
}

bool find_option_value(const std::vector<std::string>& args, const char* opt, std::string& out, int size) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind(opt, 0) == 0) {
            out = cut_big5(strip_quotes(args[i].substr(std::strlen(opt))), static_cast<size_t>(size - 1));
            return true;
        }
    }
    return false;
}

int get_suite_mode_arg(const std::vector<std::string>& args) {
    std::string v;
    if (!find_option_value(args, "-C", v)) return -1;
    return std::atoi(v.c_str());
}

int get_drawing_arg(std::string& out, const std::vector<std::string>& args) {
    return find_option_value(args, "-D", out, 260) ? 1 : 0;
}

int apply_workdir_arg(const std::vector<std::string>& args) {
    std::string v;
    if (!find_option_value(args, "-W", v)) return 0;
    if (dir_exists(v.c_str())) std::snprintf(work_dir, sizeof work_dir, "%s", v.c_str());
    return 1;
}

int apply_title_arg(const std::vector<std::string>& args, std::string* title) {
    std::string v;
    if (!find_option_value(args, "-LNAME:", v)) return 0;
    if (g_services.set_title_doc) g_services.set_title_doc(v.c_str());
    if (title) *title = v;
    return 1;
}

// --- Mode menu ----------------------------------------------------------------------

int build_mode_menu(int own_mode_limit, int* values_out) {
    mode_entry_count = 0;
    std::memset(mode_entry_names, 0, sizeof mode_entry_names);
    std::memset(mode_entry_values, 0, sizeof mode_entry_values);
    const std::string path = menu_file_path();
    std::vector<std::string> lines;
    if (!read_lines(path, lines) || lines.empty()) return 0;
    if (lines[0].compare(0, std::strlen(kModeMenuMarker), kModeMenuMarker) != 0) {
        file_error(2027, path.c_str());
        return 0;
    }
    for (size_t i = 1; i < lines.size() && mode_entry_count < MODE_ENTRY_MAX; ++i) {
        const int line_no = static_cast<int>(i) + 1;
        const char* line = lines[i].c_str();
        std::string name;
        if (!menu_opt_value(line, "-n", MODE_ENTRY_NAME_SIZE - 1, 1, name)) continue;
        std::string kind_text;
        if (!menu_opt_value(line, "-i", 16, 0, kind_text)) continue;
        const int kind = std::atoi(kind_text.c_str());
        int value;
        if (kind == 0) {
            continue;
        } else if (kind == 3) {
            std::string m;
            int mode = menu_opt_value(line, "-m", 67, 0, m) ? std::atoi(m.c_str()) : 0;
            value = (mode >= 1 && mode <= own_mode_limit) ? mode : 1;
        } else if (kind == 99) {
            value = 0;
        } else {
            value = 100 + line_no;
        }
        std::snprintf(mode_entry_names[mode_entry_count], MODE_ENTRY_NAME_SIZE, "%s", name.c_str());
        mode_entry_values[mode_entry_count] = value;
        ++mode_entry_count;
    }
    if (values_out)
        for (int i = 0; i < mode_entry_count; ++i) values_out[i] = mode_entry_values[i];
    return mode_entry_count;
}

int mode_entry_value(int id) {
    const int i = id - ID_MODE_FIRST;
    if (i < 0 || i >= mode_entry_count) return -1;
    return mode_entry_values[i];
}

int mode_menu_enabled() { return suite_mode != -1 ? 1 : 0; }

int on_mode_menu_command(int id) {
    if (!mode_menu_enabled()) return 0;
    const int v = mode_entry_value(id);
    if (v < 100) return 0;
    return run_suite_program(v - 100);
}

// --- hand-off ---------------------------------------------------------------------------

void set_handoff_services(const HandoffServices& s) { g_services = s; }
const HandoffServices& handoff_services() { return g_services; }

int handoff_value_ok(const std::string& v, bool no_blanks) {
    for (char c : v) {
        if (c == '"' || c == ',' || c == '\r' || c == '\n') return 0;
        if (no_blanks && (c == ' ' || c == '\t')) return 0;
    }
    return 1;
}

int run_suite_program(int line_no) {
    // 1. The entry's line of the menu file.
    const std::string menu_path = menu_file_path();
    std::vector<std::string> lines;
    if (!read_lines(menu_path, lines)) {
        file_error(2021, menu_path.c_str());
        return -1;
    }
    if (line_no < 1 || line_no > static_cast<int>(lines.size())) return -1;
    const std::string line = lines[static_cast<size_t>(line_no) - 1];
    const char* l = line.c_str();

    // 2. The program to run.
    std::string prog;
    if (!menu_opt_value(l, "-f", 260, 1, prog) || prog.empty()) {
        error_id(2028);
        return -1;
    }
    if (locate_program(prog).empty()) {
        file_error(2028, prog.c_str());
        return -1;
    }

    // 3-5. What will be saved and the argument line.  Every value is checked
    // before anything is written, so a refused hand-off changes nothing.
    const int editable = editable_drawing();
    const bool want_cpf = find_menu_opt(l, "-d") && editable;
    char cpf_path[260];
    work_path(cpf_path, kHandoffOldDrawing);

    std::vector<std::string> checked;  // values written inside quotes
    std::string args = "-C" + std::to_string(suite_mode);
    if (find_menu_opt(l, "-w")) {
        args += " -W\"" + std::string(work_dir) + "\"";
        checked.emplace_back(work_dir);
    }
    std::string m;
    if (menu_opt_value(l, "-m", 67, 0, m)) {
        if (!handoff_value_ok(m, true)) {
            file_error(2029, m.c_str());
            return -1;
        }
        args += " -M" + m;
    }
    std::string ptext;
    if (menu_opt_value(l, "-p", 260, 1, ptext)) {
        args += " -P\"" + ptext + "\"";
        checked.push_back(ptext);
    }
    if (want_cpf) {
        args += " -D\"" + std::string(cpf_path) + "\"";
        checked.emplace_back(cpf_path);
    }
    const char* doc = g_services.doc_name ? g_services.doc_name() : nullptr;
    if (doc && *doc && strcasecmp(doc, "UNTITLE") != 0 && editable) {
        args += " -LNAME:\"" + std::string(doc) + "\"";
        checked.emplace_back(doc);
    }
    for (const auto& v : checked) {
        if (!handoff_value_ok(v)) {
            file_error(2029, v.c_str());
            return -1;
        }
    }

    // 3. The drawing into the scratch file, or no scratch file at all.
    const std::string clf = program_file(kHandoffDrawing);
    if (editable) {
        if (!g_services.save_drawing) {
            file_error(2021, clf.c_str());
            return -1;
        }
        if (g_services.save_drawing(clf.c_str()) != 0) return -1;  // the writer reported
    } else {
        std::error_code ec;
        if (fs::exists(clf, ec) && !fs::remove(clf, ec)) {
            // A stale scratch file would hand the previous drawing on.
            file_error(2021, clf.c_str());
            return -1;
        }
    }
    // 4. The drawing in the older format when the entry asks for it.
    if (want_cpf) {
        if (!g_services.save_old_drawing) {
            file_error(2021, cpf_path);
            return -1;
        }
        if (g_services.save_old_drawing(cpf_path) != 0) return -1;
    }

    // 6. The files for the launcher; only then does the window close.
    change_dir(program_dir);
    if (write_handoff_files(find_menu_opt(l, "-e") ? 1 : 0, prog.c_str(), args.c_str()) != 1) return -1;
    if (g_services.clear_modified) g_services.clear_modified();
    if (g_services.close_main_window) g_services.close_main_window();
    return 1;
}

int write_handoff_files(int use_arg_file, const char* program, const char* arg_line) {
    chdir_program();
    const std::string ret = program_file(kHandoffReturnFile);
    std::error_code ec;
    fs::remove(ret, ec);
    std::string line = arg_line ? arg_line : "";
    if (use_arg_file) {
        const std::string arg = program_file(kHandoffArgFile);
        if (!handoff_value_ok(arg)) {
            file_error(2029, arg.c_str());
            return -1;
        }
        std::string data;
        for (const auto& a : split_cmdline(line.c_str(), 0, 260)) data += a + "\n";
        if (!atomic_write_file(arg, data)) {
            file_error(2021, arg.c_str());
            return -1;
        }
        line = "-E\"" + arg + "\"";
    }
    std::string data = std::string(program ? program : "") + "\n" + line + "\n";
    if (!atomic_write_file(ret, data)) {
        file_error(2021, ret.c_str());
        return -1;
    }
    return 1;
}
