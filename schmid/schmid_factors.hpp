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

// Schmid factors of every real pair in every component's preferred orientation (report)
// and the largest one per component and slip system (console and results). Returns
// them per component T (1..N, slot 0 empty) and slip system.
std::vector<std::vector<PreferredMax>> preferred_schmid_factors(std::ostream& console, std::ostream& report,
                                                                std::ostream& results, CrystalSystem system,
                                                                const std::vector<SlipSystem>& systems,
                                                                const std::vector<OrientedSlipSystems>& preferred,
                                                                const Vec3& load);

// The random average with its Taylor factor, then each component's weighted average and
// Taylor factor (console and results).
void write_texture_averages(std::ostream& console, std::ostream& results, const GridSums& sums);

// The random average of every slip system (console and results) and their mean with
// its Taylor factor (console).
void write_random_averages(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                           const GridSums& sums);

}  // namespace qorv
