// A translated string set in the working folder, as an operator installs
// one: the next start speaks it, and without it the built-in texts stay.
#include <QDir>
#include <fstream>

#include "app/mvapp.h"
#include "core/entity.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/strtab.h"
#include "started_frame.h"
#include "view/cmdids.h"

namespace {

using TranslatedTexts = StartedFrame;

// Opens a recent file that is gone and returns the message the program shows.
std::string missing_recent_file_message(const std::string& folder) {
    msg_capture().boxes.clear();
    recent_files.Add(folder + "/不在了.wrd");
    mru_open_file(ID_FILE_MRU_FIRST, nullptr);
    return msg_capture().boxes.empty() ? std::string() : msg_capture().boxes.back().text;
}

TEST_F(TranslatedTexts, TheNextStartSpeaksTheSetInTheWorkingFolder) {
    const std::string builtin = utf8_to_big5(str_utf8(2023));
    EXPECT_EQ(missing_recent_file_message(home_path_).rfind(builtin, 0), 0u);

    // Any letter case of the name, as the program's other files.
    std::ofstream(working_folder() + "/mv40res.str", std::ios::binary) << "; 譯本\n2023=找不到這個檔案\n";
    stop();
    start();
    EXPECT_EQ(missing_recent_file_message(home_path_).rfind(utf8_to_big5("找不到這個檔案"), 0), 0u);

    // Taken away again: the built-in text at the next start.
    ASSERT_TRUE(QDir(QString::fromStdString(working_folder())).remove("mv40res.str"));
    stop();
    start();
    EXPECT_EQ(missing_recent_file_message(home_path_).rfind(builtin, 0), 0u);
}

}  // namespace
