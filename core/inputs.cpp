/*
 * Gathers the opening steps shared by several programs. These are reading the pole-figure files
 * and the requested reflection, listing component pole normals with their normalization constants,
 * and checking then reading the diffraction programs' files. Each function echoes what it reads to
 * the given stream, in the order its steps run.
 */
#include "inputs.hpp"

#include <ostream>

#include "frame.hpp"
#include "intensity.hpp"

namespace qorv {

ReflectionRequest request_reflection(const PoleFigureParameters& pf, const CrystalData& crystal, std::ostream& out) {
    ReflectionRequest request;
    // The three index texts are joined as written, so "1", "1", "1" become "111", and are parsed
    // in the material's crystal system.
    request.hkl = pf.h + pf.k + pf.l;
    request.reflection = parse_reflection_three_char(crystal.crystal, request.hkl);
    const ParsedReflection& r = request.reflection;
    out << "\n\n hkl = " << index_text(r.h, r.k, r.l) << "\n multiplicity = " << r.multiplicity;
    request.system = crystal_system(crystal.crystal);
    return request;
}

PoleFigureRequest read_pole_figure_request(const std::string& folder, std::ostream& out) {
    PoleFigureRequest start;
    start.in = read_pole_figure_inputs(folder, out);
    start.request = request_reflection(start.in.pf, start.in.crystal, out);
    return start;
}

ComponentPoles list_component_poles(std::ostream& out, CrystalSystem system, const PlaneList& planes,
                                    const TextureTable& table, const CrystalData& crystal, int threads) {
    ComponentPoles poles;
    poles.normals = list_pole_figure_normals(out, system, planes, table, crystal.lat_a, crystal.lat_c);
    // The listing of normals comes first, then the normalization listing, and a null report sends
    // the constants to the console only.
    poles.norm = normalize_components(table, out, nullptr, threads);
    return poles;
}

DiffractionInputs read_diffraction_inputs(const std::string& folder, const std::vector<std::string>& own_files,
                                          std::ostream& out) {
    DiffractionInputs in;
    in.exp_path = join_path(folder, "qorv_experimental_data.dat");
    in.crystal_path = material_path("qorv_crystal_data.dat");
    in.sf_path = material_path("qorv_atomic_sc_f_data.dat");
    in.atoms_path = join_path(folder, "atomic_positions.dat");
    check_file_exists(in.exp_path);
    check_file_exists(in.crystal_path);
    check_file_exists(in.sf_path);
    // All existence checks run before any file is read, so a missing file stops the run before any
    // data is echoed.
    for (const std::string& path : own_files) check_file_exists(path);

    in.exp = read_experimental_data(in.exp_path, out);
    in.crystal = read_crystal_data(in.crystal_path, in.exp.material, out);
    in.scatterer = build_scattering_tables(in.sf_path, in.exp.material, in.atoms_path, out);
    return in;
}

}  // namespace qorv
