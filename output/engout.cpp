/*
 * Holds the state of the engraving output and translates the port settings between the cfg_io_*
 * variables and the I/O parameter record. The two sync functions are a pair around the file's
 * dialog: settings go into the file before it, and come back afterwards if the file was edited.
 * The conversions in the two directions must stay inverse to each other, or a round trip would
 * alter the settings.
 */
#include "output/engout.h"

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "outkit/ioparam.h"
#include "outkit/portcode.h"
#include "outkit/serial.h"
#include "output/machtable.h"
#include "output/outcfg.h"
#include "platform/reset.h"

std::string post_plugin_name = "qesta.dll";
double mat_thickness = 5.0;
std::string kbf_name = "Korvel";
int out_settings_unread = 1;

namespace {

constexpr int kStrPostFailed = 2971;

// Repeats the initial values above, so a changed default must be changed in both places.
void reset_engraving_output() {
    post_plugin_name = "qesta.dll";
    mat_thickness = 5.0;
    kbf_name = "Korvel";
    out_settings_unread = 1;
}
const bool registered_ = register_reset(&reset_engraving_output);

// Reports a real change only, which lets the caller skip writing an unchanged file.
template <class T>
bool set_field(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

int read_post_plugin_name(const std::string& path, std::string* name) {
    std::string fields[5];
    if (!read_post_header(path, fields) || fields[3].empty()) return POST_HEADER_BAD;
    *name = fields[3];
    return POST_HEADER_OK;
}

bool is_gcode_post_name(const std::string& name) {
    return name.size() >= 2 && (name[0] == 'K' || name[0] == 'k') && (name[1] == 'O' || name[1] == 'o');
}

bool io_record_from_mvio(IO_PARAM* p) {
    const CPortCode port(cfg_io_port);
    bool changed = false;
    // Key 11 holds COM1-COM16 only; another port leaves the record's as it is.
    if (port.IsSerial() && port.PortIndex() < 16) changed |= set_field(p->port_index, port.PortIndex());
    if (cfg_io_baudrate >= 0 && cfg_io_baudrate < 12) changed |= set_field(p->baud_rate, baud_table[cfg_io_baudrate]);
    // Subtracting from 2 undoes itself: 0 becomes 2, 1 stays 1, and the way back uses the same
    // formula.
    changed |= set_field(p->parity, 2 - cfg_io_parity);
    changed |= set_field(p->word_length, cfg_io_word_length + 7);
    changed |= set_field(p->stop_bits, cfg_io_stop_bits + 1);
    changed |= set_field(p->handshake, cfg_io_hand_shake);
    return changed;
}

int mvio_port_setting(int code) {
    if (!CPortCode::IsValidCode(code)) return 0;
    if (code >= 100 && code <= 101) return code - 100;
    // The offsets join the ranges into one list: 201 gives 3, 102 gives 4, 303 gives 9.
    if (code >= 200 && code <= 201) return code - 198;
    if (code >= 102 && code <= 103) return code - 98;
    if (code >= 300 && code <= 307) return code - 294;
    if (code >= 400 && code <= 431) return 14;
    return code;
}

void mvio_from_io_record(const IO_PARAM& p) {
    CPortCode port;
    port.Set(p.port_index + 100);
    cfg_io_port = mvio_port_setting(port.code);
    // A speed that is not in the table leaves the setting as it was.
    for (int i = 0; i < 12; ++i)
        if (baud_table[i] == p.baud_rate) cfg_io_baudrate = i;
    cfg_io_parity = 2 - p.parity;
    cfg_io_word_length = p.word_length - 7;
    cfg_io_stop_bits = p.stop_bits - 1;
    cfg_io_hand_shake = p.handshake;
}

int sync_io_file_from_mvio(const std::string& path) {
    IO_PARAM rec;
    load_io_param_main(&rec, path);
    // A record that did not load cleanly is never written back, so the file keeps its contents.
    if (rec.load_result == IO_READ_OK && io_record_from_mvio(&rec)) save_io_param_main(rec, path);
    return rec.load_result;
}

int sync_mvio_from_io_file(const std::string& path) {
    IO_PARAM rec;
    load_io_param_main(&rec, path);
    if (rec.load_result == IO_READ_OK) mvio_from_io_record(rec);
    return rec.load_result;
}

std::string post_failure_text(int result, const char* text, int code, const std::string& plugin) {
    if (result >= 0) return {};
    if (text && *text) return text;
    if (code == 0) return {};
    char buf[400];
    std::snprintf(buf, sizeof buf, load_str(kStrPostFailed), plugin.c_str(), code);
    return buf;
}
