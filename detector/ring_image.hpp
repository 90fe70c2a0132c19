// The Debye-Scherrer ring image on a cylindrical detector: a grid of pixels over the
// horizontal angle p (degrees) and the height q (mm), each carrying the summed intensity
// of all reflections at the pixel's true scattering angle and azimuth.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "number_text.hpp"
#include "run_context.hpp"

#include "detector_model.hpp"
#include "params.hpp"

namespace qorv {

// Extent and steps of the image. One degree of p is drawn as long as one mm of q.
struct DetectorGeometry {
    double pmin = 0.0, pmax = 0.0;  // degrees
    double qmin = 0.0, qmax = 0.0;  // mm, with a 5 mm margin above and below the detector
    double resolution = 0.0;        // steps along the shorter axis
    double p_res = 0.0, q_res = 0.0;
    double dp = 0.0, dq = 0.0;
    long long half_q = 0;           // row index of the middle row
};

DetectorGeometry detector_geometry(const PlotData& plot);

// Largest number of steps along one axis of an image, and of pixels in all (an image of
// 10^8 pixels already takes minutes and a DS_rings.dat of gigabytes).
constexpr double kMaxImageSteps = 1e6;
constexpr double kMaxImagePixels = 1e8;

// False when the pixel loops would run with steps that are not finite, with more than
// kMaxImageSteps steps along an axis or more than kMaxImagePixels pixels (equal 2theta
// limits, a detector of height -10 mm, a resolution of 0 or far too large). A negative
// resolution draws nothing and is drawable.
bool image_is_drawable(const DetectorGeometry& g);

// Number of columns (rows) the loops visit: the integer part of the resolution plus one,
// or 0 for a negative resolution.
long long image_columns(const DetectorGeometry& g);
long long image_rows(const DetectorGeometry& g);

// What the pixel sum needs besides the model.
struct ImageSettings {
    double D = 0.0;                      // cylinder radius, mm
    double min_phi = 0.0, max_phi = 0.0; // azimuth window, degrees
    double th_range = 0.0;               // half-width of the 2theta window of a peak, degrees
    double sig_th = 0.0;                 // standard deviation of a peak in 2theta, degrees
    double contrast = 0.0;               // value of the frame
    double band = 0.0;                   // mm
    bool band_area = false;              // brighten the band by `contrast`
};

ImageSettings image_settings(const PlotData& plot, double det_distance);

// Where the pixel (p, q) sees the sample: distance R (mm), elevation term E, scattering
// angle 2theta and azimuth phi (degrees).
struct PixelAngles {
    double R = 0.0;
    double E = 0.0;
    double two_theta = 0.0;
    double phi = 0.0;
};
PixelAngles pixel_angles(double D, double p, double q);

// Summed intensity of every reflection whose 2theta window and the azimuth window hold
// the pixel (the pixel kernel on a single pixel).
double pixel_intensity(const DetectorModel& model, const ImageSettings& s, double p, double q);

// The outer degree of p on both sides and the 5 mm margins carry the frame value.
bool on_frame(const DetectorGeometry& g, double p, double q);

inline double column_p(const DetectorGeometry& g, long long a) { return g.dp * a + g.pmin; }
inline double row_q(const DetectorGeometry& g, long long b) { return b * g.dq + g.qmin; }

// Values of column a for rows 0 .. image_rows - 1 (frame applied, band not yet brightened).
// The pixels are computed in tiles of rows, vectorised across the pixels of a tile; every
// pixel is summed in the same order as on its own.
void image_column(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, long long a,
                  double* values);

// Columns computed at once: at least one per thread, at most 64 and about a million
// pixel values in all.
long long image_block_columns(const DetectorGeometry& g, int threads);

// Values of the columns first .. first + count - 1 into values (column after column, each
// image_rows long), the columns computed on the threads of the run.
void image_block(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, long long first,
                 long long count, double* values, int threads);

// The value written to the image table: raised by `contrast` inside the band when asked.
double shown_value(const ImageSettings& s, double q, double value);

// The pixel values of a block of whole columns, as the image computation hands them on.
struct ImageBlock {
    long long first = 0;              // index of the first column
    long long count = 0;              // number of columns
    long long rows = 0;               // values per column (image_rows)
    const double* values = nullptr;   // column after column: frame applied, band not brightened
};

// The middle row of the image (row half_q) at the columns inside the frame, left to right.
struct MiddleRow {
    std::vector<double> p;      // degrees
    std::vector<double> value;
};

using ImageBlockSink = std::function<void(const ImageBlock&)>;

// Computes the image a block of columns at a time (image_block_columns, on the threads of
// the run), hands every block to `sink` in column order and returns the middle row. The
// image as a whole is never held: at 10^8 pixels it would take 800 MB.
MiddleRow compute_ring_image(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g,
                             const ImageBlockSink& sink, int threads);

// Prints the geometry of the image (console and report) and the heading of its progress.
void write_image_geometry(const DetectorGeometry& g, std::ostream& out, std::ostream& report);

// The progress line of every column from first to first + count - 1, then a flush.
void write_image_progress(const DetectorGeometry& g, long long first, long long count, std::ostream& out);

// The lines of the block's columns in DS_rings.dat (p, q and the value shown), each column
// closed by an empty line; the text is made on the threads of the run.
void write_image_columns(const ImageSettings& s, const DetectorGeometry& g, const ImageBlock& block,
                         std::ostream& rings, int threads);

// pattern.dat: p and value of every pixel of the middle row.
void write_middle_row(const MiddleRow& row, std::ostream& file);

// The image step of a run. Prints the geometry and the progress of every column; with
// `tables` it computes the image into DS_rings.dat and its middle row into pattern.dat in
// the working directory, the tables that gnuplot draws. Without them nothing needs the
// image and it is not computed; the console and the report read the same.
void ring_image_tables(const DetectorModel& model, const ImageSettings& s, const DetectorGeometry& g, bool tables,
                       std::ostream& out, std::ostream& report, int threads);

// The gnuplot scripts of the ring image and of its middle row.
std::string debye_script_text(const DetectorGeometry& g);
std::string pattern_script_text();

// Writes both scripts, starts the middle-row plot in the background when asked and shows
// the ring image, waiting for it.
void plot_debye_rings(const DetectorGeometry& g, bool plot_middle_row, const std::string& folder, std::ostream& out,
                      RunContext& context);

}  // namespace qorv
