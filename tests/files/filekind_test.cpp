// What Open reads a file as: its own bytes first, its name only where the
// bytes cannot tell, the operator's choice where neither can.
#include "files/filekind.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cutrec.h"
#include "files/clffile.h"
#include "files/cpffile.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "drawing_support.h"
#include "toolpath/cutpath.h"

namespace {

using FileKind = DrawingFileTest;

}  // namespace

TEST_F(FileKind, BytesDecideBeforeTheNameAndTheNameBeforeTheChoice) {
    build_mixed_drawing();
    std::string wrd, cpf, clf;
    ASSERT_EQ(build_wrd_bytes(wrd), 0);
    ASSERT_EQ(build_cpf_bytes(cpf, nullptr), 0);
    start_cut_program();
    add_rapid_xy(0, 0, nullptr);
    add_feed_z(-1);
    add_cut_line(10, 0, nullptr);
    clf = wrd;
    ASSERT_EQ(append_clf_sections(clf), 0);
    free_cut_list(&cut_list);
    std::string too_new = wrd;
    too_new.replace(38, 3, "999");

    struct Case {
        const char* name;
        const std::string* bytes;  // null: no file
        int chosen;
        int want;
    } cases[] = {
        {"job.CLF", &clf, OPEN_TYPE_WRD, OPEN_TYPE_CLF},
        {"job.wrd", &clf, OPEN_TYPE_TEXT, OPEN_TYPE_CLF},       // cut-path sections: a job, whatever its name
        {"plate.clf", &wrd, OPEN_TYPE_WRD, OPEN_TYPE_CLF},      // a job saved without cut paths
        {"plate.WRD", &wrd, OPEN_TYPE_CLF, OPEN_TYPE_WRD},
        {"plate.CPF", &wrd, OPEN_TYPE_CPF, OPEN_TYPE_WRD},      // not what its name says
        {"plate", &wrd, -1, OPEN_TYPE_WRD},
        {"new.WRD", &too_new, OPEN_TYPE_WRD, OPEN_TYPE_WRD},   // its reader refuses the version
        {"scan.cpf", &cpf, OPEN_TYPE_WRD, OPEN_TYPE_CPF},
        {"scan.WRD", &cpf, OPEN_TYPE_WRD, OPEN_TYPE_CPF},
        {"note.TXT", nullptr, OPEN_TYPE_WRD, OPEN_TYPE_TEXT},
        {"note.chn", nullptr, OPEN_TYPE_CLF, OPEN_TYPE_TEXT},
        {"note.WRD", nullptr, OPEN_TYPE_TEXT, OPEN_TYPE_WRD},   // named a drawing: its reader says it is none
        {"note", nullptr, OPEN_TYPE_TEXT, OPEN_TYPE_TEXT},
        {"part.dxf", nullptr, -1, -1},
        {"short.CLF", nullptr, OPEN_TYPE_WRD, OPEN_TYPE_CLF},
    };
    const std::string text = "  0\nSECTION\n  2\nENTITIES\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        const std::string& bytes = c.bytes ? *c.bytes : text;
        ASSERT_TRUE(atomic_write_file(file, std::string(c.name) == "short.CLF" ? wrd.substr(0, 100) : bytes));
        EXPECT_EQ(open_type_of_file(file, c.chosen), c.want);
    }
    // A file that is not there: its name, else the choice.
    EXPECT_EQ(open_type_of_file(path("gone.CLF"), OPEN_TYPE_WRD), OPEN_TYPE_CLF);
    EXPECT_EQ(open_type_of_file(path("gone"), OPEN_TYPE_CPF), OPEN_TYPE_CPF);
}
