// The exports of the DXF import plug-in.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"
#include "plugins/pavlo/dxf_blocks.h"
#include "plugins/pavlo/dxf_convert.h"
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

// The file-system name of the caller's path.
std::string existing_path(const void* path) {
    std::string native = import_path_native(path);
    if (import_option(IMPORT_OPT_WIDE)) return native;
    return import_existing_path(native);
}

// The message of a failed conversion, as the caller takes texts.
std::string g_conv_bytes;
std::u16string g_conv_wide;

// UTF-8 text as 16-bit characters.
std::u16string wide_of(const std::string& m) {
    std::u16string out;
    for (size_t i = 0; i < m.size();) {
        auto c = static_cast<unsigned char>(m[i]);
        if (c < 0x80) {
            out += c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < m.size()) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (m[i + 1] & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < m.size()) {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((m[i + 1] & 0x3F) << 6) | (m[i + 2] & 0x3F));
            i += 3;
        } else {
            out += u'?';
            i += 1;
        }
    }
    return out;
}

const void* converter_message() {
    const std::string& m = dxf_converter_message();
    if (import_option(IMPORT_OPT_WIDE)) {
        g_conv_wide = wide_of(m);
        return g_conv_wide.c_str();
    }
    g_conv_bytes = utf8_to_big5(m);
    return g_conv_bytes.c_str();
}

// The message of a read that passed over entities it could not read: their
// number and what was wrong with the first of them.
std::string g_skip_bytes;
std::u16string g_skip_wide;

const void* skipped_message() {
    const DxfState& s = dxf();
    char head[160];
    std::snprintf(head, sizeof head, "%d 個圖元無法讀取，已略過；第一個：", s.skipped);
    const void* why = import_message(s.skip_code, kept_path(), s.skip_line);
    if (import_option(IMPORT_OPT_WIDE)) {
        g_skip_wide = wide_of(head);
        if (why) g_skip_wide += static_cast<const char16_t*>(why);
        return g_skip_wide.c_str();
    }
    g_skip_bytes = utf8_to_big5(head);
    if (why) g_skip_bytes += static_cast<const char*>(why);
    return g_skip_bytes.c_str();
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
    std::string actual = path ? existing_path(path) : std::string();
    std::string converted;
    // Binary DXF and DWG drawings are read through the converter.
    int conv = actual.empty() ? 1 : dxf_prepare_input(actual, &converted);
    if (conv == IMPORT_ERR_CONVERTER) {
        r = IMPORT_ERR_CONVERTER;
    } else if (conv == 1 || !s.file.open(conv < 0 ? converted : actual)) {
        r = IMPORT_ERR_OPEN;
    } else {
        size_t slash = actual.rfind('/');
        s.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : actual.substr(0, slash);
        struct stat st {};
        import_budget_for_file(stat(conv < 0 ? converted.c_str() : actual.c_str(), &st) == 0 ? st.st_size : 0);
        r = dxf_read_sections();
        s.file.close();
        dxf_release_nest_marks();
        // Past the entity budget nothing of the read is kept; drawings in
        // inches, feet, centimetres or metres come in at their size in
        // millimetres.
        if (import_budget_spent()) r = IMPORT_ERR_TOO_LARGE;
        if (r == IMPORT_ERR_TOO_LARGE)
            import_free_results();
        else
            dxf_scale_to_mm();
        if (s.fault) {
            r = s.fault;
            import_line() = s.fault_line;
        }
        // Numbers that went past what the drawing holds on the way (a
        // block placed at a huge scale, the drawing's unit) refuse the read
        // as a number of the file does; neither keeps anything.
        r = import_refuse_unholdable(r);
    }
    // The converted file and its folder go whatever the read gave.
    dxf_conversion_cleanup();
    import_set_target(nullptr);
    if (r == IMPORT_ERR_ELLIPSE_RADIUS) import_line() -= 2;
    if (r == IMPORT_ERR_BULGE_CENTRE) import_line() -= 3;
    import_set_result(r);

    if (r == 0 && all) {
        // Header extents with the minimum above the maximum (written for an
        // empty drawing) count as absent.
        bool header = s.has_extmax && !s.bad_extents && s.ext[0] <= s.ext[2] && s.ext[1] <= s.ext[3];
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
    if (import_result() == IMPORT_ERR_CONVERTER) return converter_message();
    if (import_result() == 0 && dxf().skipped > 0) return skipped_message();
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
