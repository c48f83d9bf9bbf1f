// The cutter driver library over stand-ins of the maker's port library:
// which calls are made in which order, the result codes and texts of each
// failure, and the library's exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "platform/encoding.h"

namespace fs = std::filesystem;

namespace {

using TvixWhFn = int (*)(const char*, int*, double);
using ErrCodeFn = int (*)();
using ErrStrFn = const char* (*)();
using StandInSetFn = void (*)(int fail, int x0, int y0, int x1, int y1);
using StandInLogFn = const char* (*)();

// The driver copied into a folder of its own beside one stand-in (named as
// the maker's library), both loaded by the test.
class Driver {
public:
    explicit Driver(const std::string& variant) {
        std::string tmpl = (fs::temp_directory_path() / "mv-halvo.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        fs::copy_file(fs::path(MV_PLUGIN_DIR) / "libhalvo.so", fs::path(dir_) / "libhalvo.so");
        const fs::path port = fs::path(dir_) / "libRDUPSLT.so";
        fs::copy_file(fs::path(MV_TEST_PLUGIN_DIR) / ("librdup" + variant + ".so"), port);
        stand_in_ = dlopen(port.c_str(), RTLD_NOW | RTLD_LOCAL);
        driver_ = dlopen((fs::path(dir_) / "libhalvo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!stand_in_ || !driver_) return;
        set = reinterpret_cast<StandInSetFn>(dlsym(stand_in_, "StandIn_Set"));
        log = reinterpret_cast<StandInLogFn>(dlsym(stand_in_, "StandIn_Log"));
        query = reinterpret_cast<TvixWhFn>(dlsym(driver_, "fnTvixWh"));
        code = reinterpret_cast<ErrCodeFn>(dlsym(driver_, "fnTvixWhGetErrCode"));
        text = reinterpret_cast<ErrStrFn>(dlsym(driver_, "fnTvixWhGetErrStr"));
    }
    ~Driver() {
        if (driver_) dlclose(driver_);
        if (stand_in_) dlclose(stand_in_);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    bool ok() const { return set && log && query && code && text; }

    StandInSetFn set = nullptr;
    StandInLogFn log = nullptr;
    TvixWhFn query = nullptr;
    ErrCodeFn code = nullptr;
    ErrStrFn text = nullptr;

private:
    std::string dir_;
    void* stand_in_ = nullptr;
    void* driver_ = nullptr;
};

constexpr const char* kOpen = "Open(USB01,0xC0000000,0,0,3,0x80,0);";
constexpr const char* kRead = "ReadSlot(16,0,1,0,8);";
constexpr const char* kClose = "Close();";

TEST(CutterDriver, CallsAndCodesOverStandIns) {
    const struct {
        const char* variant;
        int fail;  // bit 0 Open, bit 1 ReadSlot, bit 2 Close fails
        int code;
        const char* text;
        std::string calls;
    } rows[] = {
        {"noclose", 0, 12, "ERROR PF_Close", ""},  // Open is never called
        {"noopen", 0, 10, "ERROR PF_Open", ""},
        {"noreadslot", 0, 11, "ERROR PF_ReadSlot", ""},
        {"full", 1, 20, "ERROR m_pfOpen\n", std::string(kOpen) + kClose},
        {"full", 1 | 4, 20, "ERROR m_pfOpen\n", std::string(kOpen) + kClose},
        {"full", 2, 21, "ERROR m_pfReadSlot\n", std::string(kOpen) + kRead + kClose},
        {"full", 4, 22, "ERROR m_pfClose\n", std::string(kOpen) + kRead + kClose},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.variant << " fail " << r.fail);
        Driver d(r.variant);
        ASSERT_TRUE(d.ok());
        d.set(r.fail, 1, 2, 3, 4);
        int rect[4] = {-7, -7, -7, -7};
        EXPECT_EQ(d.query("USB01", rect, 40), r.code);
        EXPECT_EQ(d.code(), r.code);
        EXPECT_STREQ(d.text(), r.text);
        EXPECT_EQ(std::string(d.log()), r.calls);
        // Only a successful read writes the output (a failing Close after
        // it leaves the values read).
        const int expect0 = r.code == 22 ? 1 : -7;
        EXPECT_EQ(rect[0], expect0);
    }
}

TEST(CutterDriver, SuccessKeepsTheLastErrorText) {
    Driver d("full");
    ASSERT_TRUE(d.ok());
    d.set(1, 0, 0, 0, 0);
    int rect[4] = {};
    ASSERT_EQ(d.query("USB01", rect, 40), 20);
    d.set(0, -8000, -6000, 8000, 6000);
    EXPECT_EQ(d.query("USB01", rect, 40), 0);
    EXPECT_EQ(d.code(), 0);
    EXPECT_STREQ(d.text(), "ERROR m_pfOpen\n");
    EXPECT_EQ(rect[0], -8000);
    EXPECT_EQ(rect[1], -6000);
    EXPECT_EQ(rect[2], 8000);
    EXPECT_EQ(rect[3], 6000);
    EXPECT_EQ(std::string(d.log()), std::string(kOpen) + kRead + kClose);
}

// Without the port library beside it the driver answers code 1; it never
// looks for the library anywhere else.
TEST(CutterDriver, PortLibraryOnlyBesideTheDriver) {
    void* lib = dlopen((std::string(MV_PLUGIN_DIR) + "/libhalvo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto query = reinterpret_cast<TvixWhFn>(dlsym(lib, "fnTvixWh"));
    auto text = reinterpret_cast<ErrStrFn>(dlsym(lib, "fnTvixWhGetErrStr"));
    ASSERT_TRUE(query && text);
    int rect[4] = {3, 3, 3, 3};
    EXPECT_EQ(query("USB01", rect, 40), 1);
    // Said in the program's words, with the library file it looked for.
    EXPECT_EQ(std::string(text()), utf8_to_big5("無法詢問切割機:找不到它的連接埠程式庫 'libRDUPSLT.so'"));
    EXPECT_EQ(rect[0], 3);
    dlclose(lib);
}

TEST(CutterDriver, ExportsOnlyItsFiveEntryPoints) {
    const std::string cmd = "nm -D --defined-only --extern-only " + std::string(MV_PLUGIN_DIR) + "/libhalvo.so";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        in >> addr >> kind >> name;
        if (!name.empty()) names.insert(name);
    }
    ASSERT_EQ(pclose(f), 0);
    const std::set<std::string> expected = {"fnTvixWh", "fnTvixWhFree", "fnTvixWhGetErrCode", "fnTvixWhGetErrStr",
                                            "fnTvixWhGetVersion"};
    EXPECT_EQ(names, expected);
}

}  // namespace
