// Whole DXF drawings through the real DXF plug-in into the drawing's
// records: splines and ellipses (files without text, written by ezdxf)
// cover the box ezdxf gives for them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/entity.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "core/plugin.h"

namespace {

std::string fixture(const std::string& name) { return std::string(MV_FIXTURES_DIR) + "/dxf/" + name; }

TEST(DxfImport, DrawingsWithoutTextCoverEzdxfsBox) {
    set_plugin_folder(MV_PLUGIN_DIR);
    std::ifstream in(fixture("extents.txt"));
    std::string line;
    int files = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        double want[4];
        ls >> name >> want[0] >> want[1] >> want[2] >> want[3];
        if (name != "splines_r2018" && name != "ellipses_r2018" && name != "nest_r2018") continue;
        SCOPED_TRACE(name);
        ++files;
        double ext[4];
        ASSERT_EQ(ImportDxf(fixture(name + ".dxf").c_str(), &ext[0], &ext[1], &ext[2], &ext[3]), 0);
        ASSERT_GT(import_list.no, 0);
        measure_ehead(&import_list);
        double got[4];
        ASSERT_EQ(ext_of_ehead(&import_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        const double size = std::max(want[2] - want[0], want[3] - want[1]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.001 * size) << k;
        import_lists_free();
    }
    EXPECT_EQ(files, 3);
}

}  // namespace
