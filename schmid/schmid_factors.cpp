/*
 * Turns slip-system geometry into Schmid and Taylor factors and writes them.
 * process_load_direction gives the unit load used by schmid_pair and preferred_schmid_factors.
 * preferred_schmid_factors gathers every real direction–plane pair of each component with its
 * factor, plus the per-system maxima; write_preferred_pairs and write_preferred_maxima print
 * these. schmid_averages turns the orientation grid's sums into the averages that the two averages
 * writers print. Component vectors are indexed from 1, with slot 0 left unused.
 */
#include "schmid_factors.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"
#include "result_file.hpp"

namespace qorv {

void close_result_file(std::ofstream& file, const std::string& path) {
    file.close();
    if (file) return;
    // The temporary stream reopens the path with trunc, emptying the file, and is destroyed at the
    // end of this statement, before the stop.
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    stop_cannot_be(path, "written");
}

Vec3 process_load_direction(std::ostream& out, Vec3 load, int slip_count) {
    // The load is printed as read, so a rejected value still appears in the output.
    out << "\n load_x = " << load.x << "\n load_y = " << load.y << "\n load_z = " << load.z;
    const double length = std::sqrt(load.x * load.x + load.y * load.y + load.z * load.z);
    // Zero length is tested before normalizing, which would otherwise divide by zero.
    if (length == 0) fatal_stop("\n Zero loading direction. Exit\n", status::bad_geometry);
    // A NaN or infinite component gives a non-finite length; a NaN length passes the zero test and
    // is caught here.
    if (!std::isfinite(length)) fatal_stop("\n Loading direction is not a finite vector. Exit\n", status::bad_geometry);
    normalize_to_length(load, 1.0);
    out << "\n after normalization: (" << load.x << "," << load.y << "," << load.z << ")";
    out << "\n number of slip systems = " << slip_count;
    return load;
}

SchmidPair schmid_pair(const Vec3& b, const Vec3& n, const Vec3& load) {
    SchmidPair p;
    p.lambda = angle_between_deg(b, load);
    p.theta = angle_between_deg(n, load);
    // The angles are in degrees and converted back to radians. fabs makes the factor independent
    // of each vector's sense: lambda = theta = 45 gives 0.5.
    p.m = std::fabs(std::cos(p.lambda * kDegToRad) * std::cos(p.theta * kDegToRad));
    if (p.m < 0.001) p.m = 0;
    return p;
}

PreferredSchmidFactors preferred_schmid_factors(const std::vector<SlipSystem>& systems,
                                                const std::vector<OrientedSlipSystems>& preferred, const Vec3& load) {
    // preferred[0] is unused, so N is one less than the size; maxima gets the same size with slot
    // 0 left empty.
    const int N = static_cast<int>(preferred.size()) - 1;
    PreferredSchmidFactors factors;
    factors.maxima.resize(N + 1);
    for (int T = 1; T <= N; ++T) {
        factors.maxima[T].resize(systems.size());
        for (std::size_t s = 0; s < systems.size(); ++s) {
            const SlipVectors& v = preferred[T][s];
            PreferredMax& best = factors.maxima[T][s];
            for (std::size_t i = 0; i < v.b.size(); ++i) {
                for (std::size_t j = 0; j < v.n.size(); ++j) {
                    const double angle = angle_between_deg(v.b[i], v.n[j]);
                    // Pairs whose direction and plane normal fail the real-pair test are skipped
                    // and do not set found.
                    if (!is_real_pair(angle)) continue;
                    const SchmidPair p = schmid_pair(v.b[i], v.n[j], load);
                    // best.max starts at 0, so a real pair whose factor is clamped to 0 still sets
                    // found while leaving max at 0.
                    if (p.m > best.max) best.max = p.m;
                    // Pairs are appended in loop order: component, slip system, direction, plane.
                    factors.pairs.push_back(
                        {T, static_cast<int>(s), static_cast<int>(i), static_cast<int>(j), angle, p});
                    best.found = true;
                }
            }
        }
    }
    return factors;
}

void write_preferred_pairs(std::ostream& report, CrystalSystem system, const std::vector<SlipSystem>& systems,
                           const PreferredSchmidFactors& factors) {
    report << "\n\nSchmid-factors of preferred orientations for all existing permutations:\n";
    for (const PreferredPair& pair : factors.pairs) {
        // pair.direction and pair.plane index the slip system's own directions and planes lists
        // for the printed Miller text.
        const SlipSystem& sys = systems[pair.system];
        report << " text.comp[" << pair.component << "] " << sys.text.name << ":\t<"
               << slip_index_text(system, sys.directions[pair.direction]) << ">{"
               << slip_index_text(system, sys.planes[pair.plane]) << "}\tangle = " << pair.angle
               << "\tlambda_0 = " << pair.factor.lambda << "\ttheta_0 = " << pair.factor.theta
               << "\tSchmid-factor = " << pair.factor.m << "\n";
    }
}

void write_preferred_maxima(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                            const PreferredSchmidFactors& factors) {
    results << "Maximum Schmid-factors of preferred orientations for [texture components] and (slip systems):\n";
    console << "\n\n Maximum Schmid-factors of preferred orientations for [texture components] and (slip "
               "systems):\n";
    for (std::size_t T = 1; T < factors.maxima.size(); ++T) {
        for (std::size_t s = 0; s < systems.size(); ++s) {
            const PreferredMax& best = factors.maxima[T][s];
            if (!best.found) continue;
            // The same line goes to the console and to the results file.
            for (std::ostream* out : {&console, &results})
                *out << " [text.comp.=" << T << "] (slip system name: " << systems[s].text.name
                     << ") max_schmid = " << best.max << "\n";
        }
    }
}

SchmidAverages schmid_averages(const GridSums& sums) {
    SchmidAverages averages;
    // The random average is the volume-weighted mean over all slip systems and orientations; its
    // Taylor factor is the reciprocal.
    averages.random = sums.C / sums.D;
    averages.random_taylor = 1 / averages.random;
    averages.texture.assign(sums.A.size(), 0.0);
    averages.texture_taylor.assign(sums.A.size(), 0.0);
    for (std::size_t T = 1; T < sums.A.size(); ++T) {
        averages.texture[T] = sums.A[T] / sums.B[T];
        // A component's Taylor factor is B / A, the reciprocal of its weighted average.
        averages.texture_taylor[T] = sums.B[T] / sums.A[T];
    }
    double total = 0.0;
    for (std::size_t s = 0; s < sums.R.size(); ++s) {
        averages.slip_system.push_back(sums.R[s] / sums.K[s]);
        total += averages.slip_system.back();
    }
    const int n_s = static_cast<int>(sums.R.size());
    // mean_taylor is the reciprocal of the mean: slip-system averages 0.4 and 0.5 give total 0.9,
    // mean 0.45 and mean_taylor 2.222.
    averages.mean = total / n_s;
    averages.mean_taylor = n_s / total;
    return averages;
}

void write_texture_averages(std::ostream& console, std::ostream& results, const SchmidAverages& averages) {
    console << "\n\n Average Schmid- and Taylor-factors of texture components:\n";
    results << "\n\nAverage Schmid- and Taylor-factors of texture components:\n";
    for (std::ostream* out : {&console, &results})
        *out << " schmid[rand.] = " << averages.random << "\t M_Taylor = " << averages.random_taylor << "\n";
    for (std::size_t T = 1; T < averages.texture.size(); ++T) {
        for (std::ostream* out : {&console, &results})
            *out << " schmid[tex_" << T << "] = " << averages.texture[T] << "\t M_Taylor = " << averages.texture_taylor[T]
                 << "\n";
    }
}

void write_random_averages(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                           const SchmidAverages& averages) {
    console << "\n\n Average Schmid-factors for random text.comp. in different slip-systems:\n";
    results << "\n\nAverage Schmid-factors for random text.comp. in different slip-systems:\n";
    for (std::size_t s = 0; s < systems.size(); ++s) {
        for (std::ostream* out : {&console, &results})
            *out << " aver_schmid_rand_" << systems[s].text.name << " = " << averages.slip_system[s] << "\n";
    }
    // Unlike the lines above, the mean and its Taylor factor go to the console only.
    console << "\n aver_schmid_rand = " << averages.mean << "\t aver Taylor = " << averages.mean_taylor << "\n";
}

}  // namespace qorv
