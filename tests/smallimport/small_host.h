// The small import plug-ins (NC programs, HPGL, Illustrator, IGES) loaded
// with dlopen for one test case each, as the program loads them, with a
// private temporary folder for the files a case writes, and a short text
// form of the records a read returns.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "plugins/exports.h"
#include "plugins/import_records.h"
#include "tests/support/operator_text.h"
#include "tests/support/plugin_host.h"

namespace small_test {

// A coordinate to three decimals without trailing zeros.
inline std::string num(double v) {
    if (std::fabs(v) < 0.0005) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}
inline std::string pt(IPT p) { return "(" + num(p.x) + "," + num(p.y) + ")"; }

// One record: L line, A2/A3 clockwise/counter-clockwise arc with its
// centre, C circle, P point, B cubic with its control points, PL polyline
// ("PL*" closed) with its segments in braces.
inline std::string describe(const IMPORT_NODE* n) {
    switch (n->kind) {
    case IK_LINE: {
        auto* l = static_cast<const IMPORT_LINE*>(n);
        return "L" + pt(l->sp) + "-" + pt(l->ep);
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<const IMPORT_ARC*>(n);
        return std::string(n->kind == IK_ARC_CW ? "A2" : "A3") + pt(a->sp) + "-" + pt(a->ep) + "c" + pt(a->cp);
    }
    case IK_CIRCLE: {
        auto* c = static_cast<const IMPORT_CIRCLE*>(n);
        return "C" + pt(c->cp) + "r" + num(c->rad);
    }
    case IK_POINT: return "P" + pt(static_cast<const IMPORT_POINT*>(n)->pt);
    case IK_BEZIER4: {
        auto* b = static_cast<const IMPORT_BEZIER4*>(n);
        return "B" + pt(b->sp) + "-" + pt(b->ep) + "[" + pt(b->c1) + pt(b->c2) + "]";
    }
    case IK_PLINE: {
        auto* p = static_cast<const IMPORT_PLINE*>(n);
        std::string s = (p->flags & INF_CLOSED) ? "PL*{" : "PL{";
        int i = 0;
        for (const IMPORT_NODE* g = p->segs.first; g && i < p->segs.no; g = g->next, ++i)
            s += (i ? ";" : "") + describe(g);
        return s + "}";
    }
    default: return "?" + std::to_string(n->kind);
    }
}

inline std::string describe(const IMPORT_EHEAD* h) {
    std::string s;
    int i = 0;
    for (const IMPORT_NODE* n = h->first; n && i < h->no; n = n->next, ++i) s += (i ? " " : "") + describe(n);
    return s;
}

// Every record of a list (segments included) and whether the links and
// counts agree.
inline bool list_sound(const IMPORT_EHEAD* h, std::vector<const IMPORT_NODE*>* all = nullptr) {
    int count = 0;
    const IMPORT_NODE* prev = nullptr;
    for (const IMPORT_NODE* n = h->first; n; prev = n, n = n->next) {
        if (++count > h->no || n->prev != prev) return false;
        if (all) all->push_back(n);
        if (n->kind == IK_PLINE && !list_sound(&static_cast<const IMPORT_PLINE*>(n)->segs, all)) return false;
    }
    return count == h->no && h->last == prev;
}

// The plug-in of a prefix ("Vardo" ...) loaded with dlopen, with its nine
// exports and a private temporary folder.
class SmallLib {
public:
    explicit SmallLib(const char* prefix) : prefix_(prefix) {}

    void open() {
        ASSERT_TRUE(host_.load(prefix_)) << host_.error();
        auto bind = [&](auto& slot, const char* name) {
            slot = host_.sym<std::remove_reference_t<decltype(slot)>>((prefix_ + name).c_str());
            EXPECT_NE(slot, nullptr) << prefix_ << name;
        };
        bind(GetVersion, "_GetVersion");
        bind(Read, "_Read");
        bind(GetEHead, "_GetEHead");
        bind(GetBlock, "_GetBlock");
        bind(GetBlockHead, "_GetBlockHead");
        bind(GetLayer, "_GetLayer");
        bind(SetFlagEx, "_SetFlagEx");
        bind(Free, "_Free");
        bind(GetLastError, "_GetLastError");
        char tmpl[] = "/tmp/smallimport-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void close() {
        if (Free) Free();
        EXPECT_TRUE(host_.unload()) << "the plug-in stays in the process";
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (!dir_.empty()) {
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
    }

    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Reads the bytes as a file; the result code.
    int read_text(const std::string& bytes, const char* name = "in.txt") {
        if (Free) Free();
        return Read(write(name, bytes).c_str());
    }
    // The records of the last read in their text form.
    std::string got() { return describe(GetEHead()); }
    std::string message(int* line = nullptr) {
        int l = -7;
        const char* m = GetLastError(0, &l);
        if (line) *line = l;
        if (!m) return "(null)";
        // The plug-ins hand back Big5: read it as such, strictly.
        const std::optional<std::string> text = operator_text::strict_big5(m);
        return text ? *text : "(no Big5 text) " + std::string(m);
    }

    std::string prefix_;
    PluginHost host_;
    std::string dir_;
    Import_GetVersion_fn GetVersion = nullptr;
    Import_Read_fn Read = nullptr;
    Import_GetEHead_fn GetEHead = nullptr;
    Import_GetBlock_fn GetBlock = nullptr;
    Import_GetBlockHead_fn GetBlockHead = nullptr;
    Import_GetLayer_fn GetLayer = nullptr;
    Import_SetFlagEx_fn SetFlagEx = nullptr;
    Import_Free_fn Free = nullptr;
    Import_GetLastError_fn GetLastError = nullptr;
};

// The plug-in of a prefix, freshly loaded for each case.
class SmallPlugin : public ::testing::Test, public SmallLib {
protected:
    explicit SmallPlugin(const char* prefix) : SmallLib(prefix) {}
    void SetUp() override { open(); }
    void TearDown() override { close(); }
};

// The plug-in's profile file in a private configuration folder for the
// case (restored afterwards).
class ProfileFolder {
public:
    explicit ProfileFolder(const std::string& dir) {
        const char* old = getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        if (old) old_ = old;
        dir_ = dir + "/config";
        mkdir(dir_.c_str(), 0700);
        mkdir((dir_ + "/Zemrak").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~ProfileFolder() {
        if (had_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void write(const std::string& app, const std::string& text) {
        std::ofstream(dir_ + "/Zemrak/" + app + ".ini") << text;
    }

private:
    std::string dir_, old_;
    bool had_ = false;
};

// A program on the search path, or empty.
inline std::string find_tool(const char* name) {
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t b = 0;
    while (b <= p.size()) {
        size_t e = p.find(':', b);
        if (e == std::string::npos) e = p.size();
        std::string cand = p.substr(b, e - b) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0) return cand;
        b = e + 1;
    }
    return {};
}

}  // namespace small_test
