// Peak purity: the azimuth range of every Debye ring inside the integrated band of the
// detector, the intensity along that range split into the measured components, the other
// components and the random part, and the per-peak table pattern_components.dat.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "azimuth.hpp"
#include "run_context.hpp"

#include "detector_model.hpp"

namespace qorv {

// The azimuth range integrated along the ring of one reflection: from phi_a (upper band
// edge) to phi_b (lower band edge), degrees. `on_detector` is false when the limits are the
// codes for a ring that misses the band or a 2theta outside (0, 180).
struct RingWindow {
    double phi_a = 0.0;
    double phi_b = 0.0;
    bool on_detector = true;
};

// Limits of every ring inside the band of height `band` (mm) centred on the equator of the
// cylinder of radius D (mm).
std::vector<RingWindow> band_phi_limits(double band, const std::vector<double>& two_theta, double D);

// Prints the table of the rings' limits ("2theta / min-max phi").
void write_band_limits(const std::vector<double>& two_theta, const std::vector<RingWindow>& windows,
                       std::ostream& out);

// The same window min_phi .. max_phi for each of n rings (a band of height 0).
std::vector<RingWindow> constant_phi_windows(double min_phi, double max_phi, std::size_t n);

// Prints the listing of the constant windows.
void write_constant_phi_windows(const std::vector<RingWindow>& windows, std::ostream& out);

// Number of azimuth intervals of a window: the Simpson intervals of its width in steps of
// 0.1 degrees (even, at least 2); 0 for a window of no width (or one that is not finite).
int azimuth_intervals(const RingWindow& window);

struct PeakIntegrals {
    double main = 0.0;
    double other = 0.0;
    double rand = 0.0;
};

// The integrals of every ring over its window: the three parts (times the
// Lorentz-polarization factor) sampled at the N + 1 azimuths from phi_a to phi_b and
// integrated with the Simpson rule over the whole window (N is even). A window
// with N = 0 or off the detector gives zero. The samples of all rings are computed in
// blocks on the threads of the run, vectorised across the samples of a block; each ring's
// Simpson sums run in sample order afterwards, so the numbers do not depend on the threads.
std::vector<PeakIntegrals> integrate_rings(const DetectorModel& model, const std::vector<RingWindow>& windows,
                                           int threads);

// The purity of every peak: the integrals of its ring, their shares and the intensity
// relative to the strongest peak.
struct PurityTable {
    std::vector<PeakIntegrals> integrals;               // I_main, I_other, I_rand of every ring
    std::vector<double> main_pct, other_pct, rand_pct;  // shares of the total, percent
    std::vector<double> total;                          // I_main + I_other + I_rand
    std::vector<double> I_norm;                         // 100 total / max total (0 for all when it is 0)
    std::vector<char> integrated;                       // false: no azimuth range to integrate
    double max_total = 0.0;
};

// Shares of a peak; a total of 0 gives shares of 0.
void peak_shares(const PeakIntegrals& I, double& main_pct, double& other_pct, double& rand_pct, double& total);

// The table of the integrals of the rings over their windows.
PurityTable purity_table(const std::vector<PeakIntegrals>& integrals, const std::vector<RingWindow>& windows);

// Integrates every ring over its window (integrate_rings) and forms the table.
PurityTable peak_purity(const DetectorModel& model, const std::vector<RingWindow>& windows, int threads);

// Prints the purity table with the absolute integrals, a warning for every ring without an
// azimuth range, and the maximum intensity.
void write_purity_table(const std::vector<Reflection>& reflections, const std::vector<RingWindow>& windows,
                        const PurityTable& table, std::ostream& out);

// Prints the table of the shares and normalized intensities and writes it to `path`
// (pattern_components.dat).
void write_pattern_components(const std::vector<Reflection>& reflections, const PurityTable& table,
                              const std::string& path, std::ostream& out);

}  // namespace qorv
