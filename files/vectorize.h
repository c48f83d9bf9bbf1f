// The image window's vectorise command: the options it keeps for the
// program run, the call of the raster-to-vector library (loaded for the
// call) on a 1-bit PCX image, the reader of the vector file the library
// writes beside the image, and the curve fitting that can replace the
// traced polylines by cubic curves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/entity.h"

struct VectorizeOptions {
    int mode = 0;         // 0 outlines, 1 centre lines
    int level = 1;        // recognition level 0-3 (shown 1-4)
    int recognise = 0;    // 0 curves, 1 long straight lines, 2 none
    int curve_level = 1;  // fitting tolerance 0-3 (shown 1-4)
};
// The options of the last vectorisation of this program run.
VectorizeOptions& vectorize_options();

// Results of vectorize_image.
enum {
    VECTORIZE_DONE = 1,
    VECTORIZE_NO_MEMORY = -1,
    VECTORIZE_NO_LIBRARY = -2,
    VECTORIZE_FAILED = -3,  // the library or its vector file failed
};

// The fitting tolerance of a curve level in mm: 0.06, 0.1, 0.2, 0.3.
double org_fit_tolerance(int curve_level);
// The value the library is told for "recognise as": curves (0) are traced
// as 2, the others as they are.
int16_t rtv_line_mode_of(int recognise);

// Fills the library's parameter block for an image path (which must
// outlive the call).  False when the block is too small.
bool fill_rtv_block(uint8_t* block, size_t size, const char* image_path, const VectorizeOptions& o);

// Reads the library's vector file into out: records in dots scaled to mm
// by the resolutions of the header (0 or less read as 300 dots per inch);
// polyline records (bit 7) join the current polyline while bit 6 is set
// and start a new one when it is clear; other records are lines; segments
// shorter than 0.00001 dot in x and y, and records with a coordinate that
// is not finite, are left out.  0 read (also after message 2021 when the
// file cannot be opened, or 2027 when its header is cut); 1 after message
// 2027 when a record is malformed (what was read before stays).
// The most drawing entities a vectorisation makes (a polyline and each of
// its segments count); the reading stops there with a message naming it.
constexpr long long kVectorizeMaxEntities = 200000;
int read_org_entities(const char* path, EHEAD* out, long long max_entities = kVectorizeMaxEntities);

// Moves the entities of in to out, the polylines fitted by cubic curves
// within the tolerance of the curve level: each polyline's points are
// fitted in chunks of at most 1001, each chunk from the last point of the
// one before.  The fitted input polylines stay in in.  0, or -1 when the
// point buffer cannot be had (every entity is then moved unchanged).
int fit_org_curves(EHEAD* out, EHEAD* in, int curve_level);

// Traces the 1-bit PCX image at image_path with the library into out
// (the vector file is the image path with the extension ".org").
// VECTORIZE_DONE, or one of the failures after its message.
int vectorize_image(const VectorizeOptions& o, const char* image_path, EHEAD* out);
