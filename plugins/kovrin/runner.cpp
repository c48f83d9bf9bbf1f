/*
 * Runs the template sections of the post table as small programs that write NC lines. run_template
 * keeps a section cut into tokens and starts a Run, which gathers the text of one template line in
 * a buffer and hands it to put_nc_line. Tokens read and change post_job and post_run_state, which
 * carry modal values such as the last tool, feed and position from one section to the next. Some
 * tokens run another section in mid-line. post_run_reset comes before a job's first section and
 * after the table is loaded. A nonzero result ends the section and passes up.
 */
#include "plugins/kovrin/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/encoding.h"
#include "plugins/kovrin/expr.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/numfmt.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/kovrin/tokens.h"

PostRunState post_run_state;

namespace {

// Values within a millionth of each other count as equal: going from 10.0 to 10.0000005 does not
// bring out a modal word again.
constexpr double kEps = 0.000001;
// The longest output line in characters, sequence number included; Statements cuts off what goes
// beyond.
constexpr size_t kLineMax = 263;

// Token ids the runner acts on.
enum : int {
    ID_ASSIGN = 900, ID_OPEN = 901, ID_CLOSE = 902, ID_BRACE_OPEN = 903, ID_BRACE_CLOSE = 904,
    ID_IF = 1000, ID_ELSE = 1001, ID_DUPLICATE = 2000,
};

std::string fmt_real(const NUM_FORMAT& f, double v) {
    std::string s;
    write_real_num(f, v, &s);
    return s;
}
std::string fmt_int(const NUM_FORMAT& f, int v) {
    std::string s;
    write_int_num(f, v, &s);
    return s;
}

bool differs(double a, double b) { return std::fabs(a - b) > kEps; }

// The first template error of the job (Big5: the table's line, then what
// is wrong there); empty while there is none.
std::string g_template_error;

// One run of a section: its tokens, the line being built and the open
// trimming functions.
class Run {
public:
    // line_start: the index of each line's first token; line_no: the
    // table's line number of each line (may be shorter).
    Run(TokenList& t, int section, const std::vector<int>& line_start, const std::vector<int>& line_no)
        : t_(t), section_(section), line_start_(line_start), line_no_(line_no) {}

    // Each turn of the loop runs one template line with a fresh buffer. The brace count and the
    // state of the last "if" are kept across turns, so a block may span several lines.
    int Statements() {
        PostTable& tab = post_table;
        PostJob& j = post_job;
        int r = 0;
        while (r == 0) {
            line_.clear();
            funcs_.clear();
            numbered_ = x_met_ = y_met_ = false;
            int force = 0;
            std::string text;
            int kind = t_.Read(&force, &text);
            if (kind == TOK_NONE) break;
            if (kind == TOK_EOL) continue;
            // A name followed by ":=" makes the whole line an assignment, which writes no output.
            // A reserved name sets a job value, another name a template variable.
            if ((kind == TOK_VARIABLE || kind == TOK_OTHER || (kind >= 100 && kind <= 1999)) &&
                t_.PeekKind() == ID_ASSIGN) {
                if ((r = Assign(kind, text))) break;
                continue;
            }
            while (kind != TOK_EOL && kind != TOK_NONE && r == 0) {
                r = Token(kind, force, text);
                if (r == 0 && !stop_) kind = t_.Read(&force, &text);
                // The tokens can run out while a part is being skipped. That is no error: the text
                // gathered so far is still written below, and then the section ends.
                if (stop_) break;
            }
            // Text inside an open trimming function has not reached the line yet, so a missing ")"
            // is reported instead of losing that text.
            if (r == 0 && !funcs_.empty()) r = Fail(utf8_to_big5("函式錯誤,可能缺少右括弧"));
            if (r) break;
            size_t b = 0;
            while (b < line_.size() && line_[b] == ' ') ++b;
            // Leading blanks are dropped before the number goes in front. A line left empty writes
            // nothing and uses up no number: with first number 10 and step 10, the written lines
            // get 10, 20, 30.
            if (r == 0 && b < line_.size()) {
                std::string out = line_.substr(b);
                if (numbered_ && tab.seq_mode == 1) {
                    out = tab.Text(101) + fmt_int(j.f_seq, post_run_state.seq_no) + out;
                    post_run_state.seq_no += tab.seq_step;
                }
                if (out.size() > kLineMax) out.resize(kLineMax);
                r = put_nc_line(out);
            }
            // x and y move only once the line is finished, because centre words on the same line
            // are measured from the start point. From x 10 to x 30 around centre 20 the distance
            // is 10; with x moved at once it would be -10.
            if (x_met_) j.cur.x = j.target.x;
            if (y_met_) j.cur.y = j.target.y;
            if (stop_) break;
        }
        if (r == 0 && braces_ > 0) r = Fail(utf8_to_big5("大括弧 \"}\" 不成對"));
        return r;
    }

private:
    // Text goes to the innermost open trimming function, or to the line when none is open.
    std::string& Out() { return funcs_.empty() ? line_ : funcs_.back().second; }

    // A template error: the job stops here, and the first error of the job
    // is kept with the table's line of the token just read.
    int Fail(const std::string& reason) {
        if (g_template_error.empty()) {
            // The cursor is already past the token just read. The search finds the first line that
            // starts after it and steps back one: with line starts 0, 5 and 9, token 6 belongs to
            // the second line. Lines without tokens share a start with the next line, and the step
            // back lands on the last of them.
            const int tok = t_.Cursor() > 0 ? t_.Cursor() - 1 : 0;
            const auto it = std::upper_bound(line_start_.begin(), line_start_.end(), tok);
            const size_t line = it == line_start_.begin() ? 0 : static_cast<size_t>(it - line_start_.begin() - 1);
            std::string where;
            if (line < line_no_.size())
                where = "TVIX-MV.DRV 第 " + std::to_string(line_no_[line]) + " 行: ";
            else
                where = "TVIX-MV.DRV 第 " + std::to_string(section_) + " 段: ";
            g_template_error = utf8_to_big5(where) + reason;
        }
        stop_ = true;
        return kPostTemplateError;
    }

    // An evaluation whose messages are held: the first one is the error.
    bool Eval(const std::string& text, POST_VALUE* v, std::string* held) {
        // The hold has to be ended on each way out, or later messages would go on being collected
        // in the caller's string.
        hold_post_messages(held);
        const bool ok = eval_expression(text.c_str(), v);
        hold_post_messages(nullptr);
        return ok;
    }

    // An address word and its number; an empty word writes nothing, except
    // the bare number under "$" where allowed.
    void Word(int key, const std::string& number, int force, bool bare_allowed) {
        const std::string& w = post_table.Text(key);
        if (w.empty() && !(bare_allowed && force == 2)) return;
        Out() += w + number;
    }
    void Code(int key) { Out() += post_table.Text(key); }
    void CoordWord(int key, double v) { Word(key, fmt_real(post_job.f_coord, v), 0, false); }

    // The coordinate condition of x, y and z.
    bool CoordDue(int force, double target, double cur, bool must) {
        // One reason is enough. With modal coordinates off the word is written each time, and the
        // must flag brings it out once even when the axis has not moved.
        return force || !post_table.modal_coords || differs(target, cur) || must;
    }

    // Uses up the rest of the line. The expression loop reads the end-of-line mark itself, while
    // after a quoted text the mark is left for Statements, which passes over it.
    int Assign(int kind, const std::string& name) {
        int force = 0;
        std::string tok;
        t_.Read(&force, &tok);  // ":="
        POST_VALUE v;
        const int vk = t_.Read(&force, &tok);
        std::string text;
        if (vk == TOK_QUOTED) {
            v.kind = PV_TEXT;
            v.v.s = tok.c_str();
            SkipToEol();
        } else {
            int depth = 0;
            for (int k = vk; k != TOK_EOL && k != TOK_NONE; k = t_.Read(&force, &tok)) {
                const std::string& raw = t_.Token(t_.Cursor() - 1);
                depth += k == ID_OPEN ? 1 : k == ID_CLOSE ? -1 : 0;
                text += raw;
            }
            // This catches a count that does not add up, as in "(1+2". Parentheses in a wrong
            // order still add up to 0 and are left to the evaluator.
            if (depth != 0) return Fail(utf8_to_big5("左右括弧數目不對: ") + name + " := " + text);
            std::string held;
            const bool ok = Eval(text, &v, &held);
            if (!held.empty()) return Fail(held);
            if (!ok) return Fail(utf8_to_big5("無法計算: ") + name + " := " + text);
        }
        std::string held;
        hold_post_messages(&held);
        if (kind >= 101 && kind <= 1998) {
            set_symbol_value(kind, v);
            // A feed the table sets is held to what the job's own feeds
            // are: a controller must be able to read it.
            if ((kind == 424 || kind == 425) && v.kind != PV_NONE) {
                // The value is already stored at this point, so the check reads the feed back from
                // the job, as later feed words will use it.
                const double feed = kind == 424 ? post_job.feed : post_job.zfeed;
                if (const std::string fault = post_feed_fault(feed); !fault.empty()) {
                    // held is local to this method, so the hold must end before this early return
                    // as well.
                    hold_post_messages(nullptr);
                    return Fail(name + " := " + text + utf8_to_big5(" 的值 " + post_feed_text(feed) + " " + fault));
                }
            }
        } else if (v.kind != PV_NONE) {
            symbol_table.SetVariable(name.c_str(), v);
        }
        hold_post_messages(nullptr);
        if (!held.empty()) return Fail(held);
        return 0;
    }

    void SkipToEol() {
        while (true) {
            // Only peeks at the mark, so the caller's loop still finds the end of the line.
            const int k = t_.PeekKind();
            if (k == TOK_EOL || k == TOK_NONE) return;
            t_.Read(nullptr, nullptr);
        }
    }

    // Skips one then- or else-part: a token, or a block to its matching "}".
    void SkipPart() {
        int k = t_.Read(nullptr, nullptr);
        if (k == TOK_NONE) {
            stop_ = true;
            return;
        }
        if (k != ID_BRACE_OPEN) return;
        // Inner blocks are passed over with the outer one: for "{ a { b } c }" the depth goes 1,
        // 2, 1, 0.
        for (int depth = 1; depth > 0;) {
            k = t_.Read(nullptr, nullptr);
            if (k == TOK_NONE) {
                stop_ = true;
                return;
            }
            depth += k == ID_BRACE_OPEN ? 1 : k == ID_BRACE_CLOSE ? -1 : 0;
        }
    }

    // The condition after "if"; -1 when it has no effect.
    int Condition() {
        std::string tok;
        t_.Read(nullptr, &tok);  // "("
        if (t_.Read(nullptr, &tok) != ID_DUPLICATE) {
            t_.Read(nullptr, &tok);
            return -1;
        }
        const int cmp = t_.Read(nullptr, &tok);
        t_.Read(nullptr, &tok);
        const int n = read_int_text(tok.c_str());
        t_.Read(nullptr, nullptr);  // ")"
        const int d = post_run_state.dup;
        switch (cmp) {
        case 320: return d > n;
        case 321: return d >= n;
        case 322: return d < n;
        case 323: return d <= n;
        case 325: return d == n;
        default: return 0;
        }
    }

    // A true condition needs no jump: the then-part follows and runs as ordinary tokens. A false
    // one skips it, and the else-part then runs because if_state_ is not 1. At -1 nothing is
    // skipped.
    void If() {
        const int c = Condition();
        if_state_ = c;
        then_block_ = false;
        if (c < 0) {
            if_state_ = -1;
            return;
        }
        if (c == 1) {
            then_block_ = t_.PeekKind() == ID_BRACE_OPEN;
        } else {
            SkipPart();
        }
    }

    void Else() {
        if (if_state_ != 1) return;  // false or none: the else-part runs
        if (!then_block_ && t_.PeekKind() == ID_IF) return;  // "else if" evaluates its own condition
        // A taken then-part: the else-part, and an "else if" chain with all
        // its parts, are skipped.
        while (!stop_) {
            if (t_.PeekKind() == ID_IF) {
                t_.Read(nullptr, nullptr);
                Condition();
                SkipPart();
                // Line ends between the parts are passed over, so an "else" at the start of a
                // following line still belongs to the chain.
                int k;
                while ((k = t_.PeekKind()) == TOK_EOL) t_.Read(nullptr, nullptr);
                if (k != ID_ELSE) break;
                t_.Read(nullptr, nullptr);
                continue;
            }
            SkipPart();
            break;
        }
        // The chain is settled, so its result must not decide about a later "else".
        if_state_ = -1;
    }

    // Reads "(" and a value word: its id, or 0 after "illegal id" when it is
    // none.
    int FunctionWord(const char* what) {
        std::string tok;
        t_.Read(nullptr, &tok);
        const int id = t_.Read(nullptr, &tok);
        // Ids from 100 to 899 are accepted. The ")" is left for the caller to read. On 0 the error
        // is already recorded, so the caller only returns the error code.
        if (id < 100 || id >= 900) {
            Fail(utf8_to_big5("函式中的名稱不正確: ") + what + "(" + tok + ")");
            return 0;
        }
        return id;
    }

    // Carries out one token: it adds text to the open buffer, changes job or run state, or runs
    // another section. Tokens with arguments read them from the list here, so the next read starts
    // behind them.
    int Token(int kind, int force, const std::string& text) {
        PostTable& tab = post_table;
        PostJob& j = post_job;
        PostRunState& s = post_run_state;
        switch (kind) {
        case TOK_QUOTED: Out() += text; return 0;
        case ID_CLOSE:
            if (!funcs_.empty()) CloseFunction();
            return 0;
        case 100:
        case 101:
        case 105: {
            // Inside the tool change itself the call does nothing at all.
            if (s.running[5]) return 0;
            // The section called here writes its lines at once, so they come out before the line
            // being built, whose text waits in this Run until its end.
            int r = 0;
            if (force || j.tool != j.last_tool) r = run_template(5);
            j.last_tool = j.tool;
            return r;
        }
        case 102: {
            int r = 0;
            if (force || differs(j.toolcomp, s.last_toolcomp)) r = run_template(9);
            s.last_toolcomp = j.toolcomp;
            return r;
        }
        case 103: {
            int r = 0;
            if (force || differs(s.rapid_z, j.cur.z)) r = run_template(20);
            // Set after the section has run, so that its templates still see the height the tool
            // comes from. The same order holds for section 21 below.
            j.cur.z = s.rapid_z;
            return r;
        }
        case 104: {
            int r = 0;
            if (force || differs(s.cut_z, j.cur.z)) r = run_template(21);
            j.cur.z = s.cut_z;
            return r;
        }
        case 200: Word(100, fmt_int(j.f_prog, read_int_text(j.prog_name.c_str())), 0, false); return 0;
        case 201: Out() += j.remark; return 0;
        case 202:
            // Skipped when the text already ends in a blank, so blanks never double up here.
            if (tab.blanks && (Out().empty() || Out().back() != ' ')) Out() += ' ';
            return 0;
        case 203:
            Code(300);
            CoordWord(103, j.home.x);
            CoordWord(104, j.home.y);
            CoordWord(105, j.home.z);
            return 0;
        case 204: Code(328); return 0;
        case 205: Code(j.unit == 1 ? 312 : 313); return 0;
        case 206:
            if (force || !(tab.modal_codes && j.motion == 0)) Code(301);
            // The motion is noted even when the code was left out. With modal codes on, the code
            // returns only after another motion came between.
            j.motion = 0;
            return 0;
        case 207:
            if (force || !(tab.modal_codes && j.motion == 1)) Code(302);
            j.motion = 1;
            return 0;
        case 208:
            if (force || !(tab.modal_codes && j.motion == s.cut_kind)) Code(s.cut_kind == 2 ? 303 : 304);
            j.motion = s.cut_kind;
            return 0;
        case 209:
            if (force || !(tab.modal_codes && j.motion == s.cut_kind)) Code(s.cut_kind == 13 ? 327 : 326);
            j.motion = s.cut_kind;
            return 0;
        case 210:
            // Nothing is written while the motion is -1, unless forced.
            if (force || (s.cut_kind != j.motion && j.motion != -1)) Code(329);
            j.motion = s.cut_kind;
            return 0;
        case 211:
            if (force || j.comp != s.last_comp) {
                // comp 0, 1 and 2 select keys 306, 307 and 308; another value falls back to 306.
                Code(306 + (j.comp >= 0 && j.comp <= 2 ? j.comp : 0));
                s.last_comp = j.comp;
            }
            return 0;
        case 218:
            if (force || j.comp != s.last_comp) {
                Code(306);
                s.last_comp = 0;
            }
            j.comp = 0;
            return 0;
        case 212:
            if (force || std::abs(j.speed) > 0) {
                // The sign of the speed is the direction. A zero speed gets here only when forced
                // and then writes key 319, the same text as the stop below.
                const int want = j.speed > 0 ? 1 : j.speed < 0 ? -1 : 0;
                if (force || s.spindle != want) Code(want > 0 ? 320 : want < 0 ? 321 : 319);
                s.spindle = want;
            }
            return 0;
        case 213:
            if (force || std::abs(j.speed) > 0) {
                if (force || s.spindle != 0) Code(319);
                s.spindle = 0;
            }
            return 0;
        case 216:
        case 217: {
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            char buf[40];
            if (kind == 216)
                std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
            else
                std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
            Out() += buf;
            return 0;
        }
        case 300:
            // Only notes the wish; Statements puts the number in front once the line is complete,
            // so it does not matter where in the line this token stands.
            if (tab.seq_mode == 1) numbered_ = true;
            return 0;
        case 301:
            if (force || s.tool_changed) {
                if (force || j.tool != j.last_tool) Word(113, fmt_int(j.f_tool, j.tool), force, true);
                // The flags below change even when the number was left out, so a tool change is
                // answered once.
                j.last_tool = j.tool;
                s.tool_changed = false;
                s.first_plunge = true;
            }
            return 0;
        case 302:
        case 303: s.tool_changed = false; return 0;
        case 304:
            // A zero number writes nothing, even when forced.
            if (j.d_no != 0 && (force || j.d_no != s.last_d)) {
                Word(116, fmt_int(j.f_offset, j.d_no), force, true);
                s.last_d = j.d_no;
            }
            return 0;
        case 305:
            if (j.tool != 0 && (force || j.tool != s.last_h_tool)) {
                // The number is the tool plus the offset of key 509: tool 5 with offset 20 gives
                // 25. Adding as unsigned makes a sum past the int range wrap around instead of
                // being undefined.
                Word(117, fmt_int(j.f_offset, static_cast<int>(static_cast<unsigned>(j.tool) +
                                                               static_cast<unsigned>(tab.h_offset))),
                     force, true);
                s.last_h_tool = j.tool;
            }
            s.length_offset_due = false;
            return 0;
        case 400:
        case 406:
            if (CoordDue(force, j.target.x, j.cur.x, s.must_x)) {
                x_met_ = true;
                const double v = kind == 400 ? j.target.x : j.centre.x;
                // In incremental mode the word is the distance from the current position: from 10
                // to 25 gives 15. Otherwise it is the coordinate itself.
                CoordWord(103, v - (tab.incremental == 1 ? j.cur.x : 0.0));
                s.must_x = false;
            }
            return 0;
        case 401:
        case 407:
            if (CoordDue(force, j.target.y, j.cur.y, s.must_y)) {
                y_met_ = true;
                const double v = kind == 401 ? j.target.y : j.centre.y;
                CoordWord(104, v - (tab.incremental == 1 ? j.cur.y : 0.0));
                s.must_y = false;
            }
            return 0;
        case 402:
        case 408:
            if (CoordDue(force, j.target.z, j.cur.z, s.must_z)) {
                const double v = kind == 402 ? j.target.z : j.centre.z;
                CoordWord(105, v);
                // z moves at once, while x and y wait for the end of the line.
                j.cur.z = v;
                s.must_z = false;
            }
            return 0;
        case 403:
        case 404:
        case 405: {
            // These three write a distance whatever key 504 says. cur is a reference, so setting
            // it below moves the job's own position.
            double& cur = kind == 403 ? j.cur.x : kind == 404 ? j.cur.y : j.cur.z;
            const double target = kind == 403 ? j.target.x : kind == 404 ? j.target.y : j.target.z;
            if (force || !tab.modal_coords || differs(target, cur)) {
                CoordWord(103 + (kind - 403), target - cur);
                cur = target;
            }
            return 0;
        }
        case 409:
        case 410:
        case 411: {
            const int a = kind - 409;
            const double c = a == 0 ? j.centre.x : a == 1 ? j.centre.y : j.centre.z;
            const double cur = a == 0 ? j.cur.x : a == 1 ? j.cur.y : j.cur.z;
            // With arc_form 2 the centre is written as a coordinate, otherwise as the distance
            // from the current position. The position is not changed here.
            if (force || !tab.modal_coords || differs(c, cur)) CoordWord(106 + a, tab.arc_form == 2 ? c : c - cur);
            return 0;
        }
        case 412: CoordWord(109, j.radius); return 0;
        case 413:
        case 414:
        case 415:
        case 416:
        case 417:
        case 418: {
            const CPostPoint& p = kind <= 415 ? j.home : j.zero_set;
            // The remainder picks the axis for both points: 417 gives 1, the y of zero_set,
            // written with key 104.
            const int a = (kind - 413) % 3;
            CoordWord(103 + a, a == 0 ? p.x : a == 1 ? p.y : p.z);
            return 0;
        }
        case 419:
            // Writes where the axis stands, though only when it is due to move. The position and
            // the must flag stay as they are, so the move itself is still written later.
            if (CoordDue(force, j.target.x, j.cur.x, s.must_x)) CoordWord(103, j.cur.x);
            return 0;
        case 420:
            if (CoordDue(force, j.target.y, j.cur.y, s.must_y)) CoordWord(104, j.cur.y);
            return 0;
        case 421:
            if (CoordDue(force, j.target.z, j.cur.z, s.must_z)) CoordWord(105, j.cur.z);
            return 0;
        case 424:
            if (force || s.feed_changed) {
                // feed_changed says that a feed was set, last_feed what the controller last got. A
                // feed that goes from 500 to 300 and back before this token runs writes nothing,
                // and the flag is cleared all the same.
                if (force || !s.feed_written || differs(j.feed, s.last_feed)) {
                    Word(111, fmt_real(j.f_feed, j.feed), force, true);
                    s.last_feed = j.feed;
                    s.feed_written = true;
                }
                s.feed_changed = false;
            }
            return 0;
        case 425:
            if (force || s.zfeed_changed) {
                if (force || !s.zfeed_written || differs(j.zfeed, s.last_zfeed)) {
                    Word(121, fmt_real(j.f_feed, j.zfeed), force, true);
                    s.last_zfeed = j.zfeed;
                    s.zfeed_written = true;
                }
                s.zfeed_changed = false;
            }
            return 0;
        case 426:
            // A zero speed writes nothing, even when forced. speed_written guards last_speed,
            // which means nothing before the first word.
            if (std::abs(j.speed) > 0 && (s.speed_changed || force) &&
                (force || !s.speed_written || j.speed != s.last_speed)) {
                Word(112, fmt_int(j.f_speed, j.speed), force, true);
                s.last_speed = j.speed;
                s.speed_written = true;
            }
            s.speed_changed = false;
            return 0;
        case 1101: {
            const int id = FunctionWord("Value");
            if (!id) return kPostTemplateError;
            if (!value_text(id, &Out()))
                return Fail(utf8_to_big5("函式中的名稱不正確: ") + "Value(" + t_.Token(t_.Cursor() - 1) + ")");
            t_.Read(nullptr, nullptr);  // ")"
            return 0;
        }
        case 1102:
        case 1103:
        case 1104:
            t_.Read(nullptr, nullptr);  // "("
            // Opens an empty buffer. What follows collects there until the matching ")", where
            // CloseFunction trims it and passes it outward; such calls can be nested.
            funcs_.emplace_back(kind, std::string());
            return 0;
        case 1105:
        case 1106: {
            const int id = FunctionWord(kind == 1105 ? "CInt" : "Fix");
            if (!id) return kPostTemplateError;
            POST_VALUE v;
            const int k = get_symbol_value(id, &v);
            if (k == PV_INT) {
                Out() += std::to_string(v.v.i);
            } else if (k == PV_REAL && std::isfinite(v.v.d) && std::fabs(v.v.d) < 2e9) {
                // For 2.7, CInt gives 3 and the other function 2. Reals of 2e9 and beyond,
                // infinities and values that are not numbers are refused above, so the conversion
                // to an integer stays in range.
                const double d = kind == 1105 ? std::trunc(v.v.d + 0.5) : std::trunc(v.v.d);
                Out() += std::to_string(static_cast<long long>(d));
            } else {
                return Fail(utf8_to_big5("函式中的名稱不正確: ") + (kind == 1105 ? "CInt(" : "Fix(") +
                            t_.Token(t_.Cursor() - 1) + ")");
            }
            t_.Read(nullptr, nullptr);  // ")"
            return 0;
        }
        case 1200:
        case 1201: {
            t_.Read(nullptr, nullptr);  // "("
            std::string expr;
            int depth = 1;
            while (depth > 0) {
                // Peeking leaves the end-of-line mark unread, so an error here still names this
                // line. The closing ")" is dropped from the text: "XFormat((1+2)*3)" evaluates
                // "(1+2)*3".
                const int k = t_.PeekKind();
                if (k == TOK_EOL || k == TOK_NONE) break;
                t_.Read(nullptr, nullptr);
                depth += k == ID_OPEN ? 1 : k == ID_CLOSE ? -1 : 0;
                if (depth == 0) break;
                expr += t_.Token(t_.Cursor() - 1);
            }
            const char* name = kind == 1200 ? "XFormat(" : "FFormat(";
            if (depth > 0) return Fail(utf8_to_big5("函式錯誤,可能缺少右括弧: ") + name + expr);
            POST_VALUE v;
            std::string held;
            const bool ok = Eval(expr, &v, &held);
            if (!ok || !held.empty())
                return Fail(utf8_to_big5("函式中的名稱不正確: ") + name + expr + ")" +
                            (held.empty() ? std::string() : " " + held));
            const double d = v.kind == PV_REAL ? v.v.d : v.v.i;
            Out() += fmt_real(kind == 1200 ? j.f_coord : j.f_feed, d);
            return 0;
        }
        case ID_DUPLICATE: {
            std::string tok;
            t_.Read(nullptr, &tok);  // "("
            t_.Read(nullptr, &tok);
            // The ")" is left unread; it comes back as ID_CLOSE, which does nothing when no
            // trimming function is open.
            s.dup = read_int_text(tok.c_str());
            return 0;
        }
        case ID_IF: If(); return 0;
        case ID_ELSE: Else(); return 0;
        // Only braces of parts that run are counted, since SkipPart reads a skipped block together
        // with its braces. A surplus "}" is ignored.
        case ID_BRACE_OPEN: ++braces_; return 0;
        case ID_BRACE_CLOSE:
            if (braces_ > 0) --braces_;
            return 0;
        default:
            // Ids 600-632 write their value. Other words not handled above write nothing and are
            // no error.
            if (kind >= 600 && kind <= 632) value_text(kind, &Out());
            return 0;
        }
    }

    void CloseFunction() {
        // Copied before the pop, which destroys the entry. After the pop, Out() is the buffer
        // around the function.
        auto [id, text] = funcs_.back();
        funcs_.pop_back();
        size_t i = 0;
        while (i < text.size() && text[i] == ' ') ++i;
        auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        auto starts_number = [](char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); };
        // Leading blanks are gone by now. 1102 drops zeros, so "0050" gives "50" and "000"
        // nothing; 1103 drops letters, so "X12.5" gives "12.5"; 1104 drops all up to a digit, sign
        // or point, so "(#-5" gives "-5".
        if (id == 1102)
            while (i < text.size() && text[i] == '0') ++i;
        else if (id == 1103)
            while (i < text.size() && is_letter(text[i])) ++i;
        else
            while (i < text.size() && !starts_number(text[i])) ++i;
        Out() += text.substr(i);
    }

    // The references point into the token cache and the post table, which outlive a Run.
    TokenList& t_;
    int section_;
    const std::vector<int>& line_start_;
    const std::vector<int>& line_no_;
    std::string line_;
    // Open trimming functions, innermost last, each with its id and the text gathered so far.
    std::vector<std::pair<int, std::string>> funcs_;
    // These three hold for one template line; the members below them last for the whole section.
    bool numbered_ = false, x_met_ = false, y_met_ = false;
    bool stop_ = false;
    int braces_ = 0;
    int if_state_ = -1;  // -1 none, 0 false, 1 true
    bool then_block_ = false;
};

}  // namespace

void post_run_reset() {
    post_run_state = PostRunState{};
    // The table must be loaded by now, because its key 800 may have replaced the first number.
    post_run_state.seq_no = post_table.first_seq;
    g_template_error.clear();
}

const std::string& post_template_error() { return g_template_error; }

int run_template(int section) {
    // A number outside 1-43 writes nothing and counts as success.
    if (section <= 0 || section >= kPostSectionCount) return 0;
    // A section that runs already (a tool change calling itself) writes
    // nothing: it would never end.
    if (post_run_state.running[section]) return 0;
    // The tokens of a section are cut once and kept while its lines stay
    // the same: a job runs the move sections once per record.
    struct Cut {
        std::vector<std::string> lines;
        TokenList tokens;
        std::vector<int> line_start;  // the index of each line's first token
    };
    // Kept from job to job. The text of the lines decides whether an entry still fits, so loading
    // another table needs no separate clearing.
    static Cut cache[kPostSectionCount];
    Cut& cut = cache[section];
    const CLineList& lines = post_table.sections[section];
    bool same = static_cast<int>(cut.lines.size()) == lines.GetCount();
    for (int i = 0; same && i < lines.GetCount(); ++i) same = cut.lines[static_cast<size_t>(i)] == lines.GetAt(i);
    if (!same) {
        cut.lines.clear();
        cut.tokens = TokenList();
        cut.line_start.clear();
        for (int i = 0; i < lines.GetCount(); ++i) {
            const char* l = lines.GetAt(i);
            cut.lines.emplace_back(l);
            // Noted for blank lines as well, so that entry i here matches entry i of section_lines
            // when Fail looks up the table's line.
            cut.line_start.push_back(cut.tokens.TokenCount());
            while (*l && (*l == ' ' || static_cast<unsigned char>(*l) < 32)) ++l;
            if (*l) cut.tokens.AddLineTokens(l);
        }
    }
    TokenList& tokens = cut.tokens;
    // The cursor is part of the cached list, so two runs of one section would disturb each other.
    // The running flag rules that out, and nested sections have lists of their own.
    tokens.SetCursor(0);
    post_run_state.running[section] = true;
    // The table's lines are passed in fresh on each run, so they are right even when the tokens
    // come from an earlier table with the same text.
    const int r = Run(tokens, section, cut.line_start, post_table.section_lines[section]).Statements();
    post_run_state.running[section] = false;
    return r;
}

// More than one tool takes section 4, otherwise section 3. When the table leaves 4 empty, the
// defaults have filled it with the lines of 3.
int run_end_section() { return run_template(post_job.tools.size() > 1 ? 4 : 3); }
