// The input stages that several programs share: the requested reflection of the
// pole-figure and Schmid programs, and the first inputs of the diffraction programs
// (detector, scan, fit).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "scattering.hpp"
#include "texture.hpp"

namespace qorv {

// The reflection h k l of qorv_pole_figure_data.dat (three one-digit texts), parsed in the
// crystal system, with its console lines "hkl = " and "multiplicity = ".
struct ReflectionRequest {
    std::string hkl;  // the three texts joined, as written
    ParsedReflection reflection;
    CrystalSystem system = CrystalSystem::Unknown;
};
ReflectionRequest request_reflection(const PoleFigureParameters& pf, const CrystalData& crystal, std::ostream& out);

// The start of the pole-figure and Schmid programs: the project folder's files with their
// echo, then the requested reflection.
struct PoleFigureRequest {
    PoleFigureInputs in;
    ReflectionRequest request;
};
PoleFigureRequest read_pole_figure_request(const std::string& folder, std::ostream& out);

// The texture-frame normals of the planes per component and the components'
// normalization constants, each with its console listing.
struct ComponentPoles {
    ComponentNormals normals;
    std::vector<double> norm;
};
ComponentPoles list_component_poles(std::ostream& out, CrystalSystem system, const PlaneList& planes,
                                    const TextureTable& table, const CrystalData& crystal, int threads);

// What every diffraction program reads first, in this order: the existence of the
// experimental data and the two material files, then of the program's own files
// (`own_files`, paths in the order to check), then the experimental data, the crystal data
// and the scattering tables (the material's, or the atoms of atomic_positions.dat).
struct DiffractionInputs {
    std::string exp_path, crystal_path, sf_path, atoms_path;
    ExperimentalData exp;
    CrystalData crystal;
    Scatterer scatterer;
};
DiffractionInputs read_diffraction_inputs(const std::string& folder, const std::vector<std::string>& own_files,
                                          std::ostream& out);

}  // namespace qorv
