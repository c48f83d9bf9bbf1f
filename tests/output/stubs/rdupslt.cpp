// A stand-in of the cutter maker's port library for the cutter driver's
// tests.  Built once with every export and once without each of Open,
// ReadSlot and Close (RDUP_NO_OPEN, RDUP_NO_READSLOT, RDUP_NO_CLOSE).  The
// test loads it itself as well, so its state outlives the driver's load:
// StandIn_Set chooses which calls fail and the four corner values,
// StandIn_Log tells which calls came with which arguments.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_fail = 0;  // bit 0 Open, bit 1 ReadSlot, bit 2 Close fail
int32_t g_values[4] = {0, 0, 0, 0};
std::string g_log;

void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_log += buf;
}
}  // namespace

STUB_EXPORT void StandIn_Set(int fail, int x0, int y0, int x1, int y1) {
    g_fail = fail;
    g_values[0] = x0;
    g_values[1] = y0;
    g_values[2] = x1;
    g_values[3] = y1;
    g_log.clear();
}

STUB_EXPORT const char* StandIn_Log() { return g_log.c_str(); }

#ifndef RDUP_NO_OPEN
STUB_EXPORT intptr_t Open(const char* name, uint32_t access, uint32_t share, void* security, uint32_t disposition,
                          uint32_t attributes, void* template_file) {
    log("Open(%s,0x%" PRIX32 ",%" PRIu32 ",%d,%" PRIu32 ",0x%" PRIX32 ",%d);", name ? name : "(null)", access, share,
        security ? 1 : 0, disposition, attributes, template_file ? 1 : 0);
    return (g_fail & 1) ? 0 : 1;
}
#endif

#ifndef RDUP_NO_READSLOT
STUB_EXPORT int ReadSlot(void* buf, uint32_t size, uint32_t* count, void* reserved, uint32_t flags, uint32_t slot) {
    log("ReadSlot(%" PRIu32 ",%d,%d,%" PRIu32 ",%" PRIu32 ");", size, reserved ? 1 : 0, count ? 1 : 0, flags, slot);
    if (g_fail & 2) return 0;
    unsigned char* b = static_cast<unsigned char*>(buf);
    for (int i = 0; i < 4 && 4u * i + 4 <= size; ++i) {
        const uint32_t v = static_cast<uint32_t>(g_values[i]);
        b[4 * i] = v & 0xFF;
        b[4 * i + 1] = (v >> 8) & 0xFF;
        b[4 * i + 2] = (v >> 16) & 0xFF;
        b[4 * i + 3] = (v >> 24) & 0xFF;
    }
    if (count) *count = 16;
    return 1;
}
#endif

#ifndef RDUP_NO_CLOSE
STUB_EXPORT int Close() {
    log("Close();");
    return (g_fail & 4) ? 0 : 1;
}
#endif
