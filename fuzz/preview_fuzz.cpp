// The picture of a file in the open dialog: the bytes as a drawing file
// (.WRD) and as an older drawing file (.CPF), drawn into a small image.
// The document is never touched and every drawing ends.
#include <QImage>
#include <string>

#include "core/entity.h"
#include "core/layer.h"
#include "files/preview.h"
#include "fuzz/harness.h"
#include "platform/qt/dc.h"

namespace {

int entity_count(const EHEAD& h) {
    int n = 0;
    for (const ENODE* e = h.first; e; e = e->next) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int drawn_before = entity_count(draw_list);
    const int layers_before = layer_table.GetCount();
    QImage image(96, 72, QImage::Format_RGB32);
    const RECT r{2, 2, 94, 70};
    for (const char* name : {"shown.WRD", "shown.CPF"}) {
        const std::string path = fuzz_write(name, bytes);
        Dc dc(&image);
        fuzz_check(draw_file_preview(0, path.c_str(), &r, &dc) == 1, "a readable file gave no picture", name);
    }
    fuzz_check(entity_count(draw_list) == drawn_before && layer_table.GetCount() == layers_before,
               "a preview changed the document");
    return 0;
}
