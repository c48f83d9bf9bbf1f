// What a caller of the island tree (a command, the glyph writer) tells the
// operator after building it: the tree itself (core/island.h) only reports
// a status.
#pragma once

#include "core/island.h"

// Shows the message that belongs to a status of build_island_tree or
// orient_selected_islands: "no shape data" (2041) when there was no closed
// shape, the crossing-buffer warning when the nesting may be wrong, that
// letters could not be read as outlines (2931), nothing otherwise.
void report_island_status(IslandStatus status);
