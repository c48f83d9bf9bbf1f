// A headless view with the text commands installed and the own fonts the
// build generated (MVSANS, MVMING) as the current English and Chinese fonts,
// copied into a working folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "platform/files.h"
#include "tests/support/cmd_driver.h"
#include "text/fontscramble.h"
#include "text/textcmds.h"
#include "view/install.h"
#include "view/mapping.h"
#include "view/pointinput.h"

// The INSERTs of a list by string id, in order.
inline std::map<uint32_t, std::vector<INSERT*>> strings_of(EHEAD* list) {
    std::map<uint32_t, std::vector<INSERT*>> out;
    for (ENODE* e = list->first; e; e = e->next)
        if (e->type == ET_INSERT) out[static_cast<INSERT*>(e)->group & 0xFFFFF].push_back(static_cast<INSERT*>(e));
    return out;
}

class StagedFontsView : public ::testing::Test {
protected:
    void SetUp() override {
        uninstall_view();
        install_headless();
        install_point_input();
        autosnap_hooks() = AutoSnapHooks{};
        install_text_commands();
        set_test_view(-200, -200, 200, 100);
        ASSERT_TRUE(dir_.isValid());
        const std::string work = dir_.path().toStdString();
        set_folders(work, work);
        std::filesystem::create_directories(work + "/fonts");
        for (const char* f : {"MVSANS.ENP", "MVMING.CHP"})
            std::filesystem::copy_file(std::string(MV_STAGED_DATA_DIR) + "/" + f, work + "/fonts/" + f);
        build_scramble_table(0, font_scramble_table);
        init_font_catalogs((work + "/fonts").c_str());
        ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
        en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
    }
    void TearDown() override {
        uninstall_view();
        set_folders({}, {});
    }

    QTemporaryDir dir_;
    CmdDriver d_;
};
