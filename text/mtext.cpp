/*
 * Keeps the importer's code-page number, which starts at and resets to 12.
 */
#include "text/mtext.h"

#include "platform/reset.h"

int dxf_code_page = 12;

namespace {
const bool g_reset_registered = register_reset([] { dxf_code_page = 12; });
}  // namespace
