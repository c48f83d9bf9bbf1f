// DXF drawings whose blocks are placed with unequal x and y scales, nested
// inside one another, read by the import command's own road (the DXF
// plug-in keeping the drawing's references, the program making its
// definitions and instances) and engraved with the single tool.  Every
// piece is held against an exact reading of the same file by ezdxf
// (tests/pavlo/ezdxf_measure.py under /usr/bin/python3, taking nested
// references apart through the product of their placements, arcs and
// circles as the ellipses an uneven placement makes of them): every point of
// the drawing, walked down through its instances, lies on ezdxf's geometry
// and every point of that on the drawing, within 0.005 mm; and the cut list
// of the engraving holds every piece the same way.  Pieces ezdxf has under
// a ten-thousandth of a millimetre across, which the import drops, are not
// asked for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "tests/output/dxf_exact_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"

namespace {

using dxf_exact::Chain;

class DxfUneven : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_globals();
        install_msg_capture();
        msg_capture().clear();
        char tmpl[] = "/tmp/mv-dxfuneven.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ehead_free(&block_list);
        init_block_list();
        set_plugin_folder(MV_PAVLO_DIR);
    }
    void TearDown() override {
        free_cut_list(&cut_list);
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
        reset_all_globals();
        std::filesystem::remove_all(dir_);
    }
    // Reads the drawing as the import command does: the kept definitions
    // join the drawing's, the entities its list, every one selected.
    int import_file(const std::string& path) {
        double ext[4];
        const int r = ImportDxf(path.c_str(), &ext[0], &ext[1], &ext[2], &ext[3]);
        ehead_splice(&block_list, &import_block_list);
        ehead_splice(&draw_list, &import_list);
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= 1;
        measure_ehead(&draw_list);
        return r;
    }
    // The single-tool engraving of every shape of the drawing, once each.
    void engrave_all() {
        flush_cut_modal();
        cut_z = z_cut_depth;
        single_pass_mode = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) ASSERT_EQ(cut_entity_single(e, nullptr), 0);
        add_rapid_z(z_rapid);
    }
    std::string dir_;
};

std::string boxes_text() {
    std::string s;
    for (const MsgBoxRequest& b : msg_capture().boxes) s += "\n  " + big5_to_utf8(b.text);
    return s;
}

}  // namespace

// The three drawings of the fixtures: a chain of five blocks placed
// unevenly with a grid of four cells (some 130 entities, refused as past
// the million the import takes), a circle in a block far from the origin
// behind three references of which the drawing's is uneven (held, but not
// engraved), and a block drawn a hundred thousand times large placed 1e-5
// by 5e-6 (its circle and arc came in round, 2.7 mm off their ellipses).
TEST_F(DxfUneven, FixturesComeInAndAreEngravedWhereEveryLevelPlacesThem) {
    const char* files[] = {
        "uneven-reference-chain-refused-as-over-a-million-entities.dxf",
        "uneven-nested-block-circle-not-engraved-mils.dxf",
        "uneven-scale-under-1e-5-nested-taken-as-even.dxf",
    };
    std::vector<std::string> paths;
    for (const char* f : files) paths.push_back(std::string(MV_FIXTURES_DIR) + "/dxf/" + f);
    std::string why;
    const std::vector<std::vector<Chain>> exact = dxf_exact::ezdxf_pieces(paths, dir_, &why);
    if (why == dxf_exact::kNoEzdxf) GTEST_SKIP() << why;
    ASSERT_EQ(exact.size(), paths.size()) << why;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(files[i]);
        ASSERT_FALSE(exact[i].empty());
        msg_capture().clear();
        const int r = import_file(paths[i]);
        EXPECT_EQ(r, 0) << boxes_text();
        EXPECT_GT(draw_list.no, 0);

        const std::vector<Chain> held = dxf_exact::drawing_pieces(&draw_list);
        const dxf_exact::Gap drawn = dxf_exact::both_ways(held, exact[i]);
        EXPECT_LE(drawn.ours_off, dxf_exact::kTol) << "a point of the drawing off ezdxf's, at " << drawn.ours_at.x
                                                   << ", " << drawn.ours_at.y;
        EXPECT_LE(drawn.theirs_off, dxf_exact::kTol)
            << "a point of ezdxf's geometry off the drawing, at " << drawn.theirs_at.x << ", " << drawn.theirs_at.y;

        if (r == 0) engrave_all();
        const std::vector<Chain> cut = dxf_exact::cut_pieces(cut_list);
        const dxf_exact::Gap engraved = dxf_exact::both_ways(cut, exact[i]);
        EXPECT_LE(engraved.ours_off, dxf_exact::kTol)
            << "a cut off ezdxf's geometry, at " << engraved.ours_at.x << ", " << engraved.ours_at.y;
        EXPECT_LE(engraved.theirs_off, dxf_exact::kTol)
            << "a point of ezdxf's geometry not cut, at " << engraved.theirs_at.x << ", " << engraved.theirs_at.y;

        free_cut_list(&cut_list);
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
        init_block_list();
    }
}
