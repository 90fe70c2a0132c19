// The orientation scan: the sample is turned about the laboratory y axis and then about
// the laboratory z axis over a grid of angles; at every grid point the intensity of one
// reflection is integrated along an arc of its Debye ring, split into the measured
// components and the others.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "scan_input.hpp"
#include "texture.hpp"

namespace qorv {

// Azimuth sampling step along the Debye ring, degrees.
constexpr double kAzimuthStep = 0.1;

// Number of azimuth intervals between the limits, floor(|max_phi - min_phi| / 0.1), as a
// double so that a range of any size (or not a number) can be judged before use.
double azimuth_interval_count(double min_phi, double max_phi);

// Everything a grid point needs, prepared once before the scan. Component T (1..N) is
// stored at index T - 1; plane i of component T at (T - 1) * multip + i.
struct ScanModel {
    int multip = 0;
    int num_text = 0;
    std::vector<Vec3> normals;   // laboratory-frame plane normals
    std::vector<double> sigma;   // FWHM / 2.35482
    std::vector<double> norm;    // normalization constant
    std::vector<char> measured;  // 1 for a component whose measured text is exactly "y"
    double F2 = 0.0;             // |F|^2 of the reflection
    double LP = 0.0;             // Lorentz-polarization factor of the reflection
    int N = 0;                   // azimuth intervals; samples 0..N
    double h = 0.0;              // integration step |max_phi - min_phi| / N, degrees
    std::vector<Vec3> g;         // unit scattering vector at every azimuth sample
};

// lab[T][0][i]: laboratory-frame normal of plane i of component T (one reflection);
// norm[T] as the normalization step gives it. The limits must give at least one interval.
ScanModel make_scan_model(const ReflectionNormals& lab, int multip, const TextureTable& table,
                          const std::vector<double>& norm, double F2, double LP, double two_theta, double min_phi,
                          double max_phi);

// Scratch arrays of one scanning thread, allocated once.
struct ScanWorkspace {
    std::vector<Vec3> after_y;   // normals turned about y
    std::vector<Vec3> after_yz;  // normals turned about y, then about z
    std::vector<double> p_tex;   // azimuth profile of the measured components
    std::vector<double> p_oth;   // azimuth profile of the other components
};
ScanWorkspace make_scan_workspace(const ScanModel& model);

// Right-handed rotations about the laboratory axes, angle in degrees.
void rotate_about_y(const Vec3* in, int count, double rot_y, Vec3* out);
void rotate_about_z(const Vec3* in, int count, double rot_z, Vec3* out);

// Profiles along the ring for the given normals (num_text * multip of them).
void azimuth_profiles(const ScanModel& model, const Vec3* normals, double* p_tex, double* p_oth);

struct GridPoint {
    double rot_y = 0.0, rot_z = 0.0;
    double intensity_texture = 0.0;  // measured components
    double intensity_other = 0.0;    // every other component
    double alien_texture = 0.0;      // share of the other components, percent
};

// Turns every normal about y; once per rot_y.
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

// Empty when both rotations can be stepped; otherwise the message: delta_rot not greater
// than 0, or too small to change the angles in the scanned range.
std::string rotation_grid_problem(const RotationGrid& grid);
// Stops with status -1 when the grid cannot be stepped.
void check_rotation_grid(const RotationGrid& grid);

// Progress of the rot_y loop in whole percent (100 when the range is a single angle).
int scan_progress(double rot_y, double rot_y_min, double rot_y_max);

constexpr const char* kResultHeader = "rot_y\trot_z\tIntensity_texture\tIntensity_other\talien_texture(%)\n";

// Result table of the reflection in the project folder.
std::string result_scan_path(const std::string& folder, const std::string& hkl);

// Walks the grid (rot_y outer, rot_z inner, both by repeated addition of delta_rot, end
// values included): writes the header and every point to `result`, the accepted
// intensities as a gnuplot grid to `map`, the progress to `console`; returns the maximum.
ScanMaximum run_scan(const ScanModel& model, const RotationGrid& grid, double tolerance, std::ostream& result,
                     std::ostream& map, std::ostream& console);

}  // namespace qorv
