/*
 * Holds the words of the template language and the values assigned to its variables, and passes on
 * the messages of the post. The two word tables feed SymbolTable::Init, which runs at load and
 * fills the reserved list and its index. SetVariable and Lookup both ask the reserved words first,
 * so a variable cannot hide a keyword. Messages go through post_message, which records the text
 * and then holds it, drops it or hands it to the installed function.
 */
#include "plugins/kovrin/symtab.h"

#include <cstdio>
#include <cstring>

#include "platform/encoding.h"

// Must stay ahead of g_build_on_load: objects of one source file are constructed in the order they
// are defined, and Init needs a constructed table.
SymbolTable symbol_table;

// Ids must be nonzero, because FindReserved returns 0 for an unknown word, and must stay clear of
// the TOK_ values up to 9, because TokenList::Classify returns both through the same int.
const PostWord post_keyword_table[] = {
    // template calls
    {"tool_define", 100}, {"tool_cp_table", 105}, {"tool_change", 101}, {"toolcomp_change", 102},
    {"moveup", 103}, {"cutdown", 104},
    // words and codes
    {"program_name", 200}, {"program_remark", 201}, {"space", 202}, {"setup", 203}, {"zero_set", 204},
    {"unit_set", 205}, {"rapidmove", 206}, {"cutline", 207}, {"cutarc", 208}, {"cutcir", 209},
    {"drill_mode", 210}, {"compensation", 211}, {"compensation_off", 218}, {"spindle_on", 212},
    {"spindle_off", 213}, {"coolant_on", 214}, {"coolant_off", 215}, {"date", 216}, {"time", 217},
    // counters and tool words
    {"n", 300}, {"tool", 301}, {"first_tool", 302}, {"next_tool", 303}, {"d_no", 304}, {"h_no", 305},
    // positions and modal values
    {"x", 400}, {"y", 401}, {"z", 402}, {"dx", 403}, {"dy", 404}, {"dz", 405}, {"xc", 406}, {"yc", 407},
    {"zc", 408}, {"i", 409}, {"j", 410}, {"k", 411}, {"r", 412}, {"home_x", 413}, {"home_y", 414},
    {"home_z", 415}, {"zero_set_x", 416}, {"zero_set_y", 417}, {"zero_set_z", 418}, {"prv_x", 419},
    {"prv_y", 420}, {"prv_z", 421}, {"toolcomp", 422}, {"tooldia", 423}, {"feedrate", 424},
    {"zfeedrate", 425}, {"speed", 426},
    // copies
    {"nest", 500}, {"nest_col", 501}, {"nest_row", 502}, {"nest_offx", 503}, {"nest_offy", 504},
    {"nest_mirx", 505}, {"nest_miry", 506},
    // statistics
    {"move_length", 600}, {"cut_length", 601}, {"cut_width", 602}, {"cut_height", 603}, {"cut_xmin", 604},
    {"cut_ymin", 605}, {"cut_xmax", 606}, {"cut_ymax", 607}, {"cut_pin_hole_no", 608}, {"cut_drill_no", 609},
    {"cut_all_drill_no", 610}, {"job_move_length", 620}, {"job_cut_length", 621}, {"job_width", 622},
    {"job_height", 623}, {"job_xmin", 624}, {"job_ymin", 625}, {"job_xmax", 626}, {"job_ymax", 627},
    {"job_pin_hole_no", 628}, {"job_drill_no", 629}, {"job_all_drill_no", 630}, {"job_pin_hole_dia", 631},
    {"job_pin_hole_comp", 632},
    // functions
    {"Value", 1101}, {"TrimLeadZero", 1102}, {"TrimLeadAlpha", 1103}, {"TrimLeadAddress", 1104},
    {"CInt", 1105}, {"Fix", 1106}, {"XFormat", 1200}, {"FFormat", 1201}, {"stEraseDuplicate", 2000},
    {nullptr, 0},
};

const PostWord post_operator_table[] = {
    {"if", 1000}, {"else", 1001}, {"and", 1002}, {"or", 1003}, {"(", 901},  {")", 902},  {"{", 903},  {"}", 904},
    {":=", 900},  {">", 320},     {">=", 321},   {"<", 322},   {"<=", 323}, {"<>", 324}, {"==", 325}, {nullptr, 0},
};

namespace {

// The table is built when the plug-in is loaded.
struct BuildOnLoad {
    BuildOnLoad() { symbol_table.Init(); }
} g_build_on_load;

PostMessageFn g_message_fn = nullptr;
std::string g_last_message;
std::string* g_held = nullptr;  // where messages are held instead of shown

}  // namespace

void hold_post_messages(std::string* first) { g_held = first; }

// The last message is updated even while messages are held. If A and then B arrive during a hold,
// *g_held stays A while post_last_message() gives B.
void post_message(const std::string& text) {
    g_last_message = text;
    if (g_held) {
        if (g_held->empty()) *g_held = text;
        return;
    }
    if (g_message_fn) g_message_fn(text.c_str());
}

void set_post_message_fn(PostMessageFn fn) { g_message_fn = fn; }
const std::string& post_last_message() { return g_last_message; }

void SymbolTable::Init() {
    Clear();
    // The bound of 99 covers the 98 words and the end row. A longer table needs a higher bound
    // here, or its last words are silently left out; the same goes for the 16 below.
    for (int i = 0; i < 99 && post_keyword_table[i].name; ++i)
        reserved_.push_back({post_keyword_table[i].id, post_keyword_table[i].name});
    for (int i = 0; i < 16 && post_operator_table[i].name; ++i)
        reserved_.push_back({post_operator_table[i].id, post_operator_table[i].name});
    // The index keys are views into the names in reserved_, so it is built only after the vector
    // has stopped growing; a later push_back could move the names and leave the keys dangling.
    // emplace keeps the first id if a name occurs twice.
    for (const Reserved& r : reserved_) reserved_index_.emplace(r.name, r.id);
}

void SymbolTable::Clear() {
    // The index goes first because its keys point into the strings of reserved_.
    reserved_index_.clear();
    reserved_.clear();
    vars_.clear();
}

int SymbolTable::FindReserved(const char* name) const {
    if (!name) return 0;
    const auto it = reserved_index_.find(std::string_view(name));
    return it == reserved_index_.end() ? 0 : it->second;
}

int SymbolTable::FindVariable(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < vars_.size(); ++i)
        if (vars_[i].name == name) return static_cast<int>(i);
    return -1;
}

int SymbolTable::SetVariable(const char* name, const POST_VALUE& value) {
    if (!name) return -1;
    if (FindReserved(name)) {
        post_message(utf8_to_big5("變數名稱與保留變數名稱重複[") + name + "]");
        return -1;
    }
    // Checked before the entry is created, so a null text leaves no half-made variable behind and
    // an existing one keeps its old value.
    if (value.kind == PV_TEXT && !value.v.s) return -1;
    int i = FindVariable(name);
    if (i < 0) {
        vars_.push_back(Variable{});
        vars_.back().name = name;
        i = static_cast<int>(vars_.size()) - 1;
    }
    Variable& var = vars_[static_cast<size_t>(i)];
    var.value = value;
    if (value.kind == PV_TEXT) {
        var.text = value.v.s;
        var.value.v.s = var.text.c_str();
    } else {
        var.text.clear();
    }
    return i;
}

// A text result is borrowed from the table: it holds only until that variable is set again or the
// table changes, so a caller that keeps it must copy it.
int SymbolTable::Lookup(const char* name, POST_VALUE* out) const {
    POST_VALUE scratch;
    if (!out) out = &scratch;
    if (const int id = FindReserved(name)) {
        out->kind = PV_RESERVED;
        out->v.id = id;
        return PV_RESERVED;
    }
    const int i = FindVariable(name);
    if (i < 0) {
        post_value_clear(out);
        return -1;
    }
    const Variable& var = vars_[static_cast<size_t>(i)];
    *out = var.value;
    // The text lives in the entry (its address may change as entries are added).
    if (out->kind == PV_TEXT) out->v.s = var.text.c_str();
    return out->kind;
}
