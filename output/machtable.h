// The engraving machine's work tables and its post models.
//
// The machine table file "TVIX-TBL.DEF" lists the usable table sizes of the
// machine models a post table serves.  It is text: a first line holding
// MORVANE-TABLE, then one row per line: a quoted name (backslash escapes as
// in the user plotter definition: up to three octal digits, x and up to two
// hexadecimal digits, or the character itself), the width and the height
// (unquoted decimal numbers above 0.000001), separated by blanks, tabs or
// commas.  Lines that do not match are skipped; at most 12 rows are taken
// and a name keeps at most 20 bytes.  Lines are read in pieces of at most
// 89 characters.
//
// Post models: every post table ("*.DRV") in the model folder "TBL" beside
// the current post table "TVIX-MV.DRV".  The first line of a post table is
// its header: fields separated by "/", holding the marker
// ZEMRAK-UNIVERSAL-MORVANE; field 2 is the model name, field 3 the post
// plug-in and field 4 the model's machine table file (in the model folder).
//
// Texts are Big5 bytes; file names are found in any letter case.
#pragma once

#include <string>
#include <vector>

constexpr int kMachineTableMax = 12;
constexpr int kMachineNameMax = 20;

struct MachineTableRow {
    char name[kMachineNameMax + 2];  // NUL-terminated
    double width;                    // mm
    double height;
};

struct MachineTable {
    int count;
    MachineTableRow rows[kMachineTableMax];
};

extern MachineTable machine_table;
// Width and height of the current row (machine_table_cur of
// output/outcfg.h); 350 x 300 until a table is loaded.
extern double machine_table_size[2];
// The unit of the machine: 0 millimetres, 1 inches.  Not stored in any file.
extern int machine_unit;

// The four built-in rows, current row size 350 x 300.
void reset_machine_table();

// Reads a machine table file.  The number of rows read (1-12); -1 when the
// file cannot be opened, -2 when the first line is missing or lacks the
// marker, -3 when no row is valid.  Only a successful read replaces the
// rows.
int read_machine_table(const std::string& path);
// Reads the file (its failure keeps the rows there are), puts a current row
// outside the table back to 0 and takes the current row's size.
void load_machine_table(const std::string& path);
// "TVIX-TBL.DEF" of the working folder, in any letter case.
void load_machine_table_file();

// --- post models --------------------------------------------------------------------------

inline constexpr const char* kPostTableName = "TVIX-MV.DRV";
inline constexpr const char* kMachineTableName = "TVIX-TBL.DEF";

// The header fields 0-4 of a post table; false when the file cannot be read
// or its first line lacks the marker.
bool read_post_header(const std::string& path, std::string fields[5]);

struct PostModel {
    std::string post_file;   // "TVIX-MV.DRV" or "TBL\<file>"
    std::string model;       // model name
    std::string table_file;  // "TVIX-TBL.DEF" or "TBL\<table file>"
};

class PostModelList {
public:
    std::vector<PostModel> items;
    // The folder prefix of the model files.
    std::string prefix = "TBL\\";

    int Add(const PostModel& m) {
        items.push_back(m);
        return GetSize() - 1;
    }
    int GetSize() const { return static_cast<int>(items.size()); }
    // The three names of entry i; false when i is out of range.
    bool Get(int i, std::string* post_file, std::string* model, std::string* table_file) const;
    // Index of the first entry whose model name equals model byte for byte;
    // -1 when none.
    int FindModel(const std::string& model) const;
    // Bubble sort by model name (byte comparison), stopping after a pass
    // without a swap.
    void Sort();
    void Swap(int i, int j);
};

// Fills the list from the post tables of folder: the current one (when its
// header reads) and every readable one in the model folder whose model name
// differs from the current one's, sorted by name when more than one.
// Returns the index of the current model (0 when it is not listed).
int fill_post_models(PostModelList& list, const std::string& folder);
// The real path of a list entry's file name (separators turned, any letter
// case) under folder; empty when no regular file matches.
std::string post_model_path(const std::string& folder, const std::string& name);

// Before the machine set-up closes with an unchanged model: a post table of
// the model folder whose first line equals that of the current post table
// and which is newer replaces it, when it is the only such table.  True when
// it was copied.
bool refresh_post_table(const std::string& folder);
// Copies a file over another through a temporary file and a rename.
bool copy_file_over(const std::string& from, const std::string& to);
