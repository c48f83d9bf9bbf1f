// Posts a cut path list through a post table given as text into a new file
// of a private temporary folder and reads the program back: what the tests
// of the job walk and of arcs check.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/post_param.h"
#include "tests/kovrin/cutlist_fixture.h"

class PostFile {
public:
    bool valid() const { return dir_.isValid(); }

    // The program written for the list through the table (tolerance
    // 0.01 mm, program name "1000"); the job's result into *result when
    // given, else a failure when it is not 0.
    std::string run(const std::string& table, CutListFixture& list, int* result = nullptr,
                    const std::string& kbf = {}, double thickness = 0) {
        EXPECT_EQ(load_post_table_bytes(table), POST_TABLE_OK) << post_table_error();
        post_job_reset();
        post_job.tolerance = 0.01;
        const std::string path = dir_.path().toStdString() + "/job" + std::to_string(++files_) + ".nc";
        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = list.head();
        const std::string folder = dir_.path().toStdString();
        p.user_folder = folder.c_str();
        p.kbf_file = kbf.c_str();
        p.thickness = thickness;
        const int r = post_run(path.c_str(), "1000", &p);
        if (result) *result = r;
        else EXPECT_EQ(r, 0) << post_job_error();
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
    int files_ = 0;
};
