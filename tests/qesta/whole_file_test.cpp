// The HPGL post's output to a file over an earlier one: written whole or
// not at all, the earlier file kept byte for byte when a file-size limit
// cuts the job short (its signal ignored, or ending the program); a file
// nobody may write is refused with the file's name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/qesta/qesta_fixture.h"
#include "tests/support/whole_file.h"

namespace {

class HpglWholeFile : public QestaTest {
protected:
    void SetUp() override {
        QestaTest::SetUp();
        table(kPlainTable);
        list_.origin(0, 0, 0);
        for (int i = 0; i < 3000; ++i) list_.line(10 + i % 97, 5 + i % 89);
        param_.cut_list = list_.head();
        out_ = folder_ + "/招牌.PLT";
        param_.out_path = out_.c_str();
    }
    const std::string earlier_ = "PU0,0;PD400,0;PU;\n";
};

}  // namespace

TEST_F(HpglWholeFile, ACutShortJobKeepsTheEarlierFile) {
    ASSERT_NO_FATAL_FAILURE(expect_size_limit_keeps(out_, earlier_, [&] { return run() == HPGL_WRITE_FAILED; }));
    // The next job removes what the killed one left and replaces the file.
    const std::string whole = output();
    EXPECT_GT(whole.size(), 20000u);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"TVIX-MV.DRV", "招牌.PLT"}));
}

TEST_F(HpglWholeFile, AFileNobodyMayWriteIsRefused) {
    std::ofstream(out_, std::ios::binary) << earlier_;
    ASSERT_EQ(::chmod(out_.c_str(), 0444), 0);
    EXPECT_EQ(run(), HPGL_FILE_FAILED);
    EXPECT_EQ(hpgl_failed_name(), out_);
    EXPECT_EQ(read_text(out_), earlier_);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"TVIX-MV.DRV", "招牌.PLT"}));
}
