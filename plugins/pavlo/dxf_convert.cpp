/*
 * Decides how a drawing reaches the DXF reader: a plain DXF is read in place, while a binary DXF
 * or a DWG is first turned into a DXF by a converter library loaded at run time. The extension and
 * the first bytes of the file choose the path; a private folder then receives the converter's
 * output and, if needed, a copy of the input. That folder and the failure text are kept in two
 * unlocked globals, so one read has to finish, cleanup included, before the next begins.
 */
#include "plugins/pavlo/dxf_convert.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plugins/dwgdxf/bindxf.h"
#include "plugins/dwgdxf/dwgdxf.h"

namespace {

std::string g_tmpdir;   // the private folder of the current read
std::string g_message;  // text of the last failed conversion

constexpr const char* kConverterName = "libdwgdxf.so";

bool is_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Folds A to Z only, independent of the locale, which is enough for comparing extensions.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Copies byte by byte, so it is right only for strings that passed is_ascii; a UTF-8 sequence
// would be split into separate characters.
std::u16string widen_ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Encodes each 16-bit unit as one to three UTF-8 bytes; 0x8F49, for example, becomes E8 BD 89. A
// null pointer gives an empty string.
std::string narrow(const char16_t* w) {
    std::string out;
    for (; w && *w; ++w) {
        char16_t c = *w;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool copy_file(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // write may take only part of the buffer, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some write errors only surface at close, so its result counts towards success.
    if (::close(out) != 0) ok = false;
    return ok;
}

// A private folder under $TMPDIR (or /tmp when that is unset, relative or
// not ASCII); empty when none can be made.
std::string make_private_dir() {
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t == '/' && is_ascii(t)) base = t;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string tmpl = base + "/pavlo-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// One attempt with the converter: 1 success, 0 failure with g_message set.
int convert_once(const std::string& lib, const std::string& in, const std::string& out, int mode) {
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        g_message = std::string("無法載入程式庫 ") + kConverterName;
        return 0;
    }
    auto fn = reinterpret_cast<ConvertFileU_fn>(dlsym(h, "ConvertFileU"));
    if (!fn) {
        g_message = std::string("程式庫 ") + kConverterName + " 中找不到進入點 ConvertFileU";
        dlclose(h);
        return 0;
    }
    char16_t msg[kConverterMessageSize] = {};
    std::u16string win = widen_ascii(in), wout = widen_ascii(out);
    int r = fn(win.c_str(), wout.c_str(), mode, msg);
    // Forces a terminator so that narrow stops inside the buffer whatever the converter wrote.
    msg[kConverterMessageSize - 1] = 0;
    dlclose(h);
    if (r) return 1;
    g_message = narrow(msg);
    if (g_message.empty()) g_message = std::string(kConverterName) + ": 轉換失敗";
    return 0;
}

}  // namespace

std::string dxf_converter_path() {
    Dl_info info{};
    // Looks up the module holding this very function, which gives the plug-in's own path; without
    // a folder in it, the bare library name is left to dlopen's search.
    if (dladdr(reinterpret_cast<void*>(&dxf_converter_path), &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        size_t slash = self.rfind('/');
        if (slash != std::string::npos) return self.substr(0, slash + 1) + kConverterName;
    }
    return kConverterName;
}

const std::string& dxf_converter_message() { return g_message; }

void dxf_conversion_cleanup() {
    // Makes a repeated call harmless: the name is cleared at the end, and g_message is left alone
    // so the failure text outlives the cleanup.
    if (g_tmpdir.empty()) return;
    if (DIR* d = opendir(g_tmpdir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            ::unlink((g_tmpdir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    ::rmdir(g_tmpdir.c_str());
    g_tmpdir.clear();
}

int dxf_prepare_input(const std::string& path, std::string* read_path) {
    g_message.clear();
    // Must come before g_tmpdir is assigned again, or the folder of an earlier read would be
    // forgotten and stay on disk.
    dxf_conversion_cleanup();
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched in the name alone, so a dot in a folder name is no extension; "plan.v2.DWG" splits
    // into "plan.v2" and ".dwg".
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : lower(name.substr(dot));
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    bool binary = false;
    if (ext == ".dxf") {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        char head[79];
        ssize_t n;
        do {
            n = ::read(fd, head, sizeof head);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        // The n > 0 test keeps a failed read's -1 from becoming a huge length; an empty file
        // counts as not binary.
        binary = n > 0 && is_binary_dxf(std::string_view(head, static_cast<size_t>(n)));
    }
    if (!binary && ext != ".dwg") return 0;
    // A drawing that is not there is reported as such, not as a failed
    // conversion.
    if (::access(path.c_str(), R_OK) != 0) return 1;

    g_tmpdir = make_private_dir();
    if (g_tmpdir.empty()) {
        g_message = "無法建立轉換用的暫存資料夾";
        return 90;
    }
    std::string input = path;
    if (!is_ascii(path)) {
        input = g_tmpdir + "/~~DWGDXF.TMP";
        if (!copy_file(path, input)) {
            dxf_conversion_cleanup();
            return 1;
        }
    }
    std::string out = g_tmpdir + "/" + (is_ascii(base) && !base.empty() ? base : std::string("~~DWGDXF")) + ".DXF";
    const std::string lib = dxf_converter_path();
    // Mode 0 is tried only after mode 3 fails, and if both fail the message is that of the second
    // attempt.
    if (!convert_once(lib, input, out, 3) && !convert_once(lib, input, out, 0)) {
        dxf_conversion_cleanup();
        return 90;
    }
    // Only the temporary copy may be deleted here; when input equals path it is the user's own
    // drawing.
    if (input != path) ::unlink(input.c_str());
    *read_path = out;
    return -1;
}
