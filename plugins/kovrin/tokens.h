// The lexical side of the post template language: cutting a template line
// into tokens, the token list with its read cursor, and classifying a token
// against the symbol table.
#pragma once

#include <string>
#include <vector>

constexpr int kMaxTokenLen = 255;

// Cuts the next token of text into *token; a null text continues where the
// previous call stopped (one position for the whole plug-in).  Returns 0
// when nothing is left, 1 for a quoted token (quotes kept), 2 for any other.
int tokenize_line(const char* text, std::string* token);

// Token kinds of classify_token besides the reserved ids.
enum : int {
    TOK_NONE = -1,      // no token left
    TOK_EOL = 0,        // the end-of-line mark
    TOK_QUOTED = 1,     // a quoted text, quotes removed
    TOK_VARIABLE = 4,   // a user variable
    TOK_ARITH = 5,      // one of * + - / ^
    TOK_OTHER = 9,      // a number or an unknown name
};

class TokenList {
public:
    // eol_marks: an empty token follows the tokens of every line.
    explicit TokenList(bool eol_marks = true) : eol_marks_(eol_marks) {}

    // Cuts a line and appends its tokens (and the end-of-line mark); the
    // number of tokens the line gave.
    int AddLineTokens(const char* line);

    // Kind of the token under the cursor; force 1 for a "#" prefix, 2 for
    // "$", else 0; text without prefix and quotes.
    int Classify(int* force, std::string* text) const;
    // The same, then the cursor moves on.
    int Read(int* force, std::string* text);
    int PeekKind() const { return Classify(nullptr, nullptr); }
    void Back(int count) { cursor_ = cursor_ >= count ? cursor_ - count : 0; }
    void SetCursor(int index) { cursor_ = index < 0 ? 0 : index; }
    int Cursor() const { return cursor_; }

    int TokenCount() const { return static_cast<int>(tokens_.size()); }
    const std::string& Token(int i) const { return tokens_[static_cast<size_t>(i)]; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    std::vector<std::string> tokens_;
    // The reserved id each token was found to be, once looked up.
    static constexpr int kUnknown = -100, kNotReserved = -101;
    mutable std::vector<int> kinds_;
    int cursor_ = 0;
    bool eol_marks_;
};
