// The engraving output's rules without a window: the post table's header
// and the branch it picks, the I/O parameter record kept in step with the
// port settings, the NC file dialog's file types and file check, and what
// is shown after a post plug-in failed.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outkit/ioparam.h"
#include "output/engout.h"
#include "output/ncfile.h"
#include "output/outcfg.h"
#include "platform/encoding.h"

namespace {

// Returns the file's bytes unchanged, line ends included. A file that cannot be opened gives an
// empty string, so comparing two results says something only while the file exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The plug-in's name is the fourth "/" field of the header and counts only if another "/" ends it.
// In the first case the fields are "Router", the marker with a version behind it, "Router 6040"
// and "kovrin.dll". A leading "/" makes the first field empty but still counts it, and blanks
// before the name are dropped.
TEST(EngraveOutputRules, ThePostTablesHeaderNamesThePlugin) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/TVIX-MV.DRV";
    struct Case {
        const char* text;
        int result;
        const char* name;
    };
    for (const Case& c : {
             Case{"Router/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Router 6040/kovrin.dll/TBL6040.DEF\r\n", 0, "kovrin.dll"},
             Case{"/ZEMRAK-UNIVERSAL-MORVANE/m/  qesta.dll/\n(1)x\n", 0, "qesta.dll"},
             Case{"/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll\n", -2, "?"},  // three fields ended by "/"
             Case{"/ZEMRAK-UNIVERSAL-MORVANE/m//t\n", -2, "?"},          // an empty fourth field
             Case{"/ZEMRAK-UNIVERSAL/m/kovrin.dll/t\n", -2, "?"},        // no marker
             Case{"", -2, "?"},
         }) {
        SCOPED_TRACE(c.text);
        // The unnamed stream truncates the file left by the case before, and is flushed and closed
        // at the end of this statement, before the reader opens the file.
        std::ofstream(path, std::ios::binary) << c.text;
        // Preset so that a failing read can be seen to leave the caller's string alone.
        std::string name = "?";
        EXPECT_EQ(read_post_plugin_name(path, &name), c.result);
        EXPECT_EQ(name, c.name);
    }
    std::string name = "?";
    // A missing file gives the same -2 as a header that does not fit.
    EXPECT_EQ(read_post_plugin_name(path + ".none", &name), -2);

    // Only the first two letters decide, in either case: "kO" alone is enough, "K" is too short,
    // and "k0vrin" has a zero in second place.
    for (const char* ko : {"kovrin.dll", "KOVRIN.DLL", "kO", "Ko-other.dll"}) EXPECT_TRUE(is_gcode_post_name(ko)) << ko;
    for (const char* other : {"qesta.dll", "K", "", "xkovrin.dll", "k0vrin"}) EXPECT_FALSE(is_gcode_post_name(other)) << other;
}

TEST(EngraveOutputRules, PortSettingsAndTheRecordFollowEachOther) {
    struct Port {
        int code, setting;
    };
    // Settings 0 to 14 are positions in the old port list, where 200 and 201 sit between 101 and
    // 102: 102 becomes 4, and 300 to 307 become 6 to 13. Both 400 and 431 share position 14. Codes
    // such as 104 or 308 have no position and are stored as they are, while 999 and -5 fall back
    // to 0.
    for (const Port& p : {Port{100, 0}, Port{101, 1}, Port{200, 2}, Port{201, 3}, Port{102, 4}, Port{103, 5},
                          Port{300, 6}, Port{307, 13}, Port{400, 14}, Port{431, 14}, Port{104, 104}, Port{115, 115},
                          Port{202, 202}, Port{308, 308}, Port{999, 0}, Port{-5, 0}})
        EXPECT_EQ(mvio_port_setting(p.code), p.setting) << p.code;

    // Settings to the record: COM3 as the old list's 4, 38400, odd parity,
    // 7 data bits, 2 stop bits, hardware handshake.
    cfg_io_port = 4;
    // Speed, word length and stop bits are list positions here but real values in the record: 9
    // stands for 38400, word length 0 for 7 bits, stop bits 1 for 2.
    cfg_io_baudrate = 9;
    cfg_io_parity = 1;
    cfg_io_word_length = 0;
    cfg_io_stop_bits = 1;
    cfg_io_hand_shake = 1;
    IO_PARAM rec;
    init_io_param(&rec);
    EXPECT_TRUE(io_record_from_mvio(&rec));
    // The record counts ports from 0, so COM3 is 2.
    EXPECT_EQ(rec.port_index, 2);
    EXPECT_EQ(rec.baud_rate, 38400);
    EXPECT_EQ(rec.parity, 1);
    EXPECT_EQ(rec.word_length, 7);
    EXPECT_EQ(rec.stop_bits, 2);
    EXPECT_EQ(rec.handshake, 1);
    // The return value tells whether the record changed, so a second call with the same settings
    // must give false.
    EXPECT_FALSE(io_record_from_mvio(&rec)) << "nothing left to change";

    // A port that is no COM1-COM16 has no place in key 11.
    for (int port : {200, 300, 116}) {
        // 116 is one past COM16, whose code is 115. Each round works on a fresh copy, and the 2
        // already in the record must survive.
        cfg_io_port = port;
        IO_PARAM r = rec;
        io_record_from_mvio(&r);
        EXPECT_EQ(r.port_index, 2) << port;
    }

    // The record back to the settings.
    rec.port_index = 15;
    rec.baud_rate = 1200;
    rec.parity = 2;
    rec.word_length = 8;
    rec.stop_bits = 1;
    rec.handshake = 2;
    mvio_from_io_record(rec);
    // Index 15 comes back as code 115, but index 1 further down as plain 1, because the lowest COM
    // ports are stored by list position.
    EXPECT_EQ(cfg_io_port, 115);
    EXPECT_EQ(cfg_io_baudrate, 4);
    // Parity is numbered differently on the two sides: 2 in the record is 0 in the settings, while
    // odd is 1 in both.
    EXPECT_EQ(cfg_io_parity, 0);
    EXPECT_EQ(cfg_io_word_length, 1);
    EXPECT_EQ(cfg_io_stop_bits, 0);
    EXPECT_EQ(cfg_io_hand_shake, 2);
    rec.port_index = 1;
    rec.baud_rate = 12345;  // not a speed of the list: the setting stays
    mvio_from_io_record(rec);
    // Fields are converted one by one, so the port is taken over although the speed beside it is
    // refused.
    EXPECT_EQ(cfg_io_port, 1);
    EXPECT_EQ(cfg_io_baudrate, 4);
}

// The file is rewritten only when a setting differs, and then whole: the
// keys the program does not set survive.
TEST(EngraveOutputRules, TheIoFileIsRewrittenWholeAndOnlyWhenNeeded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/LUMEX.PRM";
    IO_PARAM rec;
    init_io_param(&rec);
    // None of these keys has a cfg_io_ setting, so the record comparison below shows whether a
    // rewrite carries them over.
    rec.omit_start_tx = 1;
    rec.omit_end_tx = 1;
    rec.write_start_rx = 1;
    rec.omit_null_rx = 1;
    rec.sequence_step = 9;
    ASSERT_EQ(write_io_param_file(rec, path), 0);
    cfg_io_port = 100;  // COM1
    // These settings have to match what init_io_param put into the record; any difference would
    // make the first sync rewrite the file.
    cfg_io_baudrate = 6;
    cfg_io_parity = 2;
    cfg_io_word_length = 1;
    cfg_io_stop_bits = 0;
    cfg_io_hand_shake = 0;
    // Marked so a rewrite shows.
    std::ofstream(path, std::ios::app | std::ios::binary) << "; kept while nothing changes\r\n";
    const std::string marked = slurp(path);
    EXPECT_EQ(sync_io_file_from_mvio(path), 0);
    EXPECT_EQ(slurp(path), marked) << "the settings already match";

    cfg_io_baudrate = 10;
    // The result is 0 with or without a rewrite, so only the file's contents can tell the two
    // apart.
    EXPECT_EQ(sync_io_file_from_mvio(path), 0);
    IO_PARAM got;
    init_io_param(&got);
    ASSERT_EQ(read_io_param_file(&got, path), 0);
    IO_PARAM want = rec;
    want.baud_rate = 57600;
    // load_result describes the reading and not the file's keys, so it is levelled before the
    // bytes are compared.
    got.load_result = want.load_result = 0;
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << slurp(path);

    // A file that is missing, or holds a rejected value, is left alone in
    // both directions.
    EXPECT_EQ(sync_io_file_from_mvio(path + ".none"), 1);
    // One rejected value is enough to refuse the whole file with 2, even though the lines before
    // it are good.
    std::ofstream(path, std::ios::app | std::ios::binary) << "(12) speed : 1234\r\n";
    const std::string rejected = slurp(path);
    // Differs from the 57600 in the file, so a sync that ignored the rejection would have
    // something to write, and the opposite direction something to overwrite.
    cfg_io_baudrate = 2;
    EXPECT_EQ(sync_io_file_from_mvio(path), 2);
    EXPECT_EQ(slurp(path), rejected);
    EXPECT_EQ(sync_mvio_from_io_file(path), 2);
    EXPECT_EQ(cfg_io_baudrate, 2);
}

// An extension other than CNC or NC gets a type of its own, in capitals, ahead of the two fixed
// ones. The selection counts from 1 and ignores case: "nc" selects 2, "tap" the added first entry,
// and an empty extension 1.
TEST(EngraveOutputRules, FileTypesOfTheStoredExtension) {
    struct Case {
        const char* ext;
        std::vector<std::string> labels;
        int selected;
    };
    const std::string cnc = "CNC 檔案(*.CNC)", nc = "NC 檔案(*.NC)";
    for (const Case& c : {Case{"CNC", {cnc, nc}, 1}, Case{"", {cnc, nc}, 1}, Case{"nc", {cnc, nc}, 2},
                          Case{"Nc", {cnc, nc}, 2}, Case{"TAP", {"TAP 檔案(*.TAP)", cnc, nc}, 1},
                          Case{"tap", {"TAP 檔案(*.TAP)", cnc, nc}, 1}}) {
        SCOPED_TRACE(c.ext);
        int sel = 0;
        std::vector<std::string> labels;
        for (const NcFileType& t : nc_file_types(c.ext, &sel)) labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(sel, c.selected);
    }
    // The selection output may be null.
    EXPECT_EQ(nc_file_types("tap", nullptr)[0].pattern, "*.TAP");
    const std::string now = nc_program_name_now();
    // Two digits of hour and two of minute, leading zeros kept. The clock moves on, so only the
    // ranges can be checked.
    ASSERT_EQ(now.size(), 4u);
    EXPECT_LT(std::stoi(now.substr(0, 2)), 24);
    EXPECT_LT(std::stoi(now.substr(2)), 60);
    // Only a dot in the last path component counts, and the extension keeps its case.
    for (const auto& [path, ext] : std::vector<std::pair<std::string, std::string>>{
             {"/a/b/JOB.NC", "NC"}, {"/a/b.c/JOB", ""}, {"JOB.tap", "tap"}, {"JOB.", ""}})
        EXPECT_EQ(nc_extension_of(path), ext) << path;
}

TEST(EngraveOutputRules, TheChosenFileIsCheckedBeforeTheDialogCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    std::ofstream(d + "/OLD.NC") << "x";
    const std::string missing = d + "/missing";
    struct Case {
        int dest, fixed_on;
        std::string folder, chosen;
        NcAccept verdict;
        std::string path;
    };
    // With destination 1 and the fixed folder on, the chosen file's name is moved into that folder
    // first and the check for an existing file comes after: /elsewhere/OLD.NC asks because OLD.NC
    // exists in the temporary folder. With the fixed folder off, its path is not looked at, so a
    // missing one does no harm. The path is filled in for a refusal too.
    for (const Case& c : {
             Case{0, 1, missing, "/elsewhere/A.NC", NC_ACCEPT, "/elsewhere/A.NC"},  // the machine: any name
             Case{0, 0, "", d + "/OLD.NC", NC_ACCEPT, d + "/OLD.NC"},
             Case{1, 1, missing, "/elsewhere/A.NC", NC_NO_FOLDER, "/elsewhere/A.NC"},
             Case{1, 1, "", "/elsewhere/A.NC", NC_NO_FOLDER, "/elsewhere/A.NC"},
             Case{1, 1, d, "/elsewhere/A.NC", NC_ACCEPT, d + "/A.NC"},
             Case{1, 1, d + "/", "/elsewhere/OLD.NC", NC_ASK_REPLACE, d + "/OLD.NC"},
             Case{1, 0, missing, d + "/OLD.NC", NC_ASK_REPLACE, d + "/OLD.NC"},
             Case{1, 0, missing, d + "/NEW.NC", NC_ACCEPT, d + "/NEW.NC"},
         }) {
        SCOPED_TRACE(c.chosen + " into " + c.folder);
        std::string path;
        EXPECT_EQ(nc_check_file(c.dest, c.fixed_on, c.folder, c.chosen, &path), c.verdict);
        EXPECT_EQ(path, c.path);
    }
}

TEST(EngraveOutputRules, WhatIsShownAfterAFailure) {
    struct Case {
        int result;
        const char* text;
        int code;
        std::string shown;
    };
    // Only a negative result shows anything. The plug-in's own text comes first; without one the
    // name and code are shown, and with code 0 as well, nothing. A null text counts as empty.
    for (const Case& c : {Case{-1, "Port busy", -1, "Port busy"}, Case{-4, "", -4, utf8_to_big5("kovrin.dll 執行失敗,錯誤碼 -4")},
                          Case{-1, "", 0, ""}, Case{-1, nullptr, 0, ""}, Case{3, "text", 3, ""},
                          Case{0, "text", 0, ""}, Case{1, "", 1, ""}})
        EXPECT_EQ(post_failure_text(c.result, c.text, c.code, "kovrin.dll"), c.shown) << c.result;
}
