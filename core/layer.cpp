/*
 * Holds the layer list and converts records to and from their fixed file slot. Index look-ups go
 * through GetAt, which turns -1 into the current layer and range-checks the result, so a bad index
 * yields a fallback value instead of a stray access. The add functions all end in Append, and both
 * file paths share layer_rec_write and layer_rec_read, so the slot layout is set in one place.
 */
#include "core/layer.h"

#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/reset.h"

CLayerTable layer_table;

namespace {

void reset_layer_table() { layer_table_init_default(layer_table); }

const bool registered_ = register_reset(&reset_layer_table);

// The array grows by whole groups of ten records.
constexpr size_t kGrowBy = 10;

// The compare call clips its count to the length of s, so a name shorter than the prefix is simply
// unequal: "*S" does not match "*SYS".
bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Copies a name into a C buffer of len bytes, cut at a character boundary.
char* copy_name(const std::string& name, char* buf, int len) {
    if (!buf) return nullptr;
    if (len <= 0) return buf;
    // One byte is held back for the NUL: len 9 copies at most 8 bytes, and len 1 gives an empty
    // text.
    size_t n = big5_prefix_len(name.data(), name.size(), static_cast<size_t>(len - 1));
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

char* LayerRec::GetNameStr(char* buf, int len) const { return copy_name(name, buf, len); }

void layer_rec_write(ByteWriter& w, const LayerRec& rec) {
    w.big5_field(rec.name, LayerFileRec::kNameBytes);
    w.u8(rec.state);
    w.u8(rec.color);
    w.u8(rec.ltype);
    w.f32(static_cast<float>(rec.width));
    // Only the low 16 bits are kept; reserved1 survives a round trip when it lies in
    // -32768..32767.
    w.i16(static_cast<int16_t>(rec.reserved1));
    w.i32(rec.reserved2);
    w.zeros(2);
}

bool layer_rec_read(ByteReader& r, LayerRec& rec) {
    // The whole slot first, so a cut record changes nothing.
    ByteReader slot = r.sub(LayerFileRec::kSize);
    if (!r.ok()) return false;
    // The name field holds at most 8 bytes; a slot without its NUL is cut
    // there, and a dangling lead byte left by a blind cut is dropped.
    rec.name = slot.big5_field(LayerFileRec::kNameBytes);
    rec.state = slot.u8();
    rec.color = slot.u8();
    rec.ltype = slot.u8();
    const float w = slot.f32();
    rec.width = std::isfinite(w) ? static_cast<double>(w) : 0.0;
    rec.reserved1 = slot.i16();
    rec.reserved2 = slot.i32();
    rec.reserved3 = 0;
    return true;
}

void layer_file_rec_write(const LayerRec& rec, LayerFileRec& out) {
    ByteWriter w(out.bytes, sizeof out.bytes);
    layer_rec_write(w, rec);
}

void layer_file_rec_read(const LayerFileRec& in, LayerRec& rec) {
    ByteReader r(in.bytes, sizeof in.bytes);
    layer_rec_read(r, rec);
}

int CLayerTable::Append(LayerRec&& rec) {
    // Growing may move the records, so pointers from GetAt must not be held across an add.
    if (layers_.size() == layers_.capacity()) layers_.reserve(layers_.capacity() + kGrowBy);
    layers_.push_back(std::move(rec));
    return GetCount() - 1;
}

int CLayerTable::AddDefault() { return Append(LayerRec{}); }

int CLayerTable::Add(const char* name, int state, int color, int ltype) {
    return AddFull(name, state, color, ltype, 0.0, -1);
}

// State, colour and line type are narrowed to one byte each, so 256 is stored as 0; a null name
// becomes an empty one.
int CLayerTable::AddFull(const char* name, int state, int color, int ltype, double width, int32_t reserved1) {
    LayerRec r;
    r.name = name ? name : "";
    r.state = static_cast<uint8_t>(state);
    r.color = static_cast<uint8_t>(color);
    r.ltype = static_cast<uint8_t>(ltype);
    r.width = width;
    r.reserved1 = reserved1;
    return Append(std::move(r));
}

// The copy is made before Append can reallocate, so rec may be a record of this same table.
int CLayerTable::AddCopy(const LayerRec& rec) { return Append(LayerRec(rec)); }

int CLayerTable::Delete(int index) {
    index = Resolve(index);
    if (!IsValid(index)) return -1;
    layers_.erase(layers_.begin() + index);
    return GetCount();
}

void CLayerTable::RemoveAll() {
    layers_.clear();
    // After this -1 resolves to index 0, which stays invalid until a record is added.
    current_ = 0;
}

LayerRec* CLayerTable::GetAt(int index) {
    index = Resolve(index);
    return IsValid(index) ? &layers_[static_cast<size_t>(index)] : nullptr;
}

const LayerRec* CLayerTable::GetAt(int index) const {
    index = Resolve(index);
    return IsValid(index) ? &layers_[static_cast<size_t>(index)] : nullptr;
}

void CLayerTable::GetRec(int index, LayerRec& out) const {
    if (const LayerRec* r = GetAt(index)) out = *r;
}

int CLayerTable::GetFileRec(int index, LayerFileRec& out) const {
    const LayerRec* r = GetAt(index);
    if (!r) {
        std::memset(out.bytes, 0, sizeof out.bytes);
        return 0;
    }
    layer_file_rec_write(*r, out);
    return 1;
}

int CLayerTable::SetFromFileRec(int index, const LayerFileRec& rec) {
    LayerRec* r = GetAt(index);
    if (!r) return 0;
    layer_file_rec_read(rec, *r);
    return 1;
}

// The pointer is never null and belongs to the table: it ends when that record's name changes or
// the record moves or goes.
const char* CLayerTable::GetName(int index) const {
    const LayerRec* r = GetAt(index);
    return r ? r->name.c_str() : blank_name_.c_str();
}

void CLayerTable::GetName(int index, std::string& out) const {
    const LayerRec* r = GetAt(index);
    if (r)
        out = r->name;
    else
        out.clear();
}

char* CLayerTable::GetName(int index, char* buf, int len) const {
    const LayerRec* r = GetAt(index);
    return copy_name(r ? r->name : blank_name_, buf, len);
}

int CLayerTable::GetState(int index) const {
    const LayerRec* r = GetAt(index);
    return r ? r->state : static_cast<int>(LAYER_ON);
}

int CLayerTable::NextState(int index) const {
    const LayerRec* r = GetAt(index);
    if (!r) return static_cast<int>(LAYER_ON);
    // 0 -> 1 -> 2 -> 3 -> 0; a state outside the cycle goes back to off.
    return r->state < LAYER_POINT ? r->state + 1 : static_cast<int>(LAYER_OFF);
}

int CLayerTable::GetColor(int index) const {
    const LayerRec* r = GetAt(index);
    return r ? r->color : -1;
}

int CLayerTable::GetLineType(int index) const {
    const LayerRec* r = GetAt(index);
    return r ? r->ltype : 0;
}

double CLayerTable::GetWidth(int index) const {
    const LayerRec* r = GetAt(index);
    return r ? r->width : 0.0;
}

void CLayerTable::SetState(int index, int state) {
    if (LayerRec* r = GetAt(index)) r->state = static_cast<uint8_t>(state);
}

void CLayerTable::SetColor(int index, int color) {
    if (LayerRec* r = GetAt(index)) r->color = static_cast<uint8_t>(color);
}

int CLayerTable::SetCurrent(int index) {
    if (!IsValid(index)) return 0;
    current_ = index;
    return index;
}

// The first match wins when names repeat. An empty name is never found here, though Exists accepts
// one and would match a record made by AddDefault.
int CLayerTable::Find(const char* name) const {
    if (!name || !*name) return -1;
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].name == name) return static_cast<int>(i);
    return -1;
}

int CLayerTable::Exists(const char* name) const {
    if (!name) return 0;
    for (const LayerRec& r : layers_)
        if (r.name == name) return 1;
    return 0;
}

// A prefix test, so "*SYS2" counts too, while FindSys wants the exact name. The -1 for a bad index
// is non-zero, so compare with 1 instead of testing for truth.
int CLayerTable::IsSys(int index) const {
    const LayerRec* r = GetAt(index);
    if (!r) return -1;
    return starts_with(r->name, "*SYS") ? 1 : 0;
}

int CLayerTable::IsSystem(int index) const {
    const LayerRec* r = GetAt(index);
    if (!r) return -1;
    return starts_with(r->name, "*") ? 1 : 0;
}

void CLayerTable::SetSysState(int state) {
    int i = FindSys();
    // The check matters: passing the -1 of a failed search on to SetState would change the current
    // layer.
    if (i >= 0) SetState(i, state);
}

// The order of the adds fixes the indexes that entities store: "0" is 0, "*SYS" 1, "*B" 2, "1" 3,
// and numbered layer c from 2 up sits at c + 2, so "15" is index 17 of 18 records.
void layer_table_init_default(CLayerTable& t, int default_colour) {
    t.RemoveAll();
    t.Add("0", LAYER_ON, default_colour, 0);
    t.Add("*SYS", LAYER_ON, 1, 0);
    t.Add("*B", LAYER_ON, default_colour, 0);
    t.Add("1", LAYER_ON, 1, 0);
    for (int c = 2; c <= 15; ++c) t.Add(std::to_string(c).c_str(), LAYER_ON, c, 0);
    t.SetCurrent(0);
}
