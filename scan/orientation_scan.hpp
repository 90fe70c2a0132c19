// The orientation scan: the sample is turned about the laboratory y axis and then about
// the laboratory z axis over a grid of angles; at every grid point the intensity of one
// reflection is integrated along an arc of its Debye ring, split into the measured
// components and the others.
#pragma once

#include <fstream>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "azimuth.hpp"
#include "orientation.hpp"
#include "result_file.hpp"
#include "run_context.hpp"
#include "scan_input.hpp"
#include "texture.hpp"

namespace qorv {

// Number of azimuth intervals between the limits, floor(|max_phi - min_phi| / 0.1), as a
// double so that a range of any size (or not a number) can be judged before use.
double azimuth_interval_count(double min_phi, double max_phi);

// Bounds on the size of a scan, far above any real use: a scan beyond them would exhaust
// memory or run for days, and is refused before it starts (status 1).
namespace scan_limits {
constexpr long max_rotation_values = 1000000;    // values of rot_y, and of rot_z
constexpr long max_grid_points = 100000000;      // rot_y values times rot_z values
constexpr double max_gaussians = 1e13;           // Gaussians of the whole scan (hours of work)
}  // namespace scan_limits

// Everything a grid point needs, prepared once before the scan. Component T (1..N) is
// stored at index T - 1; plane i of component T at (T - 1) * multip + i.
struct ScanModel {
    int multip = 0;
    int num_text = 0;
    std::vector<Vec3> normals;   // laboratory-frame plane normals
    std::vector<double> sigma;   // FWHM / 2.35482
    std::vector<double> norm;    // normalization constant
    std::vector<char> measured;  // 1 for a component whose measured text is exactly "y"
    // Fiber components (type exactly "fiber"): the fiber axis, an axis of the sample, in the
    // laboratory frame before the scan turns the sample, and per plane the projection of the
    // normal on it (the scan turns both alike, so it stays). Zero for peak components.
    std::vector<char> fiber;
    std::vector<Vec3> axis;      // per component
    std::vector<double> along;   // per component and plane, as normals
    double F2 = 0.0;             // |F|^2 of the reflection
    double LP = 0.0;             // Lorentz-polarization factor of the reflection
    double two_theta = 0.0;      // of the reflection, degrees
    double min_phi = 0.0, max_phi = 0.0;  // the arc, degrees
    int N = 0;                   // azimuth intervals; samples 0..N
    double h = 0.0;              // integration step |max_phi - min_phi| / N, degrees
    // Unit scattering vector at every azimuth sample: its x component does not depend on
    // the azimuth; y and z are stored per sample, one array each.
    double gx = 0.0;
    std::vector<double> gy, gz;
};

// lab[T][0][i]: laboratory-frame normal of plane i of component T (one reflection), the
// sample turned by `sample`; norm[T] as the normalization step gives it. The limits must
// give at least one interval. A fiber component whose fiber_axis is not x_vec, y_vec or
// z_vec stops with status -1.
ScanModel make_scan_model(const ReflectionNormals& lab, int multip, const TextureTable& table,
                          const std::vector<double>& norm, double F2, double LP, double two_theta, double min_phi,
                          double max_phi, const EulerTriple& sample = {});

// Scratch arrays of one scanning thread, allocated once.
struct ScanWorkspace {
    std::vector<Vec3> after_y;  // normals turned about y
    std::vector<Vec3> axis_after_y;  // fiber axes turned about y
    long row = -1;              // grid row whose rot_y after_y holds (-1: none)
    std::vector<double> sum;    // Gaussians of one component along the arc
    std::vector<double> X;      // exponents of one normal of a narrow component
    std::vector<double> qa, kf; // a fiber's projections of the samples on its axis, circumference factors
    std::vector<double> p_tex;  // azimuth profile of the measured components
    std::vector<double> p_oth;  // azimuth profile of the other components
};
ScanWorkspace make_scan_workspace(const ScanModel& model);

// Right-handed rotations about the laboratory axes, angle in degrees.
void rotate_about_y(const Vec3* in, int count, double rot_y, Vec3* out);
void rotate_about_z(const Vec3* in, int count, double rot_z, Vec3* out);

// Profiles along the ring (into ws.p_tex and ws.p_oth) for the normals turned about y
// (num_text * multip of them) and the fiber axes in ws.axis_after_y, each turned about z
// by the angle of cos_z and sin_z.
void azimuth_profiles(const ScanModel& model, const Vec3* after_y, double cos_z, double sin_z, ScanWorkspace& ws);

struct GridPoint {
    double rot_y = 0.0, rot_z = 0.0;
    double intensity_texture = 0.0;  // measured components
    double intensity_other = 0.0;    // every other component
    double alien_texture = 0.0;      // share of the other components, percent
};

// Turns every normal (and fiber axis) about y into ws.after_y (ws.axis_after_y).
void turn_about_y(const ScanModel& model, double rot_y, ScanWorkspace& ws);
// One grid point of the row prepared by turn_about_y.
GridPoint evaluate_grid_point(const ScanModel& model, double rot_y, double rot_z, ScanWorkspace& ws);

// alien_texture within the stored tolerance; a value that does not compare is rejected.
inline bool point_accepted(double alien_texture, double tolerance) { return alien_texture <= tolerance; }

struct ScanMaximum {
    double intensity = 0.0;
    double rot_y = 0.0, rot_z = 0.0;
};
// An accepted point strictly above the running maximum replaces it (the first of equals stays).
void update_maximum(const GridPoint& point, bool accepted, ScanMaximum& maximum);

struct RotationGrid {
    double rot_y_min = 0.0, rot_y_max = 0.0;
    double rot_z_min = 0.0, rot_z_max = 0.0;
    double delta_rot = 0.0;
};
RotationGrid rotation_grid(const ScanParameters& p);

// Number of values of the walk first, first + step, first + step + step, ... while not
// above last (repeated addition, as the scan walks), counted up to cap + 1.
long rotation_value_count(double first, double last, double step, long cap);

// The values of that walk; at most scan_limits::max_rotation_values + 1 of them.
std::vector<double> rotation_values(double first, double last, double step);

// The angles of the grid with the cosines and sines of their rotations.
struct ScanAngles {
    std::vector<double> rot_y, rot_z;
    std::vector<double> cos_z, sin_z;
};
ScanAngles scan_angles(const RotationGrid& grid);

// Stops before the scan: delta_rot not greater than 0 (status -1); a step that gives
// more rotation values or grid points than scan_limits allows, or that cannot change the
// angles at all (status 1, naming the scan file `path` and delta_rot).
void check_rotation_grid(const RotationGrid& grid, const std::string& path);

// Gaussian evaluations of the whole scan: grid points x azimuth samples x normals.
double scan_gaussians(const ScanModel& model, const RotationGrid& grid);
// Stops with status 1 when the scan would take more than scan_limits::max_gaussians.
void check_scan_work(const ScanModel& model, const RotationGrid& grid, const std::string& path);

// Grid points first .. last-1 in scan order (point p lies at rot_y[p / nz], rot_z[p % nz]
// with nz rot_z values) into out[0 .. last-first-1].
void compute_grid_points(const ScanModel& model, const ScanAngles& angles, long first, long last, ScanWorkspace& ws,
                         GridPoint* out);

// Progress of the rot_y loop in whole percent (100 when the range is a single angle).
int scan_progress(double rot_y, double rot_y_min, double rot_y_max);

constexpr const char* kResultHeader = "rot_y\trot_z\tIntensity_texture\tIntensity_other\talien_texture(%)\n";

// Result table of the reflection in the project folder.
std::string result_scan_path(const std::string& folder, const std::string& hkl);

// The scan as values, beyond its table: the size of the grid and the maximum. The table
// itself is not held (up to scan_limits::max_grid_points points, 4 GB as GridPoints);
// compute_scan hands it on in scan order while it computes it.
struct ScanResult {
    long rot_y_count = 0, rot_z_count = 0;  // values of each angle; rot_y_count * rot_z_count grid points
    ScanMaximum maximum;                    // the accepted point of highest measured intensity
};

// Where the grid goes while the scan runs; either may be empty.
struct ScanSink {
    // Consecutive grid points of one rot_y row, in scan order, as soon as their block is
    // computed: a row may come in several pieces, a piece never spans two rows.
    std::function<void(const GridPoint* points, long count)> points;
    // The whole block as computed, before its row pieces go to `points`: grid points first ..
    // first + count - 1 in scan order, possibly from several rows.
    std::function<void(const GridPoint* points, long first, long count)> block;
    // Row `row` (at rot_y) is complete: every point of it has been handed on. Called for
    // every rot_y value in order, also when there are no rot_z values.
    std::function<void(long row, double rot_y)> row_done;
};

// Walks the grid (rot_y outer, rot_z inner, both by repeated addition of delta_rot, end
// values included) and finds the maximum of the points accepted within `tolerance`.
// Blocks of grid points are computed on `threads` threads (0: all), then handed to `sink` in
// scan order, so nothing depends on the number of threads. Writes nothing itself. The
// grid must have passed check_rotation_grid.
ScanResult compute_scan(const ScanModel& model, const RotationGrid& grid, double tolerance, int threads,
                        const ScanSink& sink = {});

// Writers of the scan's texts; numbers in the stream's format.
// kResultHeader, the first line of the result table.
void write_result_header(std::ostream& result);
// One line per point: rot_y, rot_z, both intensities and alien_texture, tab-separated.
void write_result_points(std::ostream& result, const GridPoint* points, long count);
// One line per point of the gnuplot map: rot_y, rot_z and the intensity of the measured
// components when the point is accepted within `tolerance`, 0 when not.
void write_map_points(std::ostream& map, const GridPoint* points, long count, double tolerance);
// The empty line that ends a rot_y row of the map.
void write_map_row_end(std::ostream& map);
// "\r scanning... <percent> %", flushed at once: the progress after the row at rot_y.
void write_scan_progress(std::ostream& console, double rot_y, const RotationGrid& grid);
// "\n\n Maximum Intensity: <I> at rot_y = <y> , rot_z = <z>\n".
void write_scan_maximum(std::ostream& out, const ScanMaximum& maximum);

// The lines of grid points first .. first + count - 1 (points[0 .. count - 1], nz points per
// row) appended to `result` as write_result_points writes them and, when `map` is given, to
// *map as write_map_points writes them with the empty line after each point ending a row.
void append_scan_lines(const GridPoint* points, long first, long count, long nz, double tolerance,
                       std::string& result, std::string* map);
// The same lines written to the tables (the map when not null): formatted in pieces on
// `threads` threads (0: all) and written in order, so the text does not depend on the count.
void write_scan_block(const GridPoint* points, long first, long count, long nz, double tolerance,
                      std::ostream& result, std::ostream* map, int threads);

// compute_scan with every text written as it goes: the header and every point to
// `result`, the map to *map (none when null), the progress to `console`; returns the maximum.
ScanMaximum write_scan_tables(const ScanModel& model, const RotationGrid& grid, double tolerance,
                              std::ostream& result, std::ostream* map, std::ostream& console, int threads);
// The same with the map.
ScanMaximum run_scan(const ScanModel& model, const RotationGrid& grid, double tolerance, std::ostream& result,
                     std::ostream& map, std::ostream& console, int threads);

}  // namespace qorv
