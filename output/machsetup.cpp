/*
 * Places the material on the table for a chosen alignment, formats the result for an edit, and
 * converts the port between its stored value and a kind with a number. Both port functions work
 * through CPortCode; a printer is identified by its name rather than its code. The port numbers
 * are shared state that the registered reset clears.
 */
#include "output/machsetup.h"

#include <strings.h>

#include <cstdio>

#include "outkit/portcode.h"
#include "platform/reset.h"

int machine_port_numbers[4];

const char* const kBaudTexts[12] = {"110",  "150",  "300",   "600",   "1200",  "2400",
                                    "4800", "9600", "19200", "38400", "57600", "115200"};

namespace {

void reset_machine_setup() {
    for (int& n : machine_port_numbers) n = 0;
}
const bool registered_ = register_reset(&reset_machine_setup);

}  // namespace

// Y grows upwards from the bottom left corner. Centring 300 x 200 on 600 x 400 with offsets (10,
// 0) gives (160, 100).
void material_base_point(int mode, double tw, double th, double w, double h, const double off[2], double out[2]) {
    switch (mode) {
    case 0:  // top left
        out[0] = 0;
        out[1] = th - h;
        break;
    case 1:  // bottom left
        out[0] = 0;
        out[1] = 0;
        break;
    case 2:  // top right
        out[0] = tw - w;
        out[1] = th - h;
        break;
    case 3:  // bottom right
        out[0] = tw - w;
        out[1] = 0;
        break;
    default:  // centre
        out[0] = (tw - w) / 2 + off[0];
        out[1] = (th - h) / 2 + off[1];
        break;
    }
}

std::string base_point_text(double v) {
    char buf[64];
    // 12345.678 takes nine characters, so it becomes 12345.68; with no decimals left, the text
    // stands whatever its length.
    for (int dec = 3; dec >= 0; --dec) {
        std::snprintf(buf, sizeof buf, "%.*f", dec, v);
        if (std::string(buf).size() <= 8) break;
    }
    return buf;
}

void port_from_stored(int stored, const std::string& printer_name, const std::vector<std::string>& printers,
                      int* kind, int* number) {
    CPortCode p;
    p.Set(stored);
    if (p.code == 400) {
        // A name that matches no queue leaves position 0.
        int at = 0;
        for (size_t i = 0; i < printers.size(); ++i)
            if (strcasecmp(printers[i].c_str(), printer_name.c_str()) == 0) {
                at = static_cast<int>(i);
                break;
            }
        p.code = 400 + at;
        p.Normalize();
    }
    p.Split(kind, number);
}

int port_to_store(int kind, int number) {
    CPortCode p;
    p.Set(kind * 100 + 100 + number);
    // Every printer code collapses to 14, losing the queue's position, so printer_name has to be
    // kept beside it.
    if (p.code >= 400 && p.code <= 431) return 14;
    for (int i = 0; i < 14; ++i)
        if (port_legacy_table[i] == p.code) return i;
    return p.code;
}
