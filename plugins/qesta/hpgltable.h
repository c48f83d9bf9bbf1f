// The post table of the HPGL post ("TVIX-MV.DRV"): every word of the
// plotter language it writes (command prefixes, separator, terminator),
// the units per millimetre of each axis, and the switches for relative
// coordinates, mirroring, native arcs and speeds.
//
// One table for the whole plug-in, read at the start of every output.
#pragma once

#include <array>
#include <string>
#include <vector>

// Results of load_hpgl_post_table.
enum : int {
    HPGL_TABLE_OK = 0,
    HPGL_TABLE_UNUSABLE = -1,  // the file cannot be read, or it is no post table of ours
};

// The string keys.
enum : int {
    HK_INIT = 1,          // initialisation, XON/XOFF handshake
    HK_INIT_HW = 2,       // initialisation, other handshakes
    HK_END = 3,           // end sequence
    HK_DOWN_MOVE = 10,    // prefix of coordinate commands with the pen down
    HK_UP_MOVE = 11,      // ... with the pen up
    HK_PEN_UP = 12,
    HK_PEN_DOWN = 13,
    HK_FEED = 15,
    HK_ARC = 17,
    HK_SEP = 20,
    HK_TERM = 21,
    HK_PLUNGE = 300,
    HK_ZCMD = 301,
    HK_PAUSE = 303,
    HK_EXTRA = 304,
    HK_DRILL_DOWN = 305,
    HK_DRILL_UP = 306,
    HK_TOOL = 307,
    HK_SPINDLE = 308,
};

// The strings of the table by key.  The string keys are few and small
// (1-3, 10-15, 17, 20, 21, 300-308, 1301), so each has a place of its own
// and a look-up costs an index: the post looks up several for every move.
class HpglTableStrings {
public:
    // The place of a string key's value; nullptr for a key that is none.
    std::string* at(int key) {
        const int i = slot(key);
        return i < 0 ? nullptr : &text_[static_cast<size_t>(i)];
    }
    // A key's value, empty where the table gives none.
    const std::string& get(int key) const {
        static const std::string none;
        const int i = slot(key);
        return i < 0 ? none : text_[static_cast<size_t>(i)];
    }
    void clear() {
        for (std::string& t : text_) t.clear();
    }
    bool operator==(const HpglTableStrings&) const = default;

private:
    static int slot(int key) {
        if (key >= 1 && key <= 3) return key - 1;
        if (key >= 10 && key <= 15) return key - 7;
        if (key == 17) return 9;
        if (key == 20 || key == 21) return key - 10;
        if (key >= 300 && key <= 308) return key - 288;
        if (key == 1301) return 21;
        return -1;
    }
    std::array<std::string, 22> text_;
};

struct HpglTable {
    HpglTableStrings strings;
    const std::string& Text(int key) const { return strings.get(key); }

    // Units per millimetre; kept from one read to the next.
    double ux = 100.0, uy = 100.0, uz = 100.0;

    int relative = 0;       // 200
    int mirror = 0;         // 201
    int native_arcs = 0;    // 202
    int fit_arcs = 0;       // 203
    int chord_angle = 0;    // 204
    int speed_decimals = 0; // 403, 0-3
    int extra_when = 0;     // 404: 0 at the start, 1 before pen down, 2 after it
    int spindle_decimals = 0;  // 405, 0-3
    int speeds_after_rapid = 0;  // 406
    int switched = 0;       // 500
    int unsigned_z = 0;     // 501
    int origin_xy_only = 0; // 502
    double rapid_speed = 0; // 520
    long arc_limit = 0;     // 600: arcs of this radius in output units or more as segments
    double off_x = 0, off_y = 0;  // 700
    std::vector<int> tool_map;    // tool_redefine: new number by tool number (0 none)

    // 0 separate feed and plunge commands, 1 one combined command, 2 one
    // command switched between rapid, feed and plunge speeds.
    int SpeedLayout() const;
    // The number a tool is written as.
    int MapTool(int tool) const;
    // Every value but the units back to its initial state.
    void Clear();
};

extern HpglTable hpgl_table;

// Reads the table file: strings and switches are cleared first, the units
// stay unless the file gives them.  HPGL_TABLE_OK, or HPGL_TABLE_UNUSABLE
// with hpgl_table_error() saying why (nothing else read then).
int load_hpgl_post_table(const char* path);
int load_hpgl_post_table_bytes(const std::string& bytes);
const std::string& hpgl_table_error();
// Empties the strings (after an output).
void free_hpgl_post_table();

// A quoted value: blanks, tabs, line ends and commas skipped, then the
// text between the first double quote and the next one with its escapes
// (octal digits, x and hexadecimal digits, any other character for
// itself).  False when the value is not quoted.
bool hpgl_quoted_value(const char* value, std::string* out);
