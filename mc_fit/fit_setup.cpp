#include "fit_setup.hpp"

#include <ostream>

#include "fit_types.hpp"
#include "frame.hpp"
#include "intensity.hpp"

namespace qorv {

std::vector<PlaneList> fit_permutations(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        std::ostream& out) {
    out << "\n\n\ncalculating hkl permutations...\n";
    const CrystalSystem system = crystal_system(crystal);
    if (system == CrystalSystem::Unknown) stop_without_waiting("", status::bad_geometry);
    std::vector<PlaneList> planes = equivalent_planes_checked(system, reflections, out);
    out << "done\n" << "\n\n";
    return planes;
}

std::vector<Vec3> crystal_frame_normals(const std::string& crystal, const std::vector<Reflection>& reflections,
                                        const std::vector<PlaneList>& planes, int n, double lat_a, double lat_c,
                                        std::ostream& out) {
    const CrystalSystem system = crystal_system(crystal);
    std::vector<Vec3> normals;
    for (const PlaneList& list : planes)
        for (const Miller& plane : list) normals.push_back(crystal_normal(system, plane, lat_a, lat_c).e);

    // The normals are the same for every component; the check reports them per component.
    for (int T = 1; T <= n; ++T) {
        std::size_t k = 0;
        for (std::size_t p = 0; p < planes.size(); ++p) {
            for (std::size_t j = 0; j < planes[p].size(); ++j, ++k) {
                const double e2 = norm2(normals[k]);
                if (!outside_unit_band(e2)) continue;
                const Miller& plane = planes[p][j];
                out << "\n\n|e| in not 1!\n"
                    << reflections[p].two_theta << "\t" << index_text(plane.h, plane.k, plane.l) << "\t" << e2
                    << "\n"
                    << "Text=" << T << " peak=" << p << " multip=" << j << "\n\n";
            }
        }
    }
    return normals;
}

WssrModel make_wssr_model(const TextureTable& table, const std::vector<Reflection>& reflections,
                          const std::vector<PlaneList>& planes, const std::vector<Vec3>& normals,
                          const std::vector<std::vector<double>>& F2, const std::vector<MeasuredFile>& files,
                          const std::vector<double>& phi_a, const std::vector<double>& phi_b, double det_distance,
                          double LP_parameter) {
    WssrModel model;
    model.n = component_count(table);
    model.type.assign(table.size(), std::string());
    model.axis.assign(table.size(), FiberAxis::Invalid);
    for (std::size_t i = 1; i < table.size(); ++i) {
        model.type[i] = table[i].text_type;
        model.axis[i] = parse_fiber_axis(table[i].fiber_axis);
        // A fiber needs its axis, as wherever the fiber weight is evaluated.
        if (model.type[i] == "fiber" && model.axis[i] == FiberAxis::Invalid)
            fiber_weight(FiberAxis::Invalid, Vec3{}, Vec3{}, 1.0);
    }
    model.P = static_cast<int>(reflections.size());
    model.first.assign(reflections.size() + 1, 0);
    for (std::size_t p = 0; p < reflections.size(); ++p) {
        model.first[p + 1] = model.first[p] + static_cast<int>(planes[p].size());
        model.two_theta.push_back(reflections[p].two_theta);
        model.label.push_back(reflections[p].text);
        model.F2.insert(model.F2.end(), F2[p].begin(), F2[p].end());
    }
    model.e = normals;
    model.files = files;
    model.phi_a = phi_a;
    model.phi_b = phi_b;
    model.L = det_distance;
    model.B = LP_parameter;
    return model;
}

std::vector<double> bragg_angles(const std::vector<Reflection>& reflections) {
    std::vector<double> two_theta;
    for (const Reflection& r : reflections) two_theta.push_back(r.two_theta);
    return two_theta;
}

}  // namespace qorv
