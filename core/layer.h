// The drawing's layer table: an ordered list of layer records addressed by
// index.  Entities keep their layer as a one-byte index into this table, so
// a layer's position is its identity.  The table also remembers the current
// layer, the one new entities are put on.
//
// Layer names are the system's own text (Big5 bytes), compared byte for byte
// and case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/encoding.h"  // big5_prefix_len, used with layer names

class ByteReader;
class ByteWriter;

// Layer states (the layer list shows one picture per state).  Every state
// other than LAYER_OFF counts as shown.
enum : uint8_t {
    LAYER_OFF = 0,
    LAYER_ON = 1,
    LAYER_LOCK = 2,
    LAYER_POINT = 3,
};

struct LayerRec {
    std::string name;
    uint8_t state = LAYER_ON;
    uint8_t color = 0;
    uint8_t ltype = 0;
    double width = 0.0;
    int32_t reserved1 = -1;
    int32_t reserved2 = 0;
    int16_t reserved3 = 0;

    const char* GetNameStr() const { return name.c_str(); }
    // Copies the name into buf: at most len - 1 bytes and a NUL, never
    // splitting a two-byte character.  Returns buf (null when buf is null).
    char* GetNameStr(char* buf, int len) const;
    int32_t GetReserved2() const { return reserved2; }
};

// The drawing file keeps each layer in a 24-byte slot, little-endian:
//   0  name, 9 bytes (at most 8 bytes and a NUL)
//   9  state            10 colour            11 line type
//   12 width, float32
//   16 reserved 1, int16 (sign-extended when read)
//   18 reserved 2, int32 (unaligned)
//   22 two zero bytes
struct LayerFileRec {
    static constexpr size_t kSize = 24;
    static constexpr size_t kNameBytes = 9;
    uint8_t bytes[kSize] = {};
};

class CLayerTable {
public:
    CLayerTable() = default;

    int AddDefault();
    int Add(const char* name, int state, int color, int ltype);
    int AddFull(const char* name, int state, int color, int ltype, double width, int32_t reserved1);
    int AddCopy(const LayerRec& rec);
    // Removes a record; later records move down one place.  Returns the new
    // count, or -1 for a bad index.  The current index is left alone: the
    // caller renumbers entities of later layers and fixes the current layer.
    int Delete(int index);
    void RemoveAll();

    int GetCount() const { return static_cast<int>(layers_.size()); }
    int IsValid(int index) const { return index >= 0 && index < GetCount() ? 1 : 0; }
    // In every look-up below an index of -1 means the current layer.
    LayerRec* GetAt(int index);
    const LayerRec* GetAt(int index) const;
    void GetRec(int index, LayerRec& out) const;
    // Fills the drawing-file record.  Returns 1, or 0 (and a zeroed record)
    // for a bad index.
    int GetFileRec(int index, LayerFileRec& out) const;
    // Overwrites the layer from a drawing-file record; 0 for a bad index.
    int SetFromFileRec(int index, const LayerFileRec& rec);

    const char* GetName(int index) const;
    void GetName(int index, std::string& out) const;
    char* GetName(int index, char* buf, int len) const;
    int GetState(int index) const;
    int NextState(int index) const;
    int GetColor(int index) const;
    int GetLineType(int index) const;
    double GetWidth(int index) const;
    void SetState(int index, int state);
    void SetColor(int index, int color);

    int GetCurrent() const { return current_; }
    int SetCurrent(int index);

    int Find(const char* name) const;
    int Exists(const char* name) const;
    int FindSys() const { return Find("*SYS"); }
    int IsSys(int index) const;
    int IsSystem(int index) const;
    void SetSysState(int state);

private:
    int Resolve(int index) const { return index == -1 ? current_ : index; }
    int Append(LayerRec&& rec);

    int current_ = 0;
    std::vector<LayerRec> layers_;
    std::string blank_name_;
};

extern CLayerTable layer_table;

// Builds a fresh drawing's layers: "0", "*SYS", "*B", "1" and the numbered
// layers "2".."15" with colours 2 to 15, all on, line type 0; layer 0
// current.  "*SYS" and "1" get colour 1, "0" and "*B" the given default
// colour.
void layer_table_init_default(CLayerTable& t, int default_colour = 7);

// Writing and reading the drawing-file slot, field by field.
void layer_file_rec_write(const LayerRec& rec, LayerFileRec& out);
void layer_file_rec_read(const LayerFileRec& in, LayerRec& rec);

// The same slot in a stream of bytes.  Reading takes the whole 24-byte slot
// or nothing: a cut record leaves `rec` untouched, keeps the reader's error
// (truncated, at the slot's offset) and returns false.
void layer_rec_write(ByteWriter& w, const LayerRec& rec);
bool layer_rec_read(ByteReader& r, LayerRec& rec);
