// The symbol table of the post template language: the reserved words (the
// keywords, then the operators, in table order) and the user variables.
// One table for the whole plug-in, built when it is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A value of the template language.
struct POST_VALUE {
    int32_t kind = -1;  // -1 none, 1 integer, 2 real, 3 text, 4 reserved id
    union {
        int32_t i;
        double d;
        const char* s;
        int32_t id;
    } v{};
};
enum : int32_t { PV_NONE = -1, PV_INT = 1, PV_REAL = 2, PV_TEXT = 3, PV_RESERVED = 4 };
// The empty value: kind -1, value 0.
inline void post_value_clear(POST_VALUE* v) {
    v->kind = PV_NONE;
    v->v.d = 0.0;
}

struct PostWord {
    const char* name;
    int id;
};
// The keywords (98 rows) and the operators (15 rows), each ended by a row
// with a null name.
extern const PostWord post_keyword_table[];
extern const PostWord post_operator_table[];

class SymbolTable {
public:
    struct Reserved {
        int id;
        std::string name;
    };
    struct Variable {
        POST_VALUE value;
        std::string name;
        std::string text;  // the owned copy of a text value
    };

    // Fills the reserved words from the two tables; variables emptied.
    void Init();
    void Clear();
    // Id of a reserved word (exact, case-sensitive), else 0.
    int FindReserved(const char* name) const;
    // Index of a variable (exact), else -1.
    int FindVariable(const char* name) const;
    // Creates or replaces a variable (a text value is copied); its index,
    // or -1 for a reserved name (after the message) or a null text.
    int SetVariable(const char* name, const POST_VALUE& value);
    // Kind 4 and the id of a reserved word, the kind and value of a
    // variable, or -1.
    int Lookup(const char* name, POST_VALUE* out) const;

    const std::vector<Reserved>& ReservedWords() const { return reserved_; }
    int VariableCount() const { return static_cast<int>(vars_.size()); }

private:
    std::vector<Reserved> reserved_;
    std::unordered_map<std::string_view, int> reserved_index_;  // name -> id of its first row
    std::vector<Variable> vars_;
};

extern SymbolTable symbol_table;

// Where the table's messages go; the plug-in's dialog installs it.  Without
// one the last message is only kept.  Messages are Big5 texts, the encoding
// of every text that crosses the plug-in interface (post_param.h): the
// string-table texts and port messages come as they are, the plug-in's own
// Chinese texts (UTF-8 in the sources) through utf8_to_big5, names of the
// system (paths) through path_text, and the post table's own words
// (variable and function names) as the table holds them, in Big5.
using PostMessageFn = void (*)(const char* text);
void set_post_message_fn(PostMessageFn fn);
// Shows a message of the post (kept as the last message, then handed to the
// installed function).
void post_message(const std::string& text);
const std::string& post_last_message();
// While `first` is set, messages are held rather than shown: the first goes
// into *first (when it is empty), the others are dropped.  The template
// runner holds those of an evaluation, so the first one ends the job with
// one message.  Null shows them again.
void hold_post_messages(std::string* first);
