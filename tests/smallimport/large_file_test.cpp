// Files far larger than what they draw: the Illustrator reader reads its
// body as it goes (a 2 GB file costs no more memory than a small one), and
// the IGES reader keeps no more directory entries than one import may make
// records.  Both stop at the import's entity budget, given small here so
// that the cases are quick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/importkit/import_kit.h"
#include "plugins/nuvic/ai_reader.h"
#include "plugins/trobel/iges_reader.h"
#include "tests/support/big_file.h"

namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/smallimport-large-XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(SmallImportLarge, IllustratorFileOfTwoGigabytesReadWithinItsBudget) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/large.ai";
    std::string head = "%!PS-Adobe-3.0\n%%EndSetup\n";
    for (int i = 0; i < 500; ++i) head += std::to_string(i) + " 0 m " + std::to_string(i) + " 5 L S\n";
    // The rest of the 2 GB is a hole: no disk, only length.
    ASSERT_TRUE(make_sparse_file(path, head, kTwoGigabytes));
    import_kit_reset();
    import_begin_read();
    import_budget_reset(100);
    const uint64_t peak = peak_rss_bytes();
    EXPECT_EQ(read_ai_file(path), IMPORT_ERR_MEMORY);
    EXPECT_TRUE(import_budget_spent());
    EXPECT_LT(peak_rss_bytes(), peak + (200u << 20)) << "the file was read whole";
    import_kit_reset();
}

// One IGES record: text in columns 1-72, the letter and the number.
std::string iges_record(const std::string& text, char letter, int seq) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%7d\n", letter, seq);
    std::string t = text.substr(0, 72);
    t.resize(72, ' ');
    return t + tail;
}

// A directory of `entities` entries of a type that is passed over, each
// with its parameter record.
std::string iges_directory_of(int entities) {
    std::string s = iges_record("Large", 'S', 1) + iges_record("1H,,1H;,4HTEST;", 'G', 1);
    char buf[96];
    for (int i = 0; i < entities; ++i) {
        std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d%8d%8d%8d", 406, i + 1, 0, 1, 0, 0, 0, 0);
        s += iges_record(buf, 'D', 2 * i + 1);
        std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d", 406, 0, 0, 1, 0);
        s += iges_record(buf, 'D', 2 * i + 2);
    }
    for (int i = 0; i < entities; ++i) {
        std::string params = "406,1,1HX;";
        params.resize(64, ' ');
        std::snprintf(buf, sizeof buf, "%8d", 2 * i + 1);
        s += iges_record(params + buf, 'P', i + 1);
    }
    return s;
}

TEST(SmallImportLarge, IgesDirectoryKeptOnlyWithinTheBudget) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        int entities;
        long long budget;
        int result;
        bool spent;
    };
    const Case cases[] = {
        {40, 40, 0, false},
        {41, 40, IMPORT_ERR_MEMORY, true},
        {400, 40, IMPORT_ERR_MEMORY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entities);
        const std::string path = dir.path() + "/dir" + std::to_string(c.entities) + ".igs";
        std::ofstream(path, std::ios::binary) << iges_directory_of(c.entities);
        import_kit_reset();
        import_begin_read();
        import_budget_reset(c.budget);
        EXPECT_EQ(read_iges_file(path), c.result);
        EXPECT_EQ(import_budget_spent(), c.spent);
        EXPECT_EQ(import_entity_head()->no, 0);
        import_kit_reset();
    }
}

}  // namespace
