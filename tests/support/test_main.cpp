// Test main shared by every test executable: Qt runs offscreen, the numeric
// locale is fixed as in the program, message boxes and beeps go to the
// capture sink, and every case starts from reset globals.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"

namespace {

class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        reset_all_globals();
        msg_capture().clear();
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    fix_numeric_locale();
    install_msg_capture();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    return RUN_ALL_TESTS();
}
