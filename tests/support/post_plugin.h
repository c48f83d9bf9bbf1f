// The G-code post plug-in as the program runs it, for the tests of what it
// writes: the built library loaded by dlopen with its exports taken by name,
// a private folder that is the user's folder and holds the plug-in's
// settings, and the record a post takes filled as the program fills it.
// Also what those tests read back from an NC program (the words of a line,
// the controller's modal state from line to line) and the settings the
// engraving commands give a job.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"
#include "plugins/exports.h"
#include "plugins/post_param.h"
#include "tests/support/env_guard.h"
#include "tests/support/plugin_host.h"
#include "toolpath/cutpath.h"

// The words of one NC line by letter ("G1X10.0" gives G 1, X 10.0);
// comments in parentheses are dropped.  Letters given twice keep the last.
inline std::map<char, double> words_of(const std::string& line) {
    std::map<char, double> w;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '(') {
            const size_t close = line.find(')', i);
            i = close == std::string::npos ? line.size() : close + 1;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // A number: optional sign, digits and one point (never read as
        // hexadecimal, "G0X10" is G 0 and X 10).
        size_t j = i + 1;
        if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
        while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
        if (j > i + 1) w[c] = std::atof(line.substr(i + 1, j - i - 1).c_str());
        i = j;
    }
    return w;
}

// One NC line read by a controller standing at (x, y, z): its words,
// whether it moves and where to (an axis it leaves out stays where it is).
// A motion word G0 to G3 changes `motion`, which stays in force after it.
struct NcStep {
    std::map<char, double> w;
    bool moves;
    double nx, ny, nz;
};
inline NcStep nc_step(const std::string& line, int& motion, double x, double y, double z) {
    NcStep s{words_of(line), false, x, y, z};
    if (s.w.count('G')) {
        const int g = static_cast<int>(s.w['G']);
        if (g >= 0 && g <= 3) motion = g;
    }
    s.moves = s.w.count('X') || s.w.count('Y') || s.w.count('Z');
    if (s.w.count('X')) s.nx = s.w['X'];
    if (s.w.count('Y')) s.ny = s.w['Y'];
    if (s.w.count('Z')) s.nz = s.w['Z'];
    return s;
}

// The job settings of the engraving commands in these tests: tool 1 at
// 18000 rpm, feed 600, plunge feed 200, the origin 10 mm above the top,
// rapid height 5 and rapid-plunge height 2.
inline void engraving_settings() {
    cur_tool = 1;
    cut_spindle = 18000;
    cut_feed = 600;
    cut_plunge_feed = 200;
    prog_origin = {0, 0, 10};
    z_rapid = 5;
    z_rapid_plunge = 2;
}

// A case with the post plug-in loaded: its own folder as the user's folder,
// the plug-in's settings under it (the earlier settings folder back after
// the case), the post record filled with what every post carries.
class PostPluginCase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        config_.emplace("XDG_CONFIG_HOME", folder_ + "/config");
    }
    void TearDown() override { config_.reset(); }

    // Loads the plug-in by the library name the post table gives and fills
    // the record: the size, a file as the destination, the user's folder.
    void load_post(const std::string& library) {
        ASSERT_TRUE(host_.load(library)) << host_.error();
        mv_post_ = host_.sym<DllPost_MvPost_fn>("DllPost_MvPost");
        last_error_ = host_.sym<DllPost_GetLastError_fn>("DllPost_GetLastError");
        ASSERT_NE(mv_post_, nullptr);
        ASSERT_NE(last_error_, nullptr);
        param_.record_size = sizeof(POST_PARAM);
        param_.dest = 1;
        param_.user_folder = folder_.c_str();
    }
    // The program `number` written in the case's folder as O<number>.NC.
    void name_program(const char* number) {
        out_path_ = folder_ + "/O" + number + ".NC";
        param_.out_path = out_path_.c_str();
        param_.prog_name = number;
    }

    QTemporaryDir dir_;
    std::string folder_, out_path_;
    std::optional<EnvGuard> config_;
    PluginHost host_;
    DllPost_MvPost_fn mv_post_ = nullptr;
    DllPost_GetLastError_fn last_error_ = nullptr;
    POST_PARAM param_{};
};

// The post with the table the program ships ("TVIX-MV.DRV") in the user's
// folder, writing program 1234 as the engraving output names it ("NC",
// arcs divided at 0.01 where they must be).
class ShippedPostPluginCase : public PostPluginCase {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PostPluginCase::SetUp());
        std::string table;
        ASSERT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV"), table));
        ASSERT_TRUE(atomic_write_file(folder_ + "/TVIX-MV.DRV", table));
        ASSERT_NO_FATAL_FAILURE(load_post("kovrin.dll"));
        param_.title = "NC";
        name_program("1234");
        param_.divide_len = 0.01;
    }
};
