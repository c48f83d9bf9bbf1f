// The profile of one test case alone: while it lives, the settings the
// program stores and reads go to a temporary folder of its own; after it,
// to the user's configuration folder again.
#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

struct CaseProfile {
    QTemporaryDir dir;
    CaseProfile() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
    ~CaseProfile() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    CaseProfile(const CaseProfile&) = delete;
    CaseProfile& operator=(const CaseProfile&) = delete;
};
