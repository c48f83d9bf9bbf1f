// Typed input for a waiting command: while a command waits for typed input
// (a point, a distance, a name), the characters the operator types reach
// the prompt line even when a bar of the main window (the layer list, a
// toolbar list) has the keyboard focus.  Edit controls keep their keys, and
// dialogs are not touched.
#pragma once

class QObject;
class QWidget;

// Installs the router on the application for the main window `frame`,
// whose view `view` takes the rerouted keys.  The router goes with frame.
void install_typed_key_router(QWidget* frame, QWidget* view);
