// The older drawing file: written bytes against fixtures packed by
// tests/fixtures/wrd/make_wrd.py, read back byte for byte, instances
// written out as their shapes (mirrored and slanted), damaged files.
#include <cstring>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "files/cpffile.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/files/drawing_support.h"
#include "tests/support/bytes_check.h"

namespace {

class CpfFile : public DrawingFileTest {};

template <class T>
T* with(T* e, int layer, int color) {
    e->layer = static_cast<uint8_t>(layer);
    e->color = static_cast<uint8_t>(color);
    return e;
}

// The drawing of the fixture shapes.cpf (see make_wrd.py).
void build_shapes() {
    layer_table.Add("OFF", LAYER_OFF, 20, 0);
    const int cut = layer_table.Find("CUT");
    with(new_line(&draw_list, {-12.5, -5}, {100, 50}), 0, 1);
    with(new_arc(&draw_list, ET_ARC_CCW, {60, 10}, {40, 10}, {50, 10}), cut, 255);
    with(new_circle(&draw_list, {50, 25}, 10), 0, 20);
    PNODE* p = with(new_pline_at(&draw_list, {10, 10}), cut, 5);
    CREAT_SET_PLINE(p, {30, 10});
    CREAT_SET_PARC(p, ET_ARC_CW, {30, 30}, {30, 20});
    CREAT_SET_PBEZ3(p, {10, 30}, {20, 40});
    CREAT_SET_PBEZ4(p, {10, 10}, {5, 25}, {5, 15})->flags |= 2u << EF_NODE_KIND_SHIFT;
    with(new_point(&draw_list, {70, 40}), 0, 2);
    with(new_line(&draw_list, {0, 0}, {20, 20}), layer_table.FindSys(), 1);
    for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
}

std::string bytes_of(const std::string& path) {
    std::string s;
    EXPECT_TRUE(read_file_bytes(path, s)) << path;
    return s;
}

std::vector<int> types_of(const EHEAD& h) {
    std::vector<int> v;
    for (ENODE* e = h.first; e; e = e->next) v.push_back(e->type);
    return v;
}

bool box_contains(const char* text) {
    for (const MsgBoxRequest& b : msg_capture().boxes)
        if (b.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(CpfFile, WrittenBytesEqualTheFixtureAndReadBackIntoTheSameBytes) {
    build_shapes();
    std::string got;
    ASSERT_EQ(build_cpf_bytes(got, nullptr), 0);
    const std::string want = bytes_of(fixture_path("wrd/shapes.cpf"));
    EXPECT_TRUE(got == want) << "the written bytes differ from shapes.cpf";

    // A saved file carries the date and time at 240 and nothing else differs.
    const std::string saved = path("saved.cpf");
    ASSERT_EQ(save_cpf_file(saved.c_str()), 0);
    std::string on_disk = bytes_of(saved);
    ASSERT_EQ(on_disk.size(), want.size());
    EXPECT_NE(on_disk.substr(CPF_STAMP_AT, 16), std::string(16, '\0'));
    on_disk.replace(CPF_STAMP_AT, 16, want.substr(CPF_STAMP_AT, 16));
    EXPECT_TRUE(on_disk == want);

    // Read into an empty drawing: the file's layers, every shape with its
    // layer and colour, and written again the same bytes.
    reset_drawing();
    ASSERT_EQ(load_cpf_file(fixture_path("wrd/shapes.cpf").c_str(), nullptr), 0);
    EXPECT_STREQ(layer_table.GetName(0), "0");
    EXPECT_STREQ(layer_table.GetName(1), "CUT");
    EXPECT_STREQ(layer_table.GetName(2), "OFF");
    EXPECT_EQ(layer_table.GetState(2), LAYER_OFF);
    EXPECT_GE(layer_table.FindSys(), 0);
    EXPECT_GE(layer_table.Find("*B"), 0);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_PLINE, ET_POINT}));
    const struct {
        int layer, color;
    } attrs[] = {{0, 1}, {1, 255}, {0, 7}, {1, 5}, {0, 2}};
    int k = 0;
    for (ENODE* e = draw_list.first; e; e = e->next, ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(e->layer, attrs[k].layer);
        EXPECT_EQ(e->color, attrs[k].color);
    }
    const PNODE* p = as_pline(draw_list.first->next->next->next);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    EXPECT_EQ(types_of(p->segs), (std::vector<int>{ET_LINE, ET_ARC_CW, ET_BEZIER3, ET_BEZIER4}));
    EXPECT_EQ((p->segs.last->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT, 2u);
    got.clear();
    ASSERT_EQ(build_cpf_bytes(got, nullptr), 0);
    EXPECT_TRUE(got == want) << "read and written again, the bytes differ";
}

TEST_F(CpfFile, InstancesAreWrittenAsTheirShapesOnTheirLayerAndColour) {
    // A glyph of a clockwise arc, a circle and a line.
    BLOCK* b = add_glyph_block("MVSANS", 'O');
    ehead_free(&b->members);
    ehead_init(&b->members);
    with(new_arc(&b->members, ET_ARC_CW, {0.9, 0.5}, {0.1, 0.5}, {0.5, 0.5}), 2, 254);
    with(new_circle(&b->members, {0.5, 0.5}, 0.4), 2, 254);
    with(new_line(&b->members, {0, 0}, {1, 0}), 2, 254);
    const int cut = layer_table.Find("CUT");
    INSERT* mirrored = add_insert(b, 1, 5, 0);
    mirrored->xscale = -1;
    mirrored->yscale = 1;
    with(mirrored, cut, 4);
    const double slant = 20 * 3.14159265358979323846 / 180;
    INSERT* slanted = add_insert(b, 2, 0, 0);
    slanted->xscale = slanted->yscale = 1;
    slanted->slant = static_cast<float>(slant);
    slanted->flags |= EF_DISTORTED;
    with(slanted, 0, 2);
    INSERT* blank = add_insert(b, 3, 0, 0);
    blank->code = ' ';
    with(new_line(&draw_list, {0, 0}, {1000, 1000.123}), 0, 1);
    XFORM m;
    insert_xform(slanted, &m);

    const std::string file = path("glyphs.cpf");
    ASSERT_EQ(save_cpf_file(file.c_str()), 0);
    reset_drawing();
    ASSERT_EQ(load_cpf_file(file.c_str(), nullptr), 0);

    // No instances: the mirrored glyph's arc turns the other way, the
    // slanted glyph's arc and circle become three-point curves.
    EXPECT_EQ(types_of(draw_list),
              (std::vector<int>{ET_ARC_CCW, ET_CIRCLE, ET_LINE, ET_PLINE, ET_PLINE, ET_LINE, ET_LINE}));
    ENODE* e = draw_list.first;
    for (int i = 0; i < 3; ++i, e = e->next) {
        EXPECT_EQ(e->layer, layer_table.Find("CUT"));
        EXPECT_EQ(e->color, 4);
    }
    const PNODE* arc = as_pline(e);
    EXPECT_FALSE(arc->flags & EF_CLOSED);
    EXPECT_EQ(arc->segs.no, 5);  // 180 degrees in pieces of at most 40
    const PNODE* circle = as_pline(e->next);
    EXPECT_TRUE(circle->flags & EF_CLOSED);
    ASSERT_EQ(circle->segs.no, 10);
    EXPECT_EQ(circle->color, 2);

    // Back through the inverse of the slanted placement, each piece spans
    // 36 degrees of the glyph's circle and its control point is where the
    // tangents at its ends cross.
    const double det = m.a * m.d - m.b * m.c;
    auto unplace = [&](DPT p) {
        const double x = p.x - m.e, y = p.y - m.f;
        return DPT{(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det};
    };
    const DPT o{0.5, 0.5};
    const double r = 0.4;
    const double step = 36 * 3.14159265358979323846 / 180;
    for (ENODE* s = circle->segs.first; s; s = s->next) {
        ASSERT_EQ(s->type, ET_BEZIER3);
        DPT sp0;
        seg_start_pt(circle, s, &sp0);
        const DPT sp = unplace(sp0), ep = unplace(as_seg(s)->ep), cp = unplace(as_seg(s)->cp);
        const double a0 = std::atan2(sp.y - o.y, sp.x - o.x), a1 = std::atan2(ep.y - o.y, ep.x - o.x);
        EXPECT_NEAR(std::remainder(a1 - a0, 2 * 3.14159265358979323846), step, 1e-6);
        EXPECT_NEAR((cp.x - sp.x) * (sp.x - o.x) + (cp.y - sp.y) * (sp.y - o.y), 0, 1e-6);
        EXPECT_NEAR((cp.x - ep.x) * (ep.x - o.x) + (cp.y - ep.y) * (ep.y - o.y), 0, 1e-6);
        EXPECT_NEAR(std::hypot(cp.x - o.x, cp.y - o.y), r / std::cos(step / 2), 1e-6);
    }

    // float32 millimetres: 1000 mm comes back within 6.1e-5.
    const SNODE* far = as_seg(draw_list.last);
    EXPECT_NEAR(far->ep.x, 1000, 6.1e-5);
    EXPECT_NEAR(far->ep.y, 1000.123, 6.1e-5);
}

TEST_F(CpfFile, DamagedAndOlderRecordsKeepWhatWasReadAndCountTheRest) {
    // Kinds 8, 9 and 21 are passed over; after kind 20 kind 24 is a circle.
    ASSERT_EQ(load_cpf_file(fixture_path("wrd/preview.cpf").c_str(), nullptr), 0);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE, ET_CIRCLE}));
    EXPECT_EQ(as_circle(draw_list.last)->rad, 10);
    EXPECT_EQ(draw_list.first->next->next->color, 255);

    // A coordinate beyond 1e29 or NaN drops its record, a layer the table
    // does not hold becomes "0", an unknown kind ends the read, and the
    // records read before it are kept by the reader.
    reset_drawing();
    {
        EHEAD list;
        ehead_init(&list);
        CpfReadCounts counts;
        EXPECT_EQ(read_cpf_records(bytes_of(fixture_path("wrd/damaged.cpf")), &list, 0, 0, &counts), CPF_LOAD_BAD);
        ASSERT_EQ(types_of(list), (std::vector<int>{ET_LINE, ET_LINE}));
        EXPECT_EQ(list.first->layer, layer_table.Find("CUT"));
        EXPECT_EQ(list.last->layer, layer_table.Find("0"));
        EXPECT_EQ(list.last->color, 2);
        EXPECT_EQ(counts.dropped + counts.foreign_layers, 3);
        ehead_free(&list);
    }
    // Opened, the same file says 2027 and what it dropped, and adds nothing
    // to the drawing, nor its layers.
    reset_drawing();
    auto layer_names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < layer_table.GetCount(); ++i) v.push_back(layer_table.GetName(i));
        return v;
    };
    const std::vector<std::string> layers_of_new = layer_names();
    msg_capture().clear();
    EXPECT_EQ(load_cpf_file(fixture_path("wrd/damaged.cpf").c_str(), nullptr), CPF_LOAD_BAD);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{}));
    EXPECT_EQ(layer_names(), layers_of_new);
    EXPECT_TRUE(box_contains(load_str(2027)));
    char dropped[300];
    std::snprintf(dropped, sizeof dropped, load_str(3010), 3);
    EXPECT_TRUE(box_contains(dropped));

    // Merged into a drawing with shapes: everything lands on "0" and the
    // drawing's layers stay.
    reset_drawing();
    with(new_line(&draw_list, {0, 0}, {1, 1}), layer_table.Find("CUT"), 3);
    const int layers = layer_table.GetCount();
    ASSERT_EQ(load_cpf_file(fixture_path("wrd/shapes.cpf").c_str(), nullptr), 0);
    EXPECT_EQ(layer_table.GetCount(), layers);
    EXPECT_EQ(draw_list.no, 6);
    for (ENODE* e = draw_list.first->next; e; e = e->next) EXPECT_EQ(e->layer, 0);

    // Cut at every length: never a crash; before the whole header it is
    // no CPF file, inside a record a short read.
    const std::string whole = bytes_of(fixture_path("wrd/shapes.cpf"));
    for (size_t len = 0; len < whole.size(); ++len) {
        SCOPED_TRACE(len);
        reset_drawing();
        EHEAD list;
        ehead_init(&list);
        std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(len));
        const int r = read_cpf_records(std::string_view(cut.data(), cut.size()), &list, 0, 0);
        if (len < CPF_HEADER_SIZE) {
            EXPECT_EQ(r, CPF_LOAD_BAD);
        } else {
            EXPECT_TRUE(r == 0 || r == CPF_LOAD_SHORT) << r;
        }
        ehead_free(&list);
    }
}

// The header's extents are those of what the file holds: an entity of the
// "*SYS" layer, never written, does not widen them, and a drawing with only
// such entities gets the box of an empty drawing, so writing what was read
// back gives the same bytes.
TEST_F(CpfFile, ExtentsLeaveOutWhatIsNotWritten) {
    auto extents = [](const std::string& bytes) {
        std::vector<double> v;
        for (int i = 0; i < 4; ++i) {
            double d;
            std::memcpy(&d, bytes.data() + CPF_EXTENTS_AT + 8 * i, 8);
            v.push_back(d);
        }
        return v;
    };
    // The record count's upper half lies over the low bytes of min x.
    with(new_line(&draw_list, {10, 12}, {20, 24}), 0, 1);
    with(new_line(&draw_list, {-50, -60}, {100, 110}), layer_table.FindSys(), 1);
    std::string got;
    ASSERT_EQ(build_cpf_bytes(got, nullptr), 0);
    const std::vector<double> box = extents(got);
    EXPECT_EQ(std::vector<double>(box.begin() + 1, box.end()), (std::vector<double>{12, 20, 24}));

    reset_drawing();
    std::string empty;
    ASSERT_EQ(build_cpf_bytes(empty, nullptr), 0);
    with(new_line(&draw_list, {-50, -60}, {100, 110}), layer_table.FindSys(), 1);
    got.clear();
    ASSERT_EQ(build_cpf_bytes(got, nullptr), 0);
    EXPECT_TRUE(got == empty) << "a drawing of *SYS entities only writes as an empty one";
}

// A layer of the file named like the program's own ("*SYS" here, which no
// save writes) is not taken: its entities come onto layer "0", shown and
// saved, instead of vanishing from view and from the next save.
TEST_F(CpfFile, LayersNamedLikeTheProgramsOwnAreNotTaken) {
    const int x = layer_table.Add("XSYS", LAYER_ON, 5, 0);  // "*SYS" in the bytes
    with(new_line(&draw_list, {0, 0}, {10, 0}), x, 255);
    with(new_line(&draw_list, {0, 5}, {10, 5}), layer_table.Find("CUT"), 255);
    std::string bytes;
    ASSERT_EQ(build_cpf_bytes(bytes, nullptr), 0);
    const size_t at = bytes.find("XSYS");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = '*';
    const std::string file = path("star.cpf");
    ASSERT_TRUE(atomic_write_file(file, bytes));

    reset_drawing();
    msg_capture().clear();
    ASSERT_EQ(load_cpf_file(file.c_str(), nullptr), 0);
    EXPECT_EQ(layer_table.Find("*SYS"), layer_table.FindSys());
    ASSERT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE, ET_LINE}));
    EXPECT_STREQ(layer_table.GetName(draw_list.first->layer), "0");
    EXPECT_STREQ(layer_table.GetName(draw_list.first->next->layer), "CUT");
    EXPECT_TRUE(msg_capture().boxes.empty()) << "nothing was lost";
}

// A layer table behind shapes is read past: it would renumber the layers of
// the shapes read before it, or leave them on layers that no longer exist.
TEST_F(CpfFile, ALayerTableBehindShapesIsReadPast) {
    with(new_line(&draw_list, {0, 5}, {10, 5}), layer_table.Find("CUT"), 255);
    std::string bytes;
    ASSERT_EQ(build_cpf_bytes(bytes, nullptr), 0);
    // A second table of one layer "ONE", behind the line.
    bytes += bytes.substr(CPF_HEADER_SIZE, 4);
    const char table[] = {13, 0, 1, 0, 0x43, 0, 'O', 'N', 'E', 0, 0, 0, 0, 0, 0};
    bytes.append(table, sizeof table);
    const std::string file = path("late.cpf");
    ASSERT_TRUE(atomic_write_file(file, bytes));

    reset_drawing();
    ASSERT_EQ(load_cpf_file(file.c_str(), nullptr), 0);
    EXPECT_LT(layer_table.Find("ONE"), 0);
    ASSERT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE}));
    EXPECT_STREQ(layer_table.GetName(draw_list.first->layer), "CUT");
}

namespace {

// A float32 that the file holds: subnormal, tiny, shop-sized and large.
float stored_float(std::mt19937& rng, bool positive) {
    std::uniform_int_distribution<int> kind(0, 5);
    float v = 0;
    switch (kind(rng)) {
    case 0: v = std::uniform_int_distribution<int>(1, 1000)(rng) * std::numeric_limits<float>::denorm_min(); break;
    case 1: v = std::uniform_real_distribution<float>(1e-30f, 1e-20f)(rng); break;
    case 2: v = std::uniform_real_distribution<float>(0.001f, 0.5f)(rng); break;
    case 3: v = std::uniform_real_distribution<float>(0.5f, 600.0f)(rng); break;
    default: v = std::uniform_real_distribution<float>(1e4f, 1e6f)(rng); break;
    }
    if (!positive && rng() % 2) v = -v;
    return v;
}

DPT stored_point(std::mt19937& rng) { return {stored_float(rng, false), stored_float(rng, false)}; }

// What a colour comes back as: its own index below 16, by layer as by
// layer, the default colour for the rest.
int colour_read_back(int c) { return c == 255 ? 255 : c < 16 ? c : CPF_DEFAULT_COLOR; }

}  // namespace

// Seeded drawings of what a shop draws (plates of concentric and nested
// circles, holes far from the origin, small parts, outlines of lines and
// arcs, points, Chinese layer names, every colour) written, read and
// written again: the second file equals the first, each circle comes back
// with the radius the file holds (a radius far smaller than its centre's
// coordinates too), each colour by the file's rule.  MV_CPF_RUNS drawings
// (default 200).
TEST_F(CpfFile, WriteReadWriteKeepsEveryDrawingsBytes) {
    const char* env = std::getenv("MV_CPF_RUNS");
    const int runs = env && std::atoi(env) > 0 ? std::atoi(env) : 200;
    const std::string names[] = {utf8_to_big5("切割"), utf8_to_big5("雕刻層"), "PEN2"};
    int failures = 0;
    for (int run = 0; run < runs && failures < 5; ++run) {
        SCOPED_TRACE("seed " + std::to_string(run));
        reset_drawing();
        std::mt19937 rng(static_cast<unsigned>(run));
        std::vector<int> layers{0};
        for (const std::string& n : names)
            if (rng() % 2) layers.push_back(layer_table.Add(n.c_str(), LAYER_ON, static_cast<int>(rng() % 16), 0));
        auto pick_layer = [&] { return layers[rng() % layers.size()]; };
        auto colour = [&] { return static_cast<int>(rng() % 256); };
        struct Circle {
            double rad;
            int colour;
        };
        std::vector<Circle> circles;
        const int shapes = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < shapes; ++i) {
            switch (rng() % 5) {
            case 0: {
                // Concentric rings about a centre, the smallest possibly subnormal.
                const DPT c = stored_point(rng);
                const int rings = 1 + static_cast<int>(rng() % 3);
                for (int k = 0; k < rings; ++k) {
                    const double r = stored_float(rng, true);
                    const int col = colour();
                    with(new_circle(&draw_list, c, r), pick_layer(), col);
                    circles.push_back({r, col});
                }
                break;
            }
            case 1: with(new_line(&draw_list, stored_point(rng), stored_point(rng)), pick_layer(), colour()); break;
            case 2: with(new_point(&draw_list, stored_point(rng)), pick_layer(), colour()); break;
            case 3: {
                // A half circle, its ends where the file can hold them.
                const DPT c = stored_point(rng);
                const double r = stored_float(rng, true);
                const DPT a{static_cast<float>(c.x + r), c.y}, b{static_cast<float>(c.x - r), c.y};
                with(new_arc(&draw_list, rng() % 2 ? ET_ARC_CW : ET_ARC_CCW, a, b, c), pick_layer(), colour());
                break;
            }
            default: {
                PNODE* p = with(new_pline_at(&draw_list, stored_point(rng)), pick_layer(), colour());
                const int segs = 1 + static_cast<int>(rng() % 4);
                for (int k = 0; k < segs; ++k) CREAT_SET_PLINE(p, stored_point(rng));
                break;
            }
            }
        }
        for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);

        std::string first, second;
        ASSERT_EQ(build_cpf_bytes(first, nullptr), 0);
        reset_drawing();
        EHEAD read;
        ehead_init(&read);
        ASSERT_EQ(read_cpf_records(first, &read, 0, 0), 0);
        std::vector<const CNODE*> back;
        for (ENODE* e = read.first; e; e = e->next)
            if (e->type == ET_CIRCLE) back.push_back(as_circle(e));
        ASSERT_EQ(back.size(), circles.size());
        for (size_t k = 0; k < circles.size(); ++k) {
            const double want = static_cast<double>(static_cast<float>(circles[k].rad));
            if (back[k]->rad != want || back[k]->color != colour_read_back(circles[k].colour)) {
                ADD_FAILURE() << "circle " << k << " radius " << circles[k].rad << " came back " << back[k]->rad
                              << ", colour " << circles[k].colour << " as " << int(back[k]->color);
                ++failures;
            }
        }
        ehead_splice(&draw_list, &read);
        for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);  // as an open does
        ASSERT_EQ(build_cpf_bytes(second, nullptr), 0);
        if (first != second) {
            size_t at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
            ADD_FAILURE() << "written, read and written again, the bytes differ from byte " << at << " of "
                          << first.size() << " (then " << second.size() << ")";
            ++failures;
        }
    }
}
