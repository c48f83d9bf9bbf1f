// The common part of every import plug-in: list primitives over the import
// records, the zero-filling allocator, one constructor per record kind, the
// current attributes with their stack, the plug-in layer table, the strings
// of the records, the option bits, the result messages and the shell state.
//
// All state is global to the plug-in that links this library: one file is
// read at a time, by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/import_records.h"

// ---------------------------------------------------------------------------
// Lists.  The same rules as the drawing's lists: walks follow next links from
// the first node, at most `no` nodes, stopping at a null link.
IMPORT_NODE* ent_link(IMPORT_NODE* a, IMPORT_NODE* b);
IMPORT_EHEAD* ehead_init(IMPORT_EHEAD* h);
int ehead_append(IMPORT_EHEAD* h, IMPORT_NODE* n);
int ehead_prepend(IMPORT_EHEAD* h, IMPORT_NODE* n);
IMPORT_EHEAD* ehead_splice(IMPORT_EHEAD* h, IMPORT_EHEAD* other);
int ehead_unlink(IMPORT_EHEAD* h, IMPORT_NODE* n);
void ehead_delete(IMPORT_EHEAD* h, IMPORT_NODE* n);

// ---------------------------------------------------------------------------
// Allocation.  import_alloc reports a failure (beep and out-of-memory box)
// and returns null; import_alloc_quiet returns null silently.
void* import_alloc(size_t size);
void* import_alloc_quiet(size_t size);
void import_release(void* p);
// Tests: the n-th allocation from now on fails (0 turns failures off).
void import_fail_alloc_after(int n);
// The import's entity budget: every record a read makes takes one; past
// IMPORT_ENTITY_BUDGET none is made (quietly) and the read is spent, which
// the plug-in's Read reports as IMPORT_ERR_TOO_LARGE, keeping nothing.
// import_begin_read resets it; tests may give a smaller budget.
bool import_budget_take();
bool import_budget_spent();
void import_budget_reset(long long budget = IMPORT_ENTITY_BUDGET);
// The budget of the read that runs, and its end for a reader that finds,
// before making records, that the file holds more entities than the budget
// (a table of them it would have to keep): the read is then spent.
long long import_budget_limit();
void import_budget_exceed();
// The budget of a read of a file of `bytes`: IMPORT_ENTITY_BUDGET beyond
// what a plain drawing of that size can hold, so that only what a read
// multiplies (curves split into pieces, copies) meets it and a large flat
// drawing is read whole.
void import_budget_for_file(long long bytes);

// Whether every number of the records (recursively through polylines and
// block members) is one the drawing can hold (core/coord_limit.h); a read
// whose results hold another is refused with IMPORT_ERR_NUMBER.
bool import_records_holdable(const IMPORT_EHEAD* h);
bool import_results_holdable();
// The result of a read once its records are checked: a read that ended
// well but made a number the drawing cannot hold on the way (a block
// placed at a huge scale) becomes IMPORT_ERR_NUMBER without a line, as a
// number of the file does at its line; a read so refused keeps nothing.
int import_refuse_unholdable(int result);

// Size of the record of a kind (0 for an unknown kind).
size_t import_record_size(int kind);

// ---------------------------------------------------------------------------
// Strings of the records.
// A string widened from the file's bytes: byte for byte, or by the
// plug-in's own widener when it set one (its characters are then UTF-16,
// and names found by their bytes are converted the same way).
char16_t* istr_widen(std::string_view bytes);
using IstrWidenFn = void (*)(std::string_view bytes, std::u16string& out);
void istr_set_widener(IstrWidenFn fn);
IstrWidenFn istr_widener();
// A copy of a wide string (null for null).
char16_t* istr_dup(const char16_t* s);
size_t istr_len(const char16_t* s);
bool istr_equal(const char16_t* a, const char16_t* b);  // null is empty
void istr_free(IMPORT_STR* s);
void istr_assign(IMPORT_STR* s, std::string_view bytes);
// Rewrites a wide string in place into code-page bytes, and a wide string
// into its low bytes (the contents of multiline text).
void istr_to_ansi_inplace(IMPORT_STR* s);
void istr_to_low_bytes_inplace(IMPORT_STR* s);
// Converts every string of the records of a list (recursively through block
// members) for a byte caller.
void list_to_ansi(IMPORT_EHEAD* h);

// ---------------------------------------------------------------------------
// Current attributes.
int set_cur_layer(int index);
int get_cur_layer();
int get_cur_colour();
int get_cur_ltype();
double get_cur_width();
int get_cur_fill();
void set_cur_fill(int fill);
int set_cur_colour(int c);
int set_cur_ltype(int t);
int classify_width(double w);
int set_cur_width(double w);
int set_cur_width_code(int n);
int push_attribs();
int pop_attribs();
int push_attribs_set(int layer, int colour, int ltype, double width, int fill);
int push_attribs_of(const IMPORT_NODE* n);
int push_attribs_inherit(const IMPORT_NODE* n);
int attrib_stack_depth();
// Stamps the current layer, colour, line type and width into a header.
void stamp_attribs(IMPORT_NODE* n);

// ---------------------------------------------------------------------------
// Constructors.  Each allocates the record of its kind, stamps the current
// attributes, fills the geometry, appends the node to the list when one is
// given and returns it (null on failure, nothing appended).
IMPORT_POINT* import_new_point(IMPORT_EHEAD* h, IPT p);
IMPORT_LINE* import_new_line(IMPORT_EHEAD* h, IPT sp, IPT ep);
IMPORT_ARC* import_new_arc(IMPORT_EHEAD* h, int kind, IPT sp, IPT ep, IPT cp);
IMPORT_CIRCLE* import_new_circle(IMPORT_EHEAD* h, IPT cp, double rad);
IMPORT_ELLIPSE* import_new_ellipse(IMPORT_EHEAD* h, IPT cp, IPT major, double ratio, double start, double end);
IMPORT_NODE* import_new_bezier3(IMPORT_EHEAD* h, IPT p0, IPT p2, IPT q);
IMPORT_BEZIER4* import_new_bezier4(IMPORT_EHEAD* h, IPT sp, IPT ep, IPT c1, IPT c2);
IMPORT_PLINE* import_new_pline(IMPORT_EHEAD* h, IPT sp, IPT ep);
IMPORT_PLINE* import_new_pline_at(IMPORT_EHEAD* h, IPT p);
IMPORT_PLINE* import_new_rect(IMPORT_EHEAD* h, IPT a, IPT b);
IMPORT_INSERT* import_new_insert(IMPORT_EHEAD* h, double x, double y, double xscale, double yscale, double rot);
IMPORT_TEXT* import_new_text(IMPORT_EHEAD* h, double height, double wfactor, IPT align1, double rot, double oblique);
IMPORT_MTEXT* import_new_mtext(IMPORT_EHEAD* h, const char16_t* contents, double height, IPT pt, double rot,
                               double refwidth);
IMPORT_BLOCK* import_new_block(IMPORT_EHEAD* h);

IMPORT_POINT* import_new_point_xy(IMPORT_EHEAD* h, double x, double y);
IMPORT_LINE* import_new_line_xy(IMPORT_EHEAD* h, double x1, double y1, double x2, double y2);
IMPORT_ARC* import_new_arc_xy(IMPORT_EHEAD* h, int kind, double sx, double sy, double ex, double ey, double cx,
                              double cy);
IMPORT_CIRCLE* import_new_circle_xy(IMPORT_EHEAD* h, double cx, double cy, double rad);
IMPORT_NODE* import_new_bezier3_xy(IMPORT_EHEAD* h, double x0, double y0, double x2, double y2, double qx, double qy);
IMPORT_BEZIER4* import_new_bezier4_xy(IMPORT_EHEAD* h, double sx, double sy, double ex, double ey, double c1x,
                                      double c1y, double c2x, double c2y);
IMPORT_PLINE* import_new_pline_xy(IMPORT_EHEAD* h, double sx, double sy, double ex, double ey);
IMPORT_PLINE* import_new_rect_xy(IMPORT_EHEAD* h, double x1, double y1, double x2, double y2);

// Quadratic to cubic control points.
void bezier3_to_bezier4(IPT p0, IPT p2, IPT q, IPT* c1, IPT* c2);

// Polyline appenders: a segment from the polyline's current end.
IMPORT_NODE* pline_add_line(IMPORT_PLINE* p, IPT to);
IMPORT_NODE* pline_add_arc(IMPORT_PLINE* p, int kind, IPT to, IPT centre);
IMPORT_NODE* pline_add_bezier3(IMPORT_PLINE* p, IPT to, IPT control);
IMPORT_NODE* pline_add_bezier4(IMPORT_PLINE* p, IPT to, IPT c1, IPT c2);
int pline_append_segment(IMPORT_PLINE* p, IMPORT_NODE* seg);
int pline_remove_segment(IMPORT_PLINE* p, IMPORT_NODE* seg);
int pline_join(IMPORT_PLINE* target, IMPORT_PLINE* source);
void pline_reset(IMPORT_PLINE* p);
int pline_free_segments(IMPORT_NODE* p);
int pline_update_closed(IMPORT_PLINE* p);
void node_copy_body(IMPORT_NODE* target, const IMPORT_NODE* source);
// The polyline that fit_segment_cb appends to (null: none).
void set_fit_target(IMPORT_PLINE* p);
int fit_segment_cb(int kind, const IPT* pts);

IMPORT_NODE* import_copy_node(IMPORT_EHEAD* h, const IMPORT_NODE* n);
void import_copy_attribs(IMPORT_NODE* target, const IMPORT_NODE* source);
void import_copy_attribs_flags(IMPORT_NODE* target, const IMPORT_NODE* source);
void import_set_layer_colour(IMPORT_NODE* n, int layer, int colour);
// Frees a record with what it owns (the record must not be in a list).
void import_free_node(IMPORT_NODE* n);
int import_free_list(IMPORT_EHEAD* h);

// ---------------------------------------------------------------------------
// The plug-in layer table.  Every index argument takes -1 for the current
// layer; an index out of range is ignored.
IMPORT_LAYER_TABLE* import_layer_table();
int layer_count();
const IMPORT_LAYER* layer_at(int index);
int layer_add();
int layer_add_named(std::string_view bytes);
int layer_add_named_w(const char16_t* name);
void layer_set_name(int index, const char16_t* name);
void layer_set_state(int index, int value);
void layer_set_colour(int index, int colour);
void layer_set_ltype(int index, int ltype);
void layer_set_width(int index, double width);
void layer_set_slot(int index, int slot, int value);
int layer_set_current(int index);
// Index of the first layer with exactly this name, -1 when none.
int layer_find(const char16_t* name, size_t len);
int layer_find_bytes(std::string_view bytes);
// Removes the last record (a record that turned out to repeat a name).
void layer_drop_last();
// Converts the names of the layers added since the last conversion.
void layer_names_to_ansi();
// Gives the records narrowed by layer_names_to_ansi their wide names back:
// a read starts with the table in wide names, whatever the caller of the
// previous read took.
void layer_names_to_wide();
// Frees every record (unloading).
void layer_table_clear();

// ---------------------------------------------------------------------------
// Options, result and message, lists and shell state.
uint32_t import_options();
bool import_option(uint32_t bit);
unsigned import_set_flag_ex(unsigned mask, unsigned value);
int import_set_flag(int value);
IMPORT_EHEAD* import_entity_head();
IMPORT_EHEAD* import_block_head();
// The list the readers append to (null: none).
IMPORT_EHEAD* import_target();
void import_set_target(IMPORT_EHEAD* h);
// Line counter of the file being read.
int& import_line();
int import_result();
void import_set_result(int code);
// The state every read starts from: frees what a previous read left (when
// the caller did not free it), empties both heads, resets the current
// attributes, the line counter and the result.
void import_begin_read();
// Frees the block list and the entity list (the Free export).
int import_free_results();
// Converts every result string for a byte caller (option bit 8 clear).
void import_results_to_ansi();
// The text of an import stopped at the entity budget (UTF-8; "%d" stands
// for the budget): the one message every import gives for it.
extern const char kImportBudgetText[];
// The text of a read refused for a number the drawing cannot hold (UTF-8).
extern const char kImportNumberText[];
// The message of a result code: Big5 bytes, or UTF-16 for a wide caller.
// `path` is the path as the caller gave it (bytes or UTF-16 by option bit 8).
const void* import_message(int code, const void* path, int line);
// The path of a read as a file-system name (a wide path becomes UTF-8).
std::string import_path_native(const void* path);

// Flattening tolerance of ellipses, read from the profile.
double ellipse_tolerance();
// Reads the profile value "EllipseFitLineEpf" of section "Settings" of the
// plug-in's profile (organisation "Zemrak", application `app`).
void shell_read_profile(const char* app);
// The profile file of an application: $XDG_CONFIG_HOME (or ~/.config) /
// Zemrak / <app>.ini, as the program's own settings are stored.
std::string shell_profile_path(const char* app);
std::string shell_profile_string(const char* app, const char* section, const char* key);

// ---------------------------------------------------------------------------
// The small import plug-ins (NC programs, HPGL, Illustrator, IGES).
// A caller's path as a file-system name: the bytes as given, or a Big5
// path in the file system's UTF-8 when only that exists.
std::string import_existing_path(const std::string& native);
// Starts a read: keeps the path for the messages, empties the heads, sets
// the current attributes (layer 0, colour and line type by layer, width
// by layer, fill -1), and when the file can be read adds the layer "0".
// 0, or 1 when the file does not exist or cannot be read.
int small_begin_read(const char* path);
const std::string& small_path();
std::string small_file_path();
// Ends a read: stores the result for the message and turns the layer
// names into bytes for the caller.  Returns the result, IMPORT_ERR_TOO_LARGE
// (with nothing kept) when the read spent the entity budget.
int small_end_read(int result);
// The message of the last result from a plug-in's table; with_line adds
// " (line N)" with the line counter.  When flag is 0 and line is not null,
// the line counter is stored there.
// A path as a message shows it (Big5): the system's UTF-8 converted for
// display, a path already in Big5 bytes as it is.
std::string import_path_shown(const std::string& path);

struct SmallMessage {
    int code;
    const char* text;  // "%s" stands for the path, "%d" for the line counter
    bool with_line;
};
const char* small_message(const SmallMessage* table, size_t count, int flag, int* line);
// A warning of a read that succeeded (what was changed on the way): the
// message of result 0, which the program shows after the import.
void small_set_warning(const std::string& text);
// An integer of a profile; section "" holds the keys outside any section
// (or in "General").  def when the key is absent or empty.
int shell_profile_int(const char* app, const char* section, const char* key, int def);

// The number at the start of a text, as the C library's text-to-double
// conversion reads it but with a decimal point whatever the locale:
// [+-]digits[.digits][e[+-]digits] (also "d" for the exponent when asked),
// 0 when there is no digit; a value past the range of a double gives the
// largest value of its sign.  used (when given) receives the length read.
double import_text_to_double(std::string_view s, bool d_exponent = false, size_t* used = nullptr);
// Two points are the same when they differ by less than 1e-6 on each axis.
bool import_same_pt(IPT a, IPT b);
// Closed flag of a polyline: set when its start and end lie within a
// squared distance of 1e-8.
int small_update_closed(IMPORT_PLINE* p);
// Ends an open chain of a list: a chain of one segment is replaced by that
// segment at the end of the list, an empty one is dropped, a longer one
// gets its closed flag.  *chain is null afterwards.
void small_end_chain(IMPORT_EHEAD* list, IMPORT_PLINE** chain);

// Puts every global of the kit back to its state after loading.
void import_kit_reset();
void import_attr_reset();
