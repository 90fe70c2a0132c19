// Slip-systems.dat through everything the Schmid tool does with it: the load direction
// and slip-system count, the slip-system lines, the parse and expansion of their
// families, the unit vectors, the real-pair list, the preferred-orientation factors and
// a coarse orientation grid with its averages. The first byte picks the crystal.
#include "fuzz_support.hpp"
#include "intensity.hpp"
#include "schmid_factors.hpp"
#include "schmid_grid.hpp"
#include "slip_systems.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* crystals[] = {"fcc", "bcc", "hcp", "hexagonal", "tri"};
    // The first byte picks one of five crystal names by its value modulo 5; the remaining bytes
    // form the slip-system file.
    const std::string crystal = crystals[data[0] % 5];
    const std::string path = qorv_fuzz::write_input("Slip-systems.dat", data + 1, size - 1);
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        using namespace qorv;
        const CrystalSystem system = crystal_system(crystal);
        // A coarse 45-degree step keeps the orientation grid small. The same step feeds the size
        // estimate in the count check, so the check judges the grid that is actually run.
        const double grid_step = 45.0;
        // A file not recognised as a slip-system file ends the input quietly rather than as a
        // fatal stop.
        if (!detect_slip_systems_file(path, out)) return;
        const SlipFileHeader header = read_load_direction(path, out);
        // The slip-system count is checked against the grid estimate before any slip-system line
        // is read.
        check_slip_system_count(path, header.slip_count, grid_orientation_estimate(system, grid_step), 1);
        const Vec3 load = process_load_direction(out, header.load, header.slip_count);
        const std::vector<SlipSystemText> texts = read_slip_systems(path, header.slip_count);
        list_slip_systems(out, texts);
        std::vector<SlipSystem> systems =
            parse_slip_families(crystal, texts, [&](const SlipSystem& s) { write_slip_multiplicity(out, s); });
        expand_slip_families(system, systems);
        // The vector count is checked after the families are expanded, so it sees the expanded
        // list.
        check_slip_vector_count(path, systems, 1);
        list_pair_count(out, systems);
        build_unit_vectors(out, system, 0.32094, 0.52108, systems);

        // Component 0 holds half the volume, and one peak component at Euler angles 10, 20, 30
        // with FWHM 0.3 gives the rotated copies a preferred orientation.
        TextureTable table(2);
        table[0].fraction = 0.5;
        table[1].text_type = "peak";
        table[1].fraction = 0.5;
        table[1].alpha_texture = 10;
        table[1].beta_texture = 20;
        table[1].gamma_texture = 30;
        table[1].FWHM = 0.3;
        table[1].fiber_axis = "notype";
        // Component 0's entry is its fraction 0.5 divided by 4π, and the peak component's is 1.0.
        const std::vector<double> norm = {0.5 / (4 * kPi), 1.0};
        const std::vector<OrientedSlipSystems> preferred = rotate_into_components(systems, table);
        list_real_pairs(out, out, system, systems, real_pair_frame(systems, preferred));
        const PreferredSchmidFactors factors = preferred_schmid_factors(systems, preferred, load);
        write_preferred_pairs(out, system, systems, factors);
        write_preferred_maxima(out, out, systems, factors);
        const SchmidGridModel model = make_grid_model(systems, preferred, table, norm, load);
        // The grid runs on one thread, and its results are reduced to averages that both writers
        // then use.
        const SchmidAverages averages =
            schmid_averages(run_orientation_grid(out, out, model, orientation_grid(system, grid_step), 1));
        write_texture_averages(out, out, averages);
        write_random_averages(out, out, systems, averages);
    });
    return 0;
}
