// The program's own font files: the input as a whole .ENP/.SYP file (index
// of 256 slots) and as a .CHP file (Big5 index), each glyph the index
// points at read scrambled and plain, from the file's position and by
// position; and the input as a bare glyph stream.
// A reader must stay inside the file and give a result it documents.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/entity.h"
#include "fuzz/harness.h"
#include "text/fontfile.h"
#include "text/fontscramble.h"

namespace {

void read_glyph_at(off_t offset, off_t size, int scrambled) {
    if (offset <= 0 || offset >= size) return;
    lseek(font_fd, offset, SEEK_SET);
    EHEAD out;
    ehead_init(&out);
    const int r = read_glyph_entities(&out, scrambled);
    fuzz_check(r == -1 || r == 0 || r == 1, "read_glyph_entities gave an unknown result");
    fuzz_check(lseek(font_fd, 0, SEEK_CUR) <= size, "glyph reader left the file");
    const int shapes = out.no;
    ehead_free(&out);
    // Read by position: the same result and shapes, the file's position
    // left where it was.
    lseek(font_fd, 1, SEEK_SET);
    const int p = read_glyph_entities_attr_at(&out, font_fd, offset, scrambled);
    fuzz_check(p == r && out.no == (r < 0 ? 0 : shapes), "reading by position gave another glyph");
    fuzz_check(lseek(font_fd, 0, SEEK_CUR) == 1, "reading by position moved the file");
    ehead_free(&out);
    lseek(font_fd, offset, SEEK_SET);
    const int s = skip_glyph_stream(scrambled);
    fuzz_check(s == -1 || s == 0 || s == 1, "skip_glyph_stream gave an unknown result");
    lseek(font_fd, offset, SEEK_SET);
    seek_glyph_trailer(scrambled);
    fuzz_check(lseek(font_fd, 0, SEEK_CUR) <= size, "trailer search left the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    build_scramble_table(0, font_scramble_table);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_write("F.ENP", bytes);
    font_fd = open(path.c_str(), O_RDONLY);
    if (font_fd < 0) return 0;
    const off_t end = static_cast<off_t>(size);
    for (int scrambled = 0; scrambled < 2; ++scrambled) {
        for (unsigned code : {0x20u, 0x41u, 0x56u, 0x7Eu, 0xFFu}) read_glyph_at(read_sbcs_index_entry(code, scrambled), end, scrambled);
        for (unsigned code : {0xA140u, 0xA440u, 0xA672u, 0xF9D5u}) read_glyph_at(read_dbcs_index_entry(code, scrambled), end, scrambled);
        // The input as a glyph stream at the start of the file.
        lseek(font_fd, 0, SEEK_SET);
        EHEAD out;
        ehead_init(&out);
        read_glyph_entities_attr(&out, scrambled);
        ehead_free(&out);
    }
    close(font_fd);
    font_fd = -1;
    return 0;
}
