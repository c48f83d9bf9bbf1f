/*
 * Turns a status from the island code into at most one message; unlisted values show nothing.
 */
#include "core/island_report.h"

#include "core/messages.h"

void report_island_status(IslandStatus status) {
    switch (status) {
    case ISLAND_NO_SHAPES: error_id(2041); break;
    case ISLAND_SCAN_SHORT: error_box(load_str(2981)); break;
    case ISLAND_TEXT_UNREAD: error_id(2931); break;
    default: break;
    }
}
