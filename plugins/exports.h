// The type of every export the program binds by name, one per export, for
// both sides: the program's binders (core/plugin.h) store their pointers
// as these types, and each library checks its own definitions against them
// (MV_EXPORT_CHECK), so a change of signature on either side fails to build.
#pragma once

#include <type_traits>

#include "plugins/import_records.h"  // records and the DXF plug-in's exports (Pavlo_*_fn)

struct POST_PARAM;  // the job record of the post-processors (the output's business)
struct SIFKA_SELECTION;  // the material plug-in's record (plugins/sifka_selection.h)
struct IO_PARAM;    // the machine I/O parameters (plugins/io_param.h)

extern "C" {
// The small import plug-ins.  Each has the same nine exports under its own
// prefix (Nuvic_, Ostrel_, Trobel_, Vardo_); the program binds GetLayer of
// Vardo only.  Their block list is always empty.
using Import_GetVersion_fn = unsigned (*)();
using Import_Read_fn = int (*)(const char* path);  // 0 read, else the plug-in's error code
using Import_Free_fn = int (*)();
using Import_GetEHead_fn = IMPORT_EHEAD* (*)();
using Import_GetLayer_fn = IMPORT_LAYER_TABLE* (*)();
using Import_SetFlagEx_fn = unsigned (*)(unsigned mask, unsigned value);
using Import_GetLastError_fn = const char* (*)(int flag, int* line);
using Import_GetBlock_fn = IMPORT_BLOCK* (*)(const char* name);  // always null
using Import_GetBlockHead_fn = IMPORT_EHEAD* (*)();

// The geometry library.
using DllGeo_GetVersion_fn = int (*)();
using DllGeo_Free_fn = int (*)();
using DllGeo_GetLastError_fn = const char* (*)(int flag, int* line);
// centre x, centre y, half-axis a along angle, half-axis b, angle (radians);
// dirs receives the 16 arc directions (2 clockwise, 3 counter-clockwise),
// pts the start point followed by 16 records {centre x, y, end x, y}:
// GEO_ELLIPSE_DOUBLES doubles.  Negative on failure.
using DllGeo_Ellipse2Arc16_fn = int (*)(double cx, double cy, double a, double b, double angle, int* dirs,
                                        double* pts);
using DllGeo_cpr_ttt_fn = int (*)(const double* in, double* out);
using DllGeo_cp_ttr_fn = int (*)(const double* in, double* out);

// The post-processors.
using DllPost_GetVersion_fn = int (*)();
using DllPost_Free_fn = void (*)();
using DllPost_GetLastError_fn = const char* (*)(int flag, int* line);
using DllPost_MvPost_fn = int (*)(POST_PARAM* param);  // 0 done, negative on failure
using DllPost_GetParam_fn = void* (*)();               // optional

// The machine I/O parameter library.  0 read, 1 no file, 2 a value
// rejected; the file name may be null ("LUMEX.PRM").
using LoadIoParam_fn = int (*)(IO_PARAM* dest, const char* name);
using SaveIoParam_fn = int (*)(const IO_PARAM* src, const char* name);  // 0 written, 1 not
using SetIoParam_fn = int (*)(const char* name);  // the dialog: the last load's result
// Sends an NC file (the argument list holds its path); 0 sent, 3
// interrupted, other codes on failure.
using lumex_fn = int (*)(void* unused, const void* args);
// Receives an NC program into a file: 1 OK, 2 otherwise.
using lumexr_fn = int (*)(const char* path);

// The material plug-in: 0 when the operator confirmed (the record holds
// the choice), 1 otherwise.
using DllSifka_Main_fn = int (*)(SIFKA_SELECTION* selection);
using DllSifka_GetVersion_fn = int (*)();
using DllSifka_Free_fn = void (*)();
using DllSifka_GetLastError_fn = const char* (*)(int flag, int* code);

// The cutter driver.
using fnTvixWhGetVersion_fn = int (*)();
// Port or printer name, four ints out (lower-left x, y, upper-right x, y in
// the cutter's steps), steps per millimetre.  0, else the driver's code.
using fnTvixWh_fn = int (*)(const char* name, int* rect, double scale);
using fnTvixWhFree_fn = void (*)();
using fnTvixWhGetErrStr_fn = const char* (*)();

// The raster-to-vector library: the address of its parameter block
// (dorvik/rtv.h); 0 done, else its result code.
using RTVImageFile_fn = int (*)(const void* param);
}

constexpr int GEO_ELLIPSE_ARCS = 16;
constexpr int GEO_ELLIPSE_DOUBLES = 2 + 4 * GEO_ELLIPSE_ARCS;

// In a library: its definition of an export has the type the program binds.
#define MV_EXPORT_CHECK(name, type) \
    static_assert(std::is_same_v<decltype(&name), type>, #name " differs from the type the program binds")
