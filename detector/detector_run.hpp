// Steps of the detector tool's run that are not shared with other tools: the check of
// the plot data, the permutations, the parameter echo and the clean-up of the working
// directory.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "params.hpp"
#include "reflections.hpp"
#include "texture.hpp"

namespace qorv {

// Largest integrated band, mm (ten metres): the search for a height that a ring reaches
// walks through the band in steps of 0.01 mm.
constexpr double kMaxBand = 1e4;

// Stops with status 1, naming the plot data file `path` and the value, when the plot data
// cannot give a result: a band below 0 or above kMaxBand, a constant azimuth window (band
// 0) wider than a full turn, or, when the image is asked for, an image whose steps are not
// finite or too many (see image_is_drawable).
void check_plot_data(const PlotData& plot, const std::string& path);

// The equivalent planes of every reflection. False (nothing printed after the heading)
// when the crystal keyword is neither cubic nor hexagonal; the run then ends silently.
bool list_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                       std::vector<PlaneList>& planes, std::ostream& out);

// The input parameters printed after the scattering tables of the diffraction card.
void echo_detector_parameters(const PlotData& plot, const ExperimentalData& exp,
                              const std::vector<Reflection>& reflections, const CrystalData& crystal,
                              const TextureTable& table, std::ostream& out);

// Deletes the tables and scripts of the run from the working directory (missing ones are
// ignored).
void remove_working_files();

}  // namespace qorv
