// The DXF import plug-in loaded with dlopen for one test case, as the
// program loads it, with a private temporary folder for the files a case
// writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "plugins/import_records.h"
#include "tests/support/plugin_host.h"

namespace pavlo_test {

inline std::string fixture(const char* name) { return std::string(MV_FIXTURES_DIR) + "/dxf/" + name; }

// Binary mode keeps CR LF pairs and Big5 bytes as they stand in the file. A file that cannot be
// opened gives an empty string and no error, so callers check for something they expect in the
// text before they rely on it.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns what the command prints to its standard output. The exit status is dropped, and an empty
// string can mean that popen failed as well as that nothing was printed.
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// The plug-in, freshly loaded for each case, with its ten exports.
class Pavlo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.load("pavlo")) << host_.error();
        Read = host_.sym<Pavlo_Read_fn>("Pavlo_Read");
        GetEHead = host_.sym<Pavlo_GetEHead_fn>("Pavlo_GetEHead");
        GetBlockHead = host_.sym<Pavlo_GetBlockHead_fn>("Pavlo_GetBlockHead");
        GetBlock = host_.sym<Pavlo_GetBlock_fn>("Pavlo_GetBlock");
        GetLayer = host_.sym<Pavlo_GetLayer_fn>("Pavlo_GetLayer");
        SetFlag = host_.sym<Pavlo_SetFlag_fn>("Pavlo_SetFlag");
        SetFlagEx = host_.sym<Pavlo_SetFlagEx_fn>("Pavlo_SetFlagEx");
        Free = host_.sym<Pavlo_Free_fn>("Pavlo_Free");
        GetLastError = host_.sym<Pavlo_GetLastError_fn>("Pavlo_GetLastError");
        GetVersion = host_.sym<Pavlo_GetVersion_fn>("Pavlo_GetVersion");
        // ASSERT returns from SetUp at the first null export. GoogleTest still calls TearDown
        // then, which is why that one tests Free before calling it.
        ASSERT_TRUE(Read && GetEHead && GetBlockHead && GetBlock && GetLayer && SetFlag && SetFlagEx && Free &&
                    GetLastError && GetVersion);
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/pavlo-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The program's own call: keep multiline text, escapes and quadratic
        // curves.
        SetFlagEx(0xFFFFFFFF, 0x1006);
    }
    // The order counts: Free runs code of the library, so it comes before the unload, and rmdir
    // removes only an empty folder, so the files go first. A name written twice stands twice in
    // files_; the second unlink fails without effect.
    void TearDown() override {
        if (Free) Free();
        EXPECT_TRUE(host_.unload()) << "the plug-in stays in the process";
        for (const auto& f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }

    // The temporary stream closes at the end of its statement, so the file is complete on disk
    // before the path is returned. Writing the same name again replaces the content.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }

    int read(const std::string& path) { return Read(path.c_str(), &ext_[0], &ext_[1], &ext_[2], &ext_[3]); }

    // Takes the result as Big5 bytes, which suits reads by a byte caller; the wide tests cast the
    // pointer to char16_t themselves.
    std::string message(int* line = nullptr) {
        int l = -7;
        const char* m = static_cast<const char*>(GetLastError(0, &l));
        if (line) *line = l;
        return big5_to_utf8(m ? m : "");
    }

    std::vector<std::string> layer_names() {
        std::vector<std::string> out;
        IMPORT_LAYER_TABLE* t = GetLayer();
        for (int i = 0; i < t->recs.size; ++i) out.emplace_back(t->recs.data[i].name.a ? t->recs.data[i].name.a : "");
        return out;
    }
    // Compares raw bytes, so a Chinese name is passed in Big5. The record returned belongs to the
    // plug-in's table.
    const IMPORT_LAYER* layer(const std::string& name) {
        IMPORT_LAYER_TABLE* t = GetLayer();
        for (int i = 0; i < t->recs.size; ++i)
            if (name == (t->recs.data[i].name.a ? t->recs.data[i].name.a : "")) return &t->recs.data[i];
        return nullptr;
    }

    PluginHost host_;
    Pavlo_Read_fn Read = nullptr;
    Pavlo_GetEHead_fn GetEHead = nullptr;
    Pavlo_GetBlockHead_fn GetBlockHead = nullptr;
    Pavlo_GetBlock_fn GetBlock = nullptr;
    Pavlo_GetLayer_fn GetLayer = nullptr;
    Pavlo_SetFlag_fn SetFlag = nullptr;
    Pavlo_SetFlagEx_fn SetFlagEx = nullptr;
    Pavlo_Free_fn Free = nullptr;
    Pavlo_GetLastError_fn GetLastError = nullptr;
    Pavlo_GetVersion_fn GetVersion = nullptr;
    std::string dir_;
    std::vector<std::string> files_;
    // The odd start value 7 lets a test see that a failed read left the extents alone.
    double ext_[4] = {7, 7, 7, 7};
};

}  // namespace pavlo_test
