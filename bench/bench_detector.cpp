// The detector tool: the ring image of a million pixels, the purity integrals along the
// rings, and the image and purity stages of a run with their tables written.
#ifdef QORV_HAVE_detector
#include <cmath>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "detector_model.hpp"
#include "detector_reference.hpp"
#include "peak_purity.hpp"
#include "ring_image.hpp"

namespace {

using namespace qorv;

// Copper-like reflections (2theta, multiplicity) and T peak components whose laboratory
// normals point in random directions, |F|^2 of 1000 for every plane.
DetectorModel make_model(const std::vector<double>& two_theta, const std::vector<int>& multiplicity, int T,
                         double FWHM) {
    DetectorModel m;
    // A fixed seed makes every call build the same normals, so the reference and fast forms of a
    // kernel work on identical models.
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss;
    m.two_theta = two_theta;
    for (int M : multiplicity) {
        m.F2.push_back(std::vector<double>(M, 1000.0));
        m.F2_sum.push_back(1000.0 * M);
    }
    // Index 0 of norm, sigma and measured is a slot ahead of the components: norm 0.3/(4 pi),
    // sigma 0, not measured. Components therefore run from 1 to T, and normals gets T + 1 entries
    // with normals[0] left empty.
    m.norm = {0.3 / (4 * kPi)};
    m.sigma = {0.0};
    m.measured = {0};
    m.normals.resize(T + 1);
    for (int c = 1; c <= T; ++c) {
        m.norm.push_back(5.0 + c);
        m.sigma.push_back(FWHM / kFwhmToSigma);
        // Only component 1 is marked as measured.
        m.measured.push_back(c == 1);
        for (int M : multiplicity) {
            std::vector<Vec3> e;
            for (int j = 0; j < M; ++j) {
                // Normalising a vector of three independent standard normals gives a direction
                // spread uniformly over the sphere.
                const Vec3 v{gauss(rng), gauss(rng), gauss(rng)};
                const double n = std::sqrt(norm2(v));
                e.push_back({v.x / n, v.y / n, v.z / n});
            }
            m.normals[c].push_back(e);
        }
    }
    m.LP_parameter = 26.6;
    return m;
}

// The copper example's detector at a resolution of 620 steps: 621 x 1622 pixels.
struct ImageWorkload {
    // Five reflections with multiplicities 8+6+12+24+8 = 58 planes each, for two components of
    // FWHM 0.2.
    DetectorModel model = make_model({43.32, 50.45, 74.12, 89.92, 95.13}, {8, 6, 12, 24, 8}, 2, 0.2);
    ImageSettings settings;
    DetectorGeometry geometry;
    double gaussians = 0.0;  // Gaussians of one image: components x planes of every lit pixel

    ImageWorkload() {
        PlotData plot;
        plot.min_2theta = 35;
        plot.max_2theta = 100;
        plot.min_phi = -90;
        plot.max_phi = 90;
        plot.detector_height = 160;
        // Smoke runs shrink the resolution from 620 to 20 steps, so the image and the Gaussian
        // count both fall.
        plot.det_resolution = qorv_bench::smoke() ? 20 : 620;
        plot.contrast = 2000;
        plot.sig_th = 0.4 / kFwhmToSigma;
        plot.th_range = 2;
        plot.band = 10;
        plot.plot_band_area = "y";
        settings = image_settings(plot, 100);
        geometry = detector_geometry(plot);
        // Counts the Gaussians of one image the same way the image visits pixels. A pixel off the
        // frame adds 2 components x planes for each reflection within th_range of its 2theta. For
        // example, a pixel at 2theta 44 lies within 2 degrees of 43.32 and adds 2 x 8 = 16.
        for (long long a = 0; a < image_columns(geometry); ++a) {
            const double p = column_p(geometry, a);
            for (long long b = 0; b < image_rows(geometry); ++b) {
                const double q = row_q(geometry, b);
                // Frame pixels are skipped and add nothing to the count.
                if (on_frame(geometry, p, q)) continue;
                const PixelAngles angles = pixel_angles(settings.D, p, q);
                for (std::size_t i = 0; i < model.two_theta.size(); ++i)
                    if (std::fabs(angles.two_theta - model.two_theta[i]) <= settings.th_range)
                        gaussians += 2.0 * static_cast<double>(model.F2[i].size());
            }
        }
    }
};

// Twelve rings over the visible half (1801 azimuths each), four components.
struct PurityWorkload {
    DetectorModel model = make_model({43.3, 50.4, 74.1, 89.9, 95.1, 116.9, 136.5, 144.7, 60.2, 66.8, 81.2, 100.5},
                                     {8, 6, 12, 24, 8, 6, 24, 24, 24, 12, 48, 24}, 4, 0.2);
    std::vector<RingWindow> windows;
    double gaussians = 0.0;

    PurityWorkload() {
        // Each ring is integrated from -90 to +90 degrees of azimuth, or from -2 to +2 in smoke
        // runs.
        const double half = qorv_bench::smoke() ? 2 : 90;
        windows.assign(model.two_theta.size(), RingWindow{-half, half, true});
        // Four components x planes x (intervals + 1) azimuth samples per ring.
        for (std::size_t i = 0; i < windows.size(); ++i)
            gaussians += 4.0 * static_cast<double>(model.F2[i].size()) * (azimuth_intervals(windows[i]) + 1);
    }
};

double g_sink = 0;

const bool registered = [] {
    // The workloads are static and built once, on first registration, so the capture-less lambdas
    // below can reach them by name.
    static const ImageWorkload image;
    static const PurityWorkload purity;

    qorv_bench::register_kernel(
        "detector_image",
        [] {
            // The reference form fills one column of rows at a time. Adding its middle value to
            // g_sink keeps the result in use.
            std::vector<double> column(static_cast<std::size_t>(image_rows(image.geometry)));
            for (long long a = 0; a < image_columns(image.geometry); ++a) {
                qorv_reference::image_column(image.model, image.settings, image.geometry, a, column.data());
                g_sink += column[column.size() / 2];
            }
        },
        [](int threads) {
            const long long columns = image_columns(image.geometry), rows = image_rows(image.geometry);
            // The fast form works on blocks of columns sized for the thread count. The last block
            // is clipped by std::min to the columns that remain.
            const long long block = image_block_columns(image.geometry, threads);
            std::vector<double> values(static_cast<std::size_t>(block * rows));
            for (long long first = 0; first < columns; first += block) {
                image_block(image.model, image.settings, image.geometry, first, std::min(block, columns - first),
                            values.data(), threads);
                g_sink += values[static_cast<std::size_t>(rows / 2)];
            }
        },
        image.gaussians);

    qorv_bench::register_kernel(
        "detector_purity",
        [] {
            // One buffer of 1801 entries for each of the three per-azimuth arrays, matching the
            // 1801 azimuths of a ring.
            std::vector<double> a(1801), b(1801), c(1801);
            for (std::size_t i = 0; i < purity.windows.size(); ++i)
                g_sink += qorv_reference::integrate_ring(purity.model, i, purity.windows[i], a.data(), b.data(),
                                                         c.data())
                              .main;
        },
        [](int threads) {
            // One call integrates all twelve rings on `threads` threads.
            for (const PeakIntegrals& I : integrate_rings(purity.model, purity.windows, threads)) g_sink += I.main;
        },
        purity.gaussians);

    // The image and purity stages of a run of the copper example at a million pixels,
    // with DS_rings.dat and pattern.dat written.
    static const std::vector<RingWindow> copper_windows(image.model.two_theta.size(), RingWindow{-2.9, 2.9, true});
    // A Gaussian count of 0 leaves out the gauss_per_s counter, since register_kernel adds it only
    // for counts above 0.
    qorv_bench::register_kernel(
        "detector_run",
        [] {
            // The written tables land in the shared scratch directory instead of the working
            // directory.
            qorv_bench::in_scratch_directory([] {
                std::vector<double> a(100), b(100), c(100);
                for (std::size_t i = 0; i < copper_windows.size(); ++i)
                    g_sink += qorv_reference::integrate_ring(image.model, i, copper_windows[i], a.data(), b.data(),
                                                             c.data())
                                  .rand;
                qorv_reference::write_ring_image(image.model, image.settings, image.geometry);
            });
        },
        [](int threads) {
            qorv_bench::in_scratch_directory([threads] {
                // Console output of both stages goes to a stream that discards it.
                std::ostream& quiet = qorv_bench::null_stream();
                g_sink += peak_purity(image.model, copper_windows, threads).max_total;
                ring_image_tables(image.model, image.settings, image.geometry, true, quiet, quiet, threads);
            });
        },
        0);
    return true;
}();

}  // namespace
#endif
