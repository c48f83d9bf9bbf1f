// Messages to the operator, prompt texts, the command title, string access,
// folders and paths, and the small services every command uses.
//
// Texts here are in the system's own encoding (Big5 bytes), like the string
// table as load_str returns it; the Qt layer converts them when it shows them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct EHEAD;
struct ENODE;
struct INSERT;

// --- message boxes -------------------------------------------------------
// Set by the main frame once it exists: boxes then carry their title and beep.
extern bool main_window_exists;
void beep_error();
void error_box(const char* text);
int msg_box_beep(const char* title, const char* text);
// A box that tells of something that went as it should (the simulation
// reached its end): the information icon and no error beep, with its title
// once the main frame exists.
int info_box(const char* title, const char* text);
void error_id(int id);
void warn_id(int id);
void warn_text(const char* text);
// Error box: string id, then the file or folder name (as the file system
// names it) in quotes.
void file_error(int id, const char* name);
// Error box for a file refused from its size: the limit in MB, then the
// file's name in quotes.
void file_too_large_error(const char* name, unsigned long long max_bytes);
void out_of_memory_box();
void out_of_memory();
void reprompt_beep();
void status_msg_beep(const char* text);
void status_msg_id_beep(int id);

// --- command title and prompts ------------------------------------------
extern char cmd_name[64];
extern char prompt_text[260];
extern char* select_prompt;
extern int cur_cmd;

// The menu text of a command id, as the main frame's menu shows it; the view
// installs the lookup.  Returns false when the id has no menu entry.
using MenuTextLookup = bool (*)(int id, std::string& out);
void set_menu_text_lookup(MenuTextLookup fn);
// Menu resource lookup for set_cmd_name_menu: head text and first popup items.
struct MenuItemText {
    int id;
    std::string text;
};
using MenuResourceLookup = bool (*)(int menu_id, std::string& head, std::vector<MenuItemText>& items);

// Where prompts go (the prompt bar of the view); tests capture them.
using PromptSink = void (*)(const char* text, bool append);
void set_prompt_sink(PromptSink fn);
void set_prompt(const char* text);
void append_prompt(const char* text);

void command_title_text(const char* menu_text, char* out);  // the cleaning rule alone
void command_title(int id, char* out);
void set_cmd_name();
void cur_cmd_title(char* out);

void prompt(const char* text);
void prompt(int id);
void prompt_fmt(const char* fmt, int arg);
void prompt_fmt(int id, int arg);
void prompt_int_default(const char* text, int def);
void prompt_int_default(int id, int def);
void prompt_num_default(const char* text, double def);
void prompt_num_default(int id, double def);
void prompt_pt_default(const char* text, double x, double y);
void prompt_pt_default(int id, double x, double y);
void prompt_str_default(const char* text, const char* def);
void prompt_str_default(int id, const char* def);

void set_select_prompt(int id);
void set_select_prompt_text(const char* text);
void set_select_prompt_fmt(int fmt_id, int v);
void set_select_prompt_fmt4(int fmt_id, double v, int decimals);

// --- string access --------------------------------------------------------
const char* load_str(int id);
char* load_str_into(char* dst, size_t size, int id);
char* load_str_n(char* dst, int id, int size);
const char* load_str_tmp(int id);
const char* load_option_str(int id);
extern const char* option_text;
char* format_str_id(char* dst, size_t size, int fmt_id, int v);
char* format_str_id2(char* dst, size_t size, int fmt_id, int v1, int v2);
char* format_str_id4(char* dst, size_t size, int fmt_id, int v1, int v2, int v3, int v4);
char* format_real_id(char* dst, size_t size, int fmt_id, double v, int decimals);

// --- folders and paths ----------------------------------------------------
extern char program_dir[260];
extern char data_dir[260];
extern char work_dir[260];

char* build_path(char* dst, const char* folder, const char* name, const char* ext);
char* path_in_dir(char* out, const char* folder, const char* path);
char* program_path(char* out, const char* file);
char* program_path2(char* out, const char* name, const char* ext);
char* data_path(char* out, const char* file);
char* data_path2(char* out, const char* name, const char* ext);
char* work_path(char* out, const char* file);
char* work_path2(char* out, const char* name, const char* ext);
char* work_full_path(char* out, const char* prefix);
char* replace_ext(char* path, const char* ext);
char* copy_replace_ext(char* dst, const char* src, const char* ext);
int backup_file(const char* path);
int backup_file_ext(const char* path, const char* ext);
int open_write_file(const char* path);
int change_dir(const char* folder);
int chdir_program();
int dir_exists(const char* folder);

// --- small services -------------------------------------------------------
void ortho_constrain(double bx, double by, double* x, double* y);
// The value pane's text: the value's name (cur_value_name, e.g. "SP=")
// followed by the value.
void cur_value_text(char* out, size_t size);
extern int cur_value_kind;
extern char cur_value_name[16];
extern double cur_value_double;
extern int cur_value_int;
int check_pct_default15(int v);
int free_ehead_nodes(EHEAD* h);
int has_fill(const ENODE* e);
int list_has_selected_fill(const EHEAD* h);
int set_fill_index(ENODE* e, int v);
int get_fill_index(const ENODE* e, int* out);
void insert_check_shape(INSERT* ins);
void insert_norm_angle(INSERT* ins);
char* fget_line(char* buf, int size, FILE* f);

// Title from a menu resource: "head(item)" or the head alone; "???" when the
// menu or the item is missing.  The frame installs the menu lookup.
void set_menu_resource_lookup(MenuResourceLookup fn);
// The installed menu lookup (null until the frame installs one).
MenuResourceLookup menu_resource_lookup();
void set_cmd_name_menu(int menu_id, int item, int selector);
