// Drawings that go through the drawing converter: binary DXF files written
// by ezdxf against their ASCII twins, the converter's own reader cut at
// every length, and a plug-in copied into a private folder beside a test
// converter (or none) to see what the converter is handed.
#include <dlfcn.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "plugins/dwgdxf/bindxf.h"
#include "tests/pavlo/pavlo_host.h"
#include "tests/support/big_file.h"

using namespace pavlo_test;

namespace {

// Everything of a list that a read fills, one line per record, numbers with
// 17 digits: two reads made the same records when their texts are equal.
void describe(const IMPORT_EHEAD* h, std::string& out, int depth) {
    char buf[256];
    for (const IMPORT_NODE* n = h->first; n; n = n->next) {
        std::snprintf(buf, sizeof buf, "%d k%d l%d c%d t%d f%x w%.17g", depth, n->kind, n->layer, n->colour, n->ltype,
                      static_cast<unsigned>(n->flags), n->width);
        out += buf;
        auto pt = [&](IPT p) {
            std::snprintf(buf, sizeof buf, " %.17g,%.17g", p.x, p.y);
            out += buf;
        };
        switch (n->kind) {
        case IK_LINE: pt(static_cast<const IMPORT_LINE*>(n)->sp); pt(static_cast<const IMPORT_LINE*>(n)->ep); break;
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            auto* a = static_cast<const IMPORT_ARC*>(n);
            pt(a->sp), pt(a->ep), pt(a->cp);
            break;
        }
        case IK_CIRCLE: {
            auto* c = static_cast<const IMPORT_CIRCLE*>(n);
            pt(c->cp);
            // The radius goes through pt as an x, so it gets the same 17 digits as a coordinate; a
            // circle at 1,1 with radius 2.5 ends in " 1,1 2.5,0".
            pt(IPT{c->rad, 0});
            break;
        }
        case IK_POINT: pt(static_cast<const IMPORT_POINT*>(n)->pt); break;
        case IK_BEZIER4: {
            auto* b = static_cast<const IMPORT_BEZIER4*>(n);
            pt(b->sp), pt(b->ep), pt(b->c1), pt(b->c2);
            break;
        }
        case IK_PLINE: {
            auto* p = static_cast<const IMPORT_PLINE*>(n);
            pt(p->sp), pt(p->ep);
            // The polyline's own line ends here, before its segments follow one level deeper. The
            // depth number keeps a segment apart from an equal line that stands on its own. The
            // continue skips the shared newline below, which would otherwise add a blank line.
            out += "\n";
            describe(&p->segs, out, depth + 1);
            continue;
        }
        case IK_TEXT: {
            auto* t = static_cast<const IMPORT_TEXT*>(n);
            pt(t->align1);
            // Each character is written as its number with a dot after it, so neighbours can't run
            // together: 1 and 12 give "1.12.", 11 and 2 give "11.2.".
            for (int i = 0; i < t->count; ++i) out += std::to_string(t->chars[i]) + ".";
            break;
        }
        case IK_BLOCK: {
            auto* b = static_cast<const IMPORT_BLOCK*>(n);
            pt(b->base);
            // A block may have a null name, and appending a null pointer to a std::string is
            // undefined, so it counts as empty text.
            out += b->name.a ? b->name.a : "";
            out += "\n";
            describe(&b->members, out, depth + 1);
            continue;
        }
        // A kind without a case still leaves its line with kind, layer, colour, line type, flags
        // and width, so a difference in those or in the number of records still shows.
        default: break;
        }
        out += "\n";
    }
}

// UTF-16 of UTF-8 text (characters of the basic plane).
std::u16string utf16_of(const std::string& s) {
    std::u16string w;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            w += c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            // The masks also clear the sign bits that a negative char would bring in. Bytes C3 A9
            // give 3 << 6 | 0x29 = U+00E9.
            w += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (i + 2 < s.size()) {
            // Bytes E5 9C 96 give 0x5000 | 0x700 | 0x16 = U+5716.
            w += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            // The text ends inside a character; what was decoded so far is returned and the
            // remaining bytes are dropped.
            break;
        }
    }
    return w;
}

// A folder that can't be opened counts as not empty, so a check for leftovers fails instead of
// passing on a wrong path. The entries "." and ".." don't count.
bool folder_empty(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool empty = true;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") empty = false;
    closedir(d);
    return empty;
}

// Points TMPDIR at a folder of the case's own for its lifetime.
class TmpdirGuard {
public:
    explicit TmpdirGuard(const std::string& dir) {
        // The old value is copied into a string because the setenv below may invalidate the
        // pointer from getenv.
        if (const char* t = std::getenv("TMPDIR")) old_ = t, had_ = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpdirGuard() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::string old_;
    // Tells a TMPDIR that was unset from one set to empty text, since the first has to be unset
    // again and the second restored.
    bool had_ = false;
};

TEST_F(Pavlo, BinaryTwinsGiveTheRecordsOfTheirAsciiFiles) {
    std::string tmp = dir_ + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    TmpdirGuard guard(tmp);
    for (const char* name : {"blocks_r12", "blocks_r2018", "dims_r2018", "entities_r12", "entities_r2018",
                             "splines_r2018", "ellipses_r2018", "layers_r2018", "texts_r2000", "texts_r2018",
                             "mtexts_r2000"}) {
        SCOPED_TRACE(name);
        std::string ascii, binary;
        ASSERT_EQ(read(fixture((std::string(name) + ".dxf").c_str())), 0) << message();
        // The drawing's records and then its block definitions go into one text. Both lists must
        // be described before Free, and the binary read below must use the same order.
        describe(GetEHead(), ascii, 0);
        describe(GetBlockHead(), ascii, 0);
        const auto ascii_layers = layer_names();
        Free();
        ASSERT_EQ(read(fixture((std::string(name) + "_bin.dxf").c_str())), 0) << message();
        describe(GetEHead(), binary, 0);
        describe(GetBlockHead(), binary, 0);
        EXPECT_EQ(layer_names(), ascii_layers);
        Free();
        // Without this, two reads that both gave nothing would compare as equal.
        EXPECT_GT(ascii.size(), 100u);
        EXPECT_EQ(binary, ascii);
        EXPECT_TRUE(folder_empty(tmp)) << "the conversion left files behind";
    }
    rmdir(tmp.c_str());
}

TEST_F(Pavlo, DwgDrawingsAndDamagedBinaryFilesFailWithTheConvertersText) {
    std::string dwg = write("plan.dwg", std::string("AC1032") + std::string(200, '\0'));
    EXPECT_EQ(read(dwg), 90);
    EXPECT_EQ(message(), "libdwgdxf.so: 無法轉換 DWG 圖檔,請將圖檔另存為 DXF 檔");
    // A drawing that is not there is not found, whatever its extension.
    EXPECT_EQ(read(dir_ + "/missing.dwg"), 1);
    EXPECT_EQ(read(dir_ + "/missing.dxf"), 1);
    // Cut binary files: the converter refuses them, or what it wrote ends
    // early; a sample of the lengths through the whole plug-in.
    const std::string bin = slurp(fixture("entities_r12_bin.dxf"));
    ASSERT_GT(bin.size(), 1000u);
    // Cuts lie close together at the start, 18, 21 and so on to 201, then 97 bytes apart from 298
    // on, which keeps the number of full reads small.
    for (size_t len = 18; len < bin.size(); len += len < 200 ? 3 : 97) {
        std::string p = write("cut.dxf", bin.substr(0, len));
        int r = read(p);
        // Success is not accepted at any cut, so a shortened drawing must not pass as a complete
        // one.
        EXPECT_TRUE(r == 90 || r == 2) << len << ": " << r;
        Free();
    }
}

// A binary drawing of 2 GB (its signature, then a hole) is refused from its
// size before anything is read.
TEST_F(Pavlo, BinaryDrawingLargerThanTheConverterTakesIsRefused) {
    const std::string path = dir_ + "/huge.dxf";
    ASSERT_TRUE(make_sparse_file(path, std::string(kBinaryDxfSignature), kTwoGigabytes));
    // A peak never falls, so it is taken just before the read and only the growth during the read
    // is judged.
    const uint64_t peak = peak_rss_bytes();
    EXPECT_EQ(read(path), 90);
    EXPECT_EQ(message().rfind("libdwgdxf.so: 圖檔超過 64 MB 之上限: ", 0), 0u) << message();
    // 200u << 20 is 200 MB, far below the file's size, so loading the whole file would break this
    // limit.
    EXPECT_LT(peak_rss_bytes(), peak + (200u << 20));
    Free();
}

// Calls the conversion function directly, without the plug-in, so many cuts can be tried quickly.
// Each cut must either fail with no output and a reason, or give an exact beginning of the full
// text.
TEST(DxfBinary, ReaderCutAtEveryLengthFailsOrWritesWholePairs) {
    // Every length of the small file, every seventh of the larger one.
    for (const char* name : {"entities_r12_bin.dxf", "blocks_r2018_bin.dxf"}) {
        const std::string bin = slurp(fixture(name));
        const size_t step = bin.size() < 8000 ? 1 : 7;
        std::string whole, why;
        ASSERT_TRUE(binary_dxf_to_ascii(bin, whole, why)) << why;
        EXPECT_EQ(whole.substr(whole.size() - 8), "  0\nEOF\n");
        // Starts at length 0, so empty input is covered too; the full length was converted above.
        for (size_t len = 0; len < bin.size(); len += step) {
            std::string out;
            if (binary_dxf_to_ascii(std::string_view(bin).substr(0, len), out, why)) {
                // A cut between two pairs: the text so far, whole lines.
                EXPECT_EQ(whole.compare(0, out.size(), out), 0) << len;
                size_t lines = 0;
                // A group code and its value take one line each, so whole pairs always make an
                // even number of newlines.
                for (char c : out) lines += c == '\n';
                EXPECT_EQ(lines % 2, 0u) << len;
            } else {
                // out is new in each round, so text found here would be partial output left by the
                // failed call.
                EXPECT_TRUE(out.empty());
                EXPECT_FALSE(why.empty());
            }
        }
    }
}

// A copy of the plug-in in a folder of the case's own, with or without a
// converter beside it.
class PavloCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/pavlocopy-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        tmp_ = dir_ + "/tmp";
        ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
        plugins_ = dir_ + "/plugins";
        ASSERT_EQ(mkdir(plugins_.c_str(), 0700), 0);
        // Only the plug-in is copied here; each test decides whether a libdwgdxf.so lies beside
        // it.
        copy(std::string(MV_PLUGIN_DIR) + "/libpavlo.so", plugins_ + "/libpavlo.so");
    }
    // Free runs while the library is still loaded, because its code lives there. Files go before
    // their folders and the inner folders before dir_, since rmdir takes only empty folders. Names
    // that a test never created just make unlink fail, which is ignored.
    void TearDown() override {
        if (handle_) {
            Free();
            dlclose(handle_);
        }
        for (const char* f : {"/plugins/libpavlo.so", "/plugins/libdwgdxf.so", "/plugins/calls.log"})
            unlink((dir_ + f).c_str());
        for (const auto& f : files_) unlink(f.c_str());
        rmdir(plugins_.c_str());
        rmdir(tmp_.c_str());
        rmdir(dir_.c_str());
    }
    static void copy(const std::string& from, const std::string& to) {
        // The temporary stream is closed at the end of this statement, so the copy is complete on
        // disk before dlopen opens it.
        std::ofstream(to, std::ios::binary) << slurp(from);
    }
    void load() {
        handle_ = dlopen((plugins_ + "/libpavlo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        Read = reinterpret_cast<Pavlo_Read_fn>(dlsym(handle_, "Pavlo_Read"));
        SetFlagEx = reinterpret_cast<Pavlo_SetFlagEx_fn>(dlsym(handle_, "Pavlo_SetFlagEx"));
        GetLastError = reinterpret_cast<Pavlo_GetLastError_fn>(dlsym(handle_, "Pavlo_GetLastError"));
        GetEHead = reinterpret_cast<Pavlo_GetEHead_fn>(dlsym(handle_, "Pavlo_GetEHead"));
        Free = reinterpret_cast<Pavlo_Free_fn>(dlsym(handle_, "Pavlo_Free"));
        ASSERT_TRUE(Read && SetFlagEx && GetLastError && GetEHead && Free);
        // The wide option goes with read_wide, which passes UTF-16; a test that passes a byte path
        // must first set the flags without it.
        SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_WIDE);
    }
    int read_wide(const std::string& utf8) {
        std::u16string w = utf16_of(utf8);
        return Read(w.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    std::string message() {
        const auto* m = static_cast<const char16_t*>(GetLastError(1, nullptr));
        // UTF-16 of the program's language (no character beyond the BMP).
        std::string s;
        // A null message gives empty text. As an example of the three-byte case, U+7121 becomes E7
        // 84 A1.
        for (; m && *m; ++m) {
            const char16_t c = *m;
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (c < 0x800) {
                s += static_cast<char>(0xC0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                s += static_cast<char>(0xE0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return s;
    }
    // Writes a file into dir_, outside the plug-in and temporary folders, and notes it for
    // TearDown. Using a name twice overwrites the file and lists it twice; the second unlink then
    // simply fails.
    std::string put(const std::string& name, const std::string& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        files_.push_back(p);
        return p;
    }

    std::string dir_, tmp_, plugins_;
    std::vector<std::string> files_;
    // Null means that no library is loaded, and TearDown then calls neither Free nor dlclose.
    void* handle_ = nullptr;
    // These entry points are valid only while handle_ is open; load fills them again after each
    // dlopen.
    Pavlo_Read_fn Read = nullptr;
    Pavlo_SetFlagEx_fn SetFlagEx = nullptr;
    Pavlo_GetLastError_fn GetLastError = nullptr;
    Pavlo_GetEHead_fn GetEHead = nullptr;
    Pavlo_Free_fn Free = nullptr;
};

TEST_F(PavloCopy, TheConverterSeesAsciiPathsForANameBeyondAsciiModeThreeThenZero) {
    // The test converter takes the name of the real one, and the calls it receives are read back
    // from calls.log in the same folder.
    copy(std::string(MV_TEST_PLUGIN_DIR) + "/libtestconv.so", plugins_ + "/libdwgdxf.so");
    load();
    TmpdirGuard guard(tmp_);
    // A DXF file under a name in Chinese with the extension of a DWG.
    const std::string name = "圖面.dwg";
    std::string path = put(name, slurp(fixture("entities_r12.dxf")));
    ASSERT_EQ(read_wide(path), 0) << message();
    EXPECT_GT(GetEHead()->no, 3);
    Free();
    std::ifstream log(plugins_ + "/calls.log");
    std::vector<std::string> calls;
    for (std::string l; std::getline(log, l);) calls.push_back(l);
    // One read makes two calls to the converter, first with mode 3 and then with mode 0, both on
    // the same pair of paths.
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        std::istringstream ls(calls[i]);
        int mode;
        std::string in, out;
        // Fields are split at white space, which works because neither path contains a space.
        ls >> mode >> in >> out;
        EXPECT_EQ(mode, i == 0 ? 3 : 0);
        // The copy and the output in one private folder under TMPDIR.
        EXPECT_EQ(in.rfind(tmp_ + "/", 0), 0u) << in;
        // The file name with its slash is 13 characters long, so cutting 13 from both paths leaves
        // the folder, which must be the same for both.
        EXPECT_EQ(in.substr(in.size() - 13), "/~~DWGDXF.TMP");
        EXPECT_EQ(out.substr(out.size() - 13), "/~~DWGDXF.DXF");
        EXPECT_EQ(in.substr(0, in.size() - 13), out.substr(0, out.size() - 13));
    }
    EXPECT_TRUE(folder_empty(tmp_));
    // A byte caller names the same file by its Big5 bytes.
    SetFlagEx(0xFFFFFFFF, 0x1006);
    // The log is removed before each further read, so that its first line belongs to that read and
    // not to an earlier one.
    unlink((plugins_ + "/calls.log").c_str());
    const std::string big5 = utf8_to_big5(path);
    ASSERT_EQ(Read(big5.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_GT(GetEHead()->no, 3);
    Free();
    std::ifstream log3(plugins_ + "/calls.log");
    std::string call;
    std::getline(log3, call);
    // The space after the name shows that another field follows, so the match is the input path
    // and not the output.
    EXPECT_NE(call.find("/~~DWGDXF.TMP "), std::string::npos) << call;
    EXPECT_TRUE(folder_empty(tmp_));
    // Has to be set back before read_wide is used again below.
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_WIDE);
    // An ASCII name keeps its base name.
    std::string plain = put("plan.dwg", slurp(fixture("entities_r12.dxf")));
    unlink((plugins_ + "/calls.log").c_str());
    ASSERT_EQ(read_wide(plain), 0) << message();
    std::ifstream log2(plugins_ + "/calls.log");
    std::string first;
    std::getline(log2, first);
    // Here the converter gets the original path as its input, with no copy made; only the output
    // goes to a pavlo- folder under TMPDIR.
    EXPECT_EQ(first.rfind("3 " + plain + " " + tmp_ + "/pavlo-", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 9), "/plan.DXF");
    EXPECT_TRUE(folder_empty(tmp_));
}

TEST_F(PavloCopy, WithoutAConverterOrItsEntryTheReadEndsWithNinety) {
    struct Case {
        const char* lib;  // converter copied beside the plug-in, or none
        const char* text;
    };
    // The order matters: the case without a converter comes first, because the library copied for
    // the second one stays in the folder.
    const Case cases[] = {
        {nullptr, "無法載入程式庫 libdwgdxf.so"},
        {"libtestconv_noexport.so", "程式庫 libdwgdxf.so 中找不到進入點 ConvertFileU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.lib) copy(std::string(MV_TEST_PLUGIN_DIR) + "/" + c.lib, plugins_ + "/libdwgdxf.so");
        load();
        TmpdirGuard guard(tmp_);
        EXPECT_EQ(read_wide(put("plan.dwg", "AC1032")), 90);
        EXPECT_EQ(message(), c.text);
        // A binary DXF needs the converter as well, so it must end with the same code as the DWG.
        EXPECT_EQ(read_wide(fixture("entities_r12_bin.dxf")), 90);
        EXPECT_TRUE(folder_empty(tmp_));
        Free();
        dlclose(handle_);
        // The next case loads the plug-in afresh. Clearing the handle after the last case keeps
        // TearDown from calling Free in an unloaded library and closing it twice.
        handle_ = nullptr;
    }
}

}  // namespace
