// Installing the view folder: the hooks the rest of the view and the drawing
// model rely on whether a window exists or not, and the view's own commands
// and idle picking that a view window adds.
#pragma once

// Drawing through the renderer, selected entities in the highlight look
// (selection_look), the select-all filter of picking, the point input of
// the dispatcher, the rest state of the input states, and the prompt line,
// zoom extents and the view host's hooks of the dispatcher.
void install_view();
// The zoom and enquiry commands and the idle picking of a view window.
void install_view_tools();
// What a program without a window needs (the tests' start): install_core
// then install_view.
void install_headless();
// Empties the wiring the view's folder holds, whoever installed it (the
// program's composition root, a view window, a test): the command handlers,
// the dispatcher's, idle picking's and object snap's hooks, the view host
// and its services, the prompt sink, the renderer's flags and highlight
// look, the snap worker's target and timers.  The tests' start runs it
// before installing again, so nothing one case or its window wired reaches
// the next.
void uninstall_view();
