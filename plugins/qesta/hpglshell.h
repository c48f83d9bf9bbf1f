// What the HPGL post does around an output, without its windows: the
// machine connection settings of the environment file, the job record
// taken into the output's settings with the post table read, and the
// messages that end an output.
#pragma once

#include <string>

struct POST_PARAM;

// The section [MvIo] of the environment file.
struct MvIoSettings {
    int model = 0;
    int port = 0;  // as stored: a legacy index 0-14 or a port code
    int baudrate = 0, word_length = 0, parity = 0, stop_bits = 0, hand_shake = 0;
    int quality = 0, end_pos = 0;
    std::string printer_name;
};

// Reads [MvIo] of "MORVANE.ENV" (any letter case) in folder; keys that are
// missing keep their initial values.  False when there is no such file.
bool read_mvio_settings(const std::string& folder, MvIoSettings* out);
// The port code of the settings: normalised, and a printer code standing
// for the position of the printer among the local queues.
int mvio_port_code(const MvIoSettings& io);

// Takes the job record, the settings and the post table "TVIX-MV.DRV" of
// the record's folder into the output's settings.  0, or -1 when the post
// table is missing or no post table (why says which); nothing is opened.
int hpgl_prepare(const POST_PARAM* param, std::string* why);

// The message of an output's result, "" when the result shows none:
// 3 "User interupt", -5 "File writting error", -4 "Printer port is not
// ready [port]", -1 and -2 "Can't open file [name]".
std::string hpgl_result_message(int result);
