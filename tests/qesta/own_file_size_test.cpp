// The HPGL post's own reading of the connection settings given a 2 GB
// environment file (a sparse file): refused from its size, in bounded
// memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "plugins/qesta/hpglshell.h"
#include "tests/support/big_file.h"

namespace {

TEST(QestaOwnFiles, AnEnvironmentFileOfTwoGigabytesIsNotRead) {
    char tmpl[] = "/tmp/qesta-size-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_TRUE(make_sparse_file(dir + "/MORVANE.ENV", "[MvIo]\r\nPort=2\r\n", kTwoGigabytes));
    const ChildRun run = run_in_child([&] {
        MvIoSettings s;
        return read_mvio_settings(dir, &s) ? 1 : 0;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the file was read whole";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
