// The material files: crystal lookup, scattering-factor lookup and the atom path with
// atomic_positions.dat through to the structure factors.
#include "fuzz_support.hpp"
#include "params.hpp"
#include "reflections.hpp"
#include "scattering.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is needed to pick a path.
    if (size < 1) return 0;
    // The first byte picks which reader runs; the remaining bytes become its file.
    const int which = data[0] % 3;
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        if (which == 0) {
            const std::string path = qorv_fuzz::write_input("crystal.dat", data + 1, size - 1);
            qorv::read_crystal_data(path, "Cu", out);
        } else if (which == 1) {
            const std::string path = qorv_fuzz::write_input("sf.dat", data + 1, size - 1);
            qorv::ScatteringFactorTable table = qorv::empty_scattering_table();
            // The table is interpolated only when the read succeeded. s runs from -0.5 to about
            // 2.44 in steps of 0.07, so it covers values below zero as well as large ones.
            if (qorv::read_scattering_factors(path, "Cu", out, table)) {
                for (double s = -0.5; s < 2.5; s += 0.07) qorv::interpolate_scattering_factor(table, s);
            }
        } else {
            const std::string sf = qorv_fuzz::work_dir() + "/sf_fixed.dat";
            // Static, so the fixed factor file is written once per process and reused by later
            // inputs.
            static bool written = false;
            if (!written) {
                std::string rec;
                for (const char* name : {"Na", "Cl", "Cu"}) {
                    rec += name;
                    // Each line is an element name followed by 16 values: 20, 19, ..., 5.
                    for (int k = 0; k < 16; ++k) rec += " " + std::to_string(20.0 - k);
                    rec += "\n";
                }
                qorv_fuzz::write_input("sf_fixed.dat", reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
                written = true;
            }
            const std::string atoms = qorv_fuzz::write_input("atomic_positions.dat", data + 1, size - 1);
            // The fixed factors are combined with the fuzzed atomic positions for NaCl.
            qorv::Scatterer sc = qorv::build_scattering_tables(sf, "NaCl", atoms, out);
            auto refl = qorv::reflection_geometry({"1,1,1", "2,0,0"}, "fcc", 0.56, 0, 0.154056,
                                                  qorv::ReflectionParser::Separator);
            std::vector<double> s, f;
            // s and f are filled per reflection and passed on to the two calls below.
            qorv::interpolate_scattering_factors(sc.table, refl, 0.154056, s, f);
            qorv::interpolate_atom_factors(sc, refl, s, out);
            // The plane lists must follow the order of refl: (1,1,1) with 8 planes, then (2,0,0)
            // with 6.
            qorv::compute_structure_factors("fcc", sc, refl, f, {qorv::cubic_planes(1, 1, 1, 8), qorv::cubic_planes(2, 0, 0, 6)},
                                            qorv::StructureFactorForm::PerPermutation);
        }
    });
    return 0;
}
