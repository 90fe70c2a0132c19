// The orientation grid of the Schmid tool: the grid itself and the bounds on its size,
// the plain-array model of the slip systems it turns, the kernel that finds the largest
// Schmid factor of every slip system at every grid orientation with the texture weights,
// the walk that sums the random and texture-weighted averages, and the writer of its
// table.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "reflections.hpp"
#include "run_context.hpp"
#include "slip_systems.hpp"
#include "texture.hpp"

namespace qorv {

// Bounds on the work of one run, far above any real use (a 1 degree hexagonal grid has
// about 2 million orientations). Beyond them the report alone would fill tens of
// gigabytes and the grid would run for days.
namespace schmid_limits {
constexpr double max_grid_orientations = 1e8;
constexpr int max_slip_systems = 10000;
constexpr double max_grid_evaluations = 1e9;    // orientations x slip systems = report lines
constexpr double max_grid_weights = 1e11;       // orientations x slip systems x components
constexpr double max_component_vectors = 1e7;   // components x directions and plane normals
}  // namespace schmid_limits

// Values first, first + step, ... up to and including last (repeated addition).
std::vector<double> grid_values(double first, double last, double step);

// The orientation grid: alpha (outer), beta, gamma (inner) in degrees. Orientation o
// of the loop order is (alpha[o / (nb ng)], beta[(o / ng) % nb], gamma[o % ng]). Every
// orientation stands for the volume of its cell of orientation space: the product of
// its alpha and gamma arcs (half-way to the neighbours, around the period) and the
// integral of sin(beta) over its beta cell; averages over the grid weight each
// orientation with it, so that they are averages over uniformly distributed
// orientations.
struct OrientationGrid {
    std::vector<double> alpha, beta, gamma;
    std::vector<double> alpha_weight, beta_weight, gamma_weight;  // empty: all 1
    double alpha_end = 0.0;  // the last alpha value, for the progress line
};
// Up to the symmetry of the crystal every orientation lies in the ranges alpha 0 .. <360,
// beta 0 .. 90 and gamma 0 .. <90 (cubic) or 0 .. <60 (hexagonal): gamma takes the turn
// about the crystal's fourfold or sixfold z axis, beta 90 .. 180 the twofold x axis.
OrientationGrid orientation_grid(CrystalSystem system, double grid_step);

long grid_size(const OrientationGrid& grid);
EulerTriple grid_orientation(const OrientationGrid& grid, long o);
// The volume weight of orientation o.
double grid_weight(const OrientationGrid& grid, long o);
// Percent of the run done after the alpha value: 100 alpha / alpha_end (100 for a grid
// of one alpha value).
int grid_progress(const OrientationGrid& grid, double alpha);

// A step that makes the grid loops end: greater than 0 and large enough to advance an
// angle of 180 degrees.
bool grid_step_usable(double grid_step);

// Number of orientations the grid of this step would have (up to rounding of the last
// value of each angle), computed without building it.
double grid_orientation_estimate(CrystalSystem system, double grid_step);

// Stops with status 1, naming the file and the value, unless the step makes a grid of
// at most schmid_limits::max_grid_orientations orientations.
void check_grid_step(const std::string& path, double grid_step, CrystalSystem system);

// Stops with status 1, naming the file and the count, when Slip-systems.dat has more
// slip systems than the run accepts, or the grid would evaluate them more often than
// schmid_limits::max_grid_evaluations or weight them more often than
// schmid_limits::max_grid_weights.
void check_slip_system_count(const std::string& path, int slip_count, double grid_orientations, int components);

// Stops with status 1, naming the file and the count, when the equivalent directions and
// plane normals of all slip systems, held in the frame of every component, would be more
// than schmid_limits::max_component_vectors.
void check_slip_vector_count(const std::string& path, const std::vector<SlipSystem>& systems, int components);

// Everything the grid needs, as plain arrays. Slip system s owns the directions
// b[b_first[s] .. b_first[s + 1]) and the plane normals n[n_first[s] .. n_first[s + 1]).
// Component T's preferred-orientation vectors start at (T - 1) * b.size() in b_pref and
// at (T - 1) * n.size() in n_pref. The crystal-frame vectors that differ from each other
// are listed once in ux, uy, uz (slip systems of one family share all of theirs, and
// families share planes or directions); b_unique and n_unique point every direction and
// normal to its entry there, so that each is turned once per orientation.
//
// The angle between a direction and a plane normal does not change when both are turned,
// so the direction-plane pairs that can be real are found once, in the crystal frame:
// slip system s has the candidate pairs pair_first[s] .. pair_first[s + 1] - 1, in loop
// order (direction outer, plane inner). A pair within 0.057 degree of perpendicular is
// real in every orientation; one whose angle lies near the bounds of the test (pair_test
// set) is tested again in each orientation, as turning may move it across.
struct SchmidGridModel {
    int slip_count = 0;
    int component_count = 0;
    std::vector<int> b_first, n_first;
    std::vector<Vec3> b, n;             // crystal frame
    std::vector<Vec3> b_pref, n_pref;   // preferred orientation of every component
    std::vector<double> sigma, norm;    // per component T (slot 0 unused)
    Vec3 load;                          // unit load direction
    std::vector<double> ux, uy, uz;     // the distinct crystal-frame vectors
    std::vector<int> b_unique, n_unique;
    std::vector<int> pair_first;        // per slip system, into the pair arrays
    std::vector<int> pair_i, pair_j;    // direction and plane of the pair within the slip system
    std::vector<int> pair_p, pair_q;    // their entries among the distinct vectors
    std::vector<char> pair_test;        // tested in every orientation
    std::vector<int> pair_tests;        // per slip system, its pairs so tested
};

SchmidGridModel make_grid_model(const std::vector<SlipSystem>& systems,
                                const std::vector<OrientedSlipSystems>& preferred, const TextureTable& table,
                                const std::vector<double>& norm, const Vec3& load);

// Accumulators of the grid, every term times the volume weight v of its orientation:
// per component A (sum of v m w_b w_n) and B (sum of v w_b w_n), the plain sum C of v m
// and D of v, and per slip system R (sum of v m) and K (sum of v).
struct GridSums {
    std::vector<double> A, B;
    double C = 0.0;
    double D = 0.0;
    std::vector<double> R;
    std::vector<double> K;
};
GridSums make_grid_sums(const SchmidGridModel& model);

// Schmid factors within this of the largest one of a slip system are equal: many pairs
// have mathematically equal factors, and rounding must not decide which of them gives
// the weights.
constexpr double kSchmidTie = 1e-9;

// Orientations first .. first + count - 1 of the grid. For each orientation o and slip
// system s: the largest Schmid factor m of the real pairs (0 when none reaches 0.001)
// goes to max_out[(o - first) *
// slip_count + s], and m w_b w_n and w_b w_n of the pair that gives it (the first in
// loop order whose factor lies within kSchmidTie of m) are added to A[T] and B[T] for
// every component T, in the order (o, s). w_b is the component's normalization constant
// times the Gaussian of sigma_T in the distance between the pair's direction and the
// nearest of the slip system's equivalent directions in the component's preferred
// orientation; w_n likewise for the plane normal. The weights so depend only on the grid
// orientation and the component's orientation, not on which of the equivalent Euler
// triples names it. A slip system without a
// pair with m > 0 adds nothing. Every term is multiplied by the orientation's volume
// weight. The Schmid factors are bit for bit those of the
// straightforward pair-by-pair form; the weights agree with it to rounding.
void schmid_grid_block(const SchmidGridModel& model, const OrientationGrid& grid, long first, long count,
                       double* max_out, double* A, double* B);

// Orientations per block of the grid run: fixed by the number of slip systems alone,
// so that the sums are the same for any number of threads.
long grid_block_size(int slip_count);

// Consecutive orientations first .. first + count - 1 of the grid and the largest
// Schmid factor of every slip system at each, at (o - first) * slip_count + s.
struct GridRows {
    long first = 0, count = 0;
    std::vector<double> max;  // may hold more than count orientations' worth
};

// Walks the whole grid and returns its sums: blocks of orientations computed in
// parallel, then handed to `rows` in grid order, a few blocks at a time (a fine grid's
// table is far larger than memory, so it is never held whole). The random sums C, D, R,
// K are summed orientation by orientation in loop order, the weighted sums A and B block
// by block in block order.
GridSums schmid_grid_sums(const SchmidGridModel& model, const OrientationGrid& grid,
                          const std::function<void(const GridRows&)>& rows, int threads);

// The heading of the report's table of largest Schmid factors.
void write_grid_heading(std::ostream& report);

// The report lines of these rows (formatted as the report stream formats numbers, block
// by block in parallel, written in order) and a progress line on the console for every
// alpha value they complete.
void write_grid_rows(std::ostream& console, std::ostream& report, const OrientationGrid& grid, int slip_count,
                     const GridRows& rows, int threads);

// The whole grid with its table and progress: the heading, then schmid_grid_sums with
// write_grid_rows.
GridSums run_orientation_grid(std::ostream& console, std::ostream& report, const SchmidGridModel& model,
                              const OrientationGrid& grid, int threads);

// Appends alpha, beta, gamma and the largest Schmid factor of every slip system, one
// line per orientation and slip system, for orientations first .. first + count - 1,
// with the number format of `format`.
void append_grid_lines(std::string& text, const std::ios_base& format, const OrientationGrid& grid, long first,
                       long count, int slip_count, const double* max);

}  // namespace qorv
