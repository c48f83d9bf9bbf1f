// Test main shared by every test executable: Qt runs offscreen, the numeric
// locale is fixed as in the program, message boxes and beeps go to the
// capture sink, and every case starts from reset globals and freshly
// installed hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"

// The hooks of the folders a test executable links, emptied and installed
// again before every case (after the globals are reset) so a hook one case
// or a window it made changed never reaches the next.  Defined by the executables that have folders to
// install (tests/support/install_*.cpp); absent otherwise.
__attribute__((weak)) void install_for_tests();

namespace {

class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        reset_all_globals();
        if (install_for_tests) install_for_tests();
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
