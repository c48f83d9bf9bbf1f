// The IGES reader.
//
// The file is a sequence of 80-column records; column 73 names the section
// (Start, Global, Directory entry, Parameter data, Terminate) and columns
// 74-80 hold the sequence number.  The Start section is passed over, the
// Global section gives the parameter and record delimiters, each entity
// has two directory records and its parameters on P records from the one
// its directory entry points to.  Lines (110), circular arcs (100) and
// points (116) are built; transformation matrices (124) are read before
// any entity so that an entity can use one defined after it; every other
// type is passed over.
#include "plugins/trobel/iges_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "plugins/importkit/import_kit.h"

namespace {

constexpr int kCols = 80;
constexpr size_t kGlobalCols = 72;
constexpr size_t kParamCols = 64;
// Longest parameter field read (a number needs far less); longer ones are
// refused as damaged data.  Global fields are only passed over.
constexpr size_t kMaxParamField = 79;
constexpr size_t kMaxGlobalField = 255;
constexpr int kGlobalParams = 24;

enum : int {
    ERR_EOF = 2,
    ERR_GLOBAL = 3,
    ERR_DIRECTORY = 11,
    ERR_PARAMS = 20,
    ERR_TYPE = 21,
};

struct DirEntry {
    int32_t type;
    int32_t params;  // sequence number of the first P record
    int32_t matrix;  // sequence number of a type-124 directory entry, 0 none
    int32_t seq;
};

struct Matrix {
    double r[12];  // R11 R12 R13 T1 R21 R22 R23 T2 R31 R32 R33 T3
};

// An integer as the C library's text-to-integer conversion reads it,
// within 32 bits.
int32_t to_int(const char* s, size_t n) {
    size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

class Reader {
public:
    explicit Reader(FILE* f) : f_(f), list_(import_entity_head()) {}
    int run();
    int line() const { return line_; }

private:
    bool read_record();
    bool continue_record();
    int next_field(std::string& out);
    int next_number(double* v);
    int read_global();
    int read_directory();
    int read_parameters();
    int find_params(const DirEntry& e);
    int read_entity(const DirEntry& e, bool matrices_only);
    IPT apply(const Matrix* m, double x, double y, double z) const {
        if (!m) return IPT{x, y};
        const double* r = m->r;
        return IPT{r[0] * x + r[1] * y + r[2] * z + r[3], r[4] * x + r[5] * y + r[6] * z + r[7]};
    }

    FILE* f_;
    IMPORT_EHEAD* list_;
    char rec_[kCols + 1] = {};
    char letter_ = 0;
    int32_t seq_ = 0;
    int line_ = 0;  // records read
    // The field cursor: the record's used columns and the position in it.
    size_t used_ = kCols;
    size_t pos_ = 0;
    char section_ = 'G';
    int err_ = 0;
    char pdelim_ = ',';
    char rdelim_ = ';';
    std::vector<DirEntry> dir_;
    std::unordered_map<int32_t, Matrix> matrices_;
};

// One record: a text line, its first 80 columns (blanks where it is
// shorter).  False at the end of the file.
bool Reader::read_record() {
    // The file is this reader's alone: bytes are taken without the stream's
    // lock, which keeps a long line (a file without line ends) quick.
    int c = getc_unlocked(f_);
    if (c == EOF) return false;
    int n = 0;
    for (; c != EOF && c != '\n'; c = getc_unlocked(f_))
        if (n < kCols + 1) rec_[n++] = static_cast<char>(c);
    if (n == kCols + 1 || (n > 0 && rec_[n - 1] == '\r')) --n;
    if (n > kCols) n = kCols;
    std::memset(rec_ + n, ' ', static_cast<size_t>(kCols - n));
    rec_[kCols] = '\0';
    letter_ = rec_[72];
    seq_ = to_int(rec_ + 73, 7);
    ++line_;
    return true;
}

// The next record of the section the cursor reads.
bool Reader::continue_record() {
    if (!read_record()) {
        err_ = ERR_EOF;
        return false;
    }
    if (letter_ != section_) {
        err_ = section_ == 'G' ? ERR_GLOBAL : ERR_PARAMS;
        return false;
    }
    pos_ = 0;
    return true;
}

// 1 a field (its text in out), 0 no further field (the record delimiter),
// -1 an error (err_).
int Reader::next_field(std::string& out) {
    out.clear();
    if (pos_ < used_ && rec_[pos_] == rdelim_) return 0;
    const size_t bound = section_ == 'G' ? kMaxGlobalField : kMaxParamField;
    bool too_long = false;
    auto take = [&](char c) {
        if (out.size() < bound)
            out += c;
        else
            too_long = true;
    };
    for (;;) {
        while (pos_ < used_ && (rec_[pos_] == ' ' || rec_[pos_] == '\t')) ++pos_;
        if (pos_ < used_) break;
        if (!continue_record()) return -1;
    }
    size_t p = pos_;
    int64_t count = 0;
    while (p < used_ && rec_[p] >= '0' && rec_[p] <= '9') {
        count = count * 10 + (rec_[p] - '0');
        if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
        ++p;
    }
    if (p > pos_ && p < used_ && rec_[p] == 'H') {
        // A string of count characters, across records.
        pos_ = p + 1;
        for (int64_t k = 0; k < count; ++k) {
            if (pos_ >= used_ && !continue_record()) return -1;
            take(rec_[pos_++]);
        }
        for (;;) {
            if (pos_ >= used_ && !continue_record()) return -1;
            if (rec_[pos_] == pdelim_ || rec_[pos_] == rdelim_) break;
            ++pos_;
        }
    } else {
        for (;;) {
            if (pos_ >= used_ && !continue_record()) return -1;
            const char c = rec_[pos_];
            if (c == pdelim_ || c == rdelim_) break;
            take(c);
            ++pos_;
        }
    }
    if (too_long && section_ == 'P') {
        err_ = ERR_PARAMS;
        return -1;
    }
    if (rec_[pos_] != rdelim_) ++pos_;
    return 1;
}

// 1 a number, 0 none (error 20 set), -1 an error of the field.
int Reader::next_number(double* v) {
    std::string text;
    const int r = next_field(text);
    if (r == 0) err_ = ERR_PARAMS;
    if (r != 1) return r;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    *v = import_text_to_double(std::string_view(text).substr(i), true);
    return 1;
}

int Reader::read_global() {
    section_ = 'G';
    used_ = kGlobalCols;
    pdelim_ = ',';
    rdelim_ = ';';
    // The first parameter names the parameter delimiter: 1Hx.
    size_t p = rec_[0] == ' ' || rec_[0] == '\t' ? 1 : 0;
    size_t from = p;
    if (rec_[p] == 'H') {
        pdelim_ = rec_[p + 1];
        from = p + 2;
    } else if (rec_[p] >= '0' && rec_[p] <= '9' && rec_[p + 1] == 'H') {
        pdelim_ = rec_[p + 2];
        from = p + 3;
    }
    pos_ = used_;
    for (size_t i = from; i < used_; ++i)
        if (rec_[i] == pdelim_) {
            pos_ = i + 1;
            break;
        }
    std::string field;
    const int r = next_field(field);
    if (r < 0) return err_;
    if (r == 0) return 0;
    if (!field.empty()) rdelim_ = field[0];
    for (int k = 3; k <= kGlobalParams; ++k) {
        const int f = next_field(field);
        if (f < 0) return err_;
        if (f == 0) break;
    }
    return 0;
}

int Reader::read_directory() {
    for (;;) {
        if (!read_record()) return 0;
        if (letter_ == 'G') continue;
        if (letter_ == 'P') return 0;
        char first[kCols + 1];
        std::memcpy(first, rec_, sizeof first);
        if (!read_record()) return ERR_EOF;
        if (letter_ != 'D') return ERR_DIRECTORY;
        DirEntry e{to_int(first, 8), to_int(first + 8, 8), to_int(first + 48, 8), to_int(first + 73, 7)};
        // The directory is kept whole while the parameters are read: more
        // entities than one import may make end the read.
        if (static_cast<long long>(dir_.size()) >= import_budget_limit()) {
            import_budget_exceed();
            return IMPORT_ERR_MEMORY;
        }
        try {
            dir_.push_back(e);
        } catch (const std::bad_alloc&) {
            return IMPORT_ERR_MEMORY;
        }
    }
}

// Moves to the first P record of an entity; 0 there, else the error.
int Reader::find_params(const DirEntry& e) {
    for (;;) {
        if (letter_ != 'P') return ERR_PARAMS;
        if (seq_ == e.params) break;
        if (!read_record()) return ERR_EOF;
    }
    section_ = 'P';
    used_ = kParamCols;
    pos_ = 0;
    return 0;
}

int Reader::read_entity(const DirEntry& e, bool matrices_only) {
    int r = find_params(e);
    if (r != 0) return r;
    const int first_line = line_;
    std::string field;
    const int f = next_field(field);
    if (f == 0) return ERR_PARAMS;
    if (f < 0) return err_;
    if (to_int(field.data(), field.size()) != e.type) {
        line_ = first_line;
        return ERR_TYPE;
    }
    const int n = e.type == 100 ? 7 : e.type == 110 ? 6 : e.type == 116 ? 3 : e.type == 124 ? 12 : 0;
    if (n == 0 || (matrices_only && e.type != 124)) return 0;
    double v[12];
    for (int k = 0; k < n; ++k)
        if (next_number(&v[k]) != 1) return err_;
    if (e.type == 124) {
        try {
            Matrix m;
            std::memcpy(m.r, v, sizeof m.r);
            matrices_[e.seq] = m;
        } catch (const std::bad_alloc&) {
            return IMPORT_ERR_MEMORY;
        }
        return 0;
    }
    if (matrices_only) return 0;
    const Matrix* m = nullptr;
    if (e.matrix > 0) {
        auto it = matrices_.find(e.matrix);
        if (it != matrices_.end()) m = &it->second;
    }
    switch (e.type) {
    case 100: {
        const IPT c = apply(m, v[1], v[2], v[0]);
        const IPT s = apply(m, v[3], v[4], v[0]);
        const IPT t = apply(m, v[5], v[6], v[0]);
        if (import_same_pt(s, t)) {
            // A full circle.
            const double rad = std::hypot(s.x - c.x, s.y - c.y);
            if (!(rad > 1e-10)) return 0;
            return import_new_circle(list_, c, rad) ? 0 : IMPORT_ERR_MEMORY;
        }
        // A mirroring matrix turns the arc clockwise.
        const bool mirrored = m && m->r[0] * m->r[5] - m->r[1] * m->r[4] < 0;
        return import_new_arc(list_, mirrored ? IK_ARC_CW : IK_ARC_CCW, s, t, c) ? 0 : IMPORT_ERR_MEMORY;
    }
    case 110:
        return import_new_line(list_, apply(m, v[0], v[1], v[2]), apply(m, v[3], v[4], v[5])) ? 0
                                                                                                : IMPORT_ERR_MEMORY;
    default: return import_new_point(list_, apply(m, v[0], v[1], v[2])) ? 0 : IMPORT_ERR_MEMORY;
    }
}

int Reader::read_parameters() {
    // Every matrix first, whatever comes before it: the walk is then run
    // again from the same record for the entities.
    const long start = std::ftell(f_);
    char rec[kCols + 1];
    std::memcpy(rec, rec_, sizeof rec);
    const char letter = letter_;
    const int32_t seq = seq_;
    const int line = line_;
    if (start >= 0) {
        for (const DirEntry& e : dir_) {
            if (e.type != 124) continue;
            if (read_entity(e, true) != 0) break;
        }
        if (std::fseek(f_, start, SEEK_SET) != 0) return ERR_EOF;
        std::memcpy(rec_, rec, sizeof rec);
        letter_ = letter;
        seq_ = seq;
        line_ = line;
    }
    for (const DirEntry& e : dir_) {
        err_ = 0;
        const int r = read_entity(e, false);
        if (r != 0) return r;
    }
    return 0;
}

int Reader::run() {
    bool any = false;
    while ((any = read_record()) && letter_ == 'S') {
    }
    if (!any) return ERR_EOF;
    int r = read_global();
    if (r == 0) r = read_directory();
    if (r == 0) r = read_parameters();
    return r;
}

}  // namespace

int read_iges_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return IMPORT_ERR_OPEN;
    Reader r(f);
    const int result = r.run();
    std::fclose(f);
    import_line() = result == 0 || result == ERR_EOF || result == IMPORT_ERR_MEMORY ? r.line() + 1 : r.line();
    return result;
}
