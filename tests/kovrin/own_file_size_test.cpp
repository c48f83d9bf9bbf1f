// The G-code post's own files given 2 GB in their place (a sparse file):
// the material cutting data of a job and the link settings are refused from
// their size, in bounded memory, and the file is left as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "plugins/kovrin/kbfread.h"
#include "plugins/kovrin/link.h"
#include "tests/support/big_file.h"

namespace {

TEST(KovrinOwnFiles, TwoGigabyteFilesRefusedWithinBoundedMemory) {
    char tmpl[] = "/tmp/kovrin-size-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Case {
        const char* file;
        const char* head;
        std::function<int()> read;
        int want;
    };
    const Case cases[] = {
        {"M.kbf", "TEL-VIX CUT-1.0", [&] { return read_kbf_file(dir + "/M.kbf", 1.0); }, 0},
        {"LUMEX.PRM", "(12) T/R speed (Baudrate) : 9600\r\n", [&] { return read_lumex_prm(dir); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        ASSERT_TRUE(make_sparse_file(path, c.head, kTwoGigabytes));
        const ChildRun run = run_in_child(c.read);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result, c.want);
        EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the file was read whole";
        std::error_code ec;
        EXPECT_EQ(std::filesystem::file_size(path, ec), kTwoGigabytes);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
