// A job through the shipped G-code post table, as the tests of its output
// run it: a private folder, the table loaded afresh, the program named
// O0999.NC there, and a list of small squares of any length (about 95 bytes
// of program a square) to make a job as long as a case needs.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "platform/files.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/link.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "tests/kovrin/cutlist_fixture.h"

// A program an earlier job left, which a job that fails must keep.
inline const char* const kOldProgram = "%\r\n(PROGRAM 0999)\r\nG0X1.0Y1.0\r\nM30\r\n%\r\n";

// The head of a job as the engraving builders lay it out: the program's
// origin at (x, y, z), tool 1 at 18000 rpm, feed 600, plunge feed 200,
// rapid height 5 and rapid-plunge height 2.
inline void engraving_job_head(CutListFixture& l, double x, double y, double z) {
    l.origin(x, y, z);
    l.tool(1);
    l.speed(18000);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(2);
}

// `n` squares of 2 mm cut 0.5 deep, as the engraving builders lay them out.
inline void squares(CutListFixture& l, int n) {
    engraving_job_head(l, 0, 0, 10);
    for (int i = 0; i < n; ++i) {
        const double x = 5 + (i % 40) * 3, y = 5 + (i / 40) * 3;
        l.rapid(x, y);
        l.down(-0.5);
        l.line(x + 2, y);
        l.line(x + 2, y + 2);
        l.line(x, y + 2);
        l.line(x, y);
        l.up(5);
    }
}

class ShippedPostJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        symbol_table.Init();
        post_table.Reset();
        ASSERT_EQ(load_post_table(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV").c_str()), POST_TABLE_OK)
            << post_table_error();
        set_cancel_end_section(&run_cancel_end_section);
        target_ = folder_ + "/O0999.NC";
    }
    void TearDown() override {
        current_post_dialog.store(nullptr);
        set_cancel_end_section(nullptr);
    }

    // Posts the list to `path` (a file, pipe or device) as program 999.
    int Post(CutListFixture& list, const std::string& path) {
        post_job_reset();
        post_job.tolerance = 0.01;
        reset_cancel_end();
        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = list.head();
        p.user_folder = folder_.c_str();
        return post_run(path.c_str(), "999", &p);
    }

    QTemporaryDir dir_;
    std::string folder_, target_;
};
