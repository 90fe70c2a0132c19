// Schmid and Taylor factors: the load direction, the Schmid factors of every slip system
// in the preferred orientation of each texture component, the orientation grid with its
// plain (random) and texture-weighted averages, and the Taylor factors.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "reflections.hpp"
#include "slip_systems.hpp"
#include "texture.hpp"

namespace qorv {

// Creates (empties) a result file; stops with status 1 when it cannot be created, so
// that a run never reports success without its results.
std::ofstream create_result_file(const std::string& path);

// Stops with status 1 unless the grid step lets the orientation loops end.
void check_grid_step(double grid_step);

// Prints the load as read, stops with status 2 when it has no direction (zero, or a
// length that is not finite), scales it to unit length and prints it with the number of
// slip systems. Returns the unit load direction.
Vec3 process_load_direction(std::ostream& out, Vec3 load, int slip_count);

// Angles of the slip direction (lambda) and of the slip-plane normal (theta) with the
// load, in degrees, and the Schmid factor |cos lambda cos theta| (0 below 0.001).
struct SchmidPair {
    double lambda = 0.0, theta = 0.0, m = 0.0;
};
SchmidPair schmid_pair(const Vec3& b, const Vec3& n, const Vec3& load);

// Largest Schmid factor of the real pairs of one slip system in one orientation.
struct PreferredMax {
    double max = 0.0;
    bool found = false;  // the slip system has a real pair
};

// Schmid factors of every real pair in every component's preferred orientation (report)
// and the largest one per component and slip system (console and results). Returns
// them per component T (1..N, slot 0 empty) and slip system.
std::vector<std::vector<PreferredMax>> preferred_schmid_factors(std::ostream& console, std::ostream& report,
                                                                std::ostream& results, CrystalSystem system,
                                                                const std::vector<SlipSystem>& systems,
                                                                const std::vector<OrientedSlipSystems>& preferred,
                                                                const Vec3& load);

// Values first, first + step, ... up to and including last (repeated addition).
std::vector<double> grid_values(double first, double last, double step);

// The orientation grid: alpha (outer), beta, gamma (inner) in degrees.
struct OrientationGrid {
    std::vector<double> alpha, beta, gamma;
    double alpha_end = 0.0;  // upper end of the alpha range, for the progress line
};
// Cubic: 0..90 on all three angles. Hexagonal: alpha 0..180, beta -90..90, gamma 0..60.
OrientationGrid orientation_grid(CrystalSystem system, double grid_step);

// A step that makes the grid loops end: greater than 0 and large enough to advance an
// angle of 180 degrees.
bool grid_step_usable(double grid_step);

// Everything the grid needs, as plain arrays. Slip system s owns the directions
// b[b_first[s] .. b_first[s + 1]) and the plane normals n[n_first[s] .. n_first[s + 1]).
// Component T's preferred-orientation vectors start at (T - 1) * b.size() in b_pref and
// at (T - 1) * n.size() in n_pref.
struct SchmidGridModel {
    int slip_count = 0;
    int component_count = 0;
    std::vector<int> b_first, n_first;
    std::vector<Vec3> b, n;             // crystal frame
    std::vector<Vec3> b_pref, n_pref;   // preferred orientation of every component
    std::vector<double> sigma, norm;    // per component T (slot 0 unused)
    Vec3 load;                          // unit load direction
};

SchmidGridModel make_grid_model(const std::vector<SlipSystem>& systems,
                                const std::vector<OrientedSlipSystems>& preferred, const TextureTable& table,
                                const std::vector<double>& norm, const Vec3& load);

// Accumulators of the grid: per component A (sum of m w_b w_n) and B (sum of w_b w_n),
// the plain sum C of m and its count D, and per slip system R (sum of m) and K (count).
struct GridSums {
    std::vector<double> A, B;
    double C = 0.0;
    long long D = 0;
    std::vector<double> R;
    std::vector<long long> K;
};
GridSums make_grid_sums(const SchmidGridModel& model);

// Rotated vectors of one slip system, sized once for the largest family.
struct GridWorkspace {
    std::vector<Vec3> b, n;
};
GridWorkspace make_grid_workspace(const SchmidGridModel& model);

// Largest Schmid factor among the real pairs and the first pair (loop order: direction
// outer, plane inner) that reaches it; i = j = -1 when no pair has m > 0.
struct BestPair {
    double max = 0.0;
    int i = -1, j = -1;
};
BestPair best_schmid_pair(const Vec3* b, int nb, const Vec3* n, int nn, const Vec3& load);

// Adds one grid orientation to the sums and stores the largest Schmid factor of every
// slip system in max_per_slip[0 .. slip_count). When no pair of a slip system reaches
// m > 0 its weight product is 0.
void schmid_grid_orientation(const SchmidGridModel& model, const EulerTriple& orientation, GridWorkspace& work,
                             GridSums& sums, double* max_per_slip);

// All (beta, gamma) orientations of one alpha value; row_max receives
// beta.size() * gamma.size() * slip_count values (beta outer, gamma, slip system inner).
void schmid_grid_row(const SchmidGridModel& model, double alpha, const std::vector<double>& beta,
                     const std::vector<double>& gamma, GridWorkspace& work, GridSums& sums, double* row_max);

// Runs the whole grid: the table of largest Schmid factors goes to the report, a
// progress line to the console after every alpha value.
GridSums run_orientation_grid(std::ostream& console, std::ostream& report, const SchmidGridModel& model,
                              const OrientationGrid& grid);

// The random average with its Taylor factor, then each component's weighted average and
// Taylor factor (console and results).
void write_texture_averages(std::ostream& console, std::ostream& results, const GridSums& sums);

// The random average of every slip system (console and results) and their mean with
// its Taylor factor (console).
void write_random_averages(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                           const GridSums& sums);

}  // namespace qorv
