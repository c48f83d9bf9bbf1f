// Installing the view folder: the hooks the rest of the view and the drawing
// model rely on whether a window exists or not, and the view's own commands
// and idle picking that a view window adds.
#pragma once

// Drawing through the renderer, the select-all filter of picking, the point
// input of the dispatcher, the rest state of the input states, and the
// prompt line, zoom extents and the view host's hooks of the dispatcher.
void install_view();
// The zoom and enquiry commands and the idle picking of a view window.
void install_view_tools();
// What a program without a window needs (the tests' start): install_core
// then install_view.
void install_headless();
