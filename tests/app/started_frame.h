// The started program for the tests that use it as an operator would: a
// fresh home folder (working folder seeded on first start, profile and
// environment file written there), the frame and its view, synthetic key
// strokes and mouse presses through QTest, and the check every view test
// leans on: the canvas shows exactly what a full redraw of the model shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/docstate.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "app/viewlogic.h"
#include "core/entity.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/mapping.h"
#include "view/primitives.h"

class StartedFrame : public ::testing::Test {
protected:
    // A home folder nobody has used: the program seeds its working folder
    // there, as on a first start.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        home_path_ = home_.path().toStdString();
        if (!home_name_.empty()) {
            home_path_ += "/" + home_name_;
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home_path_)));
        }
        setenv("HOME", home_path_.c_str(), 1);
        if (xdg_dirs_) {
            const std::string data = home_path_ + "/.local/share";
            setenv("XDG_DATA_HOME", data.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        const std::string cfg = home_path_ + "/.config";
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(cfg));
        init_folders("morvane");
        start();
    }
    void TearDown() override { stop(); }

    void start() {
        app_ = std::make_unique<CMvApp>();
        std::vector<std::string> args = {"morvane"};
        if (!tips_at_start_) args.push_back("-nologo");
        args.insert(args.end(), extra_args_.begin(), extra_args_.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_TRUE(app_->InitInstance(static_cast<int>(args.size()), argv.data()));
        frame_ = app_->frame();
        view_ = frame_->view();
        frame_->resize(1024, 740);
        settle();
    }
    // The program ends as at the close of its window (the view writes the
    // environment file).
    void stop() {
        drawing_modified = 0;
        if (app_) app_->ExitInstance();
        app_.reset();
        frame_ = nullptr;
        view_ = nullptr;
    }

    void settle() {
        for (int i = 0; i < 8; ++i) QApplication::processEvents();
        view_->redrawNow();
        QApplication::processEvents();
    }
    void command(int id) {
        frame_->onCommand(id);
        settle();
    }
    void type(const char* text) {
        QTest::keyClicks(view_, text);
        QTest::keyClick(view_, Qt::Key_Return);
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(view_, k, m);
        settle();
    }
    QPoint dev(double x, double y) const { return QPoint(world_to_dev_x(x), world_to_dev_y(y)); }
    QPoint dev(DPT p) const { return dev(p.x, p.y); }
    void move(DPT p) {
        QTest::mouseMove(view_->viewport(), dev(p));
        settle();
    }
    void click(DPT p) {
        QTest::mouseMove(view_->viewport(), dev(p));
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, dev(p));
        settle();
    }
    // A line drawn with the line command from typed points.
    void draw_line(DPT a, DPT b) {
        command(33102);
        type(point_text(a).c_str());
        type(point_text(b).c_str());
        key(Qt::Key_Escape);
    }
    // A circle by its centre and radius, both typed.
    void draw_circle(DPT c, double r) {
        circle_mode = ID_DRAW_CIRCLE_RAD;
        command(ID_DRAW_CIRCLE);
        type(point_text(c).c_str());
        type(std::to_string(r).c_str());
        key(Qt::Key_Escape);
    }
    // A rectangle by two opposite corners, typed.
    void draw_rect(DPT a, DPT b) {
        command(ID_DRAW_RECTANGLE);
        type(point_text(a).c_str());
        type(point_text(b).c_str());
        key(Qt::Key_Escape);
    }
    static std::string point_text(DPT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    // A world point at fractions of the view window.
    static DPT at(double fx, double fy) {
        return DPT{view_left + (view_right - view_left) * fx, view_bottom + (view_top - view_bottom) * fy};
    }

    const QImage& canvas() { return view_->canvas(); }
    // Of the points along a segment (samples - 1 of them, in from its ends),
    // those where the canvas has a pixel that passes `marked`, the point's
    // own or one of its neighbours.
    template <class Marked>
    int marked_along(DPT a, DPT b, int samples, Marked marked) {
        const QImage& c = view_->canvas();
        int n = 0;
        for (int i = 1; i < samples; ++i) {
            const double t = static_cast<double>(i) / samples;
            const QPoint p = dev(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
            bool hit = false;
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx) {
                    const QPoint q = p + QPoint(dx, dy);
                    if (c.rect().contains(q) && marked(c.pixel(q))) hit = true;
                }
            n += hit;
        }
        return n;
    }
    // Points along a segment inked: a pixel that differs from the background.
    int inked_along(DPT a, DPT b, int samples = 20) {
        const QRgb bg = bg_rgb();
        return marked_along(a, b, samples, [bg](QRgb px) { return px != bg; });
    }
    // Points along a segment with a pixel of the colour.
    int coloured_along(DPT a, DPT b, QRgb colour, int samples = 20) {
        return marked_along(a, b, samples, [colour](QRgb px) { return px == colour; });
    }
    QRgb bg_rgb() const { return to_qcolor(bg_color).rgb(); }

    // The canvas as it stands against a full redraw of the model into the
    // same view: equal pixel for pixel, else how many differ and where the
    // first one is (MV_DUMP_CANVAS=prefix saves both pictures as PNG).
    ::testing::AssertionResult canvas_is_full_redraw() {
        settle();
        const QImage shown = view_->canvas().copy();
        view_->invalidate();
        view_->redrawNow();
        const QImage full = view_->canvas().copy();
        if (shown.size() != full.size()) return ::testing::AssertionFailure() << "the canvas changed size";
        int differ = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (shown.pixel(x, y) != full.pixel(x, y)) {
                    if (differ++ == 0) first = QPoint(x, y);
                }
        if (differ == 0) return ::testing::AssertionSuccess();
        if (const char* dump = std::getenv("MV_DUMP_CANVAS")) {
            shown.save(QString::fromUtf8(dump) + "-shown.png");
            full.save(QString::fromUtf8(dump) + "-full.png");
        }
        return ::testing::AssertionFailure() << differ << " pixels differ from a full redraw, the first at (" << first.x()
                                             << "," << first.y() << ")";
    }

    QTemporaryDir home_;
    // Set before SetUp: the home folder's own name inside the temporary
    // folder (UTF-8), the XDG data folder set explicitly, arguments after
    // "-nologo" (or in its place when the start-up dialogs are shown).
    std::string home_name_;
    bool xdg_dirs_ = false;
    std::vector<std::string> extra_args_;
    // Set before start(): the start-up dialogs are shown ("-nologo" is left
    // out), as on the operator's start.
    bool tips_at_start_ = false;
    std::string home_path_;
    std::unique_ptr<CMvApp> app_;
    CMainFrame* frame_ = nullptr;
    CMvView* view_ = nullptr;
};

