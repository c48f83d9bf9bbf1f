// The exports of the DXF import plug-in.
#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"
#include "plugins/pavlo/dxf_extents.h"
#include "plugins/pavlo/dxf_reader.h"

namespace {

// The plug-in's version, 4.47.2, each part as two binary-coded decimal
// digits from the high byte down.
constexpr int kVersion[3] = {4, 47, 2};

unsigned bcd(int n) {
    if (n <= 0) return 0;
    unsigned out = 0;
    for (int shift = 0; n > 0 && shift < 32; shift += 4, n /= 10) out |= static_cast<unsigned>(n % 10) << shift;
    return out;
}

// The path given by the caller, kept for the message of a failed open.
std::string g_path_bytes;
std::u16string g_path_wide;

const void* kept_path() {
    if (import_option(IMPORT_OPT_WIDE)) return g_path_wide.c_str();
    return g_path_bytes.c_str();
}

// Opens the file: the path's bytes as given, or a Big5 path in the file
// system's UTF-8 when only that exists.
bool open_file(DxfFile& f, const void* path) {
    std::string native = import_path_native(path);
    if (native.empty()) return false;
    if (f.open(native)) return true;
    if (import_option(IMPORT_OPT_WIDE)) return false;
    bool ascii = true;
    for (unsigned char c : native) ascii = ascii && c < 0x80;
    return !ascii && f.open(big5_to_utf8(native));
}

}  // namespace

MV_EXPORT int Pavlo_Read(const void* path, double* minx, double* miny, double* maxx, double* maxy) {
    if (import_option(IMPORT_OPT_WIDE)) {
        const auto* w = static_cast<const char16_t*>(path);
        g_path_wide.assign(w ? w : u"", w ? istr_len(w) : 0);
        g_path_bytes.clear();
    } else {
        const auto* a = static_cast<const char*>(path);
        g_path_bytes.assign(a ? a : "");
        g_path_wide.clear();
    }
    import_begin_read();
    // Ellipses kept as ellipse records are never flattened.
    if (import_option(IMPORT_OPT_ELLIPSE_NODES)) import_set_flag_ex(IMPORT_OPT_FLATTEN_ELLIPSES, 0);
    shell_read_profile("Pavlo");

    dxf_begin_read();
    DxfState& s = dxf();
    bool all = minx && miny && maxx && maxy;
    // The caller's values stay where the header does not give one.
    if (all) {
        s.ext[0] = *minx;
        s.ext[1] = *miny;
        s.ext[2] = *maxx;
        s.ext[3] = *maxy;
    }

    int r;
    if (!path || !open_file(s.file, path)) {
        r = IMPORT_ERR_OPEN;
    } else {
        std::string native = import_path_native(path);
        size_t slash = native.rfind('/');
        s.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
        r = dxf_read_sections();
        s.file.close();
        if (s.fault) {
            r = s.fault;
            import_line() = s.fault_line;
        }
    }
    import_set_target(nullptr);
    if (r == IMPORT_ERR_ELLIPSE_RADIUS) import_line() -= 2;
    if (r == IMPORT_ERR_BULGE_CENTRE) import_line() -= 3;
    import_set_result(r);

    if (r == 0 && all) {
        // Header extents with the minimum above the maximum (written for an
        // empty drawing) count as absent.
        bool header = s.has_extmax && s.ext[0] <= s.ext[2] && s.ext[1] <= s.ext[3];
        if (header) {
            *minx = s.ext[0];
            *miny = s.ext[1];
            *maxx = s.ext[2];
            *maxy = s.ext[3];
        } else {
            double e[4];
            dxf_ext_reset();
            extents_walk(import_entity_head());
            dxf_ext_get(e);
            if (!(e[0] < -1e10 && e[2] > 1e10)) {
                *minx = e[0];
                *miny = e[1];
                *maxx = e[2];
                *maxy = e[3];
            }
        }
    }
    if (!import_option(IMPORT_OPT_WIDE)) import_results_to_ansi();
    return r;
}

MV_EXPORT IMPORT_EHEAD* Pavlo_GetEHead() { return import_entity_head(); }

MV_EXPORT IMPORT_EHEAD* Pavlo_GetBlockHead() { return import_block_head(); }

MV_EXPORT IMPORT_BLOCK* Pavlo_GetBlock(const void* name) {
    if (!name) return nullptr;
    IMPORT_EHEAD* h = import_block_head();
    bool wide = import_option(IMPORT_OPT_WIDE);
    IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) {
        auto* b = static_cast<IMPORT_BLOCK*>(n);
        if (wide) {
            if (istr_equal(b->name.w, static_cast<const char16_t*>(name))) return b;
        } else {
            const char* a = b->name.a ? b->name.a : "";
            if (std::strcmp(a, static_cast<const char*>(name)) == 0) return b;
        }
    }
    return nullptr;
}

MV_EXPORT IMPORT_LAYER_TABLE* Pavlo_GetLayer() { return import_layer_table(); }

MV_EXPORT int Pavlo_SetFlag(int value) { return import_set_flag(value); }

MV_EXPORT unsigned Pavlo_SetFlagEx(unsigned mask, unsigned value) { return import_set_flag_ex(mask, value); }

MV_EXPORT int Pavlo_Free() { return import_free_results(); }

MV_EXPORT const void* Pavlo_GetLastError(int flag, int* line) {
    if (flag == 0 && line) *line = import_line();
    return import_message(import_result(), kept_path(), import_line());
}

MV_EXPORT unsigned Pavlo_GetVersion() {
    return (bcd(kVersion[0]) << 24) | (bcd(kVersion[1]) << 16) | (bcd(kVersion[2]) << 8) |
           (static_cast<unsigned>(dxf_version_code()) & 0xFF);
}

// Each export has the type the program binds.
MV_EXPORT_CHECK(Pavlo_Read, Pavlo_Read_fn);
MV_EXPORT_CHECK(Pavlo_GetEHead, Pavlo_GetEHead_fn);
MV_EXPORT_CHECK(Pavlo_GetBlockHead, Pavlo_GetBlockHead_fn);
MV_EXPORT_CHECK(Pavlo_GetBlock, Pavlo_GetBlock_fn);
MV_EXPORT_CHECK(Pavlo_GetLayer, Pavlo_GetLayer_fn);
MV_EXPORT_CHECK(Pavlo_SetFlag, Pavlo_SetFlag_fn);
MV_EXPORT_CHECK(Pavlo_SetFlagEx, Pavlo_SetFlagEx_fn);
MV_EXPORT_CHECK(Pavlo_Free, Pavlo_Free_fn);
MV_EXPORT_CHECK(Pavlo_GetLastError, Pavlo_GetLastError_fn);
MV_EXPORT_CHECK(Pavlo_GetVersion, Pavlo_GetVersion_fn);
