// The drawing converter libdwgdxf.so, which the DXF plug-in loads from the
// plug-in folder for each conversion and frees afterwards.
//
// ConvertFileU (input path, output path, mode, message) converts the
// drawing at the input path into an ASCII DXF file at the output path.
// Paths are zero-terminated UTF-16 of ASCII characters only.  The caller
// tries mode 3 first and mode 0 after a failure; this converter treats both
// alike.  Non-zero means the output file exists and is ASCII DXF; zero
// means failure with a zero-terminated text in the message buffer of
// kConverterMessageSize units.
#pragma once

constexpr int kConverterMessageSize = 512;

extern "C" {
using ConvertFileU_fn = int (*)(const char16_t* in, const char16_t* out, int mode, char16_t* message);
}
