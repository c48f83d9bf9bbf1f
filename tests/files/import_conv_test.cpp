// The conversion of import records into drawing entities, on records made by
// the plug-ins' own constructors in a test library (libimportcases.so).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "files/import_conv.h"
#include "files/import_text.h"
#include "core/plugin.h"
#include "platform/msgbox.h"
#include "tests/support/seeded_pick.h"

namespace {

// One case of the test library, loaded for the test and freed after it.
class RecordCase {
public:
    explicit RecordCase(const char* name) {
        const std::string path = std::string(MV_TEST_PLUGIN_DIR) + "/libimportcases.so";
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        auto build = reinterpret_cast<int (*)(const char*)>(dlsym(lib_, "Cases_Build"));
        ok_ = build && build(name) == 0;
        records = reinterpret_cast<IMPORT_EHEAD* (*)()>(dlsym(lib_, "Cases_EHead"))();
        blocks = reinterpret_cast<IMPORT_EHEAD* (*)()>(dlsym(lib_, "Cases_BlockHead"))();
        layers = reinterpret_cast<IMPORT_LAYER_TABLE* (*)()>(dlsym(lib_, "Cases_Layers"))();
    }
    ~RecordCase() {
        if (!lib_) return;
        if (auto free_fn = reinterpret_cast<void (*)()>(dlsym(lib_, "Cases_Free"))) free_fn();
        dlclose(lib_);
    }
    RecordCase(const RecordCase&) = delete;
    RecordCase& operator=(const RecordCase&) = delete;

    bool ok() const { return lib_ && ok_ && records; }

    IMPORT_EHEAD* records = nullptr;
    IMPORT_EHEAD* blocks = nullptr;
    IMPORT_LAYER_TABLE* layers = nullptr;

private:
    void* lib_ = nullptr;
    bool ok_ = false;
};

std::vector<ENODE*> entities(const EHEAD& h) {
    std::vector<ENODE*> v;
    int n = 0;
    for (ENODE* e = h.first; e && n < h.no; e = e->next, ++n) v.push_back(e);
    return v;
}

struct Attrs {
    int layer, color, ltype;
    double width;
};

Attrs attrs_of(const ENODE* e) { return {e->layer, e->color, e->ltype, e->width}; }

void expect_attrs(const std::vector<ENODE*>& got, const std::vector<Attrs>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const Attrs a = attrs_of(got[i]);
        EXPECT_EQ(a.layer, want[i].layer);
        EXPECT_EQ(a.color, want[i].color);
        EXPECT_EQ(a.ltype, want[i].ltype);
        EXPECT_NEAR(a.width, want[i].width, 1e-6);
    }
}

// The drawing's current attributes, which every conversion must leave as
// it found them.
struct Current {
    int layer = cur_layer, color = cur_color, ltype = cur_ltype, width_index = width_table.GetCurrentIndex();
    int16_t fill = cur_fill;
    bool operator==(const Current& o) const {
        return layer == o.layer && color == o.color && ltype == o.ltype && width_index == o.width_index &&
               fill == o.fill;
    }
};

class ImportConversion : public testing::Test {
protected:
    void SetUp() override {
        set_plugin_folder(MV_PLUGIN_DIR);
        layer_table.SetCurrent(5);
        cur_layer = 5;
        cur_color = 9;
        ehead_init(&target);
        ehead_init(&block_target);
    }
    // The INSERTs point into block_target: both lists go without releasing.
    void TearDown() override {
        block_list_free(&target);
        block_list_free(&block_target);
    }
    EHEAD target;
    EHEAD block_target;
};

}  // namespace

// Layer, colour, line type and width on both paths.  Plug-in layers: L0
// (line type 2, width 0.5), L1 (line type 4, width 0.3), L2; the map names
// drawing layers 3 and 4 for the first two, so the third lies outside it.
TEST_F(ImportConversion, AttributesFollowThePathTheMapAndThePluginLayer) {
    RecordCase c("attrs");
    ASSERT_TRUE(c.ok());
    struct Run {
        const char* what;
        bool dxf;
        bool table;
        std::vector<int> map;
        std::vector<Attrs> want;
        int unmapped;
    };
    const Run runs[] = {
        {"dxf with table",
         true,
         true,
         {3, 4},
         {{3, 7, 2, 0.5}, {4, 255, 0, 0}, {4, 3, 2, 0}, {3, 4, 5, 0.25}, {4, 5, 4, 0.3}, {5, 6, 1, 0.1}},
         1},
        // Without a layer table, "by layer" line types read as 0 and a
        // width by layer stays by layer.
        {"dxf without table",
         true,
         false,
         {3, 4},
         {{3, 7, 0, -1}, {4, 255, 0, 0}, {4, 3, 2, 0}, {3, 4, 5, 0.25}, {4, 5, 0, -1}, {5, 6, 1, 0.1}},
         1},
        // A mapped value that is no drawing layer: the current layer.
        {"dxf, map naming no layer",
         true,
         true,
         {3, -1},
         {{3, 7, 2, 0.5}, {5, 255, 0, 0}, {5, 3, 2, 0}, {3, 4, 5, 0.25}, {5, 5, 4, 0.3}, {5, 6, 1, 0.1}},
         4},
        {"dxf, no map",
         true,
         true,
         {},
         {{5, 7, 2, 0.5}, {5, 255, 0, 0}, {5, 3, 2, 0}, {5, 4, 5, 0.25}, {5, 5, 4, 0.3}, {5, 6, 1, 0.1}},
         0},
        // The small plug-ins: colour 15 kept, 255 is the current colour,
        // line type and width 0.
        {"small plug-in",
         false,
         false,
         {3, 4},
         {{3, 15, 0, 0}, {4, 9, 0, 0}, {4, 3, 0, 0}, {3, 4, 0, 0}, {4, 5, 0, 0}, {5, 6, 0, 0}},
         1},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        const Current before;
        int unmapped = 0;
        ImportLayerMap m;
        m.count = static_cast<int>(r.map.size());
        m.map = r.map.empty() ? nullptr : r.map.data();
        m.unmapped = &unmapped;
        if (r.dxf)
            append_dxf_entities(&target, c.records, r.table ? c.layers : nullptr, m);
        else
            append_plugin_entities(&target, c.records, m);
        expect_attrs(entities(target), r.want);
        EXPECT_EQ(unmapped, r.unmapped);
        EXPECT_TRUE(Current() == before) << "the current attributes were not put back";
        ehead_free(&target);
    }
    // The DXF path registered the widths it met.
    EXPECT_NEAR(width_table.GetAt(width_table.Find(0.25)), 0.25, 1e-9);
    EXPECT_NEAR(width_table.GetAt(width_table.Find(0.1)), 0.1, 1e-9);
}

// A list whose count is larger than its chain stops at the last record; a
// smaller count stops at the count.
TEST_F(ImportConversion, ListCountAndChainWhicheverEndsFirst) {
    RecordCase c("attrs");
    ASSERT_TRUE(c.ok());
    const int real = c.records->no;
    for (int count : {real + 5, real, 2, 0}) {
        c.records->no = count;
        append_dxf_entities(&target, c.records, c.layers, ImportLayerMap{});
        EXPECT_EQ(target.no, std::min(count, real)) << count;
        ehead_free(&target);
    }
    c.records->no = real;
}

TEST_F(ImportConversion, EveryKindBecomesItsEntity) {
    RecordCase c("shapes");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(ConvertPluginEntity(&target, nullptr), nullptr);
    append_dxf_entities(&target, c.records, c.layers, ImportLayerMap{});
    EXPECT_TRUE(msg_capture().boxes.empty());
    const std::vector<ENODE*> e = entities(target);
    ASSERT_EQ(e.size(), 7u);
    const int types[] = {ET_ARC_CW, ET_CIRCLE, ET_POINT, ET_BEZIER3, ET_BEZIER4, ET_PLINE, ET_PLINE};
    for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]->type, types[i]) << i;

    const SNODE* arc = as_seg(e[0]);
    EXPECT_EQ(arc->sp.x, 10);
    EXPECT_EQ(arc->ep.y, 10);
    EXPECT_EQ(arc->cp.x, 0);
    EXPECT_EQ(as_circle(e[1])->rad, 2);
    EXPECT_EQ(as_seg(e[2])->sp.y, 2);
    EXPECT_EQ(as_seg(e[3])->cp.y, 5);
    EXPECT_EQ(as_seg(e[4])->cp2.x, 7);

    // The ellipse: one closed polyline of 16 arcs on the ellipse's axes
    // (major half-axis 8 along y, minor 4).
    const PNODE* ell = as_pline(e[5]);
    EXPECT_EQ(ell->segs.no, 16);
    EXPECT_TRUE(ell->flags & EF_CLOSED);
    double top = -1e9, right = -1e9;
    for (ENODE* s : entities(ell->segs)) {
        EXPECT_TRUE(s->type == ET_ARC_CW || s->type == ET_ARC_CCW);
        top = std::max(top, as_seg(s)->ep.y);
        right = std::max(right, as_seg(s)->ep.x);
    }
    EXPECT_NEAR(top, 18, 1e-6);
    EXPECT_NEAR(right, 24, 1e-6);

    // The polyline: line, counter-clockwise arc, cubic with its node kind.
    const PNODE* p = as_pline(e[6]);
    const std::vector<ENODE*> segs = entities(p->segs);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0]->type, ET_LINE);
    EXPECT_EQ(segs[1]->type, ET_ARC_CCW);
    EXPECT_EQ(as_seg(segs[1])->cp.y, 5);
    EXPECT_EQ(segs[2]->type, ET_BEZIER4);
    EXPECT_EQ((segs[2]->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT, 2u);
    EXPECT_EQ(segs[0]->flags & EF_NODE_KIND_MASK, 0u);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    EXPECT_FLOAT_EQ(p->box[3], 12);
    EXPECT_EQ(p->ep.x, 0);
}

// PLAIN (a line by layer width, a circle) is kept once and shared by its two
// references; NESTED holds a reference and LABEL a text: each is copied,
// placed, at each of its references (the text at the reference's scale);
// the reference to a missing definition is dropped.
TEST_F(ImportConversion, BlocksKeptOnceOrCopiedPerReference) {
    FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/dejavu");
    en_font_catalog.Select(
        en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf") - 1);
    RecordCase c("blocks");
    ASSERT_TRUE(c.ok());
    c.layers->recs.data[1].width = 0.4;  // the references' layer
    const int map[] = {6, 7};
    ImportLayerMap m;
    m.count = 2;
    m.map = map;
    append_dxf_entities_keep_blocks(&target, &block_target, c.records, c.blocks, c.layers, m);

    ASSERT_EQ(block_target.no, 1);
    BLOCK* plain = as_block(block_target.first);
    EXPECT_EQ(plain->refs, 2u);
    EXPECT_EQ(plain->layer, 7);
    EXPECT_EQ(plain->color, 7);
    const std::vector<ENODE*> members = entities(plain->members);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->type, ET_LINE);
    EXPECT_EQ(members[0]->width, -1.0f);  // by layer inside a kept block
    EXPECT_EQ(members[0]->layer, 6);
    EXPECT_EQ(members[1]->type, ET_CIRCLE);

    const std::vector<ENODE*> e = entities(target);
    ASSERT_EQ(e.size(), 8u);
    const INSERT* first = as_insert(e[0]);
    ASSERT_EQ(e[0]->type, ET_INSERT);
    EXPECT_EQ(first->block, plain);
    EXPECT_EQ(first->x, 10);
    EXPECT_EQ(e[0]->layer, 7);
    EXPECT_EQ(e[0]->color, 7);
    EXPECT_NEAR(e[0]->width, 0.4, 1e-6);

    // NESTED at the origin, scale 2, turned a quarter: its line (0,0)-(2,0)
    // runs up to (0,4).  Its reference to PLAIN is not drawn in the copy.
    ASSERT_EQ(e[1]->type, ET_LINE);
    EXPECT_NEAR(as_seg(e[1])->ep.x, 0, 1e-9);
    EXPECT_NEAR(as_seg(e[1])->ep.y, 4, 1e-9);

    ASSERT_EQ(e[2]->type, ET_INSERT);
    EXPECT_EQ(as_insert(e[2])->block, plain);
    EXPECT_EQ(as_insert(e[2])->xscale, 2.0f);

    // NESTED mirrored at (100, 0).
    ASSERT_EQ(e[3]->type, ET_LINE);
    EXPECT_NEAR(as_seg(e[3])->ep.x, 98, 1e-9);

    // LABEL: its two characters at each reference, the height scaled by
    // the reference's y scale; a text's height is that of its capitals, so
    // its characters are laid out at the height over the font's capital
    // ratio.
    const double cap = cap_height_ratio();
    EXPECT_NEAR(cap, 0.729, 0.001);  // DejaVu Sans
    const struct {
        double y, height;
    } labels[] = {{50, 6 / cap}, {50, 6 / cap}, {80, 2 / cap}, {80, 2 / cap}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(e[4 + i]->type, ET_INSERT);
        const INSERT* ch = as_insert(e[4 + i]);
        EXPECT_EQ(ch->code, i % 2 ? 'I' : 'H');
        EXPECT_NEAR(ch->y, labels[i].y, 1e-9);
        EXPECT_NEAR(ch->yscale, labels[i].height, 1e-6);
        EXPECT_NE(ch->block, plain);
        EXPECT_EQ(ch->fill, -1);
    }
}

namespace {

// The defining points of what an entity draws (ends, centres and control
// points of its exploded pieces; a circle's centre and the ends of its
// horizontal diameter), placed by the reference's fields when given.
void drawn_points(ENODE* e, std::vector<DPT>* out) {
    EHEAD pieces;
    ehead_init(&pieces);
    if (e->type == ET_INSERT)
        copy_exploded_enode(e, &pieces);
    else
        copy_enode(&pieces, e);
    auto seg_points = [&](const ENODE* s, bool with_start) {
        const SNODE* g = as_seg(s);
        if (with_start) out->push_back(g->sp);
        out->push_back(g->ep);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW || s->type == ET_BEZIER3 || s->type == ET_BEZIER4)
            out->push_back(g->cp);
        if (s->type == ET_BEZIER4) out->push_back(g->cp2);
    };
    for (ENODE* p : entities(pieces)) {
        if (p->type == ET_PLINE) {
            out->push_back(as_pline(p)->sp);
            for (ENODE* s : entities(as_pline(p)->segs)) seg_points(s, false);
        } else if (p->type == ET_CIRCLE) {
            const CNODE* c = as_circle(p);
            out->push_back(c->cp);
            out->push_back(DPT{c->cp.x - c->rad, c->cp.y});
            out->push_back(DPT{c->cp.x + c->rad, c->cp.y});
        } else if (p->type != ET_POINT) {
            seg_points(p, true);
        }
    }
    ehead_free(&pieces);
}

// The farthest any point of a lies from the nearest point of b.
double farthest(const std::vector<DPT>& a, const std::vector<DPT>& b) {
    double worst = 0;
    for (const DPT p : a) {
        double best = 1e300;
        for (const DPT q : b) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
        worst = std::max(worst, best);
    }
    return worst;
}

}  // namespace

// A block of a turned, slanted text over a line, copied at references
// scaled, mirrored in x or in y, turned half round by two negative scales
// and turned: each copy draws the copy at the plain reference placed by
// the reference's scales, turn and point (the points of both compared),
// with its characters reading as the placement shows them.
TEST_F(ImportConversion, TextsOfBlocksFollowEveryPlacementOfTheirReferences) {
    FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/dejavu");
    en_font_catalog.Select(
        en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf") - 1);
    RecordCase c("turned_labels");
    ASSERT_TRUE(c.ok());
    const int map[] = {6};
    ImportLayerMap m;
    m.count = 1;
    m.map = map;
    append_dxf_entities_keep_blocks(&target, &block_target, c.records, c.blocks, c.layers, m);
    const double refs[][3] = {{3, 3, 0},    {1, -1, 0},   {-1, -1, 0}, {-1, 1, 0},
                              {2, -2, 0.5}, {-2, -2, 1.2}, {1.5, -1.5, 2.5}};
    const size_t copies = std::size(refs) + 1;
    const std::vector<ENODE*> e = entities(target);
    ASSERT_EQ(e.size(), 3 * copies);  // the line and two characters each
    std::vector<DPT> plain;
    for (size_t i = 0; i < 3; ++i) drawn_points(e[i], &plain);
    ASSERT_GT(plain.size(), 10u);
    for (size_t k = 1; k < copies; ++k) {
        const double xs = refs[k - 1][0], ys = refs[k - 1][1], rot = refs[k - 1][2];
        SCOPED_TRACE(testing::Message() << "scales " << xs << ", " << ys << " turned " << rot);
        std::vector<DPT> want;
        for (const DPT p : plain) {
            const double u = xs * p.x, v = ys * p.y;
            want.push_back(DPT{100.0 * k + u * std::cos(rot) - v * std::sin(rot), u * std::sin(rot) + v * std::cos(rot)});
        }
        std::vector<DPT> got;
        for (size_t i = 3 * k; i < 3 * k + 3; ++i) drawn_points(e[i], &got);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_LT(farthest(got, want), 1e-4) << "drawn where the placement puts nothing";
        EXPECT_LT(farthest(want, got), 1e-4) << "the placed copy left out";
    }
}

// Seeded blocks of a line and a text of one to six letters (any height,
// width, turn, slant and point), referenced as they are and six times with
// scales of either sign, equal or not, and any turn: each copy draws the
// plain copy placed by the reference's fields as the records give them,
// within 1e-4 of the drawing's size (MV_BLOCK_TEXT_RUNS blocks, 40 by
// default).
TEST_F(ImportConversion, SeededTextsOfBlocksFollowTheirReferences) {
    FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/dejavu");
    en_font_catalog.Select(
        en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf") - 1);
    const int runs = seeded::env_count("MV_BLOCK_TEXT_RUNS", 40);
    int failed = 0, copies_seen = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(testing::Message() << "block " << run);
        block_list_free(&target);
        block_list_free(&block_target);
        ehead_init(&target);
        ehead_init(&block_target);
        RecordCase c(("seeded_labels " + std::to_string(run)).c_str());
        ASSERT_TRUE(c.ok());
        std::vector<const IMPORT_INSERT*> refs;
        int n = 0;
        for (const IMPORT_NODE* r = c.records->first; r && n < c.records->no; r = r->next, ++n)
            if (r->kind == IK_INSERT) refs.push_back(static_cast<const IMPORT_INSERT*>(r));
        ASSERT_EQ(refs.size(), 7u);
        const int map[] = {6};
        ImportLayerMap m;
        m.count = 1;
        m.map = map;
        append_dxf_entities_keep_blocks(&target, &block_target, c.records, c.blocks, c.layers, m);
        const std::vector<ENODE*> e = entities(target);
        ASSERT_EQ(e.size() % refs.size(), 0u);
        const size_t each = e.size() / refs.size();
        std::vector<DPT> plain;
        for (size_t i = 0; i < each; ++i) drawn_points(e[i], &plain);
        double size = 0;
        for (const DPT p : plain) size = std::max({size, std::fabs(p.x), std::fabs(p.y)});
        for (size_t k = 1; k < refs.size(); ++k) {
            const IMPORT_INSERT* r = refs[k];
            std::vector<DPT> want, got;
            for (const DPT p : plain) {
                const double u = r->xscale * p.x, v = r->yscale * p.y;
                want.push_back(DPT{r->pt.x + u * std::cos(r->rot) - v * std::sin(r->rot),
                                   r->pt.y + u * std::sin(r->rot) + v * std::cos(r->rot)});
            }
            for (size_t i = each * k; i < each * (k + 1); ++i) drawn_points(e[i], &got);
            const double tol = 1e-4 * std::max(1.0, size * std::max(std::fabs(r->xscale), std::fabs(r->yscale)));
            const double off = std::max(farthest(got, want), farthest(want, got));
            ++copies_seen;
            if ((got.size() != want.size() || off > tol) && ++failed <= 5)
                ADD_FAILURE() << "scales " << r->xscale << ", " << r->yscale << " turned " << r->rot << ": " << off
                              << " away, " << got.size() << " points for " << want.size();
        }
    }
    std::printf("%d blocks, %d copies, %d away from the placed plain copy\n", runs, copies_seen, failed);
    EXPECT_EQ(failed, 0);
}
