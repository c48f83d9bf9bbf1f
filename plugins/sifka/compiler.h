// The compiler of material cutting-data sources: a text of thickness
// blocks (BEGIN (THICKNESS ...) ... END) with their settings, condition sets
// and rules, turned into a material cutting-data file.  The first error
// stops the compile with a message naming the line, and nothing is written.
#pragma once

#include <string>

#include "plugins/sifka/kbf.h"

// How the compiler asks and tells: the material dialog shows boxes, tests
// record.
class KbfCompileUi {
public:
    virtual ~KbfCompileUi() = default;
    // The replace question (caption "Warn"): true for OK.
    virtual bool AskReplace(const std::string& text) = 0;
    // An error box (caption "Error").
    virtual void Error(const std::string& text) = 0;
};

// Texts of the plug-in's string table (1-14).
const char* sifka_string(int id);

// Compiles a source text into a file in memory; false after the message of
// the first error (path names the source in the messages).
bool compile_kbf_text(const std::string& text, const std::string& path, KbfFile* out, KbfCompileUi& ui);

// Compiles the source file into the material file: 1 when the file was
// written, else 0 (an old file then stays as it was).  An existing target
// is replaced only after the operator's OK.
int compile_kbf_txt(const std::string& txt_path, const std::string& kbf_path, KbfCompileUi& ui);
