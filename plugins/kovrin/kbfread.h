// The material cutting data of a job: the thickness block of the job's
// material file that holds the material thickness, with its own settings,
// its approach set and its rules by length, radius, angle and
// circumference.  The job walk takes the FEEDRATE of the block as the
// cutting feed, the FEEDRATE of the approach set as the plunge feed, and the
// FEEDRATE of a rule for full circles by their radius and contours by their
// circumference.
//
// The file is read whole into memory; every offset it stores is checked
// against what was read before and against its size, so a damaged file is
// read in bounded time.
#pragma once

#include <string>
#include <vector>

// A condition: eight values (BEAM_MODE .. FEEDRATE) and their mask, bit n
// for the field of tag 0x1101 + n.
struct KbfCondition {
    unsigned mask = 0;
    double value[8] = {};
};
constexpr unsigned kKbfFeedrateBit = 1u << 7;

// Rule kinds of find_kbf_rule.
enum : int { KBF_KIND_ANGLE = 1, KBF_KIND_LENGTH = 2, KBF_KIND_RADIUS = 3, KBF_KIND_CIRCUMS = 4 };

// Reads the file and keeps the first block whose range holds the thickness
// (both bounds included).  1 when the file was read (with or without a
// matching block), 0 when it could not be; a file that cannot be opened
// shows 'Cannot find "<path>"'.  A file that does not read whole as its
// writer lays it out (cut short, a length or an offset that does not fit
// its data, a tag no writer makes, a range, bound or constant that is no
// finite number) is not
// used at all: 0, nothing kept, and kbf_damage() says where.
int read_kbf_file(const std::string& path, double thickness);
int read_kbf_bytes(const std::string& bytes, double thickness);
// Where and why the last file read did not read whole ("第 24 位元組:
// 檔案在此中斷", UTF-8); empty when it did.
const std::string& kbf_damage();

// A feed the kept block gives the job: where it stands ("FEEDRATE",
// "APPROACH_COND 的 FEEDRATE", "IF (RADIUS) 的 FEEDRATE") and its value.
struct KbfFeed {
    std::string where;
    double value = 0;
};
const std::vector<KbfFeed>& kbf_feeds();

// The first feed of the kept block (its own FEEDRATE, its approach set's or
// that of a rule it keeps) that is no positive finite number, described as
// "FEEDRATE = nan", "APPROACH_COND 的 FEEDRATE = -5" or "IF (RADIUS) 的
// FEEDRATE = inf"; empty when every such feed is one.
const std::string& kbf_bad_feed();
// The kept block's own settings (mask 0 without a block).
const KbfCondition& kbf_block_condition();
// The kept block's approach set (mask 0 without one).
const KbfCondition& kbf_approach_condition();
// Whether the kept block has rules of the kind.
bool kbf_has_rules(int kind);
// 1 when a rule of the kind holds the value (the first in file order, which
// becomes the current rule), else 0 (the current rule stays).
int find_kbf_rule(int kind, double value);
// The block's settings with the current rule's fields over them; the mask.
unsigned load_rule_condition(KbfCondition* out);
// Forgets the file, the block and its rules.
void free_kbf_rules();
