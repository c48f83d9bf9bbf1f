// Real drawings through the DXF plug-in, against ezdxf's reading of the same
// files: every DXF drawing of the installed part-drawing library
// (/usr/share/librecad/library, package librecad-data) and the drawings
// tests/fixtures/dxf/make_kinds.py writes with ezdxf, one per entity kind.
// For each file the total length of its geometry and its extents must agree
// with ezdxf's flattening within 0.1 %, the geometry records must be as many
// as the entities that make one, the texts as many as ezdxf's, no piece may
// be shorter than the resolution, and nothing may be passed over but the
// block references and dimensions whose block the file does not hold.  The
// written drawings named exact_* (splines of every form, entities seen from
// below, thin ellipses, mirrored block references, splines in centimetres
// and inches) are also compared point by point: every point of the
// plug-in's geometry lies within 0.005 mm of ezdxf's curves and every point
// of those within 0.005 mm of the plug-in's geometry (both sides flattened
// within 0.0002 mm for the comparison).
//
// The cases share the files out: DxfCorpus.Share/i takes every
// kCorpusShares-th file, so the folder's processes run them side by side.
// By default a fixed quarter of the library is read (the drawings whose
// place in the sorted list is a multiple of four) and all the written
// files; MV_DXF_CORPUS=all reads the whole library.  ezdxf's measurements
// (tests/pavlo/ezdxf_measure.py, run with /usr/bin/python3) are kept in the
// build tree by the content of each file and of the script, so a second run
// only reads.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pavlo/geometry_check.h"
#include "tests/pavlo/pavlo_host.h"

using namespace pavlo_test;

namespace {

constexpr int kCorpusShares = 8;
constexpr const char* kLibrary = "/usr/share/librecad/library";

std::string source_dir() {
    std::string f = MV_FIXTURES_DIR;  // <source>/tests/fixtures
    return f.substr(0, f.size() - std::string("/fixtures").size());
}

bool ends_with_dxf(const std::string& name) {
    if (name.size() < 4) return false;
    std::string e = name.substr(name.size() - 4);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == ".dxf";
}

void list_dxf(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            list_dxf(path, out);
        else if (S_ISREG(st.st_mode) && ends_with_dxf(name))
            out.push_back(path);
    }
    closedir(d);
}

// FNV-1a over bytes: the cache key of a measurement.
uint64_t fnv(const std::string& bytes, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

int run_status(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Oracle {
    bool ok = false;
    std::string skip;
    int must = 0, may = 0;
    int passed = 0;  // references and dimensions whose block is missing
    int text = 0, text_may = 0;
    double length = 0;
    bool has_box = false;
    double box[4] = {0, 0, 0, 0};
    std::string kinds;
    std::vector<std::vector<IPT>> chains;  // exact_* drawings: every piece's points
};

Oracle parse_oracle(const std::string& text) {
    Oracle o;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        if (k == "STATUS") {
            std::string v;
            ls >> v;
            o.ok = v == "ok";
            if (!o.ok) std::getline(ls, o.skip);
        } else if (k == "GEOM") {
            ls >> o.must >> o.may;
        } else if (k == "PASSED") {
            ls >> o.passed;
        } else if (k == "TEXT") {
            ls >> o.text >> o.text_may;
        } else if (k == "LENGTH") {
            ls >> o.length;
        } else if (k == "EXTENTS") {
            std::string first;
            ls >> first;
            if (first != "none") {
                o.has_box = true;
                o.box[0] = std::strtod(first.c_str(), nullptr);
                ls >> o.box[1] >> o.box[2] >> o.box[3];
            }
        } else if (k == "KINDS") {
            std::getline(ls, o.kinds);
        } else if (k == "PTS") {
            std::vector<IPT> pts;
            IPT p;
            while (ls >> p.x >> p.y) pts.push_back(p);
            o.chains.push_back(pts);
        }
    }
    return o;
}

// What the plug-in made of a file, measured like the oracle measures.
struct Made {
    int geom = 0;
    int text = 0;
    int inserts = 0;
    int tiny = 0;  // pieces shorter than the resolution
    double length = 0;
    bool has_box = false;
    double box[4] = {0, 0, 0, 0};

    void point(IPT p) {
        if (!has_box) {
            box[0] = box[2] = p.x;
            box[1] = box[3] = p.y;
            has_box = true;
            return;
        }
        box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
    }

    void piece(const Piece& g) {
        double len = 0;
        switch (g.kind) {
        case IK_LINE:
            len = std::hypot(g.p[1].x - g.p[0].x, g.p[1].y - g.p[0].y);
            point(g.p[0]);
            point(g.p[1]);
            break;
        case IK_CIRCLE:
            len = 2 * M_PI * g.r;
            point(IPT{g.p[0].x - g.r, g.p[0].y - g.r});
            point(IPT{g.p[0].x + g.r, g.p[0].y + g.r});
            break;
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            const double r = std::hypot(g.p[0].x - g.p[2].x, g.p[0].y - g.p[2].y);
            const double sweep = arc_sweep(g);
            len = r * std::fabs(sweep);
            double a0 = std::atan2(g.p[0].y - g.p[2].y, g.p[0].x - g.p[2].x);
            point(g.p[0]);
            point(g.p[1]);
            // The quadrant points the arc passes.
            double lo = sweep >= 0 ? a0 : a0 + sweep, hi = sweep >= 0 ? a0 + sweep : a0;
            for (double q = std::ceil(lo / (M_PI / 2)) * (M_PI / 2); q <= hi; q += M_PI / 2)
                point(IPT{g.p[2].x + r * std::cos(q), g.p[2].y + r * std::sin(q)});
            break;
        }
        default: {
            IPT prev = bez_at(g, 0);
            point(prev);
            for (int i = 1; i <= 256; ++i) {
                IPT q = bez_at(g, i / 256.0);
                len += std::hypot(q.x - prev.x, q.y - prev.y);
                point(q);
                prev = q;
            }
            break;
        }
        }
        if (g.kind != IK_CIRCLE && len < 0.0001 * 0.999) ++tiny;
        length += len;
    }
};

Made measure_made(const IMPORT_EHEAD* h) {
    Made m;
    const IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) {
        switch (n->kind) {
        case IK_TEXT:
        case IK_MTEXT: ++m.text; break;
        case IK_INSERT: ++m.inserts; break;
        case IK_POINT:
            ++m.geom;
            m.point(static_cast<const IMPORT_POINT*>(n)->pt);
            break;
        default: {
            std::vector<Piece> pieces;
            collect_node(n, pieces);
            if (pieces.empty()) break;
            ++m.geom;
            for (const Piece& g : pieces) m.piece(g);
            break;
        }
        }
    }
    return m;
}

// The farthest either side lies from the other: the plug-in's records and
// ezdxf's pieces.
double pointwise_gap(const IMPORT_EHEAD* h, const std::vector<std::vector<IPT>>& chains, IPT* where) {
    std::vector<Piece> pieces;
    collect_pieces(h, pieces);
    SegmentGrid ours, theirs;
    std::vector<std::vector<IPT>> our_points;
    for (const Piece& g : pieces) {
        our_points.push_back(fine_points(g));
        ours.add_chain(our_points.back());
    }
    for (const auto& c : chains) theirs.add_chain(c);
    double worst = 0;
    auto look = [&](const std::vector<IPT>& pts, const SegmentGrid& other) {
        for (IPT p : pts) {
            const double d = other.distance(p);
            if (d > worst) {
                worst = d;
                *where = p;
            }
        }
    };
    for (const auto& c : our_points) look(c, theirs);
    for (const auto& c : chains) look(c, ours);
    return worst;
}

// A temporary folder of the process, removed with what it holds when the
// process ends.
struct TempFolder {
    std::string path;
    TempFolder() {
        char tmpl[] = "/tmp/pavlo-kinds-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~TempFolder() {
        if (!path.empty()) run_status("rm -rf " + shell_quoted(path));
    }
};

// The files of the run, sorted: the library's (all of them or every fourth)
// and the written ones.
struct CorpusFiles {
    std::vector<std::string> files;
    std::string missing;  // a package the comparison needs is not installed
    std::string error;
};

const CorpusFiles& corpus_files() {
    static CorpusFiles c = [] {
        CorpusFiles out;
        struct stat st;
        if (stat(kLibrary, &st) != 0) {
            out.missing = std::string("librecad-data is not installed (no ") + kLibrary + ")";
            return out;
        }
        if (run_status("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) {
            out.missing = "python3-ezdxf is not installed (/usr/bin/python3 cannot import ezdxf)";
            return out;
        }
        std::vector<std::string> lib;
        list_dxf(kLibrary, lib);
        std::sort(lib.begin(), lib.end());
        if (lib.empty()) {
            out.error = std::string("no drawings in ") + kLibrary + ": install librecad-data (scripts/install-deps.sh)";
            return out;
        }
        const char* all = std::getenv("MV_DXF_CORPUS");
        const bool every = all && std::string(all) == "all";
        for (size_t i = 0; i < lib.size(); ++i)
            if (every || i % 4 == 0) out.files.push_back(lib[i]);
        // The written drawings, made afresh in a folder of this process.
        static TempFolder folder;
        const std::string& kinds = folder.path;
        const std::string cmd = "/usr/bin/python3 " + shell_quoted(source_dir() + "/fixtures/dxf/make_kinds.py") + " " +
                                shell_quoted(kinds);
        if (kinds.empty() || run_status(cmd) != 0) {
            out.error = "make_kinds.py failed";
            return out;
        }
        std::vector<std::string> written;
        list_dxf(kinds, written);
        std::sort(written.begin(), written.end());
        if (written.empty()) out.error = "make_kinds.py wrote no drawing";
        out.files.insert(out.files.end(), written.begin(), written.end());
        return out;
    }();
    return c;
}

// ezdxf's measurement of each file, from the cache or measured now.
std::vector<Oracle> oracles(const std::vector<std::string>& files, std::string* error) {
    const std::string script = source_dir() + "/pavlo/ezdxf_measure.py";
    const uint64_t script_key = fnv(slurp(script));
    const std::string cache = std::string(MV_CORPUS_CACHE) + "/ezdxf";
    run_status("mkdir -p " + shell_quoted(cache));
    std::vector<std::string> keys(files.size());
    std::vector<size_t> missing;
    for (size_t i = 0; i < files.size(); ++i) {
        char k[40];
        std::snprintf(k, sizeof k, "%016llx", static_cast<unsigned long long>(fnv(slurp(files[i]), script_key)));
        keys[i] = cache + "/" + k + ".txt";
        struct stat st;
        if (stat(keys[i].c_str(), &st) != 0) missing.push_back(i);
    }
    if (!missing.empty()) {
        char tmpl[] = "/tmp/pavlo-corpus-XXXXXX";
        if (!mkdtemp(tmpl)) {
            *error = "no temporary folder";
            return {};
        }
        const std::string out = tmpl;
        const std::string list = out + "/files";
        {
            std::ofstream l(list);
            for (size_t i : missing) l << files[i] << "\n";
        }
        const std::string cmd = "/usr/bin/python3 " + shell_quoted(script) + " " + shell_quoted(out + "/m") + " " +
                                shell_quoted("@" + list) + " >" + shell_quoted(out + "/log") + " 2>&1";
        if (run_status(cmd) != 0) *error = "ezdxf_measure.py failed: " + slurp(out + "/log").substr(0, 2000);
        for (size_t j = 0; j < missing.size(); ++j) {
            const std::string m = out + "/m/" + std::to_string(j) + ".txt";
            // Kept under its key for the next run (renamed whole).
            const std::string tmp = keys[missing[j]] + ".tmp" + std::to_string(getpid());
            if (std::rename(m.c_str(), tmp.c_str()) == 0) std::rename(tmp.c_str(), keys[missing[j]].c_str());
        }
        run_status("rm -rf " + shell_quoted(out));
    }
    std::vector<Oracle> out;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string text = slurp(keys[i]);
        if (text.empty() && error->empty()) *error = "no measurement of " + files[i];
        out.push_back(parse_oracle(text));
    }
    return out;
}

class DxfCorpus : public Pavlo, public ::testing::WithParamInterface<int> {};

TEST_P(DxfCorpus, Share) {
    const CorpusFiles& all = corpus_files();
    if (!all.missing.empty()) GTEST_SKIP() << all.missing;
    ASSERT_TRUE(all.error.empty()) << all.error;
    std::vector<std::string> files;
    for (size_t i = static_cast<size_t>(GetParam()); i < all.files.size(); i += kCorpusShares)
        files.push_back(all.files[i]);
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    const std::vector<Oracle> refs = oracles(files, &error);
    ASSERT_TRUE(error.empty()) << error;
    const auto t1 = std::chrono::steady_clock::now();

    // Block references expanded, as the oracle takes them apart; curves as
    // the program takes them.
    SetFlagEx(0xFFFFFFFF, 0x1006);
    int passed = 0, failed = 0, skipped = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const Oracle& o = refs[i];
        if (!o.ok) {
            ++skipped;
            std::printf("skipped %s:%s\n", files[i].c_str(), o.skip.c_str());
            continue;
        }
        std::vector<std::string> bad;
        const int r = read(files[i]);
        if (r != 0) bad.push_back("result " + std::to_string(r) + ": " + message());
        // A read that passed over entities says how many first; only the
        // references and dimensions whose block is missing may be.
        const std::string note = message();
        const int passed_over = note.empty() ? 0 : std::atoi(note.c_str());
        if (r == 0 && (passed_over != o.passed || (!note.empty() && passed_over == 0)))
            bad.push_back("passed over " + std::to_string(passed_over) + " entities, ezdxf " + std::to_string(o.passed) +
                          (note.empty() ? std::string() : ": " + note));
        const Made m = measure_made(GetEHead());
        const double size = o.has_box ? std::max(o.box[2] - o.box[0], o.box[3] - o.box[1]) : 0;
        if (std::fabs(m.length - o.length) > 0.001 * o.length + 1e-6)
            bad.push_back("length " + std::to_string(m.length) + ", ezdxf " + std::to_string(o.length));
        if (o.has_box != m.has_box) {
            bad.push_back(o.has_box ? "no geometry" : "geometry where ezdxf has none");
        } else if (o.has_box) {
            for (int k = 0; k < 4; ++k)
                if (std::fabs(m.box[k] - o.box[k]) > 0.001 * size + 1e-6)
                    bad.push_back("extent " + std::to_string(k) + " " + std::to_string(m.box[k]) + ", ezdxf " +
                                  std::to_string(o.box[k]));
        }
        if (m.geom < o.must || m.geom > o.must + o.may)
            bad.push_back("records " + std::to_string(m.geom) + ", ezdxf's entities " + std::to_string(o.must) +
                          (o.may ? " (+" + std::to_string(o.may) + " that may make none)" : std::string()) +
                          " [" + o.kinds + " ]");
        if (m.text < o.text || m.text > o.text + o.text_may)
            bad.push_back("texts " + std::to_string(m.text) + ", ezdxf " + std::to_string(o.text));
        if (m.inserts) bad.push_back(std::to_string(m.inserts) + " block references left");
        if (m.tiny) bad.push_back(std::to_string(m.tiny) + " pieces shorter than the resolution");
        if (!o.chains.empty()) {
            IPT at{0, 0};
            const double gap = pointwise_gap(GetEHead(), o.chains, &at);
            if (gap > 0.0055)
                bad.push_back("a point " + std::to_string(gap) + " mm from the other side, at " + std::to_string(at.x) +
                              "," + std::to_string(at.y));
        }
        Free();
        if (bad.empty()) {
            ++passed;
            continue;
        }
        ++failed;
        std::string all_bad;
        for (const auto& b : bad) all_bad += "\n  " + b;
        ADD_FAILURE() << files[i] << all_bad;
    }
    const auto t2 = std::chrono::steady_clock::now();
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("DXF corpus share %d: %zu files, ezdxf %.2f s, plug-in %.2f s\n", GetParam(), files.size(),
                secs(t0, t1), secs(t1, t2));
    std::printf("DXF corpus share %d: %d files agree with ezdxf, %d differ, %d not compared\n", GetParam(), passed,
                failed, skipped);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DxfCorpus, ::testing::Range(0, kCorpusShares));

}  // namespace
