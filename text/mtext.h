// Text of imported DXF drawings.
#pragma once

// The code-page number the DXF importer reports for the file being read
// (12 until an importer sets it); 20 or less means a byte of 0xA1 or more
// starts a two-byte character.
extern int dxf_code_page;
