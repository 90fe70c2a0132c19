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
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    stop_cannot_be(path, "written");
}

Vec3 process_load_direction(std::ostream& out, Vec3 load, int slip_count) {
    out << "\n load_x = " << load.x << "\n load_y = " << load.y << "\n load_z = " << load.z;
    const double length = std::sqrt(load.x * load.x + load.y * load.y + load.z * load.z);
    if (length == 0) fatal_stop("\n Zero loading direction. Exit\n", status::bad_geometry);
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
    p.m = std::fabs(std::cos(p.lambda * kDegToRad) * std::cos(p.theta * kDegToRad));
    if (p.m < 0.001) p.m = 0;
    return p;
}

std::vector<std::vector<PreferredMax>> preferred_schmid_factors(std::ostream& console, std::ostream& report,
                                                                std::ostream& results, CrystalSystem system,
                                                                const std::vector<SlipSystem>& systems,
                                                                const std::vector<OrientedSlipSystems>& preferred,
                                                                const Vec3& load) {
    report << "\n\nSchmid-factors of preferred orientations for all existing permutations:\n";
    results << "Maximum Schmid-factors of preferred orientations for [texture components] and (slip systems):\n";
    console << "\n\n Maximum Schmid-factors of preferred orientations for [texture components] and (slip "
               "systems):\n";
    const int N = static_cast<int>(preferred.size()) - 1;
    std::vector<std::vector<PreferredMax>> maxima(N + 1);
    for (int T = 1; T <= N; ++T) {
        maxima[T].resize(systems.size());
        for (std::size_t s = 0; s < systems.size(); ++s) {
            const SlipSystem& sys = systems[s];
            const SlipVectors& v = preferred[T][s];
            PreferredMax& best = maxima[T][s];
            for (std::size_t i = 0; i < v.b.size(); ++i) {
                for (std::size_t j = 0; j < v.n.size(); ++j) {
                    const double angle = angle_between_deg(v.b[i], v.n[j]);
                    if (!is_real_pair(angle)) continue;
                    const SchmidPair p = schmid_pair(v.b[i], v.n[j], load);
                    if (p.m > best.max) best.max = p.m;
                    report << " text.comp[" << T << "] " << sys.text.name << ":\t<"
                           << slip_index_text(system, sys.directions[i]) << ">{"
                           << slip_index_text(system, sys.planes[j]) << "}\tangle = " << angle
                           << "\tlambda_0 = " << p.lambda << "\ttheta_0 = " << p.theta
                           << "\tSchmid-factor = " << p.m << "\n";
                    best.found = true;
                }
            }
            if (best.found) {
                console << " [text.comp.=" << T << "] (slip system name: " << sys.text.name
                        << ") max_schmid = " << best.max << "\n";
                results << " [text.comp.=" << T << "] (slip system name: " << sys.text.name
                        << ") max_schmid = " << best.max << "\n";
            }
        }
    }
    return maxima;
}

void write_texture_averages(std::ostream& console, std::ostream& results, const GridSums& sums) {
    console << "\n\n Average Schmid- and Taylor-factors of texture components:\n";
    results << "\n\nAverage Schmid- and Taylor-factors of texture components:\n";
    const double schmid_rand = sums.C / static_cast<double>(sums.D);
    console << " schmid[rand.] = " << schmid_rand << "\t M_Taylor = " << 1 / schmid_rand << "\n";
    results << " schmid[rand.] = " << schmid_rand << "\t M_Taylor = " << 1 / schmid_rand << "\n";
    for (std::size_t T = 1; T < sums.A.size(); ++T) {
        console << " schmid[tex_" << T << "] = " << sums.A[T] / sums.B[T] << "\t M_Taylor = " << sums.B[T] / sums.A[T]
                << "\n";
        results << " schmid[tex_" << T << "] = " << sums.A[T] / sums.B[T] << "\t M_Taylor = " << sums.B[T] / sums.A[T]
                << "\n";
    }
}

void write_random_averages(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                           const GridSums& sums) {
    console << "\n\n Average Schmid-factors for random text.comp. in different slip-systems:\n";
    results << "\n\nAverage Schmid-factors for random text.comp. in different slip-systems:\n";
    double total = 0.0;
    for (std::size_t s = 0; s < systems.size(); ++s) {
        const double a = sums.R[s] / static_cast<double>(sums.K[s]);
        console << " aver_schmid_rand_" << systems[s].text.name << " = " << a << "\n";
        results << " aver_schmid_rand_" << systems[s].text.name << " = " << a << "\n";
        total += a;
    }
    const int n_s = static_cast<int>(systems.size());
    console << "\n aver_schmid_rand = " << total / n_s << "\t aver Taylor = " << n_s / total << "\n";
}

}  // namespace qorv
