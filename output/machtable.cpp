/*
 * Holds the machine's work table in memory and manages the post tables that go with it.
 * load_machine_table reads a file through read_machine_table into machine_table, then brings
 * machine_table_cur into range and copies that row's size to machine_table_size, so the three
 * agree once the table has rows. fill_post_models and refresh_post_table both list the model
 * folder through model_tables and judge a post table by its first line alone. Failure is reported
 * by false, an empty path or a negative number.
 */
#include "output/machtable.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/messages.h"
#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/files.h"
#include "platform/reset.h"

namespace fs = std::filesystem;

MachineTable machine_table;
double machine_table_size[2];
int machine_unit;

namespace {

constexpr const char* kTableMarker = "MORVANE-TABLE";
constexpr const char* kPostMarker = "ZEMRAK-UNIVERSAL-MORVANE";
// Lines of the machine table are read in pieces of at most this many bytes.
constexpr int kTableLineMax = 89;
// The header line of a post table, and the part two headers are compared on.
constexpr int kHeaderLineMax = 1023;
// Headers that differ only after byte 255 count as equal in refresh_post_table.
constexpr size_t kHeaderCompare = 255;
constexpr size_t kFieldMax = 254;

// The variable exists for its initialiser, which hands the reset function over during static
// initialisation.
const bool registered_ = register_reset(&reset_machine_table);

// Lets FilePtr close the file on every return path, such as the early error returns of
// read_machine_table.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The name cut to at most n bytes without splitting a two-byte character.
void copy_name(char* dst, const std::string& src, size_t n) {
    // dst needs room for n + 1 bytes. A byte above 160 is taken as the first of a pair: with n =
    // 20 and 19 bytes already accepted, such a pair would make 21, so the copy stops at 19 rather
    // than keep half a character.
    size_t len = 0;
    while (len < src.size() && len < n) {
        const unsigned char c = static_cast<unsigned char>(src[len]);
        const size_t step = (c > 160 && len + 1 < src.size()) ? 2 : 1;
        if (len + step > n) break;
        len += step;
    }
    std::memcpy(dst, src.data(), len);
    dst[len] = '\0';
}

// A decimal number filling the whole word (C locale); false otherwise.
bool number_word(const std::string& w, double* out) {
    const char* b = w.data();
    const char* e = b + w.size();
    // std::from_chars accepts no leading plus sign, so it is stepped over here.
    if (b != e && *b == '+') ++b;
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // The end test refuses trailing text: "350mm" fails although 350 was read. On failure *out is
    // left as it was.
    if (r.ec != std::errc() || r.ptr != e) return false;
    *out = d;
    return true;
}

// One row of the table file; false when the line is no row.
bool parse_row(const char* line, MachineTableRow* row) {
    const char* p = line;
    std::string name, w, h;
    // Each call moves p past one item, so the order name, width, height is fixed. A result of 1
    // stands for a quoted item and 2 for a bare one; a quoted width therefore makes the line no
    // row.
    if (parse_item_value(p, name) != 1) return false;
    if (parse_item_value(p, w) != 2 || parse_item_value(p, h) != 2) return false;
    double width = 0, height = 0;
    if (!number_word(w, &width) || !number_word(h, &height)) return false;
    // Written as a negated comparison so that a NaN, which from_chars can return for the word
    // "nan", is refused too.
    if (!(width > 0.000001) || !(height > 0.000001)) return false;
    copy_name(row->name, name, kMachineNameMax);
    row->width = width;
    row->height = height;
    return true;
}

bool same_name_ci(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool has_drv_extension(const std::string& name) {
    // The size test keeps the subtraction from wrapping round and refuses a file named just
    // ".drv".
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".drv") == 0;
}

// The model folder of folder ("TBL" in any letter case); empty when none.
std::string model_folder(const std::string& folder) {
    const std::string dir = find_file_ci(folder, "TBL");
    std::error_code ec;
    return (!dir.empty() && fs::is_directory(dir, ec)) ? dir : std::string();
}

// The post tables of the model folder, by file name.
std::vector<std::string> model_tables(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw for a folder that cannot be read; the loop ends and the
    // names found so far are returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (has_drv_extension(name) && is_regular_file_path(it->path().string())) names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the result the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The first line of a file, at most kHeaderLineMax bytes; false when none.
bool first_line(const std::string& path, std::string* out) {
    FilePtr f(fopen_regular(path));
    if (!f) return false;
    char buf[kHeaderLineMax + 1];
    if (!fget_line(buf, sizeof buf, f.get())) return false;
    *out = buf;
    return true;
}

}  // namespace

void reset_machine_table() {
    static const MachineTableRow kRows[] = {
        {"KM4  (650X490)", 650, 490},
        {"KM7 (350X300)", 350, 300},
        {"KM1   (300X200)", 300, 200},
        {"KM5  (200X150)", 200, 150},
    };
    // Clears the rows beyond the four built-in ones as well. machine_table_cur is not touched
    // here; the size set below is that of row 1.
    machine_table = MachineTable{};
    machine_table.count = 4;
    for (int i = 0; i < 4; ++i) machine_table.rows[i] = kRows[i];
    machine_table_size[0] = 350;
    machine_table_size[1] = 300;
    machine_unit = 0;
}

int read_machine_table(const std::string& path) {
    FilePtr f(fopen_regular(path));
    if (!f) return -1;
    char buf[kTableLineMax + 1];
    if (!fget_line(buf, sizeof buf, f.get()) || !std::strstr(buf, kTableMarker)) return -2;
    // Rows gather in a local table, so a file that turns out to have none cannot damage
    // machine_table.
    MachineTable t{};
    while (t.count < kMachineTableMax) {
        if (!fget_line(buf, sizeof buf, f.get())) {
            // A zero byte at the start of a line ends the line, not the file.
            if (std::feof(f.get()) || std::ferror(f.get())) break;
            continue;
        }
        MachineTableRow row{};
        if (parse_row(buf, &row)) t.rows[t.count++] = row;
    }
    if (t.count == 0) return -3;
    machine_table = t;
    return t.count;
}

void load_machine_table(const std::string& path) {
    read_machine_table(path);
    // The index may come from a longer table: index 5 with a new table of 4 rows becomes 0.
    // Without this the lines below would take their size from an unused row.
    if (machine_table_cur < 0 || machine_table_cur >= machine_table.count) machine_table_cur = 0;
    if (machine_table.count <= 0) return;
    machine_table_size[0] = machine_table.rows[machine_table_cur].width;
    machine_table_size[1] = machine_table.rows[machine_table_cur].height;
}

void load_machine_table_file() { load_machine_table(resolve_path_ci(working_folder(), kMachineTableName)); }

// --- post models --------------------------------------------------------------------------

bool read_post_header(const std::string& path, std::string fields[5]) {
    // Clearing first matters because fill_post_models uses one array for many files; a short
    // header would otherwise show fields of the file before it.
    for (int i = 0; i < 5; ++i) fields[i].clear();
    std::string line;
    if (!first_line(path, &line) || line.find(kPostMarker) == std::string::npos) return false;
    // Field 0 is the text before the first "/"; every later field counts
    // only when a "/" ends it.
    size_t start = 0;
    // For "A/B/ C/D/E/" field 2 is "C", its leading blank dropped. For "A/B/C" the loop stops at
    // the missing slash and field 2 stays empty.
    for (int i = 0; i < 5; ++i) {
        const size_t slash = line.find('/', start);
        if (slash == std::string::npos) break;
        size_t b = start;
        while (b < slash && (line[b] == ' ' || line[b] == '\t')) ++b;
        fields[i] = line.substr(b, std::min(slash - b, kFieldMax));
        start = slash + 1;
    }
    return true;
}

bool PostModelList::Get(int i, std::string* post_file, std::string* model, std::string* table_file) const {
    if (i < 0 || i >= GetSize()) return false;
    if (post_file) *post_file = items[i].post_file;
    if (model) *model = items[i].model;
    if (table_file) *table_file = items[i].table_file;
    return true;
}

int PostModelList::FindModel(const std::string& model) const {
    for (int i = 0; i < GetSize(); ++i)
        if (items[i].model == model) return i;
    return -1;
}

void PostModelList::Swap(int i, int j) {
    if (i < 0 || j < 0 || i >= GetSize() || j >= GetSize()) return;
    std::swap(items[i], items[j]);
}

void PostModelList::Sort() {
    // Each pass carries the largest remaining name to position end, so the next pass can stop one
    // earlier. Equal names are not swapped and keep the order in which they were added.
    for (int end = GetSize() - 1; end > 0; --end) {
        bool swapped = false;
        for (int i = 0; i < end; ++i) {
            // Byte comparison: the names are Big5 bytes.
            if (std::strcmp(items[i].model.c_str(), items[i + 1].model.c_str()) > 0) {
                Swap(i, i + 1);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

std::string post_model_path(const std::string& folder, const std::string& name) {
    const std::string path = find_file_ci(folder, name);
    return (!path.empty() && is_regular_file_path(path)) ? path : std::string();
}

int fill_post_models(PostModelList& list, const std::string& folder) {
    list.items.clear();
    std::string fields[5];
    std::string current;
    const std::string post = find_file_ci(folder, kPostTableName);
    if (!post.empty() && read_post_header(post, fields)) {
        // When the current post table does not read, current stays empty; tables with an empty
        // model name are then skipped below, and the returned index is 0.
        current = fields[2];
        list.Add(PostModel{kPostTableName, current, kMachineTableName});
    }
    const std::string dir = model_folder(folder);
    if (!dir.empty()) {
        for (const std::string& name : model_tables(dir)) {
            if (same_name_ci(name, kPostTableName)) continue;
            if (!read_post_header(dir + "/" + name, fields)) continue;
            // Only the current model is kept from appearing twice. Two files in the model folder
            // that share another name are both listed.
            if (fields[2] == current) continue;
            list.Add(PostModel{list.prefix + name, fields[2], list.prefix + fields[4]});
        }
    }
    if (list.GetSize() > 1) list.Sort();
    // Searched after the sort, because sorting may have moved the current model away from index 0.
    const int at = list.FindModel(current);
    return at < 0 ? 0 : at;
}

bool copy_file_over(const std::string& from, const std::string& to) {
    return copy_file_atomic(from, to);
}

bool refresh_post_table(const std::string& folder) {
    const std::string post = find_file_ci(folder, kPostTableName);
    std::string head;
    if (post.empty() || !first_line(post, &head)) return false;
    head.resize(std::min(head.size(), kHeaderCompare));
    const std::string dir = model_folder(folder);
    if (dir.empty()) return false;
    std::string match;
    int found = 0;
    for (const std::string& name : model_tables(dir)) {
        if (same_name_ci(name, kPostTableName)) continue;
        std::string line;
        if (!first_line(dir + "/" + name, &line)) continue;
        line.resize(std::min(line.size(), kHeaderCompare));
        if (line != head) continue;
        ++found;
        match = dir + "/" + name;
    }
    // With two or more matches there is no telling which one belongs to the current table, so
    // nothing is copied.
    if (found != 1) return false;
    std::error_code e1, e2;
    const auto newer = fs::last_write_time(match, e1);
    const auto older = fs::last_write_time(post, e2);
    // Equal times do not count as newer, and a time that cannot be read on either side stops the
    // copy.
    if (e1 || e2 || !(newer > older)) return false;
    return copy_file_over(match, post);
}
