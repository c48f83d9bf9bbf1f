// The pictures of the toolbar buttons: the desktop theme's icons for the
// file, edit and zoom commands where the theme has them, otherwise small
// drawings of what each command does.  A command with no drawing of its own
// shows its text's first characters in a frame tinted after its toolbar, as
// many characters as it takes to tell it from the others of that toolbar.
// No two commands get the same picture.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <map>
#include <vector>

constexpr int TOOL_ICON_SIZE = 20;

struct ToolButtonText {
    int id;         // command id
    QString label;  // its text without the accelerator
    int bar;        // index of its toolbar
};
// The icons of the buttons by command id.  A command listed twice gets one
// icon (the one of its first toolbar).
std::map<int, QIcon> toolbar_icons(const std::vector<ToolButtonText>& buttons, const QFont& font);
