/*
 * Adds the cut path and the tool list to a drawing file's bytes, and reads them back. Two offsets
 * in the drawing header tell where each section starts; a cut offset of zero means a plain
 * drawing. Saving appends both sections to the built drawing bytes and then fills in the offsets.
 * Loading reads the drawing first, then parses the tools into a local list, replays the cut
 * records through the path builders, and only then installs the tools. The replay works on the
 * global path state (position, depth, current tool), so records must be taken in file order.
 */
#include "files/clffile.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/coord_limit.h"
#include "core/messages.h"
#include "core/undo.h"
#include "files/wrdfile.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

const char kClfSectionText[] = "#ZEMRAK CLF FILE V102";

namespace {

constexpr int kStrCannotOpen = 2021;
constexpr int kStrWriteError = 2025;
constexpr int kStrReadError = 2026;
constexpr int kStrFormatError = 2027;
constexpr int kStrVersionTooNew = 4062;
constexpr size_t kSectionHead = 24;
constexpr size_t kTextBytes = 22;
// 19 characters end with the first version digit, the 1 of V102, so V100 to V199 pass the text
// test and the version check decides between them.
constexpr size_t kTextCompared = 19;
constexpr char kToolFile[] = "morvane.tol";

// The payload size of a record kind; -1 for a kind without one (stored with
// an empty payload, passed over when read).
int payload_size(uint32_t kind) {
    // Writer and reader both rely on these sizes. Except for CT_TOOL, which is one 32-bit integer,
    // they count 8-byte doubles: 32 is two points, and 48, the largest, just fills the six values
    // read_nodes keeps. A new kind needs a case here, in write_node and in read_nodes.
    switch (kind) {
    case CT_RAPID:
    case CT_LINE: return 16;
    case CT_ARC_CW:
    case CT_ARC_CCW:
    case CT_BEZIER3: return 32;
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
    case CT_DRILL:
    case CT_LINE3D:
    case CT_ORIGIN: return 24;
    case CT_BEZIER4: return 48;
    case CT_TOOL: return 4;
    case CT_RAPID_Z:
    case CT_FEED_Z:
    case CT_SPINDLE:
    case CT_FEED:
    case CT_PLUNGE_FEED:
    case CT_Z_RAPID:
    case CT_Z_CUT:
    case CT_Z_RAPID_PLUNGE:
    case CT_Z_REFERENCE: return 8;
    default: return -1;
    }
}

void put_pt(ByteWriter& w, DPT p) {
    w.f64(p.x);
    w.f64(p.y);
}

void write_node(ByteWriter& w, const CUTNODE* n) {
    const uint32_t kind = n->kind();
    const int size = payload_size(kind);
    uint8_t attr = 0;
    // A circle always stores its mode bits; the other kinds, drills apart, store them only when
    // the node has an attach. read_nodes uses the byte for circles and drills only.
    if (kind == CT_CIRCLE || kind == CT_CIRCLE_CW || kind == CT_CIRCLE_CCW)
        attr = static_cast<uint8_t>((n->type & CUT_MODE_MASK) >> CUT_MODE_SHIFT);
    else if (kind == CT_DRILL)
        attr = (n->type & CUT_DRILL_KIND) ? 1 : 0;
    else if (n->attach)
        attr = static_cast<uint8_t>((n->type & CUT_MODE_MASK) >> CUT_MODE_SHIFT);
    w.u8(static_cast<uint8_t>(kind));
    // The stored length is the payload plus 2, so a line's 16 bytes are written as 18; a kind
    // without payload gets 2.
    w.u8(static_cast<uint8_t>((size < 0 ? 0 : size) + 2));
    w.u8(attr);
    w.u8(0);
    w.u16(0);
    const CUTDATA& d = n->d;
    switch (kind) {
    case CT_RAPID:
    case CT_LINE: put_pt(w, d.seg.to); break;
    case CT_ARC_CW:
    case CT_ARC_CCW:
        put_pt(w, d.seg.to);
        put_pt(w, d.seg.c1);
        break;
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
        put_pt(w, d.circle.centre);
        w.f64(d.circle.radius);
        break;
    case CT_DRILL:
        put_pt(w, d.drill.to);
        w.f64(d.drill.z);
        break;
    case CT_BEZIER3:
        // Control point first, end point last, unlike the arcs, which store the end point first.
        // read_nodes must unpack in the same order.
        put_pt(w, d.seg.c1);
        put_pt(w, d.seg.to);
        break;
    case CT_BEZIER4:
        put_pt(w, d.seg.c1);
        put_pt(w, d.seg.c2);
        put_pt(w, d.seg.to);
        break;
    case CT_LINE3D:
        w.f64(d.line3d.to.x);
        w.f64(d.line3d.to.y);
        w.f64(d.line3d.to.z);
        break;
    case CT_ORIGIN:
        w.f64(d.origin.x);
        w.f64(d.origin.y);
        w.f64(d.origin.z);
        break;
    case CT_TOOL: w.i32(d.ivalue); break;
    default:
        if (size == 8) w.f64(d.value);
        break;
    }
}

// The tool list stores each number in one byte.
bool tools_fit() {
    const int n = tool_table.GetCount(0);
    if (n > CLF_MAX_TOOLS) return false;
    for (int i = 0; i < n; ++i) {
        const TOOLREC* t = tool_table.GetAt(0, i);
        if (t->number < 0 || t->number > 255) return false;
    }
    return true;
}

// A value of a tool record: float32 in the file, kept to 4 decimals so that
// 1500.3 comes back as 1500.3 and not as 1500.300048.
double tool_value(float v) { return std::round(static_cast<double>(v) * 1e4) / 1e4; }

bool finite_all(std::initializer_list<double> v) {
    for (double x : v)
        if (!drawing_number_ok(x)) return false;
    return true;
}

// The builders append arcs and curves after bringing the tool to their
// start at the pass depth; the tool stands there already, so nothing is
// added in between.
template <class F>
void at_tool(F&& build) {
    const double saved = cut_z;
    cut_z = cut_pos.z;
    cut_at_origin = 0;
    build();
    cut_z = saved;
}

// The diameter of tool n (a position in list 0) of the tools that will be
// in force after the load.
double diameter_of(int n, const std::vector<TOOLREC>* tools) {
    // While a file is read its tools are not yet in the table, so the parsed list is used instead
    // when there is one. Numbers count from 1: tool 1 is entry 0, and a number outside the list
    // gives 0.
    if (!tools) return tool_diameter(n);
    return n >= 1 && n <= static_cast<int>(tools->size()) ? (*tools)[n - 1].diameter : 0.0;
}

int read_nodes(ByteReader& r, const std::vector<TOOLREC>* tools) {
    const uint32_t at = r.seek(WRD_CUT_SECTION_AT) ? r.u32() : 0;
    if (!r.ok()) return CLF_LOAD_SHORT;
    if (at == 0) return 0;
    if (!r.seek(at)) return CLF_LOAD_SHORT;
    const uint8_t mark = r.u8();
    r.u8();
    const std::span<const uint8_t> text = r.view(kTextBytes);
    if (!r.ok()) return CLF_LOAD_SHORT;
    // Mark, text and version are all checked before the present cut list is freed, so a refused
    // section head leaves it as it was.
    if (mark != CLF_SECTION_MARK || std::memcmp(text.data(), kClfSectionText, kTextCompared) != 0)
        return CLF_LOAD_FORMAT;
    int version = 0;
    // Digits start at index 18: for V102 the value runs 1, 10, 102 and stops at the first byte
    // that is no digit.
    for (size_t i = 18; i < kTextBytes && text[i] >= '0' && text[i] <= '9'; ++i) version = version * 10 + (text[i] - '0');
    if (version >= CLF_VERSION_LIMIT) return CLF_LOAD_TOO_NEW;
    // Version 100 has a record head of 4 bytes, the others 6. Three are read by name and the rest,
    // 1 or 3, skipped.
    const size_t head = version == 100 ? 4 : 6;

    free_cut_list(&cut_list);
    cut_pending = 0;
    cut_mode_bits = 0;
    cut_at_origin = 1;
    cut_pos = prog_origin;
    bool origin_seen = false;
    while (!r.at_end()) {
        const uint8_t type = r.u8();
        if (type == CLF_END_MARK) break;
        const uint8_t len = r.u8();
        const uint8_t attr = r.u8();
        r.skip(head - 3);
        if (!r.ok()) return CLF_LOAD_SHORT;
        // Below 2 the subtraction that follows would wrap: 1 - 2u is a huge unsigned count.
        if (len < 2) return CLF_LOAD_FORMAT;
        const size_t plen = len - 2u;
        ByteReader p = r.sub(plen);
        if (!r.ok()) return CLF_LOAD_SHORT;
        const int want = payload_size(type);
        // sub has already taken the payload off r, so the next read starts at the following
        // record.
        if (want < 0) continue;  // a kind of no meaning here
        // A known kind must have exactly its own size: a line stored with length 26 holds 24
        // bytes, not 16, and refuses the file.
        if (static_cast<size_t>(want) != plen) return CLF_LOAD_FORMAT;
        double v[6] = {};
        if (type != CT_TOOL)
            for (int k = 0; k < want / 8; ++k) v[k] = p.f64();
        if (!finite_all({v[0], v[1], v[2], v[3], v[4], v[5]})) return CLF_LOAD_FORMAT;
        const DPT a{v[0], v[1]}, b{v[2], v[3]}, c{v[4], v[5]};
        // Taken before the builders run: arcs and curves need the point the tool comes from, which
        // their records do not store.
        const DPT from{cut_pos.x, cut_pos.y};
        switch (type) {
        case CT_RAPID:
            cut_comp_dir = 0;
            add_rapid_xy(a.x, a.y, nullptr);
            break;
        case CT_LINE: add_cut_line(a.x, a.y, nullptr); break;
        case CT_ARC_CW:
        case CT_ARC_CCW: at_tool([&] { add_cut_arc(static_cast<int>(type), from, a, b, nullptr); }); break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW:
            // The low two bits of attr give back the circle's mode. The tool radius passed on is
            // half the diameter of cur_tool, so a tool record must come before the circles cut
            // with it.
            add_cut_circle(static_cast<int>(type), attr & 3, a, v[2], diameter_of(cur_tool, tools) / 2, nullptr);
            break;
        case CT_DRILL:
            if (add_drill_point(a.x, a.y, v[2], nullptr) && (attr & 1)) cut_list.last->type |= CUT_DRILL_KIND;
            break;
        case CT_BEZIER3: at_tool([&] { add_cut_bezier3(from, b, a, nullptr); }); break;
        // Stored as c1, c2, end; the builder takes the end before the control points.
        case CT_BEZIER4: at_tool([&] { add_cut_bezier4(from, c, a, b, nullptr); }); break;
        case CT_RAPID_Z:
            z_rapid = v[0];
            add_rapid_z(v[0]);
            cut_mode_bits = 0;
            break;
        case CT_FEED_Z:
            // The depth of this plunge is the pass depth the path was built
            // with; the operator's cut depth comes back only from its own
            // record (121), so a V-carve's last plunge never becomes the
            // depth of the next engraving.
            cut_z = v[0];
            add_feed_z(v[0]);
            cut_mode_bits = 0;
            break;
        case CT_LINE3D: add_line3d(v[0], v[1], v[2], nullptr); break;
        case CT_ORIGIN:
            // Only the first origin counts; a later one would move cut_pos in the middle of the
            // path.
            if (origin_seen) break;
            origin_seen = true;
            prog_origin = cut_pos = DPT3{v[0], v[1], v[2]};
            set_cut_origin(prog_origin);
            break;
        case CT_TOOL:
            cur_tool = p.i32();
            add_modal_int(CT_TOOL, cur_tool);
            break;
        case CT_SPINDLE:
            cut_spindle = spindle_of(v[0]);
            add_modal_real(CT_SPINDLE, v[0]);
            break;
        default:
            switch (type) {
            case CT_FEED: cut_feed = v[0]; break;
            case CT_PLUNGE_FEED: cut_plunge_feed = v[0]; break;
            case CT_Z_RAPID: z_rapid = v[0]; break;
            case CT_Z_CUT: z_cut_depth = v[0]; break;
            case CT_Z_RAPID_PLUNGE: z_rapid_plunge = v[0]; break;
            // Only CT_Z_REFERENCE reaches this default: kinds that payload_size does not know were
            // passed over above, and the others have cases of their own.
            default: z_work_plane = v[0]; break;
            }
            add_modal_real(type, v[0]);
            break;
        }
    }
    return r.ok() ? 0 : CLF_LOAD_SHORT;
}

// The tool section, checked whole before anything is taken: a short or
// damaged section leaves the tool table and its file as they were.  0 with
// *found set when a tool list was read into tools.
int parse_tools(ByteReader& r, std::vector<TOOLREC>& tools, bool* found) {
    *found = false;
    const uint32_t at = r.seek(WRD_TOOL_SECTION_AT) ? r.u32() : 0;
    if (!r.ok()) return CLF_LOAD_SHORT;
    if (at == 0) return 0;
    if (!r.seek(at)) return CLF_LOAD_SHORT;
    while (!r.at_end()) {
        const uint8_t mark = r.u8();
        if (mark == CLF_END_MARK) break;
        const uint16_t len = r.u16();
        if (!r.ok()) return CLF_LOAD_SHORT;
        ByteReader s = r.sub(len);
        if (!r.ok()) return CLF_LOAD_SHORT;
        if (mark != CLF_TOOL_MARK) continue;
        const uint16_t version = s.u16();
        const uint16_t n = s.u16();
        if (!s.ok() || s.remaining() < static_cast<size_t>(n) * CLF_TOOL_RECORD_SIZE) return CLF_LOAD_SHORT;
        std::vector<TOOLREC> list;
        for (int i = 0; i < n; ++i) {
            // Each record has a reader of its own, so bytes after the 22 used here are passed
            // over.
            ByteReader t = s.sub(CLF_TOOL_RECORD_SIZE);
            TOOLREC rec;
            rec.diameter = rec.dia_entered = tool_value(t.f32());
            rec.feed = tool_value(t.f32());
            rec.plunge_feed = tool_value(t.f32());
            rec.spindle = tool_value(t.f32());
            rec.angle = tool_value(t.f32());
            rec.number = t.u8();
            rec.list = t.u8();
            // One unsound record refuses the whole file. The angle may be 0, while diameter, feeds
            // and spindle must be above zero.
            const bool sound = t.ok() && rec.diameter > 1e-8 && rec.feed > 0 && rec.plunge_feed > 0 &&
                               rec.spindle > 0 && finite_all({rec.diameter, rec.feed, rec.plunge_feed, rec.spindle}) &&
                               rec.angle >= 0 && rec.angle <= 180;
            if (!sound) return CLF_LOAD_SHORT;
            list.push_back(rec);
        }
        // An empty list is passed over, so an earlier one stands; a later list with tools replaces
        // it.
        if (list.empty()) continue;
        // Up to version 101 the stored numbers are dropped and the tools numbered by position,
        // from 1.
        if (version <= 101)
            for (size_t i = 0; i < list.size(); ++i) list[i].number = static_cast<int>(i) + 1;
        tools = std::move(list);
        *found = true;
    }
    return 0;
}

// The loaded tools become list 0 of the tool table and the tool file.
void take_tools(const std::vector<TOOLREC>& tools) {
    tool_table.ClearList(0);
    for (const TOOLREC& t : tools) tool_table.Add(t, 0);
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    const std::string path = resolve_path_ci(folder, kToolFile);
    backup_file(path.c_str());
    tool_table.Save(path, true);
}

}  // namespace

int append_clf_sections(std::string& file) {
    if (!has_cut_moves()) return 0;
    // file is replaced only at the end, so a failure here or later leaves the caller's bytes as
    // they were.
    if (!tools_fit() || file.size() < WRD_HEADER_SIZE) return CLF_SAVE_WRITE_ERROR;
    ByteWriter w;
    w.bytes(file.data(), file.size());
    const uint32_t cut_at = static_cast<uint32_t>(w.size());
    w.u8(CLF_SECTION_MARK);
    w.u8(static_cast<uint8_t>(kTextBytes));
    w.padded(kClfSectionText, kTextBytes);
    const CUTNODE* n = cut_list.first;
    for (int i = 0; n && i < cut_list.no; ++i, n = n->next) write_node(w, n);
    w.u8(CLF_END_MARK);
    const uint32_t tool_at = static_cast<uint32_t>(w.size());
    const int count = tool_table.GetCount(0);
    w.u8(CLF_TOOL_MARK);
    // The length counts what follows it: 4 bytes for version and count, then the records.
    w.u16(static_cast<uint16_t>(CLF_TOOL_RECORD_SIZE * count + 4));
    w.u16(CLF_VERSION);
    w.u16(static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) {
        const TOOLREC* t = tool_table.GetAt(0, i);
        w.f32(static_cast<float>(t->diameter));
        w.f32(static_cast<float>(t->feed));
        w.f32(static_cast<float>(t->plunge_feed));
        w.f32(static_cast<float>(t->spindle));
        w.f32(static_cast<float>(t->angle));
        w.u8(static_cast<uint8_t>(t->number));
        w.u8(static_cast<uint8_t>(t->list));
        // Five floats of 4 bytes and two single bytes make 22; zeros fill the record to its fixed
        // size.
        w.zeros(CLF_TOOL_RECORD_SIZE - 22);
    }
    w.u8(CLF_END_MARK);
    // Offsets go in last, once both sections have their places. One seek serves both, as the tool
    // offset lies right after the cut offset.
    w.seek(WRD_CUT_SECTION_AT);
    w.u32(cut_at);
    w.u32(tool_at);
    if (!w.ok()) return CLF_SAVE_WRITE_ERROR;
    file = w.str();
    return 0;
}

int read_clf_sections(std::string_view file) {
    ByteReader r(file);
    const uint32_t cut_at = r.seek(WRD_CUT_SECTION_AT) ? r.u32() : 0;
    if (!r.ok()) return CLF_LOAD_SHORT;
    if (cut_at == 0) return 0;  // a plain drawing file: the tool table stays too
    std::vector<TOOLREC> tools;
    bool found = false;
    ByteReader t(file);
    // Tools come first because circles need their diameters; take_tools waits until the cut
    // records have been read too, so a refused file changes neither the tool table nor the tool
    // file.
    int result = parse_tools(t, tools, &found);
    if (result == 0) result = read_nodes(r, found ? &tools : nullptr);
    if (result == 0 && found) take_tools(tools);
    if (result == 0) {
        // A file may name a tool the table does not hold, say 7 of 5; the first tool is used then.
        if (cur_tool < 1 || cur_tool > tool_table.GetCount(0)) cur_tool = 1;
        cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
    }
    cut_pending = 0;
    if (result == 0) {
        if (const TOOLREC* t = tool_table.GetAt(0, cur_tool - 1)) {
            // Tools are looked up by position: the record stands for tool
            // cur_tool whatever number it was stored under.
            TOOLREC cur = *t;
            cur.number = cur_tool;
            apply_tool_record(&cur);
        }
    }
    return result;
}

int save_clf_file(const char* path) {
    if (!path || !*path) return -1;
    std::string bytes;
    if (build_wrd_bytes(bytes) != 0) {
        file_error(kStrWriteError, path);
        return WRD_SAVE_WRITE_ERROR;
    }
    const bool sections = has_cut_moves() != 0;
    if (append_clf_sections(bytes) != 0) {
        file_error(kStrWriteError, path);
        return CLF_SAVE_WRITE_ERROR;
    }
    const int r = write_drawing_file(path, bytes, sections ? int{CLF_SAVE_WRITE_ERROR} : int{WRD_SAVE_WRITE_ERROR});
    if (r == 0) report_wrd_left_out(path);
    return r;
}

int load_clf_file(const char* path) {
    std::string bytes;
    // Every refusal says why, as a drawing file's does.
    auto refused = [path](int r) {
        report_wrd_load_error(path, r);
        return r;
    };
    if (!path || !read_file_head(path, WRD_HEADER_SIZE, bytes)) return refused(WRD_LOAD_CANNOT_OPEN);
    // The header first: no file of another kind is read whole, nor one
    // too large to open.
    if (const int r = check_wrd_header(bytes); r != 0) return refused(r);
    bool too_large = false;
    if (!read_file_bytes_max(path, bytes, WRD_MAX_FILE_BYTES, &too_large))
        return refused(too_large ? WRD_LOAD_NO_MEMORY : WRD_LOAD_CANNOT_OPEN);
    char text[600];
    std::snprintf(text, sizeof text, "%s %s", cmd_name, path);
    prompt(text);
    // The count before the load marks where this file's entities begin: with 5 kept and 8 after
    // reading, the last 3 are removed if the sections fail.
    const int kept = draw_list.no;
    int r = read_wrd_bytes(bytes, nullptr);
    set_prompt("");
    if (r != WRD_LOAD_DONE) {
        report_wrd_load_error(path, r);
        return r;
    }
    r = read_clf_sections(bytes);
    if (r != 0) {
        // Without its cut paths the file is not read: its drawing goes too.
        while (draw_list.no > kept && draw_list.last) {
            ENODE* e = draw_list.last;
            ehead_unlink(&draw_list, e);
            free_enode(e);
        }
        undo_clear_keep_ids();
    }
    switch (r) {
    case CLF_LOAD_SHORT: file_error(kStrReadError, path); break;
    case CLF_LOAD_FORMAT: file_error(kStrFormatError, path); break;
    case CLF_LOAD_TOO_NEW: error_id(kStrVersionTooNew); break;
    default: break;
    }
    return r;
}
