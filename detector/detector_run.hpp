// Steps of the detector tool's run that are not shared with other tools: the check of
// the plot data, the permutations, the parameter echo and the clean-up of the working
// directory.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "detector_model.hpp"
#include "params.hpp"
#include "peak_purity.hpp"
#include "reflections.hpp"
#include "ring_image.hpp"
#include "scattering.hpp"
#include "texture.hpp"

namespace qorv {

namespace detector {
// Largest integrated band, mm (ten metres): the search for a height that a ring reaches
// walks through the band in steps of 0.01 mm.
constexpr double kMaxBand = 1e4;
}  // namespace detector

// Stops with status 1, naming the plot data file `path` and the value, when the plot data
// cannot give a result: a band below 0 or above detector::kMaxBand, a constant azimuth window (band
// 0) wider than a full turn, or, when the image is asked for, an image whose steps are not
// finite or too many (see image_is_drawable).
void check_plot_data(const PlotData& plot, const std::string& path);

// Most Gaussians a run may evaluate: about half an hour on two cores, ten thousand times
// a copper image of a million pixels.
constexpr double kMaxGaussians = 1e12;

// Gaussians of the purity integrals: every azimuth sample of every ring times the
// components and the planes of its reflection.
double purity_gaussians(const DetectorModel& model, const std::vector<RingWindow>& windows);

// Gaussians the image needs at most: every pixel as if each 2theta window held it, times
// the components and the planes of every reflection.
double image_gaussians_bound(const DetectorModel& model, const DetectorGeometry& geometry);

// Stops with status 1 before the purity integrals when they, or the image when one is
// asked for, would evaluate more than kMaxGaussians Gaussians: naming num_text in the
// texture file for the integrals, det_resolution in the plot data file for the image.
void check_detector_work(const DetectorModel& model, const std::vector<RingWindow>& windows, const PlotData& plot,
                         const std::string& plot_path, const std::string& texture_path);

// The equivalent planes of every reflection. False (nothing printed after the heading)
// when the crystal keyword is neither cubic nor hexagonal; the run then ends silently.
bool list_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                       std::vector<PlaneList>& planes, std::ostream& out);

// The input parameters printed after the scattering tables of the diffraction card.
void echo_detector_parameters(const PlotData& plot, const ExperimentalData& exp,
                              const std::vector<Reflection>& reflections, const CrystalData& crystal,
                              const TextureTable& table, std::ostream& out);

// Deletes the tables and scripts of the run from the working directory (missing ones are
// ignored). A pattern_components.dat there that is the project folder's own result (the
// run was started inside its project folder) is kept.
void remove_working_files(const std::string& folder);

}  // namespace qorv
