/*
 * Cuts template lines into tokens and tells the reader what each token is. AddLineTokens drives
 * tokenize_line over a line and stores the pieces; Classify then judges the token under the cursor
 * by its first characters and, for plain words, by the symbol table. Read does the same and steps
 * on. Cutting relies on one shared continue position, so two lines cannot be cut in turns.
 */
#include "plugins/kovrin/tokens.h"

#include <cstring>

#include "plugins/kovrin/symtab.h"

namespace {

// Points into the caller's text, not a copy, so that text must stay alive and unchanged until the
// last continuing call.
const char* g_continue = nullptr;

bool is_separator(char c) { return c == '\t' || c == '\r' || c == ' ' || c == ','; }
// strchr also finds the terminating zero, so the end of the text has to be excluded explicitly.
bool is_compare(char c) { return c != '\0' && std::strchr("!:=<>", c) != nullptr; }
bool is_single(char c) { return c != '\0' && std::strchr("(){}*+-/^", c) != nullptr; }

// Copies one token from p; returns the position after it and the result.
int cut_token(const char*& p, std::string* token) {
    token->clear();
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == ',') ++p;
    // A prefix stays in the token, so it counts toward kMaxTokenLen, and Classify strips it later.
    if (*p == '#' || *p == '$') token->push_back(*p++);
    bool quoted = false;
    while (*p && *p != '\n' && static_cast<int>(token->size()) < kMaxTokenLen) {
        const char c = *p;
        if (!quoted && is_separator(c)) {
            ++p;
            break;
        }
        // A comparison character ends a word without being consumed and starts the next token:
        // "x:=5" gives "x", ":=" and "5".
        if (!quoted && is_compare(c)) {
            if (token->empty()) {
                token->push_back(c);
                ++p;
                if (*p == '=') token->push_back(*p++);
            }
            break;
        }
        // Signs are tokens of their own: "-5" gives "-" and "5".
        if (!quoted && is_single(c)) {
            if (token->empty()) token->push_back(*p++);
            break;
        }
        if (c == '"') {
            if (quoted) {
                token->push_back(*p++);
                return 1;
            }
            if (!token->empty()) break;
            quoted = true;
            token->push_back(*p++);
            continue;
        }
        // Inside quotes the backslash is dropped and the next character taken as it is, so an
        // escaped quote does not close the text. Outside quotes only the backslash is dropped.
        if (c == '\\') {
            ++p;
            if (quoted && *p && *p != '\n') token->push_back(*p++);
            continue;
        }
        token->push_back(*p++);
    }
    return token->empty() ? 0 : 2;
}

}  // namespace

int tokenize_line(const char* text, std::string* token) {
    std::string scratch;
    if (!token) token = &scratch;
    if (text) g_continue = text;
    if (!g_continue) {
        token->clear();
        return 0;
    }
    const char* p = g_continue;
    const int r = cut_token(p, token);
    g_continue = p;
    return r;
}

// A blank line returns 0 but still adds its end-of-line mark; a null line returns -1 and adds
// nothing.
int TokenList::AddLineTokens(const char* line) {
    if (!line) return -1;
    lines_.emplace_back(line);
    int n = 0;
    std::string tok;
    for (int r = tokenize_line(line, &tok); r != 0; r = tokenize_line(nullptr, &tok)) {
        tokens_.push_back(tok);
        ++n;
    }
    if (eol_marks_) tokens_.emplace_back();
    return n;
}

int TokenList::Classify(int* force, std::string* text) const {
    std::string scratch;
    if (!text) text = &scratch;
    text->clear();
    if (cursor_ < 0 || cursor_ >= TokenCount()) return TOK_NONE;
    const std::string& t = tokens_[static_cast<size_t>(cursor_)];
    if (t.empty()) return TOK_EOL;
    // *force is written only from here on; at an end-of-line mark or past the last token it keeps
    // the caller's value.
    if (force) *force = 0;
    const char* p = t.c_str();
    while (*p == ' ' || *p == ',') ++p;
    if (*p == '#' || *p == '$') {
        if (force) *force = *p == '#' ? 1 : 2;
        ++p;
    }
    if (*p == '"') {
        // The closing quote is the token's last character (an escaped quote
        // inside stays part of the text).
        std::string body(p + 1);
        if (!body.empty() && body.back() == '"') body.pop_back();
        *text = body;
        return TOK_QUOTED;
    }
    *text = p;
    if (text->size() == 1 && std::strchr("*+-/^", (*text)[0])) return TOK_ARITH;
    // A reserved word stays one (the words never change); whether any
    // other word is a variable is asked each time, since assignments make
    // variables while a section runs.
    if (kinds_.size() != tokens_.size()) kinds_.assign(tokens_.size(), kUnknown);
    // Adding a line makes the sizes differ, which discards all remembered kinds, so they are
    // looked up again.
    int& known = kinds_[static_cast<size_t>(cursor_)];
    if (known == kUnknown) {
        const int id = symbol_table.FindReserved(text->c_str());
        known = id ? id : kNotReserved;
    }
    if (known != kNotReserved) return known;
    if (symbol_table.FindVariable(text->c_str()) >= 0) return TOK_VARIABLE;
    return TOK_OTHER;
}

// The cursor stops at the token count, so reading past the end keeps giving TOK_NONE.
int TokenList::Read(int* force, std::string* text) {
    const int k = Classify(force, text);
    if (cursor_ < TokenCount()) ++cursor_;
    return k;
}
