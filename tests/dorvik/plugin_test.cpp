// The library as the program loads it: libdorvik.so through dlopen, its
// one export by name, the parameter block made by the callers' writer; and
// hostile images made byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "dorvik/rtv.h"
#include "platform/bytes.h"
#include "plugins/exports.h"
#include "tests/dorvik/modal_watcher.h"
#include "tests/dorvik/rtv_fixture.h"
#include "tests/support/plugin_host.h"

namespace {

std::set<std::string> dynamic_exports(const std::string& lib) {
    std::set<std::string> out;
    const std::string cmd = "nm -D --defined-only --extern-only '" + lib + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return out;
    char line[512];
    while (fgets(line, sizeof line, p.get())) {
        char addr[64], type[8], name[400];
        if (sscanf(line, "%63s %7s %399s", addr, type, name) == 3 && std::string(type) == "T") out.insert(name);
    }
    return out;
}

TEST(RtvPlugin, ExportsOnlyItsEntry) {
    EXPECT_EQ(dynamic_exports(PluginHost::path_of("dorvik")), std::set<std::string>{"RTVImageFile"});
}

TEST(RtvPlugin, TracesThroughTheParameterBlock) {
    PluginHost host;
    ASSERT_TRUE(host.load("Dorvik.dll")) << host.error();
    auto rtv = host.sym<RTVImageFile_fn>("RTVImageFile");
    ASSERT_NE(rtv, nullptr);
    TempDir d;
    Bitmap b(30, 30);
    b.rect(5, 5, 10, 10);
    const std::string pcx = write_pcx(d.path(), "sq.pcx", b);

    ModalWatcher watch;
    uint8_t block[kRtvParamSize];
    ASSERT_TRUE(rtv_param_write(block, sizeof block, pcx.c_str(), 0, 1, 1));
    ASSERT_EQ(rtv(block), RTV_OK);
    OrgFile f;
    ASSERT_EQ(read_org_file(org_path_for(pcx), &f), OrgRead::ok);
    EXPECT_EQ(f.records.size(), 4u);

    // An image item of four bytes (a 32-bit address) or none at all.
    uint8_t short_addr[kRtvParamSize] = {RTV_ITEM_IMAGE, 4, 0, 0, 0, 1, 2, 3, 4, 0xFF};
    EXPECT_EQ(rtv(short_addr), RTV_NO_IMAGE);
    uint8_t none[kRtvParamSize] = {RTV_ITEM_METHOD, 2, 0, 0, 0, 1, 0, 0xFF};
    EXPECT_EQ(rtv(none), RTV_NO_IMAGE);
    EXPECT_FALSE(rtv_param_write(block, 20, pcx.c_str(), 0, 1, 1));
    EXPECT_EQ(watch.counts, std::vector<std::string>{"4"});
    EXPECT_EQ(watch.boxes.size(), 2u);
}

// Hostile images: each gives the code of the table and no sanitizer report.
TEST(RtvPlugin, HostileImages) {
    auto head = [](int xmax, int ymax, int bpl) {
        std::vector<uint8_t> h(128, 0);
        ByteWriter w(h.data(), h.size());
        w.u8(10);
        w.u8(5);
        w.u8(1);
        w.u8(1);
        for (int v : {0, 0, xmax, ymax, 72, 72}) w.u16(uint16_t(v));
        w.zeros(49);
        w.u8(1);
        w.u16(uint16_t(bpl));
        return h;
    };
    // A 16 x 4 image: rows of two bytes; 0x00 is black.
    auto image = [&](std::vector<uint8_t> data) {
        std::vector<uint8_t> f = head(15, 3, 2);
        f.insert(f.end(), data.begin(), data.end());
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int want;
        long black_area;  // of the outlines traced
    };
    const std::vector<Case> cases = {
        // A run of 63 black bytes in row 0 ends at the row's end; rows 1-3
        // follow as the file has them (white, black, white).
        {"run past the row end", image({0xFF, 0x00, 0xC2, 0xFF, 0x00, 0x00, 0xC2, 0xFF}), 0,
         16 + 16},
        // Cut in row 2: its rest and row 3 read white.
        {"cut mid-row", image({0xC2, 0xFF, 0xC2, 0x00, 0x00}), 0, 16 + 8},
        {"header only", image({}), 0, 0},
        {"65535 x 65535, no data", [&] { return head(65535, 65535, 8192); }(), 0, 0},
        {"65535 x 65535, no bytes per line", [&] { return head(65535, 65535, 0); }(), 0, 0},
        {"cut header", [&] { auto h = head(15, 3, 2); h.resize(60); return h; }(), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string path = d.path() + "/hostile.pcx";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        for (int method : {0, 1}) {
            const Traced t = trace_file(path, method, 1, 1);
            EXPECT_EQ(t.result, c.want);
            if (c.want != 0 || method != 0) continue;
            double area = 0;
            for (const Polyline& p : t.lines) area += std::fabs(p.area());
            EXPECT_DOUBLE_EQ(area, double(c.black_area));
        }
    }
}

}  // namespace
