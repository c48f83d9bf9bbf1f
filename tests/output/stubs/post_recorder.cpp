// A post plug-in for the engraving output's tests: it writes what it read
// from the job record to the file MV_POSTREC_FILE names, one "key=value"
// line each, and answers with MV_POSTREC_RESULT (default 0), its error text
// MV_POSTREC_TEXT and code MV_POSTREC_CODE.  STUB_NO_FREE leaves out the
// release export, which the program requires.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "outkit/platelayout.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"
#include "plugins/post_param.h"
#include "toolpath/cutpath.h"

namespace {

std::string g_text;

const char* env(const char* name, const char* def) {
    const char* v = std::getenv(name);
    return v ? v : def;
}

}  // namespace

MV_EXPORT int DllPost_GetVersion() { return 0x0100; }
#ifndef STUB_NO_FREE
MV_EXPORT void DllPost_Free() {}
MV_EXPORT_CHECK(DllPost_Free, DllPost_Free_fn);
#endif
MV_EXPORT const char* DllPost_GetLastError(int, int* code) {
    if (code) *code = std::atoi(env("MV_POSTREC_CODE", "0"));
    return g_text.c_str();
}
MV_EXPORT int DllPost_MvPost(POST_PARAM* p) {
    g_text = env("MV_POSTREC_TEXT", "");
    FILE* f = std::fopen(env("MV_POSTREC_FILE", "/dev/null"), "ab");
    if (!f) return -99;
    int records = 0;
    for (const CUTNODE* n = p->cut_list ? p->cut_list->first : nullptr; n; n = n->next) ++records;
    std::fprintf(f, "check=%d\nmode=%d\ndest=%d\nfirst_cut_pause=%d\nout_path=%s\nprog_name=%s\n",
                 post_param_check(p), p->mode, p->dest, p->first_cut_pause, p->out_path ? p->out_path : "(null)",
                 p->prog_name ? p->prog_name : "(null)");
    std::fprintf(f, "layout=%d\nplates=%d\ncopies=%d\nrebuild=%d\nrecords=%d\n", p->layout != nullptr,
                 p->layout ? p->layout->plates.count : -1, p->layout ? p->layout->copies : -1, p->rebuild != nullptr,
                 records);
    std::fprintf(f, "thickness=%.3f\nkbf_file=%s\nuser_folder=%s\n", p->thickness, p->kbf_file ? p->kbf_file : "(null)",
                 p->user_folder ? p->user_folder : "(null)");
    std::fclose(f);
    return std::atoi(env("MV_POSTREC_RESULT", "0"));
}

MV_EXPORT_CHECK(DllPost_GetVersion, DllPost_GetVersion_fn);
MV_EXPORT_CHECK(DllPost_GetLastError, DllPost_GetLastError_fn);
MV_EXPORT_CHECK(DllPost_MvPost, DllPost_MvPost_fn);
