// Importing through the real DXF plug-in (ezdxf files of tests/fixtures/dxf)
// and through the small plug-ins' test libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/mtext.h"
#include "files/import_file.h"
#include "core/plugin.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const char* name) { return std::string(MV_FIXTURES_DIR) + "/dxf/" + name; }

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "mv_import_XXXXXX").string();
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<ENODE*> entities(const EHEAD& h) {
    std::vector<ENODE*> v;
    int n = 0;
    for (ENODE* e = h.first; e && n < h.no; e = e->next, ++n) v.push_back(e);
    return v;
}

class ImportFile : public testing::Test {
protected:
    void SetUp() override { set_plugin_folder(MV_PLUGIN_DIR); }
    void TearDown() override { import_lists_free(); }

    int import_dxf(const std::string& path, ImportReport* rep = nullptr) {
        double ext[4] = {};
        return ImportDxf(path.c_str(), &ext[0], &ext[1], &ext[2], &ext[3], rep);
    }
    const LayerRec* layer(const std::string& name) { return layer_table.GetAt(layer_table.Find(name.c_str())); }
};

}  // namespace

// Each plug-in layer becomes the drawing layer "_<name>", made once with the
// layer's state, colour and line type, and reused as it is by the next
// import; the entities go on them.
TEST_F(ImportFile, DxfLayersBecomeUnderscoreLayersMadeOnce) {
    ASSERT_EQ(import_dxf(fixture("layers_r2000.dxf")), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(dxf_acad_version, 15);
    EXPECT_GT(dxf_plugin_version, 0);
    struct Want {
        const char* name;
        int state, color, ltype;
    };
    const Want want[] = {
        {"_0", LAYER_ON, 7, 0},           {"_COLOUR7", LAYER_ON, 7, 0},      {"_COLOUR1", LAYER_ON, 12, 0},
        {"_OFF", LAYER_OFF, 10, 0},       {"_FROZEN", LAYER_OFF, 11, 0},     {"_LOCKED", LAYER_LOCK, 9, 0},
        {"_FROZENLOCKED", LAYER_LOCK, 13, 0}, {"_DASHLAYER", LAYER_ON, 7, 1}, {"_MYLAYER", LAYER_ON, 7, 0},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.name);
        const LayerRec* r = layer(w.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->state, w.state);
        EXPECT_EQ(r->color, w.color);
        EXPECT_EQ(r->ltype, w.ltype);
    }
    EXPECT_NEAR(layer("_THICK")->width, 0.35, 1e-9);
    EXPECT_EQ(layer("_0")->width, 0.0);  // the default width (-3) is none

    // The line and the circle on their layers; block references point to
    // the BLOCKs of import_block_list.
    const ENODE* line = nullptr;
    const ENODE* circle = nullptr;
    for (ENODE* e : entities(import_list)) {
        if (e->type == ET_LINE) line = e;
        if (e->type == ET_CIRCLE) circle = e;
        if (e->type == ET_INSERT) {
            bool listed = false;
            for (ENODE* b : entities(import_block_list)) listed = listed || as_insert(e)->block == as_block(b);
            EXPECT_TRUE(listed);
        }
    }
    ASSERT_NE(line, nullptr);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(line->layer, layer_table.Find("_COLOUR1"));
    EXPECT_EQ(circle->layer, layer_table.Find("_DASHLAYER"));
    const int entity_count = import_list.no;

    // Again: no layer is made twice, and one the operator changed stays so.
    const int count = layer_table.GetCount();
    layer_table.SetColor(layer_table.Find("_COLOUR7"), 3);
    import_lists_free();
    ASSERT_EQ(import_dxf(fixture("layers_r2000.dxf")), 0);
    EXPECT_EQ(layer_table.GetCount(), count);
    EXPECT_EQ(layer("_COLOUR7")->color, 3);
    EXPECT_EQ(import_list.no, entity_count);
}

TEST_F(ImportFile, Big5LayerNamesKeepTheirBytes) {
    ASSERT_EQ(import_dxf(fixture("big5_r2000.dxf")), 0);
    const std::string name = "_\xB9\xCF\xBC\x68\xA4\x40";
    const int index = layer_table.Find(name.c_str());
    ASSERT_GE(index, 0);
    ASSERT_EQ(import_list.no, 1);
    EXPECT_EQ(import_list.first->layer, index);
}

// Entities keep their layer in a byte: the plug-in layers that would lie
// past the drawing's 256th go nowhere, their entities go on the current
// layer, and one message says how many.
TEST_F(ImportFile, LayersPastTheByteGoOnTheCurrentLayerToldOnce) {
    TempDir dir;
    const std::string path = dir.path + "/many.dxf";
    {
        std::ofstream f(path, std::ios::binary);
        f << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n300\n";
        for (int i = 0; i < 300; ++i) f << "0\nLAYER\n2\nL" << i << "\n70\n0\n62\n7\n6\nCONTINUOUS\n";
        f << "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
        for (int i = 0; i < 300; ++i) f << "0\nLINE\n8\nL" << i << "\n10\n0\n20\n" << i << "\n11\n1\n21\n" << i << "\n";
        f << "0\nENDSEC\n0\nEOF\n";
    }
    layer_table.SetCurrent(4);
    ImportReport rep;
    ASSERT_EQ(import_dxf(path, &rep), 0);
    EXPECT_EQ(layer_table.GetCount(), 256);
    ASSERT_EQ(import_list.no, 300);
    int on_current = 0;
    for (ENODE* e : entities(import_list)) {
        if (e->layer == 4) ++on_current;
        else {
            EXPECT_EQ(layer_table.GetName(e->layer), "_L" + std::to_string(static_cast<int>(as_seg(e)->sp.y)));
        }
    }
    EXPECT_EQ(on_current, rep.unmapped);
    EXPECT_GT(rep.unmapped, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    char want[300];
    std::snprintf(want, sizeof want, load_str(2924), rep.unmapped);
    EXPECT_EQ(msg_capture().boxes[0].text, want);
}

// Layer names that the drawing file would cut to one name (its 8 bytes)
// are numbered apart, told once; a name that keeps its own 8 bytes stays.
TEST_F(ImportFile, LayersCutToOneStoredNameAreNumberedApart) {
    TempDir dir;
    const std::string path = dir.path + "/engrave.dxf";
    const char* names[] = {"ENGRAVE_OUTER", "ENGRAVE_INNER", "ENGRAVE_EDGE", "ENGRAVED", "CUT"};
    {
        std::ofstream f(path, std::ios::binary);
        f << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
        for (const char* n : names) f << "0\nLAYER\n2\n" << n << "\n70\n0\n62\n7\n6\nCONTINUOUS\n";
        f << "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
        for (int i = 0; i < 5; ++i) f << "0\nLINE\n8\n" << names[i] << "\n10\n0\n20\n" << i << "\n11\n1\n21\n" << i << "\n";
        f << "0\nENDSEC\n0\nEOF\n";
    }
    layer_table = CLayerTable();
    layer_table_init_default(layer_table);
    msg_capture().clear();
    ASSERT_EQ(import_dxf(path), 0);
    const std::vector<std::string> want = {"_ENGRAVE_OUTER", "_ENGRA~1", "_ENGRA~2", "_ENGRA~3", "_CUT"};
    ASSERT_EQ(import_list.no, 5);
    std::vector<std::string> stored;
    for (ENODE* e : entities(import_list)) {
        const std::string name = layer_table.GetName(e->layer);
        EXPECT_EQ(name, want[static_cast<size_t>(as_seg(e)->sp.y)]);
        stored.push_back(name.substr(0, 8));
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end()) << "one stored name each";
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    char text[300];
    std::snprintf(text, sizeof text, load_str(2963), 3, 8);
    EXPECT_EQ(msg_capture().boxes[0].text, text);
}

// The small plug-ins: every entity on the current layer, "by layer" as the
// current colour; a reader error gives the reader's code and the plug-in's
// text when it has one; a missing plug-in gives -1 and 2921.
TEST_F(ImportFile, SmallPluginsResultsAndMessages) {
    set_plugin_folder(MV_TEST_PLUGIN_DIR);
    layer_table.SetCurrent(6);
    cur_color = 11;
    struct Case {
        const char* path;
        int result;
        bool text_shown;
        size_t boxes;
    };
    const Case cases[] = {{"drawing.plt", 0, false, 0}, {"fail", 7, true, 1}, {"quiet", 8, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        msg_capture().clear();
        EHEAD target;
        ehead_init(&target);
        ImportReport rep;
        EXPECT_EQ(import_hpgl(c.path, &target, &rep), c.result);
        EXPECT_EQ(rep.text_shown, c.text_shown);
        EXPECT_EQ(msg_capture().boxes.size(), c.boxes);
        if (c.result == 0) {
            ASSERT_EQ(target.no, 1);
            EXPECT_EQ(target.first->layer, 6);
            EXPECT_EQ(target.first->color, 11);
        }
        ehead_free(&target);
    }

    TempDir empty;
    set_plugin_folder(empty.path);
    msg_capture().clear();
    EHEAD target;
    ehead_init(&target);
    EXPECT_EQ(import_ai("x.ai", &target), -1);
    EXPECT_EQ(target.no, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("libnuvic.so"), std::string::npos);
    double ext[4];
    EXPECT_EQ(ImportDxf("x.dxf", &ext[0], &ext[1], &ext[2], &ext[3]), -1);
    EXPECT_EQ(import_list.no, 0);
}

// A block reference with rows and columns gives one INSERT for every copy,
// on the grid of its spacings turned with it; an entity the plug-in could
// not read (a dimension whose block is missing) is passed over and one
// message names how many, while the rest of the drawing comes in.
TEST_F(ImportFile, GridReferencesGiveEveryCopyAndPassedOverEntitiesAreTold) {
    TempDir dir;
    const std::string path = dir.path + "/grid.dxf";
    {
        std::ofstream f(path, std::ios::binary);
        f << "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n"
             "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n4\n21\n0\n0\nCIRCLE\n8\n0\n10\n2\n20\n2\n40\n1\n0\nENDBLK\n0\nENDSEC\n"
             "0\nSECTION\n2\nENTITIES\n"
             "0\nINSERT\n8\n0\n2\nB\n10\n100\n20\n50\n50\n90\n70\n3\n71\n2\n44\n10\n45\n20\n"
             "0\nDIMENSION\n8\n0\n2\n*D9\n12\n0\n22\n0\n"
             "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n";
    }
    msg_capture().clear();
    ImportReport rep;
    ASSERT_EQ(import_dxf(path, &rep), 0);
    std::vector<DPT> at;
    int lines = 0;
    for (ENODE* e : entities(import_list)) {
        if (e->type == ET_INSERT) at.push_back(DPT{as_insert(e)->x, as_insert(e)->y});
        if (e->type == ET_LINE) ++lines;
    }
    EXPECT_EQ(lines, 1);
    // Columns 10 apart along the turned x axis (up), rows 20 apart along
    // the turned y axis (left).
    ASSERT_EQ(at.size(), 6u);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const DPT want{100.0 - 20 * i, 50.0 + 10 * j};
            EXPECT_NEAR(at[static_cast<size_t>(3 * i + j)].x, want.x, 1e-9) << i << " " << j;
            EXPECT_NEAR(at[static_cast<size_t>(3 * i + j)].y, want.y, 1e-9) << i << " " << j;
        }
    EXPECT_TRUE(rep.text_shown);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text).rfind("1 個圖元無法讀取，已略過", 0), 0u);
}

// Kept block references give every copy of a grid as an INSERT of its own,
// each a drawing entity counted against the import's entity budget: a grid
// within it comes in whole (120,000 copies were cut to 100,000 without a
// word), one past it stops the import with the budget's message and keeps
// nothing, before any copy or place is made.
// An import stopped at the entity budget says so in one message, the
// program's own, naming the file, whatever the format and whatever text
// its plug-in has.
TEST_F(ImportFile, EveryImportPastTheBudgetGivesTheOneMessage) {
    set_plugin_folder(MV_TEST_PLUGIN_DIR);
    char budget[300];
    std::snprintf(budget, sizeof budget, load_str(2961), static_cast<int>(IMPORT_ENTITY_BUDGET));
    char want[600];
    std::snprintf(want, sizeof want, load_str(2993), "drawing.large", budget);
    using Import = int (*)(const char*, EHEAD*, ImportReport*);
    const struct {
        const char* what;
        Import import;
    } cases[] = {{"PLT", &import_hpgl}, {"NC", &import_nc}, {"AI", &import_ai}, {"IGES", &import_iges}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        msg_capture().clear();
        EHEAD target;
        ehead_init(&target);
        ImportReport rep;
        EXPECT_EQ(c.import("drawing.large", &target, &rep), IMPORT_ERR_TOO_LARGE);
        EXPECT_EQ(target.no, 0);
        EXPECT_TRUE(rep.text_shown);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, want);
    }
}

TEST_F(ImportFile, KeptGridReferencesComeInWholeOrStopAtTheBudget) {
    struct Case {
        int cols, rows;
        int result;
        long long inserts;
    } cases[] = {
        {400, 300, 0, 120000},
        {1001, 1000, IMPORT_ERR_TOO_LARGE, 0},
        // Refused from its count, before a place is worked out.
        {32767, 32767, IMPORT_ERR_TOO_LARGE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        TempDir dir;
        const std::string path = dir.path + "/grid.dxf";
        {
            std::ofstream f(path, std::ios::binary);
            f << "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n"
                 "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n0\nENDSEC\n"
                 "0\nSECTION\n2\nENTITIES\n"
                 "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n70\n"
              << c.cols << "\n71\n" << c.rows << "\n44\n2\n45\n2\n0\nENDSEC\n0\nEOF\n";
        }
        msg_capture().clear();
        ImportReport rep;
        EXPECT_EQ(import_dxf(path, &rep), c.result);
        long long inserts = 0;
        for (ENODE* e : entities(import_list)) inserts += e->type == ET_INSERT;
        EXPECT_EQ(inserts, c.inserts);
        if (c.result != 0) {
            EXPECT_EQ(import_list.no, 0) << "nothing of the import is kept";
            ASSERT_FALSE(msg_capture().boxes.empty());
            EXPECT_NE(msg_capture().boxes.back().text.find(std::to_string(IMPORT_ENTITY_BUDGET)), std::string::npos);
        }
        import_lists_free();
    }
}

// An import that brings in nothing says so, once, naming the file: a
// drawing without entities, one whose SECTION marker is damaged, an NC
// program whose arc radius squares past any double (it made a centre that
// was no number), a DXF shape at 1e300 (it came in, was saved, and
// vanished at the next open).  A refusal gives the reader's reason with
// its line after the file's name.
TEST_F(ImportFile, AnImportThatBringsInNothingSaysSoOnceNamingTheFile) {
    TempDir dir;
    const struct {
        const char* what;
        const char* name;
        std::string text;
        int result;
        const char* reason;  // null: nothing but "nothing came in"
    } cases[] = {
        {"no entities", "empty.dxf", "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n", 0, nullptr},
        {"an empty section", "section.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n", 0, nullptr},
        {"a damaged marker", "damaged.dxf",
         "0\nSECTOIN\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n", 0, nullptr},
        {"a number past the drawing", "huge.dxf",
         "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1e300\n21\n1\n0\nENDSEC\n0\nEOF\n",
         IMPORT_ERR_NUMBER, "(第15行)"},
        {"an arc radius of 160 nines", "radius.nc", "G90\nG01 X10 Y10\nG02 X20 Y10 R" + std::string(160, '9') + "\n",
         IMPORT_ERR_NUMBER, "(第3行)"},
        {"an empty NC program", "empty.nc", "(nothing)\nM30\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.text;
        msg_capture().clear();
        ImportReport rep;
        EHEAD target;
        ehead_init(&target);
        const bool nc = std::string(c.name).find(".nc") != std::string::npos;
        EXPECT_EQ(nc ? import_nc(path.c_str(), &target, &rep) : import_dxf(path, &rep), c.result);
        EXPECT_EQ(nc ? target.no : import_list.no, 0);
        EXPECT_TRUE(rep.text_shown);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const std::string shown = big5_to_utf8(msg_capture().boxes[0].text);
        EXPECT_EQ(shown.rfind(path + " 沒有匯入任何圖形", 0), 0u) << shown;
        if (c.reason) {
            EXPECT_NE(shown.find("數值超出圖面可容納的範圍"), std::string::npos) << shown;
            EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, path + " 沒有匯入任何圖形");
        }
        ehead_free(&target);
        import_lists_free();
    }
}
