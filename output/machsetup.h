// What the machine set-up edits and the rules its dialog follows without a
// window: where the material's base point lies for an alignment, and how
// the port is read from and stored into the setting that keeps it.
#pragma once

#include <string>
#include <vector>

// The port number last chosen for each port kind (COM, LPT, USB, printer)
// while the program runs; not stored in any file.
extern int machine_port_numbers[4];

// The values of one run of the machine set-up, copied from the settings by
// its command and back after OK.
struct MachineSetup {
    int port = 0;          // the stored port value: a legacy index 0-14 or a port code
    int baudrate = 7;      // index into 110 ... 115200
    int word_length = 1;   // 0: 7 bits, 1: 8 bits
    int parity = 2;        // 0 even, 1 odd, 2 none
    int stop_bits = 0;     // 0: 1 bit, 1: 2 bits
    int hand_shake = 0;    // 0 XON/XOFF, 1 hardware, 2 none
    int unit = 0;          // 0 millimetres, 1 inches
    double pos[2] = {0, 0};     // base point of the material
    double size[2] = {300, 300};  // size of the material
    int pos_mode = 0;      // 0 top left, 1 bottom left, 2 top right, 3 bottom right, 4 centre
    double pos_off[2] = {0, 0};  // offsets of the centre alignment
    int table_row = 0;     // row of the machine table
    std::string printer_name;
    int port_numbers[4] = {0, 0, 0, 0};
};

// The material's base point for an alignment, on a table of (tw, th) with a
// material of (w, h); the offsets count for the centre only.
void material_base_point(int mode, double tw, double th, double w, double h, const double off[2], double out[2]);
// A base point coordinate as its edit shows it: three decimals, at most
// eight characters (fewer decimals when the number is longer).
std::string base_point_text(double v);

// The port on opening: the stored value read as a port code (a legacy index
// mapped, an invalid value taken as COM1, a bare printer code 400 completed
// by the position of printer_name among printers), split into kind (0 COM,
// 1 LPT, 2 USB, 3 printer) and number.
void port_from_stored(int stored, const std::string& printer_name, const std::vector<std::string>& printers,
                      int* kind, int* number);
// The value stored for a kind and number: the code validated (invalid: 100)
// and written as its legacy index when it has one.
int port_to_store(int kind, int number);

// The texts of the serial lists, in the order of the settings.
extern const char* const kBaudTexts[12];
