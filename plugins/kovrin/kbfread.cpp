#include "plugins/kovrin/kbfread.h"

#include <cmath>
#include <cstdio>

#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/kovrin/symtab.h"

namespace {

enum : uint16_t {
    T_TOL = 0x1001, T_LEN = 0x1002, T_COND = 0x1100, T_VAR = 0x1200,
    T_FIELD_FIRST = 0x1101, T_FIELD_LAST = 0x1108, T_PIERCE = 0x1201, T_GUIDE = 0x1203,
    T_BLOCK = 0x1300, T_LENGTH = 0x1303, T_RADIUS = 0x1304, T_ANGLE = 0x1305, T_CIRCUMS = 0x1307,
    T_SET_FIRST = 0x1311, T_SET_LAST = 0x1314,
    T_RULE = 0x1320, T_RULE_IF = 0x1321, T_RULE_THEN = 0x1322, T_SET_END = 0x1323,
    T_BLOCK_END = 0x1324, T_FILE_END = 0x1325,
};

constexpr size_t kBlockHeader = 2 + 4 + 16;  // tag, next offset, range
// A CONDITION or VARIABLE header record after its tag: a u16 length whose
// value is not used, a u16 and 32 bytes.
constexpr size_t kCondVarRecord = 2 + 2 + 32;

struct Rule {
    double lo = 0, hi = 0;
    size_t fields = 0;  // offset of the rule's field records (after its 0x1322)
};

struct Data {
    std::string bytes;
    std::string damage;     // where and why the file does not read whole; empty when it does
    std::vector<KbfFeed> feeds;  // the feeds the kept block gives the job
    KbfCondition block;
    KbfCondition approach;  // the block's approach set: its FEEDRATE is the plunge feed
    std::vector<Rule> rules[5];  // by kind 1-4
    const Rule* current = nullptr;
    std::string bad_feed;  // the first kept feed that is no positive number, described
};

Data g;

bool is_field(uint16_t t) { return t >= T_FIELD_FIRST && t <= T_FIELD_LAST; }

// A feed the job may take from the material: one that is no positive
// finite number (nan, an infinity, zero or below) would be written as a
// wrong F word or none, so the first such is noted with where it stands
// and the job refuses the material.
void check_feed(uint16_t tag, double v, const char* where) {
    if (tag != T_FIELD_LAST) return;
    g.feeds.push_back({std::string(where) + "FEEDRATE", v});
    if ((v > 0 && std::isfinite(v)) || !g.bad_feed.empty()) return;
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    g.bad_feed = std::string(where) + "FEEDRATE = " + text;
}

const char* operand_name(uint16_t operand) {
    switch (operand) {
    case T_ANGLE: return "ANGLE";
    case T_LENGTH: return "LENGTH";
    case T_RADIUS: return "RADIUS";
    case T_CIRCUMS: return "CIRCUMS";
    default: return "?";
    }
}

std::vector<Rule>* list_of(uint16_t operand) {
    switch (operand) {
    case T_ANGLE: return &g.rules[KBF_KIND_ANGLE];
    case T_LENGTH: return &g.rules[KBF_KIND_LENGTH];
    case T_RADIUS: return &g.rules[KBF_KIND_RADIUS];
    case T_CIRCUMS: return &g.rules[KBF_KIND_CIRCUMS];
    default: return nullptr;
    }
}

// A condition set (approach, piercing, marking, guide hole) read up to its
// end tag; its fields go to `keep` when it is given, else they are read over.
bool read_set(ByteReader& r, KbfCondition* keep) {
    while (true) {
        const uint16_t t = r.u16();
        if (!r.ok()) return false;
        if (is_field(t) || t == T_PIERCE || t == T_GUIDE) {
            const double v = r.f64();
            if (!r.ok()) return false;
            if (keep && is_field(t)) {
                keep->value[t - T_FIELD_FIRST] = v;
                keep->mask |= 1u << (t - T_FIELD_FIRST);
            }
            continue;
        }
        return true;
    }
}

// A rule after its 0x1320 tag; appended to the list of its operand when it
// ends well.
bool read_rule(ByteReader& r) {
    const uint16_t operand = r.u16();
    Rule rule;
    rule.lo = r.f64();
    rule.hi = r.f64();
    if (r.u16() != T_RULE_IF || r.u16() != T_RULE_THEN || !r.ok()) return false;
    rule.fields = r.pos();
    double feed = 1;
    bool has_feed = false;
    while (true) {
        const uint16_t t = r.u16();
        if (!r.ok()) return false;
        if (t == T_RULE_THEN) continue;
        if (t == T_SET_END) break;
        if (!is_field(t)) return false;  // PIERCING_TIME or GUIDEHOLE_DIA drop the rule
        const double v = r.f64();
        if (!r.ok()) return false;
        if (t == T_FIELD_LAST) {
            feed = v;  // the last one counts, as load_rule_condition reads them
            has_feed = true;
        }
    }
    if (std::vector<Rule>* list = list_of(operand)) {
        list->push_back(rule);
        if (has_feed) check_feed(T_FIELD_LAST, feed, (std::string("IF (") + operand_name(operand) + ") 的 ").c_str());
    }
    return true;
}

void read_block(ByteReader r) {
    if (r.u16() != T_BLOCK || !r.ok()) return;
    r.skip(kBlockHeader - 2);
    g.block = KbfCondition{};
    g.approach = KbfCondition{};
    while (r.ok()) {
        const uint16_t t = r.u16();
        if (!r.ok()) return;
        if (is_field(t)) {
            const double v = r.f64();
            if (!r.ok()) return;
            g.block.value[t - T_FIELD_FIRST] = v;
            g.block.mask |= 1u << (t - T_FIELD_FIRST);
        } else if (t == T_PIERCE) {
            r.f64();
        } else if (t >= T_SET_FIRST && t <= T_SET_LAST) {
            // The approach set says how the cutter goes into the material.
            if (!read_set(r, t == T_SET_FIRST ? &g.approach : nullptr)) return;
        } else if (t == T_RULE) {
            if (!read_rule(r)) return;
        } else {
            return;  // the block's end, GUIDEHOLE_DIA or anything unknown
        }
    }
}

// Walks the whole file as its writer lays it out and says where it does
// not hold: every header record with the length its data has, every block
// from its tag to its end tag ending where its stored offset says, every
// field record whole, every rule of a known operand with
// finite bounds, every range and constant a finite number, and the end tag
// as the file's last two bytes.  Empty when
// the file reads whole.
std::string whole_file_fault(const std::string& bytes) {
    ByteReader r(bytes);
    char text[160];
    auto at = [&](size_t pos, const char* why) {
        std::snprintf(text, sizeof text, "第 %zu 位元組: ", pos);
        return std::string(text) + why;
    };
    auto cut = [&]() { return at(bytes.size(), "檔案在此中斷"); };
    auto finite = [&](size_t pos, double v, std::string* fault) {
        if (std::isfinite(v)) return true;
        *fault = at(pos, "數值不是有限的數");
        return false;
    };
    if (!r.skip(20)) return cut();
    std::string fault;
    // A field record's value (after its tag) and the tags a record may
    // hold.  The value itself is the material's setting: a feed the job
    // takes is checked, and named, as a feed.
    auto field = [&]() -> bool {
        r.f64();
        if (!r.ok()) {
            fault = cut();
            return false;
        }
        return true;
    };
    // A double of the file's structure: a range, a bound, a constant.
    auto number = [&]() -> bool {
        const size_t pos = r.pos();
        const double v = r.f64();
        if (!r.ok()) {
            fault = cut();
            return false;
        }
        return finite(pos, v, &fault);
    };
    auto field_tag = [](uint16_t t) { return is_field(t) || t == T_PIERCE || t == T_GUIDE; };
    bool in_blocks = false;
    for (;;) {
        const size_t pos = r.pos();
        const uint16_t t = r.u16();
        if (!r.ok()) return cut();
        if (t == T_FILE_END) break;
        if (t == T_BLOCK) {
            in_blocks = true;
            const uint32_t next = r.u32();
            const size_t range = r.pos();
            const double lo = r.f64(), hi = r.f64();
            if (!r.ok()) return cut();
            if (!finite(range, lo, &fault) || !finite(range + 8, hi, &fault)) return fault;
            bool ended = false;
            while (!ended) {
                const size_t tp = r.pos();
                const uint16_t bt = r.u16();
                if (!r.ok()) return cut();
                if (field_tag(bt)) {
                    if (!field()) return fault;
                } else if (bt >= T_SET_FIRST && bt <= T_SET_LAST) {
                    for (;;) {
                        const size_t sp = r.pos();
                        const uint16_t st = r.u16();
                        if (!r.ok()) return cut();
                        if (st == T_SET_END) break;
                        if (!field_tag(st)) return at(sp, "條件組中有不明的標記");
                        if (!field()) return fault;
                    }
                } else if (bt == T_RULE) {
                    const uint16_t operand = r.u16();
                    const size_t bounds = r.pos();
                    const double rlo = r.f64(), rhi = r.f64();
                    const uint16_t a = r.u16(), b = r.u16();
                    if (!r.ok()) return cut();
                    if (!list_of(operand)) return at(tp + 2, "規則的條件不明");
                    if (!finite(bounds, rlo, &fault) || !finite(bounds + 8, rhi, &fault)) return fault;
                    if (a != T_RULE_IF || b != T_RULE_THEN) return at(bounds + 16, "規則的結構不正確");
                    for (;;) {
                        const size_t sp = r.pos();
                        const uint16_t st = r.u16();
                        if (!r.ok()) return cut();
                        if (st == T_SET_END) break;
                        if (st == T_RULE_THEN) continue;
                        if (!field_tag(st)) return at(sp, "規則中有不明的標記");
                        if (!field()) return fault;
                    }
                } else if (bt == T_BLOCK_END) {
                    ended = true;
                } else {
                    return at(tp, "厚度區段中有不明的標記");
                }
            }
            if (r.pos() != next) return at(pos + 2, "厚度區段的長度不對");
            continue;
        }
        if (in_blocks) return at(pos, "厚度區段之後有不明的標記");
        if (t == T_BLOCK_END) continue;
        if (t == T_COND || t == T_VAR) {
            if (!r.skip(kCondVarRecord)) return cut();
            continue;
        }
        const size_t len_at = r.pos();
        const uint16_t len = r.u16();
        if (!r.ok()) return cut();
        if (t == 0x2001 || t == 0x2002) {
            if (!r.skip(len)) return at(len_at, "文字的長度超出檔案");
        } else if (t == 0x2003 || t == T_TOL || t == T_LEN) {
            const uint16_t want = t == 0x2003 ? 16 : 8;
            if (len != want) return at(len_at, "記錄的長度不對");
            for (int k = 0; k < want / 8; ++k)
                if (!number()) return fault;
        } else {
            return at(pos, "檔頭中有不明的標記");
        }
    }
    if (r.pos() != bytes.size()) return at(r.pos(), "檔案結尾標記之後還有資料");
    return {};
}

}  // namespace

int read_kbf_bytes(const std::string& bytes, double thickness) {
    free_kbf_rules();
    // A file that does not read whole is not used at all: a job never goes
    // on with part of a material's data, or at other feeds, unsaid.
    g.damage = whole_file_fault(bytes);
    if (!g.damage.empty()) return 0;
    g.bytes = bytes;
    ByteReader r(g.bytes);
    r.skip(20);  // the magic is not checked here
    uint16_t tag = r.u16();
    if (!r.ok()) return 0;
    // The blocks in file order: where each starts (its 0x1300) and its range.
    struct Block {
        size_t at;
        double lo, hi;
    };
    std::vector<Block> blocks;
    size_t last_block = 0;  // a block must start after the previous one
    while (r.ok() && tag != T_FILE_END) {
        const size_t at = r.pos() - 2;
        if (tag == T_TOL || tag == T_LEN) {
            r.u16();
            r.f64();
        } else if (tag == T_COND || tag == T_VAR) {
            r.skip(kCondVarRecord);
        } else if (tag == T_BLOCK) {
            if (!blocks.empty() && at <= last_block) break;
            const uint32_t next = r.u32();
            const double lo = r.f64();
            const double hi = r.f64();
            if (!r.ok()) break;
            blocks.push_back({at, lo, hi});
            last_block = at;
            // The next block lies after this one's header and inside the file.
            if (next < at + kBlockHeader || next > g.bytes.size() || !r.seek(next)) break;
        } else if (tag != T_BLOCK_END) {
            r.skip(r.u16());
        }
        tag = r.u16();
    }
    for (const Block& b : blocks) {
        if (!(b.lo <= thickness && thickness <= b.hi)) continue;
        ByteReader br(g.bytes);
        br.seek(b.at);
        read_block(br);
        if (g.block.mask & kKbfFeedrateBit) check_feed(T_FIELD_LAST, g.block.value[7], "");
        if (g.approach.mask & kKbfFeedrateBit) check_feed(T_FIELD_LAST, g.approach.value[7], "APPROACH_COND 的 ");
        break;
    }
    return 1;
}

int read_kbf_file(const std::string& path, double thickness) {
    std::string bytes;
    bool too_large = false;
    if (!read_file_bytes_max(path, bytes, kDataFileMaxBytes, &too_large)) {
        free_kbf_rules();
        // A material file holds a few kilobytes: one far larger is no
        // material file, and is refused from its size rather than read.
        if (too_large)
            post_message(path_text("無法讀取 \"" + path + "\":檔案大於 " + std::to_string(kDataFileMaxBytes >> 20) +
                                   " MB"));
        else
            post_message(path_text("找不到材料檔 \"" + path + "\""));
        return 0;
    }
    return read_kbf_bytes(bytes, thickness);
}

const std::string& kbf_bad_feed() { return g.bad_feed; }

const std::vector<KbfFeed>& kbf_feeds() { return g.feeds; }

const std::string& kbf_damage() { return g.damage; }

const KbfCondition& kbf_block_condition() { return g.block; }

const KbfCondition& kbf_approach_condition() { return g.approach; }

bool kbf_has_rules(int kind) { return kind >= 1 && kind <= 4 && !g.rules[kind].empty(); }

int find_kbf_rule(int kind, double value) {
    if (kind < 1 || kind > 4) return 0;
    for (const Rule& rule : g.rules[kind]) {
        if (rule.lo <= value && value <= rule.hi) {
            g.current = &rule;
            return 1;
        }
    }
    return 0;
}

unsigned load_rule_condition(KbfCondition* out) {
    KbfCondition c = g.block;
    if (g.current) {
        ByteReader r(g.bytes);
        r.seek(g.current->fields);
        while (r.ok()) {
            const uint16_t t = r.u16();
            if (!r.ok()) break;
            if (t == T_RULE_THEN) continue;
            if (!is_field(t)) break;
            const double v = r.f64();
            if (!r.ok()) break;
            c.value[t - T_FIELD_FIRST] = v;
            c.mask |= 1u << (t - T_FIELD_FIRST);
        }
    }
    if (out) *out = c;
    return c.mask;
}

void free_kbf_rules() {
    g.current = nullptr;
    for (auto& l : g.rules) l.clear();
    g.block = KbfCondition{};
    g.approach = KbfCondition{};
    g.bytes.clear();
    g.bad_feed.clear();
    g.feeds.clear();
    g.damage.clear();
}
