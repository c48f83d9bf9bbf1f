// The HPGL post's parts linked statically, for the cases that drive its
// writer and walk directly: a temporary folder per case with the post table
// and the environment file, a job record filled as the engraving output
// fills it, and the output read back.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "plugins/post_param.h"
#include "plugins/qesta/hpglout.h"
#include "plugins/qesta/hpglshell.h"
#include "plugins/qesta/hpgltable.h"
#include "plugins/qesta/hpglwalk.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/support/bytes_check.h"  // fixture_path

// The header line of every table of the cases.
inline const std::string kQestaHeader = "/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Engraver/qesta.dll/T.DEF\n";

// Prefixes, separator and terminator only, 40 units per millimetre.
inline const std::string kPlainTable = kQestaHeader +
    "(10)pen down move: \"PD\"\n(11)pen up move: \"PU\"\n(20)separator: \",\"\n(21)terminator: \";\"\n"
    "(100)units: 40\n";

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An engraver speaking HPGL with a third coordinate: native arcs with the
// chord angle, feed and plunge commands, tools and spindle.
inline const std::string kEngraverTable = read_text(fixture_path("qesta/engraver.drv"));

class QestaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        hpgl_table = HpglTable{};
        hpgl_hooks() = HpglHooks{};
        folder_ = dir_.path().toStdString();
        out_ = folder_ + "/OUT.PLT";
        param_.record_size = sizeof(POST_PARAM);
        param_.dest = 2;
        param_.out_path = out_.c_str();
        param_.title = "";
        param_.user_folder = folder_.c_str();
        param_.scale = 1.0;
        param_.cut_list = list_.head();
        param_.table_w = 600;
        param_.table_h = 400;
        param_.mat_w = 300;
        param_.mat_h = 200;
        param_.arc_level = 3;
        param_.divide_len = 0.1;
        param_.reset_pass = &reset_;
        param_.bound_pass = &bound_;
        param_.layout = &layout_;
    }
    void TearDown() override { hpgl_hooks() = HpglHooks{}; }

    void table(const std::string& text) { std::ofstream(folder_ + "/TVIX-MV.DRV", std::ios::binary) << text; }
    void env(const std::string& text) { std::ofstream(folder_ + "/MORVANE.ENV", std::ios::binary) << text; }
    // Prepares the job record and runs its mode: the result.
    int run() {
        std::string why;
        const int r = hpgl_prepare(&param_, &why);
        if (r != 0) return r;
        return hpgl_run_mode();
    }
    // Runs and returns what was written (the result must be 0).
    std::string output() {
        const int r = run();
        EXPECT_EQ(r, 0);
        return read_text(out_);
    }

    QTemporaryDir dir_;
    std::string folder_, out_;
    CutListFixture list_;
    CPassTable reset_, bound_;
    PlateLayout layout_;
    POST_PARAM param_{};
};
