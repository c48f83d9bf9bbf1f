// The cutter driver library: one query of a cutter's hard clip (the area
// its loaded medium offers), made through the maker's port library, which
// is loaded at every query from the folder this library lives in and freed
// again.  Failures are reported through an error code and its text, which
// the caller asks for afterwards; nothing is shown here.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "halvo/portlib.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"

namespace {

enum : int {
    kOk = 0,
    kLoadFailed = 1,
    kFreeFailed = 2,
    kNoOpen = 10,
    kNoReadSlot = 11,
    kNoClose = 12,
    kOpenFailed = 20,
    kReadSlotFailed = 21,
    kCloseFailed = 22,
};

// The texts the program shows the operator, in its own encoding (Big5).
// "無法詢問切割機:找不到它的連接埠程式庫 ", followed by the library file.
constexpr const char* kNoPortLibraryText =
    "\xb5\x4c\xaa\x6b\xb8\xdf\xb0\xdd\xa4\xc1\xb3\xce\xbe\xf7:"
    "\xa7\xe4\xa4\xa3\xa8\xec\xa5\xa6\xaa\xba\xb3\x73\xb1\xb5\xb0\xf0\xb5\x7b\xa6\xa1\xae\x77 ";
// "無法詢問切割機:釋放連接埠程式庫時發生錯誤".
constexpr const char* kFreeFailedText =
    "\xb5\x4c\xaa\x6b\xb8\xdf\xb0\xdd\xa4\xc1\xb3\xce\xbe\xf7:"
    "\xc4\xc0\xa9\xf1\xb3\x73\xb1\xb5\xb0\xf0\xb5\x7b\xa6\xa1\xae\x77\xae\xc9\xb5\x6f\xa5\xcd\xbf\xf9\xbb\x7e";

int g_code = kOk;
char g_text[300] = "";
// The scale of the last query; kept, not used by the query itself.
double g_scale = 40.0;

void set_error(int code, const char* text) {
    g_code = code;
    std::snprintf(g_text, sizeof g_text, "%s", text);
}

// The port library beside this library; empty when this library's own
// file cannot be found (the system's search path is never used).
std::string port_library_path() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&g_code), &info) || !info.dli_fname) return {};
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) return {};
    return self.substr(0, slash + 1) + kPortLibraryFile;
}

}  // namespace

MV_EXPORT int fnTvixWh(const char* name, int* rect, double scale) {
    g_scale = scale;
    g_code = kOk;
    const std::string path = port_library_path();
    void* lib = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        char text[200];
        std::snprintf(text, sizeof text, "%s'%s'", kNoPortLibraryText, kPortLibraryFile);
        set_error(kLoadFailed, text);
        return g_code;
    }
    auto open = reinterpret_cast<PortOpenFn>(dlsym(lib, "Open"));
    auto read_slot = reinterpret_cast<PortReadSlotFn>(dlsym(lib, "ReadSlot"));
    auto close = reinterpret_cast<PortCloseFn>(dlsym(lib, "Close"));
    if (!open) {
        set_error(kNoOpen, "ERROR PF_Open");
    } else if (!read_slot) {
        set_error(kNoReadSlot, "ERROR PF_ReadSlot");
    } else if (!close) {
        set_error(kNoClose, "ERROR PF_Close");
    } else {
        if (open(name ? name : "", 0xC0000000u, 0, nullptr, 3, 0x80, nullptr) == 0) {
            set_error(kOpenFailed, "ERROR m_pfOpen\n");
        } else {
            unsigned char slot[16] = {};
            uint32_t count = 0;
            if (read_slot(slot, sizeof slot, &count, nullptr, 0, 8) == 0) {
                set_error(kReadSlotFailed, "ERROR m_pfReadSlot\n");
            } else if (rect) {
                // Four little-endian 32-bit corner values, in order.
                for (int i = 0; i < 4; ++i) {
                    const unsigned char* b = slot + 4 * i;
                    const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
                    rect[i] = static_cast<int32_t>(v);
                }
            }
        }
        // Closed also after a failed open or read.
        if (close() == 0 && g_code == kOk) set_error(kCloseFailed, "ERROR m_pfClose\n");
    }
    if (dlclose(lib) != 0 && g_code == kOk) set_error(kFreeFailed, kFreeFailedText);
    return g_code;
}

MV_EXPORT void fnTvixWhFree() {}

MV_EXPORT int fnTvixWhGetErrCode() { return g_code; }

MV_EXPORT const char* fnTvixWhGetErrStr() { return g_text; }

MV_EXPORT int fnTvixWhGetVersion() { return 0x01000000; }

// Each export has the type the program binds.
MV_EXPORT_CHECK(fnTvixWh, fnTvixWh_fn);
MV_EXPORT_CHECK(fnTvixWhFree, fnTvixWhFree_fn);
MV_EXPORT_CHECK(fnTvixWhGetErrStr, fnTvixWhGetErrStr_fn);
MV_EXPORT_CHECK(fnTvixWhGetVersion, fnTvixWhGetVersion_fn);
