// The G-code post's table "TVIX-MV.DRV": header, keys, sections and
// definition blocks, read as the plug-in reads it at the start of a job;
// every template line is also handed to the expression evaluator, and every
// section of a table that loads is run into an NC file: it writes its lines,
// or stops at a template line (a function word that names no value, a
// function or brace left open, a feed no controller reads) with one message
// that names that line, as a job stops there.
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "platform/encoding.h"
#include "plugins/kovrin/expr.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"

namespace {

void fresh_plugin_state() {
    symbol_table.Init();
    post_table.first_seq = 0;
    post_table.seq_step = 0;
    post_table.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    fresh_plugin_state();
    const int r = load_post_table_bytes(bytes);
    fuzz_check(r == POST_TABLE_OK || r == POST_TABLE_FORMAT, "load result out of range", std::to_string(r));
    const std::string error = post_table_error();
    if (r == POST_TABLE_OK) {
        fuzz_check(error.empty(), "an error text after a successful read");
        fuzz_check(post_table.has_x_word, "a table without key 103 was accepted");
    } else {
        // "TVIX-MV.DRV 第 <n> 行: ..." in the plug-in's Big5.
        const std::string head = utf8_to_big5("TVIX-MV.DRV 第 ");
        fuzz_check(error.rfind(head, 0) == 0, "an error text without its line", error);
        const long line = std::strtol(error.c_str() + head.size(), nullptr, 10);
        long lines = 1;
        for (char c : bytes) lines += c == '\n';
        fuzz_check(line >= 1 && line <= lines, "the error names a line the file does not have", error);
    }
    for (int s = 0; s < kPostSectionCount; ++s) {
        const CLineList& l = post_table.sections[s];
        for (int i = 0; i < l.GetCount(); ++i) {
            const std::string line = l.GetAt(i);
            fuzz_check(!line.empty() && line.size() <= 255, "a template line outside 1-255 characters");
            POST_VALUE v;
            if (eval_expression(line.c_str(), &v))
                fuzz_check(v.kind == PV_INT || v.kind == PV_REAL, "an expression of no number kind");
        }
    }

    if (r == POST_TABLE_OK) {
        post_job_reset();
        post_job_parse_formats();
        post_run_reset();
        const std::string nc = fuzz_write("OUT.NC", "");
        fuzz_check(open_post_output(1, nc.c_str()) == 1, "the NC file cannot be made");
        long lines = 1;
        for (char c : bytes) lines += c == '\n';
        for (int s = 1; s < kPostSectionCount; ++s) {
            // (The first template error of a job is the one kept.)
            const int run = run_template(s);
            for (bool running : post_run_state.running) fuzz_check(!running, "a section stayed marked as running");
            if (run == kPostTemplateError) {
                const std::string told = post_template_error();
                const std::string head = utf8_to_big5("TVIX-MV.DRV 第 ");
                fuzz_check(told.rfind(head, 0) == 0, "a template error without its line", told);
                const long line = std::strtol(told.c_str() + head.size(), nullptr, 10);
                fuzz_check(line >= 1 && line <= lines, "a template error names a line the file does not have", told);
                continue;
            }
            fuzz_check(run == 0, "a section failed on a file that takes every line", std::to_string(run));
        }
        fuzz_check(close_post_output() == 0, "closing the NC file failed");
        for (bool running : post_run_state.running) fuzz_check(!running, "a section stayed marked as running");
    }

    // The same bytes through the file give the same result and text.
    fresh_plugin_state();
    const std::string path = fuzz_write("TVIX-MV.DRV", bytes);
    fuzz_check(load_post_table(path.c_str()) == r, "the file and its bytes read differently");
    fuzz_check(post_table_error() == error, "the file and its bytes fail differently");
    fresh_plugin_state();
    return 0;
}
