// The profile keys kept by a pair of functions that store and read them
// (the object-snap and tracking settings, the AI import options) keep every
// value their dialogs offer through a store, a restart and a read.  The
// ranges are written here from the dialogs: check boxes 0/1, the running
// snap modes as any set of the snap bits, the polar increment and the
// operator's own tracking angles to two decimals, the AI units of the
// import dialog's list and a user factor to six decimals.  The profile is a
// real INI file in a folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/importcmd.h"
#include "files/aiopts.h"
#include "output/outcfg.h"
#include "platform/reset.h"
#include "tests/support/seeded_pick.h"
#include "view/pointinput.h"

namespace {

using seeded::env_count;
using seeded::pick_int;
using seeded::Rng;
using seeded::pick_on_grid;

class ProfileKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        reset_all_globals();
    }
    void TearDown() override { reset_all_globals(); }
    QTemporaryDir dir_;
};

}  // namespace

// Object snap and tracking (the snap settings pages): every value set is
// the value read at the next start.  MV_PROFILE_KEY_RUNS sets the runs
// (default 12).
TEST_F(ProfileKeys, SnapAndTrackingSettingsSurviveARestart) {
    Rng rng(1151);
    const int runs = env_count("MV_PROFILE_KEY_RUNS", 12);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const uint32_t modes = static_cast<uint32_t>(pick_int(rng, 0, 0x3FFF));
        const int flags[6] = {pick_int(rng, 0, 1), pick_int(rng, 0, 1), pick_int(rng, 0, 1),
                              pick_int(rng, 0, 1), pick_int(rng, 0, 1), pick_int(rng, 0, 1)};
        const double increments[] = {90, 45, 30, 22.5, 18, 15, 10, 5};
        const double inc = run % 2 ? increments[pick_int(rng, 0, 7)] : pick_on_grid(rng, 0.01, 180, 2);
        std::vector<double> own(static_cast<size_t>(pick_int(rng, 0, TRACK_USER_MAX)));
        for (double& a : own) a = pick_on_grid(rng, 0, 359.99, 2);

        snap_default = modes;
        autosnap_on = flags[0];
        autoextend_on = flags[1];
        polar_track_on = flags[2];
        track_ortho = flags[3];
        track_abs = flags[4];
        track_use_define = flags[5];
        track_angle = inc;
        for (int i = 0; i < TRACK_USER_MAX; ++i)
            track_user_angles[i] = i < static_cast<int>(own.size()) ? own[static_cast<size_t>(i)] : -1.0;
        save_osnap_settings();

        reset_all_globals();
        load_osnap_settings();
        EXPECT_EQ(snap_default, modes);
        const int got[6] = {autosnap_on, autoextend_on, polar_track_on, track_ortho, track_abs, track_use_define};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], flags[i]) << i;
        EXPECT_NEAR(track_angle, inc, 1e-9);
        for (int i = 0; i < TRACK_USER_MAX; ++i) {
            if (i < static_cast<int>(own.size()))
                EXPECT_NEAR(track_user_angles[i], own[static_cast<size_t>(i)], 1e-9) << i;
            else
                EXPECT_EQ(track_user_angles[i], -1.0) << i;
        }
        if (HasFailure()) break;
    }
}

// The AI import options: the unit (none, mm, cm, inch, user; the three
// lengths follow the plot unit at the next start), the user factor and the
// two recognitions.
TEST_F(ProfileKeys, AiImportOptionsSurviveARestart) {
    Rng rng(1152);
    const int runs = env_count("MV_PROFILE_KEY_RUNS", 12);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        AiImportOptions o;
        o.unit = pick_int(rng, 0, 4);
        o.user_factor = pick_on_grid(rng, 0.000001, 10000, 6);
        o.recog_cir = pick_int(rng, 0, 1);
        o.recog_arc = pick_int(rng, 0, 1);
        plot_unit = pick_int(rng, 0, 2);
        write_ai_options(o);
        const int unit_now = plot_unit;
        reset_all_globals();
        plot_unit = unit_now;
        const AiImportOptions back = read_ai_options();
        EXPECT_EQ(back.unit, o.unit >= 1 && o.unit <= 3 ? plot_unit + 1 : o.unit);
        EXPECT_NEAR(back.user_factor, o.user_factor, 1e-12 * o.user_factor + 1e-15);
        EXPECT_EQ(back.recog_cir, o.recog_cir);
        EXPECT_EQ(back.recog_arc, o.recog_arc);
        if (HasFailure()) break;
    }
}
