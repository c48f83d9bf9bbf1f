// The drawing file's layer records (24-byte slots) read one after another
// from the bytes with the bounded byte reader, each put into a layer of the
// table; what is read writes and reads back as the same layer.
#include <cmath>
#include <cstring>
#include <string>

#include "core/layer.h"
#include "fuzz/harness.h"
#include "platform/bytes.h"

namespace {

bool same(const LayerRec& a, const LayerRec& b) {
    const bool width = (std::isnan(a.width) && std::isnan(b.width)) || a.width == b.width;
    return width && a.name == b.name && a.state == b.state && a.color == b.color && a.ltype == b.ltype &&
           a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    CLayerTable table;
    layer_table_init_default(table);
    ByteReader r(data, size);
    for (int n = 0; n < 256; ++n) {
        const size_t at = r.pos();
        LayerRec rec;
        if (!layer_rec_read(r, rec)) {
            fuzz_check(size - at < LayerFileRec::kSize, "a whole slot was refused");
            fuzz_check(r.error_offset() == at, "a cut slot's error is not at its start");
            break;
        }
        fuzz_check(r.pos() == at + LayerFileRec::kSize, "a slot read more or less than its size");
        fuzz_check(rec.name.size() <= 8, "layer name longer than its field", rec.name);
        ByteWriter w;
        layer_rec_write(w, rec);
        fuzz_check(w.ok() && w.size() == LayerFileRec::kSize, "a slot wrote more or less than its size");
        ByteReader back(w.data());
        LayerRec again;
        fuzz_check(layer_rec_read(back, again) && same(rec, again), "layer record changed through a write",
                   rec.name);
        LayerFileRec slot;
        std::memcpy(slot.bytes, data + at, LayerFileRec::kSize);
        const int index = table.Add("L", LAYER_ON, 7, 0);
        if (index >= 0) {
            table.SetFromFileRec(index, slot);
            char name[16];
            table.GetName(index, name, sizeof name);
            table.GetFileRec(index, slot);
        }
    }
    return 0;
}
