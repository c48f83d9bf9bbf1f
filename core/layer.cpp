#include "core/layer.h"

#include <cmath>
#include <cstring>

#include "platform/encoding.h"
#include "platform/reset.h"

CLayerTable layer_table;

namespace {

void reset_layer_table() { layer_table_init_default(layer_table); }

const bool registered_ = register_reset(&reset_layer_table);

// The array grows by whole groups of ten records.
constexpr size_t kGrowBy = 10;

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get_u32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bits_float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Copies a name into a C buffer of len bytes, cut at a character boundary.
char* copy_name(const std::string& name, char* buf, int len) {
    if (!buf) return nullptr;
    if (len <= 0) return buf;
    size_t n = big5_prefix_len(name.data(), name.size(), static_cast<size_t>(len - 1));
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

size_t big5_prefix_len(const char* s, size_t len, size_t max_bytes) {
    size_t i = 0;
    while (i < len) {
        size_t step = 1;
        if (big5_lead(static_cast<unsigned char>(s[i]))) {
            if (i + 1 >= len) break;  // a lead byte without its trail byte
            step = 2;
        }
        if (i + step > max_bytes) break;
        i += step;
    }
    return i;
}

char* LayerRec::GetNameStr(char* buf, int len) const { return copy_name(name, buf, len); }

void layer_file_rec_write(const LayerRec& rec, LayerFileRec& out) {
    std::memset(out.bytes, 0, sizeof out.bytes);
    size_t n = big5_prefix_len(rec.name.data(), rec.name.size(), LayerFileRec::kNameBytes - 1);
    std::memcpy(out.bytes, rec.name.data(), n);
    out.bytes[9] = rec.state;
    out.bytes[10] = rec.color;
    out.bytes[11] = rec.ltype;
    put_u32(out.bytes + 12, float_bits(static_cast<float>(rec.width)));
    put_u16(out.bytes + 16, static_cast<uint16_t>(static_cast<int16_t>(rec.reserved1)));
    put_u32(out.bytes + 18, static_cast<uint32_t>(rec.reserved2));
}

void layer_file_rec_read(const LayerFileRec& in, LayerRec& rec) {
    const char* name = reinterpret_cast<const char*>(in.bytes);
    // The name field holds at most 8 bytes; a slot without its NUL is cut
    // there, and a dangling lead byte left by a blind cut is dropped.
    size_t len = 0;
    while (len < LayerFileRec::kNameBytes - 1 && name[len] != '\0') ++len;
    rec.name.assign(name, big5_prefix_len(name, len, len));
    rec.state = in.bytes[9];
    rec.color = in.bytes[10];
    rec.ltype = in.bytes[11];
    float w = bits_float(get_u32(in.bytes + 12));
    rec.width = std::isfinite(w) ? static_cast<double>(w) : 0.0;
    rec.reserved1 = static_cast<int16_t>(get_u16(in.bytes + 16));
    rec.reserved2 = static_cast<int32_t>(get_u32(in.bytes + 18));
    rec.reserved3 = 0;
}

int CLayerTable::Append(LayerRec&& rec) {
    if (layers_.size() == layers_.capacity()) layers_.reserve(layers_.capacity() + kGrowBy);
    layers_.push_back(std::move(rec));
    return GetCount() - 1;
}

int CLayerTable::AddDefault() { return Append(LayerRec{}); }

int CLayerTable::Add(const char* name, int state, int color, int ltype) {
    return AddFull(name, state, color, ltype, 0.0, -1);
}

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

int CLayerTable::AddCopy(const LayerRec& rec) { return Append(LayerRec(rec)); }

int CLayerTable::Delete(int index) {
    index = Resolve(index);
    if (!IsValid(index)) return -1;
    layers_.erase(layers_.begin() + index);
    return GetCount();
}

void CLayerTable::RemoveAll() {
    layers_.clear();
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
    if (i >= 0) SetState(i, state);
}

void layer_table_init_default(CLayerTable& t, int default_colour) {
    t.RemoveAll();
    t.Add("0", LAYER_ON, default_colour, 0);
    t.Add("*SYS", LAYER_ON, 1, 0);
    t.Add("*B", LAYER_ON, default_colour, 0);
    t.Add("1", LAYER_ON, 1, 0);
    for (int c = 2; c <= 15; ++c) t.Add(std::to_string(c).c_str(), LAYER_ON, c, 0);
    t.SetCurrent(0);
}
