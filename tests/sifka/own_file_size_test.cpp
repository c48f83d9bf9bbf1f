// Material files and their sources given 2 GB in their place (a sparse
// file): the material list passes the file over and the compiler refuses
// the source with a message naming the limit, both in bounded memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/sifka/compiler.h"
#include "plugins/sifka/kbf.h"
#include "tests/support/big_file.h"

namespace {

class CountingUi : public KbfCompileUi {
public:
    std::vector<std::string> errors;
    bool AskReplace(const std::string&) override { return true; }
    void Error(const std::string& text) override { errors.push_back(text); }
};

TEST(SifkaOwnFiles, TwoGigabyteFilesRefusedWithinBoundedMemory) {
    char tmpl[] = "/tmp/sifka-size-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string kbf = dir + "/M.kbf", txt = dir + "/S.txt";
    ASSERT_TRUE(make_sparse_file(kbf, "TEL-VIX CUT-1.0", kTwoGigabytes));
    ASSERT_TRUE(make_sparse_file(txt, "TEL-VIX CUT-1.0/A/B/1,20/\n", kTwoGigabytes));

    ChildRun run = run_in_child([&] {
        KbfSummary s;
        return read_kbf_summary(kbf, &s) ? 1 : 0;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the material file was read whole";

    run = run_in_child([&] {
        CountingUi ui;
        const int r = compile_kbf_txt(txt, dir + "/S.kbf", ui);
        return r == 0 && ui.errors.size() == 1 && ui.errors[0].find("4 MB") != std::string::npos ? 1 : 0;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 1) << "refused with a message naming the limit";
    EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the source was read whole";
    EXPECT_FALSE(std::filesystem::exists(dir + "/S.kbf"));

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
