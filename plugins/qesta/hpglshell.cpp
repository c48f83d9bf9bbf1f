/*
 * Gets an HPGL output ready and words how it ended. hpgl_prepare loads the post table into the
 * shared hpgl_table, then joins the [MvIo] connection settings with the job record and stores the
 * outcome in the shared hpgl_job. It has to run before an output starts, because the output reads
 * both. Afterwards hpgl_result_message turns the result code into text, using the failure text or
 * name the output left behind.
 */
#include "plugins/qesta/hpglshell.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "outkit/portcode.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/post_param.h"
#include "plugins/qesta/hpglout.h"
#include "plugins/qesta/hpgltable.h"

namespace {

// A '\r' is stripped at the end only, which is where lines cut at '\n' carry it; text of nothing
// but blanks comes back empty.
std::string trim(std::string s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

}  // namespace

bool read_mvio_settings(const std::string& folder, MvIoSettings* out) {
    const std::string path = find_file_ci(folder, "MORVANE.ENV");
    std::string data;
    // On failure out is left as the caller filled it.
    if (path.empty() || !read_file_bytes_max(path, data, kDataFileMaxBytes, nullptr)) return false;
    bool inside = false;
    size_t i = 0;
    while (i < data.size()) {
        size_t e = data.find('\n', i);
        if (e == std::string::npos) e = data.size();
        std::string line = trim(data.substr(i, e - i));
        i = e + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Only the text up to the first ']' counts, so "[ mvio ] ; note" still opens the
            // section. A header without ']' closes the current one.
            inside = close != std::string::npos && strcasecmp(trim(line.substr(1, close - 1)).c_str(), "MvIo") == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        const size_t semi = value.find(';');
        // The remark goes before the quotes are looked at: "A" ; note first becomes "A" in quotes
        // and then plain A.
        if (semi != std::string::npos) value = trim(value.substr(0, semi));
        if (key == "PrinterName") {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            out->printer_name = value;
            continue;
        }
        // A value without leading digits reads as 0 and replaces the initial value; "9600 baud"
        // gives 9600.
        const int n = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        if (key == "Model") out->model = n;
        else if (key == "Port") out->port = n;
        else if (key == "Baudrate") out->baudrate = n;
        else if (key == "WordLength") out->word_length = n;
        else if (key == "Parity") out->parity = n;
        else if (key == "StopBits") out->stop_bits = n;
        else if (key == "HandShake") out->hand_shake = n;
        else if (key == "Quality") out->quality = n;
        else if (key == "EndPos") out->end_pos = n;
    }
    return true;
}

int mvio_port_code(const MvIoSettings& io) {
    CPortCode pc;
    pc.Set(io.port);
    // The stored number in this range is not used itself: the queue's position is looked up again
    // by name. Position 5 gives 405; a name that is not found, or stands at 32 or beyond, gives
    // 400.
    if (pc.code >= 400 && pc.code <= 431) {
        CPrinterList printers;
        printers.Fill();
        const int at = printers.names.FindNoCase(io.printer_name.c_str());
        return 400 + (at > 0 && at < 32 ? at : 0);
    }
    return pc.code;
}

int hpgl_prepare(const POST_PARAM* p, std::string* why) {
    const std::string folder = p->user_folder && *p->user_folder ? p->user_folder : ".";
    std::string table = find_file_ci(folder, "TVIX-MV.DRV");
    // The path is built even when no file was found, so that the load fails with a message naming
    // it.
    if (table.empty()) table = folder + "/TVIX-MV.DRV";
    if (load_hpgl_post_table(table.c_str()) != HPGL_TABLE_OK) {
        if (why) *why = hpgl_table_error();
        return HPGL_TABLE_UNUSABLE;
    }
    MvIoSettings io;
    // The result is ignored on purpose of the defaults: without an environment file the settings
    // stay 0 and the printer name empty.
    read_mvio_settings(folder, &io);
    HpglSettings s;
    s.dest = p->dest;
    s.out_path = p->out_path ? p->out_path : "";
    s.title = p->title ? p->title : "";
    s.port = mvio_port_code(io);
    s.handshake = io.hand_shake;
    s.baud = io.baudrate;
    s.word_length = io.word_length;
    s.parity = io.parity;
    s.stop_bits = io.stop_bits;
    s.printer_name = io.printer_name;
    s.unit = p->unit;
    s.scale = p->scale > 0 ? p->scale : 1.0;
    s.table_w = p->table_w;
    s.table_h = p->table_h;
    s.arc_level = p->arc_level;
    s.divide_len = p->divide_len;
    s.end_pos = p->end_pos;
    s.first_cut_pause = p->first_cut_pause;
    s.reset_cut = p->reset_cut;
    s.reset_pass = p->reset_pass;
    s.bound_pass = p->bound_pass;
    s.mode = p->mode;
    s.base_x = p->base_x2;
    s.base_y = p->base_y2;
    s.mat_w = p->mat_w;
    s.mat_h = p->mat_h;
    s.layout = p->layout;
    s.cut_list = p->cut_list;
    s.rebuild = p->rebuild;
    // Assigned in one step after the table has loaded, so a failed preparation leaves the previous
    // job settings untouched.
    hpgl_job = s;
    return 0;
}

std::string hpgl_result_message(int result) {
    switch (result) {
    case HPGL_CANCEL: return utf8_to_big5("使用者中斷");
    case HPGL_WRITE_FAILED:
        // A serial line that failed says itself what happened.
        if (!hpgl_failed_text().empty()) return hpgl_failed_text();
        return utf8_to_big5("檔案寫入錯誤");
    case HPGL_NO_USB_PRINTER: return utf8_to_big5("列印埠口未準備好 [") + path_text(hpgl_failed_name()) + "]";
    case HPGL_NO_PRINTER:
        // Without a failure text this case ends in the "can't open" message with the failed name.
        if (!hpgl_failed_text().empty()) return hpgl_failed_text();
        [[fallthrough]];
    case HPGL_FILE_FAILED:
        // A pipe no program reads says so.
        if (!hpgl_failed_text().empty()) return hpgl_failed_text();
        return utf8_to_big5("無法開啟檔案 [") + path_text(hpgl_failed_name()) + "]";
    default: return {};
    }
}
