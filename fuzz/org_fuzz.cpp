// The raster-to-vector library's vector file (".org"): the library's
// field-wise reader, a write of what it read and a read back, then the
// program's reader that turns the records into lines and polylines and the
// curve fitting of the vectorise command over them.  What any file must
// leave: the reader's result matching the file's size and codes; what was
// read writes and reads back the same; the program's reader failing with
// its message exactly where the library's reader finds a bad record; and
// entities with finite coordinates, no more segments than records, fitted
// into curves without failing.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "dorvik/rtv.h"
#include "files/vectorize.h"
#include "fuzz/harness.h"
#include "platform/msgbox.h"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_record(const OrgRecord& a, const OrgRecord& b) {
    return a.code == b.code && same_bits(a.x1, b.x1) && same_bits(a.y1, b.y1) && same_bits(a.x2, b.x2) &&
           same_bits(a.y2, b.y2);
}

bool finite(DPT p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Checks every entity's points; returns how many segments they hold.
size_t check_entities(const EHEAD& h, bool curves_allowed) {
    size_t segs = 0;
    int n = 0;
    for (const ENODE* e = h.first; e; e = e->next, ++n) {
        if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            fuzz_check(finite(p->sp) && finite(p->ep), "a polyline end that is no number");
            int k = 0;
            for (const ENODE* s = p->segs.first; s; s = s->next, ++k) {
                const SNODE* g = as_seg(s);
                fuzz_check(g->type == ET_LINE || (curves_allowed && g->type == ET_BEZIER4),
                           "a segment of a kind the vector file does not give", std::to_string(g->type));
                fuzz_check(finite(g->sp) && finite(g->ep), "a segment end that is no number");
                if (g->type == ET_BEZIER4)
                    fuzz_check(finite(g->cp) && finite(g->cp2), "a control point that is no number");
                ++segs;
            }
            fuzz_check(k == p->segs.no, "a polyline's segment count is wrong");
        } else {
            fuzz_check(e->type == ET_LINE, "an entity of a kind the vector file does not give",
                       std::to_string(e->type));
            fuzz_check(finite(as_seg(e)->sp) && finite(as_seg(e)->ep), "a line end that is no number");
            ++segs;
        }
    }
    fuzz_check(n == h.no, "the entity count is wrong");
    return segs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    install_msg_capture();
    msg_capture().clear();

    // The library's reader.
    OrgFile f;
    const OrgRead r = read_org_bytes({data, size}, &f);
    if (size < kOrgHeaderSize) {
        fuzz_check(r == OrgRead::short_header, "a short file read as a vector file");
    } else {
        fuzz_check(r != OrgRead::short_header, "a whole header read as short");
        const size_t whole = (size - kOrgHeaderSize) / kOrgRecordSize;
        const bool cut = (size - kOrgHeaderSize) % kOrgRecordSize != 0;
        if (r == OrgRead::ok) {
            fuzz_check(!cut && f.records.size() == whole, "records lost or a cut record accepted");
            for (const OrgRecord& rec : f.records) fuzz_check((rec.code & 0x0F) == 1, "a record code without 1 accepted");
            fuzz_check(f.count == (data[240] | data[241] << 8), "the header's count misread");
            // What was read writes and reads back the same.
            std::vector<uint8_t> again = org_header_bytes(f);
            for (const OrgRecord& rec : f.records) org_put_record(again, rec);
            fuzz_check(again.size() == size, "the written file has another size");
            OrgFile g;
            fuzz_check(read_org_bytes(again, &g) == OrgRead::ok, "a written file does not read back");
            fuzz_check(g.hres == f.hres && g.vres == f.vres && g.method == f.method && g.xmin == f.xmin &&
                           g.ymin == f.ymin && g.xmax == f.xmax && g.ymax == f.ymax && g.count == f.count,
                       "the header reads back differently");
            for (size_t i = 0; i < f.records.size(); ++i)
                fuzz_check(same_record(f.records[i], g.records[i]), "a record reads back differently");
            fuzz_check(std::memcmp(again.data() + kOrgHeaderSize, data + kOrgHeaderSize, size - kOrgHeaderSize) == 0,
                       "the records write back to other bytes");
        } else {
            fuzz_check(f.records.size() <= whole, "more records than the file holds");
        }
    }

    // The program's reader, through the file beside the image.
    const std::string path = fuzz_write("IMAGE.org", std::string(reinterpret_cast<const char*>(data), size));
    EHEAD list;
    ehead_init(&list);
    const int result = read_org_entities(path.c_str(), &list);
    const bool bad = size >= kOrgHeaderSize && r == OrgRead::bad_record;
    fuzz_check(result == (bad ? 1 : 0), "the program's reader and the library's disagree", std::to_string(result));
    fuzz_check(bad == !msg_capture().boxes.empty() || size < 84, "a message without a failure, or none with one");
    const size_t segs = check_entities(list, false);
    fuzz_check(segs <= (size >= kOrgHeaderSize ? (size - kOrgHeaderSize) / kOrgRecordSize : 0),
               "more segments than records");

    // The curves the vectorise command fits by default.
    EHEAD fitted;
    ehead_init(&fitted);
    fuzz_check(fit_org_curves(&fitted, &list, static_cast<int>(size % 4)) == 0, "the fitting failed");
    check_entities(fitted, true);
    ehead_free(&fitted);
    ehead_free(&list);
    msg_capture().clear();
    return 0;
}
