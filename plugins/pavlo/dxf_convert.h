// Drawings the DXF reader cannot parse itself (binary DXF and DWG) go
// through the drawing converter libdwgdxf.so of the plug-in folder into an
// ASCII DXF file, which is read instead and removed afterwards.  Every path
// the converter sees is ASCII: a drawing whose path is not gets a temporary
// copy.  The copy and the converted file live in one private folder made
// for the read (mkdtemp) and removed with everything in it after the read.
#pragma once

#include <string>

// The conversion step of a read.  `path` is the drawing's file-system path.
// 0: read `path` as it is; -1: read `*read_path` (the converted file), and
// call dxf_conversion_cleanup afterwards; 1: the drawing cannot be opened;
// 90: the conversion failed (dxf_converter_message says why).
int dxf_prepare_input(const std::string& path, std::string* read_path);
void dxf_conversion_cleanup();
// The text of the last failed conversion (UTF-8); empty when none.
const std::string& dxf_converter_message();
// The converter library a read loads: libdwgdxf.so beside the plug-in.
std::string dxf_converter_path();
