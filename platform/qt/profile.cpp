/*
 * Reads and writes single settings by section and key, opening a short-lived QSettings for each
 * call. Reads fall back to the caller's default; writes sync at once, so their result tells
 * whether the value reached the file.
 */
#include "platform/qt/profile.h"

#include <QSettings>
#include <QString>

namespace {

QSettings settings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Zemrak", "Morvane"); }

QString key_of(const char* section, const char* key) {
    return QString::fromUtf8(section) + '/' + QString::fromUtf8(key);
}

}  // namespace

int profile_get_int(const char* section, const char* key, int def) {
    QVariant v = settings().value(key_of(section, key));
    bool ok = false;
    // Fails for a missing key as well as for text that is no integer, so both give def.
    int n = v.toInt(&ok);
    return ok ? n : def;
}

std::string profile_get_string(const char* section, const char* key, const std::string& def) {
    QVariant v = settings().value(key_of(section, key));
    // Only a missing key gives def; a stored value of 1,2,3 comes back as "1, 2, 3".
    if (!v.isValid()) return def;
    // An unquoted value with commas comes back from an INI file as a list.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ").toStdString();
    return v.toString().toStdString();
}

bool profile_write_int(const char* section, const char* key, int value) {
    QSettings s = settings();
    s.setValue(key_of(section, key), value);
    // setValue changes only memory; a failure to write the file shows in status after this.
    s.sync();
    return s.status() == QSettings::NoError;
}

bool profile_write_string(const char* section, const char* key, const std::string& value) {
    QSettings s = settings();
    s.setValue(key_of(section, key), QString::fromStdString(value));
    s.sync();
    return s.status() == QSettings::NoError;
}

void profile_sync() { settings().sync(); }
