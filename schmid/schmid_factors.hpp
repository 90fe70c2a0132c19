// Schmid and Taylor factors: the load direction, the Schmid factors of every slip system
// in the preferred orientation of each texture component, and the plain (random) and
// texture-weighted averages of the orientation grid with their Taylor factors.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "reflections.hpp"
#include "result_file.hpp"
#include "schmid_grid.hpp"
#include "slip_systems.hpp"
#include "texture.hpp"

namespace qorv {

// Closes a result file. One that could not be written in full (a full disk, a device
// in its place) is emptied and the run stops with status 1: a run never leaves part of
// a result behind as if it were the whole.
void close_result_file(std::ofstream& file, const std::string& path);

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

// One real pair of a slip system in the preferred orientation of a component.
struct PreferredPair {
    int component = 0;              // T, 1..N
    int system = 0;                 // index of the slip system
    int direction = 0, plane = 0;   // of the pair within the slip system
    double angle = 0.0;             // between the direction and the plane normal, degrees
    SchmidPair factor;
};

// The Schmid factors of the preferred orientations: every real pair (component, then
// slip system, direction and plane order) and the largest factor per component T (1..N,
// slot 0 empty) and slip system.
struct PreferredSchmidFactors {
    std::vector<PreferredPair> pairs;
    std::vector<std::vector<PreferredMax>> maxima;
};
PreferredSchmidFactors preferred_schmid_factors(const std::vector<SlipSystem>& systems,
                                                const std::vector<OrientedSlipSystems>& preferred, const Vec3& load);

// The report's list of the pairs.
void write_preferred_pairs(std::ostream& report, CrystalSystem system, const std::vector<SlipSystem>& systems,
                           const PreferredSchmidFactors& factors);

// The largest factor of every component and slip system that has a real pair (console
// and results).
void write_preferred_maxima(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                            const PreferredSchmidFactors& factors);

// The averages of the orientation grid: the random average with its Taylor factor, each
// component's weighted average and Taylor factor (1..N, slot 0 unused), the random average
// of every slip system and their mean with its Taylor factor.
struct SchmidAverages {
    double random = 0.0, random_taylor = 0.0;        // C / D and its inverse
    std::vector<double> texture, texture_taylor;      // A / B and B / A
    std::vector<double> slip_system;                  // R / K
    double mean = 0.0, mean_taylor = 0.0;             // of the slip systems' averages: sum / count, count / sum
};
SchmidAverages schmid_averages(const GridSums& sums);

// The random average with its Taylor factor, then each component's weighted average and
// Taylor factor (console and results).
void write_texture_averages(std::ostream& console, std::ostream& results, const SchmidAverages& averages);

// The random average of every slip system (console and results) and their mean with
// its Taylor factor (console).
void write_random_averages(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                           const SchmidAverages& averages);

}  // namespace qorv
