// The raster-to-vector library's logic, without any window: tracing
// parameters, the angle and line tests, the band reader, the two tracers,
// the chain store with its joining, and the entry that ties them together
// behind a progress interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dorvik/rtv.h"
#include "platform/pcx.h"

// --- parameters ----------------------------------------------------------------------
struct RtvParams {
    int method = 0;     // 1 centre lines, else outlines
    int level = 3;      // 0..3
    int line_mode = 0;  // 1 long straight lines
    int run_length = 10;
    int line_tol = 4;
    int line_tol2 = 1;
    int angle_tol = 4;
    int mid_run = 6;
};
// The parameters of a level (any value but 0, 1, 2 acts as 3) for a method
// and line mode.
RtvParams rtv_params(int method, int level, int line_mode);

// Memory limits; tests and the benchmark cut the band budget.
struct RtvLimits {
    size_t band_bytes = 6000000;  // per band buffer
    int max_points = 20000;       // per polyline
};

// --- angles and lines ---------------------------------------------------------------
// Entry i (0..90): tan(i degrees) x 100 + 0.5555555, cut; entry 90 is 9999.
const int* rtv_tangent_table();
// The angle in degrees (0..90) of a slope given as slope x 100.
int find_angle_by_tangent(int v);
// Angle of the segment (x1, y1)-(x2, y2) in degrees, -90..90.
int segment_angle(int x1, int y1, int x2, int y2);
// Difference of two line angles, 0..90.
int angle_difference(int a, int b);

struct RtvPt {
    int32_t x = 0, y = 0;
    bool operator==(const RtvPt&) const = default;
};
// True when N continues the line P-Q within the tolerances.
bool rtv_collinear(RtvPt p, RtvPt q, RtvPt n, int line_tol, int line_tol2);

// --- progress -----------------------------------------------------------------------
struct RtvSummary {
    std::string image;
    int trace_seconds = 0;
    int join_seconds = 0;
    int total_seconds = 0;
    long count = 0;  // segments traced
};

// What the tracing shows while it works.  All calls come on the caller's
// thread; the window behind it repaints in `percent` and `tick`.
class RtvProgress {
public:
    virtual ~RtvProgress() = default;
    virtual void begin() {}
    virtual void percent(int pct) {}
    // After each band and each thinning pass that erased pixels.
    virtual void tick() {}
    virtual void end() {}
    // The result dialog (result 0 only).
    virtual void result(const RtvSummary& s) {}
};

// "hh:mm:ss" of whole seconds, two digits at least each.
std::string format_hms(long seconds);

// --- output ---------------------------------------------------------------------------
// Polylines in the tracer's integer units, converted to image pixels on
// writing: x = X * scale + shift, y = height - (Y * scale + shift).
class RtvOutput {
public:
    RtvOutput(double scale, double shift, int height, int join_tol, int angle_tol, bool drop_tiny_open,
              int max_points);

    // A closed polyline (first point not repeated at the end): written at
    // once when it has more than two segments.
    void closed(const std::vector<RtvPt>& pts);
    // An open polyline; kept as a chain for the joining.
    void open(std::vector<RtvPt> pts);

    // Joins the chains and writes them; progress restarts at 0.
    void join_and_write(RtvProgress& progress);

    const std::vector<uint8_t>& records() const { return bytes_; }
    long segments() const { return segments_; }
    size_t chain_count() const { return chains_.size(); }

private:
    void write_polyline(const std::vector<RtvPt>& pts, bool closed);

    double scale_, shift_;
    int height_;
    int join_tol_;
    int angle_tol_;
    bool drop_tiny_open_;
    int max_points_;
    std::vector<std::vector<RtvPt>> chains_;
    std::vector<uint8_t> bytes_;
    long segments_ = 0;
};

// --- bands ----------------------------------------------------------------------------
// The image's rows read band by band into a buffer of rows of `stride`
// bytes (one blank byte on either side of each row's pixel bytes; a set bit
// is black; bits past the image's width cleared).
class RtvImage {
public:
    RtvImage(PcxRowDecoder& dec, const PcxHeader& h);
    int width() const { return width_; }  // pixels traced across
    int height() const { return height_; }
    int stride() const { return stride_; }
    int bytes_per_line() const { return bpl_; }
    // Decodes the next image row into dst (stride bytes); rows past the
    // image's end, or past the end of the data, are white.  False once the
    // data have ended (every later row is white).
    bool read_row(uint8_t* dst);
    int rows_read() const { return rows_read_; }
    bool data_ended() const { return ended_; }

private:
    PcxRowDecoder& dec_;
    int width_, height_, stride_, bpl_;
    int rows_read_ = 0;
    bool ended_ = false;
    uint8_t last_mask_ = 0xFF;
    int last_byte_ = 0;
};

// Progress over the rows read and traced: 2 x height steps.
class RtvSteps {
public:
    RtvSteps(RtvProgress& p, long total) : p_(p), total_(total > 0 ? total : 1) {}
    void add(long n);
    void restart(long total);

private:
    RtvProgress& p_;
    long total_;
    long done_ = 0;
    int shown_ = -1;
};

// The two tracers: read every band of the image, trace it into `out`.
// False when the band budget cannot hold even a few rows (no memory).
bool rtv_trace_outlines(RtvImage& img, const RtvParams& prm, const RtvLimits& lim, RtvOutput& out, RtvSteps& steps,
                        RtvProgress& progress);
bool rtv_trace_centre_lines(RtvImage& img, const RtvParams& prm, const RtvLimits& lim, RtvOutput& out,
                            RtvSteps& steps, RtvProgress& progress);

// --- entry ----------------------------------------------------------------------------
struct RtvRequest {
    std::string image;
    int method = 0;
    int level = 3;
    int line_mode = 0;
};

// Reads the parameter block (at most kRtvParamSize bytes); false when the
// image item is missing or malformed.
bool rtv_read_param(const void* block, RtvRequest* out);

// The vector file's name for an image: the extension of the file name
// (after its last ".") replaced by ".org", or ".org" appended.
std::string org_path_for(const std::string& image);

// Traces the image and writes the vector file; shows progress and the
// result through `progress` and failures as an error box with a beep
// (platform/msgbox.h).  Returns the result code.
int rtv_vectorise(const RtvRequest& req, RtvProgress& progress, const RtvLimits& lim = {});

// The error box of a result code (1-4; other codes show nothing).
void rtv_error_box(int code);
// The texts (UTF-8) of the library's messages by result code; empty for 0.
const char* rtv_error_text(int code);
