/*
 * Turns an image file into drawing entities by way of the tracing library Dorvik.dll.
 * vectorize_image fills a parameter block, has the library trace the image, then reads the .org
 * file named after the image into lines and polylines scaled to millimetres. When recognise is 0,
 * the polylines are then refitted as Bezier curves in a second list, which replaces the first.
 * Problems are reported to the user where they are found, and callers get only result codes.
 */
#include "files/vectorize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/curvefit.h"
#include "core/messages.h"
#include "dorvik/rtv.h"
#include "core/plugin.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"

namespace {

constexpr int kStrCannotOpen = 2021;
constexpr int kStrFormatError = 2027;
constexpr int kOrgDefaultDpi = 300;
constexpr int kFitChunk = 1001;
constexpr int kStrVectorCap = 2962;

// One set of options for the program, handed out by reference through vectorize_options and put
// back to its defaults by the registered reset. vectorize_image works from the options it is
// passed, not from these.
VectorizeOptions g_options;
void reset_options() { g_options = VectorizeOptions{}; }
const bool registered_ = register_reset(&reset_options);

// The raster-to-vector library, bound to its one export.
class DorvikPlugin : public PluginDll {
public:
    DorvikPlugin() : PluginDll("Dorvik.dll") {}
    // Unloads here because a base destructor can no longer reach this class's override.
    ~DorvikPlugin() override { Unload(); }
    int Load() override {
        if (!PluginDll::Load()) return 0;
        Bind(rtv_, "RTVImageFile", false);
        return Bound();
    }
    int Unload() override {
        // Cleared before the library goes, so that a later RTVImageFile returns -1 instead of
        // calling into unloaded code.
        rtv_ = nullptr;
        return PluginDll::Unload();
    }
    // The library's result; -1 when the export is missing.
    int RTVImageFile(const void* block) { return rtv_ ? rtv_(block) : -1; }

private:
    RTVImageFile_fn rtv_ = nullptr;
};

struct FitSink {
    PNODE* pline;
};

// Receives each cubic of the fit. pts[0] is not passed on because the polyline already ends there;
// pts[3] is the new end, pts[1] and pts[2] the control points.
int take_cubic(int, const DPT* pts, void* param) {
    auto* s = static_cast<FitSink*>(param);
    CREAT_SET_PBEZ4(s->pline, pts[3], pts[1], pts[2]);
    return 0;
}

}  // namespace

VectorizeOptions& vectorize_options() { return g_options; }

// Levels outside 0-3 take the nearest end of the table: -1 gives 0.06, 7 gives 0.3.
double org_fit_tolerance(int curve_level) {
    static const double kTolerance[4] = {0.06, 0.1, 0.2, 0.3};
    return kTolerance[std::clamp(curve_level, 0, 3)];
}

// Only 0 is translated, to line mode 2; every other value passes through. 0 is also the value for
// which vectorize_image fits the curves itself.
int16_t rtv_line_mode_of(int recognise) { return static_cast<int16_t>(recognise == 0 ? 2 : recognise); }

bool fill_rtv_block(uint8_t* block, size_t size, const char* image_path, const VectorizeOptions& o) {
    return rtv_param_write(block, size, image_path, static_cast<int16_t>(o.mode), static_cast<int16_t>(o.level),
                           rtv_line_mode_of(o.recognise));
}

// Returns 1 for a bad or cut record, after a message; entities made before it stay in out.
int read_org_entities(const char* path, EHEAD* out, long long max_entities) {
    // The file is read a block of records at a time: its size says nothing
    // about how much of it is taken (the reading stops at the entity cap),
    // so a file of any size costs one block of memory.
    std::FILE* f = path ? fopen_regular(path) : nullptr;
    if (!f) {
        file_error(kStrCannotOpen, path);
        return 0;
    }
    struct FileCloser {
        std::FILE* f;
        ~FileCloser() { std::fclose(f); }
    } closer{f};
    uint8_t head[kOrgHeaderSize];
    const size_t head_size = std::fread(head, 1, sizeof head, f);
    ByteReader hr(head, head_size);
    hr.seek(80);
    int hres = hr.i16();
    int vres = hr.i16();
    if (!hr.ok()) {
        file_error(kStrFormatError, path);
        return 0;
    }
    if (hres <= 0) hres = kOrgDefaultDpi;
    if (vres <= 0) vres = kOrgDefaultDpi;
    // Dots to millimetres: at 300 dpi an x of 300 becomes 25.4.
    const double sx = 25.4 / hres, sy = 25.4 / vres;

    int result = 0;
    PNODE* cur = nullptr;
    auto finish = [&] {
        if (cur) pline_update_closed(cur);
        cur = nullptr;
    };
    // A file that ends inside its header holds no records.
    if (head_size < kOrgHeaderSize) return 0;
    // Entities made (a polyline and each of its segments count): a noisy
    // image traces into more shapes than anyone can use, and the reading
    // stops at the cap with a message.
    long long made = 0;
    constexpr size_t kBlockRecords = 4096;
    std::vector<uint8_t> block(kBlockRecords * kOrgRecordSize);
    size_t have = 0, at = 0;  // bytes in the block, and the next record's start
    for (;;) {
        // At the end of the file fread adds nothing, so a cut record stays shorter than a full one
        // and is caught below as a format error, while an empty rest ends the loop.
        if (have - at < kOrgRecordSize) {
            // Refill: the rest of a cut record moves to the block's start.
            std::memmove(block.data(), block.data() + at, have - at);
            have -= at;
            at = 0;
            have += std::fread(block.data() + have, 1, block.size() - have, f);
        }
        if (at == have) break;  // the end of the file
        // Tested only once another record is waiting, so a file that ends exactly at the cap gives
        // no message.
        if (made >= max_entities) {
            char text[300];
            std::snprintf(text, sizeof text, load_str(kStrVectorCap), static_cast<int>(max_entities));
            warn_text(text);
            break;
        }
        const bool whole = have - at >= kOrgRecordSize;
        ByteReader rec(block.data() + at, whole ? kOrgRecordSize : have - at);
        at += whole ? kOrgRecordSize : have - at;
        const uint8_t code = rec.u8();
        // Bit 0x80 marks a polyline segment and 0x40 one that continues the current polyline: 0x01
        // is a single line, 0x81 starts a polyline, 0xC1 extends it. This runs before the skips
        // below, so a dropped 0x81 record still closes the old polyline, and the next 0xC1 opens a
        // new one at its own first point.
        if (!(code & 0x80) || !(code & 0x40)) finish();
        if ((code & 0x0F) != 1 || !whole) {
            file_error(kStrFormatError, path);
            result = 1;
            break;
        }
        const float x1 = rec.f32(), y1 = rec.f32(), x2 = rec.f32(), y2 = rec.f32();
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) continue;
        if (std::fabs(x2 - x1) < 0.00001f && std::fabs(y2 - y1) < 0.00001f) continue;
        const DPT a{x1 * sx, y1 * sy}, b{x2 * sx, y2 * sy};
        if (code & 0x80) {
            if (!cur) {
                cur = new_pline_at(out, a);
                ++made;
            }
            if (cur) CREAT_SET_PLINE(cur, b);
        } else {
            new_line(out, a, b);
        }
        ++made;
    }
    finish();
    return result;
}

// Polylines are rebuilt in out and their originals stay in the input list for the caller to free;
// other entities are moved over. Without memory everything is moved unfitted.
int fit_org_curves(EHEAD* out, EHEAD* in, int curve_level) {
    const double tol = org_fit_tolerance(curve_level);
    std::vector<DPT> pts;
    try {
        pts.reserve(kFitChunk);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        ehead_splice(out, in);
        return -1;
    }
    ENODE* e = in->first;
    const int count = in->no;
    for (int i = 0; e && i < count; ++i) {
        // Taken before the entity is relinked into the other list, which changes its next pointer.
        ENODE* next = e->next;
        if (e->type != ET_PLINE) {
            ehead_unlink(in, e);
            ehead_append(out, e);
            e = next;
            continue;
        }
        PNODE* p = as_pline(e);
        ENODE* s = p->segs.first;
        if (s) {
            DPT start{};
            seg_start_pt(p, s, &start);
            FitSink sink{new_pline_at(out, start)};
            if (sink.pline) {
                pts.clear();
                pts.push_back(start);
                auto fit = [&] {
                    // The error limit of the fit is a squared distance.
                    if (pts.size() >= 2) fit_bezier_points(pts.data(), static_cast<int>(pts.size()), tol * tol, &take_cubic, &sink);
                    // The last point starts the next run, so the pieces join: 2500 segments are
                    // fitted as 1000, 1000 and 500.
                    const DPT last = pts.back();
                    pts.clear();
                    pts.push_back(last);
                };
                for (int k = 0; s && k < p->segs.no; ++k, s = s->next) {
                    pts.push_back(as_seg(s)->ep);
                    if (static_cast<int>(pts.size()) == kFitChunk) fit();
                }
                if (pts.size() >= 2) fit();
                // A fit that delivered no cubic leaves an empty polyline, which is removed.
                if (sink.pline->segs.no == 0)
                    ehead_delete(out, sink.pline);
                else
                    pline_update_closed(sink.pline);
            }
        }
        e = next;
    }
    return 0;
}

int vectorize_image(const VectorizeOptions& o, const char* image_path, EHEAD* out) {
    uint8_t* block = new (std::nothrow) uint8_t[kRtvParamSize];
    if (!block) {
        out_of_memory_box();
        return VECTORIZE_NO_MEMORY;
    }
    fill_rtv_block(block, kRtvParamSize, image_path, o);
    int r = 0;
    {
        DorvikPlugin lib;
        // Only a library that did not load ends here; one without the export goes on, and its -1
        // becomes VECTORIZE_FAILED.
        if (!lib.Load() && lib.load_status == PLUGIN_NOT_LOADED) {
            delete[] block;
            error_box((utf8_to_big5("找不到 ") + path_text(lib.ShownName())).c_str());
            return VECTORIZE_NO_LIBRARY;
        }
        r = lib.RTVImageFile(block);
    }
    delete[] block;
    if (r != 0) return VECTORIZE_FAILED;

    const std::string org = std::filesystem::path(image_path).replace_extension(".org").string();
    if (read_org_entities(org.c_str(), out) != 0) return VECTORIZE_FAILED;
    if (o.recognise != 0) return VECTORIZE_DONE;

    EHEAD fitted;
    ehead_init(&fitted);
    fit_org_curves(&fitted, out, o.curve_level);
    // Frees the original polylines the fit left behind; the list is then initialised again before
    // it takes over the fitted entities.
    ehead_free(out);
    ehead_init(out);
    ehead_splice(out, &fitted);
    return VECTORIZE_DONE;
}
