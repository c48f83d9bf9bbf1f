// The IGES import plug-in through its exports, on hand-written files of
// 80-column records.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/smallimport/small_host.h"

namespace {

using namespace small_test;

// One record: the text in columns 1-72, the section letter in 73 and the
// sequence number in 74-80.
std::string record(const std::string& text, char letter, int seq) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%7d", letter, seq);
    std::string t = text.substr(0, 72);
    t.resize(72, ' ');
    return t + tail + "\n";
}

// Builds a file: Start and Global records, entities with their two
// directory records and their parameters on P records of 64 columns.
class Iges {
public:
    explicit Iges(std::string global = "1H,,1H;,4HTEST,8Htest.igs,4HMINE,4H1.00,32,38,6,308,15,,1.,1,2HMM,1,"
                                       "0.01,13H010101.000000,0.001,100.,,,11,0,13H010101.000000;",
                  char pdelim = ',')
        : global_(std::move(global)), pdelim_(pdelim) {}

    // An entity of a type with its parameters (without the type and the
    // record delimiter), referring to the matrix of directory entry
    // `matrix` (0: none); its directory sequence number.
    int add(int type, const std::string& params, int matrix = 0) {
        ents_.push_back({type, params, matrix});
        return static_cast<int>(2 * ents_.size() - 1);
    }

    std::string text(bool with_start = true) const {
        std::string out;
        int s = 0;
        if (with_start) out += record("A hand-written test file.", 'S', ++s);
        int g = 0;
        for (size_t i = 0; i < global_.size(); i += 72) out += record(global_.substr(i, 72), 'G', ++g);
        std::vector<std::string> plines;
        std::vector<int> first;
        for (size_t k = 0; k < ents_.size(); ++k) {
            first.push_back(static_cast<int>(plines.size()) + 1);
            const std::string all = std::to_string(ents_[k].type) + pdelim_ + ents_[k].params + ";";
            for (size_t i = 0; i < all.size(); i += 64) {
                char de[16];
                std::snprintf(de, sizeof de, "%8d", static_cast<int>(2 * k + 1));
                std::string t = all.substr(i, 64);
                t.resize(64, ' ');
                plines.push_back(t + de);
            }
        }
        int d = 0;
        for (size_t k = 0; k < ents_.size(); ++k) {
            const size_t count = (std::to_string(ents_[k].type).size() + 2 + ents_[k].params.size() + 63) / 64;
            char a[128], b[128];
            std::snprintf(a, sizeof a, "%8d%8d%8d%8d%8d%8d%8d%8d%8s", ents_[k].type, first[k], 0, 1, 0, 0,
                          ents_[k].matrix, 0, "00000000");
            std::snprintf(b, sizeof b, "%8d%8d%8d%8zu%8d%8s%8s%8s%8d", ents_[k].type, 0, 0, count, 0, "", "", "", 0);
            out += record(a, 'D', ++d);
            out += record(b, 'D', ++d);
        }
        int p = 0;
        for (const std::string& l : plines) out += record(l, 'P', ++p);
        char t[80];
        std::snprintf(t, sizeof t, "S%7dG%7dD%7dP%7d", s, g, d, p);
        out += record(t, 'T', 1);
        return out;
    }

private:
    struct Ent {
        int type;
        std::string params;
        int matrix;
    };
    std::string global_;
    char pdelim_;
    std::vector<Ent> ents_;
};

class Trobel : public SmallPlugin {
protected:
    Trobel() : SmallPlugin("Trobel") {}
    int read_iges(const std::string& text) { return read_text(text, "part.igs"); }
};

// Lines, arcs and points, with and without matrices; other types passed
// over.
TEST_F(Trobel, EntitiesWithTheirMatrices) {
    struct Case {
        const char* what;
        Iges file;
        const char* records;
    };
    std::vector<Case> cases;
    {
        Iges f;
        f.add(110, "0.,0.,0.,10.,5.,0.");
        f.add(116, "1.,2.,3.");
        f.add(100, "0.,0.,0.,5.,0.,0.,5.");
        cases.push_back({"line, point and arc", f, "L(0,0)-(10,5) P(1,2) A3(5,0)-(0,5)c(0,0)"});
    }
    {
        // The Global section names # as the parameter delimiter.
        Iges f("1H##1H;#4HTEST#8Htest.igs#4HMINE#4H1.00#32#38#6#308#15##1.#1#2HMM#1#0.01#13H010101.000000;", '#');
        f.add(110, "0.#0.#0.#10.#5.#0.");
        cases.push_back({"1H# delimiters", f, "L(0,0)-(10,5)"});
    }
    {
        Iges f;
        f.add(102, "2,3,5");
        f.add(110, "1.,1.,0.,2.,2.,0.");
        f.add(126, "1,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,1.,0.,0.,1.,0.,0.,1.");
        cases.push_back({"102 and 126 passed over", f, "L(1,1)-(2,2)"});
    }
    {
        // A quarter turn about Z, defined after the line that uses it.
        Iges f;
        f.add(110, "1.,0.,0.,2.,0.,0.", 3);
        f.add(124, "0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.");
        f.add(116, "1.,0.,0.", 3);
        cases.push_back({"rotation", f, "L(0,1)-(0,2) P(0,1)"});
    }
    {
        // A shift with Z entering through R13, and a mirror that turns arcs
        // clockwise.
        Iges f;
        f.add(124, "1.,0.,2.,10.,0.,1.,0.,20.,0.,0.,1.,0.");
        f.add(124, "-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.");
        f.add(110, "0.,0.,1.,1.,1.,0.", 1);
        f.add(100, "0.,0.,0.,5.,0.,0.,5.", 3);
        cases.push_back({"shift and mirror", f, "L(12,20)-(11,21) A2(-5,0)-(0,5)c(0,0)"});
    }
    {
        // Start equal to end: a full circle; D exponents.
        Iges f;
        f.add(100, "2.D0,1.0D1,0.,1.5D1,0.,15.,0.");
        cases.push_back({"full circle", f, "C(10,0)r5"});
    }
    {
        // A parameter that runs over into the next P record.
        Iges f;
        f.add(110, std::string(50, ' ') + "0.,0.,0.,123.45,6.,0.");
        cases.push_back({"field across records", f, "L(0,0)-(123.45,6)"});
    }
    {
        // Hollerith strings of the Global section across its records.
        Iges f("1H,,1H;,70H" + std::string(70, 'x') + ",8Htest.igs,4HMINE,4H1.00,32,38,6,308,15,,1.,1,2HMM;");
        f.add(116, "3.,4.,0.");
        cases.push_back({"Hollerith across records", f, "P(3,4)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read_iges(c.file.text()), 0) << message();
        EXPECT_EQ(got(), c.records);
        EXPECT_TRUE(list_sound(GetEHead()));
    }
    // Without Start records the first record is the Global section.
    Iges f;
    f.add(110, "0.,0.,0.,1.,1.,0.");
    ASSERT_EQ(read_iges(f.text(false)), 0);
    EXPECT_EQ(got(), "L(0,0)-(1,1)");
}

// Damaged files: the code, its text and the line of the record.
TEST_F(Trobel, DamagedFilesGiveTheirCode) {
    Iges good;
    good.add(110, "0.,0.,0.,1.,1.,0.");
    good.add(116, "5.,5.,0.");
    const std::string text = good.text();
    // Records: S 1, G 2-3, D 4-7, P 8-9, T 10.
    auto replace_record = [&](int line, const std::string& rec) {
        std::string t = text;
        size_t at = 0;
        for (int i = 1; i < line; ++i) at = t.find('\n', at) + 1;
        return t.replace(at, 81, rec);
    };
    struct Case {
        const char* what;
        std::string file;
        int result;
        std::string message;
        int line;
    };
    const Case cases[] = {
        {"start records only", record("only", 'S', 1) + record("start", 'S', 2), 2, "檔案結束，但資料不完整 !", 3},
        {"empty", "", 2, "檔案結束，但資料不完整 !", 1},
        {"P as second directory record", replace_record(5, record("     110       1", 'P', 1)), 11,
         "DE 資料不完整 ! (第5行)", 5},
        {"type mismatch", replace_record(8, record("116,0.,0.,0.,1.,1.,0.;                                               1", 'P', 1)),
         21, "PD 資料錯誤 ! (第8行)", 8},
        {"missing parameter", replace_record(9, record("116,5.,5.;                                                           3", 'P', 2)),
         20, "PD 段資料不完整 ! (第9行)", 9},
        {"no parameter record", text.substr(0, text.find("P      1") - 72), 20, "PD 段資料不完整 ! (第7行)", 7},
        {"global runs into the directory", record("1H,,1H;,4HTEST", 'G', 1) + text.substr(text.find("     110")), 3,
         "全域參數資料不完整 ! (第2行)", 2},
        {"Hollerith past the end", record("1H,,1H;,900HTEST", 'G', 1), 2, "檔案結束，但資料不完整 !", 2},
        {"parameter too long", replace_record(9, record("116," + std::string(60, '5') + "               3", 'P', 2) +
                                                     record("5555555555555555555555,5.,0.;                                3", 'P', 3)),
         20, "PD 段資料不完整 ! (第10行)", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read_iges(c.file), c.result);
        int line = 0;
        EXPECT_EQ(message(&line), c.message);
        EXPECT_EQ(line, c.line);
        EXPECT_TRUE(list_sound(GetEHead()));
    }
    const std::string missing = dir_ + "/nothing.igs";
    EXPECT_EQ(Read(missing.c_str()), 1);
    EXPECT_EQ(message(), "找不到檔案 \"" + missing + "\"");
    EXPECT_EQ(GetVersion(), 0x04000000u);
}

// A file of 40 000 entities: sequence numbers past 32767 find their
// records.
TEST_F(Trobel, FortyThousandEntities) {
    Iges f;
    const int n = 40000;
    for (int i = 0; i < n; ++i) f.add(110, std::to_string(i) + ".,0.,0.," + std::to_string(i) + ".,1.,0.");
    ASSERT_EQ(read_iges(f.text()), 0) << message();
    const IMPORT_EHEAD* h = GetEHead();
    ASSERT_EQ(h->no, n);
    EXPECT_EQ(describe(h->last), "L(39999,0)-(39999,1)");
}

}  // namespace
