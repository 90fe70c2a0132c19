// The suite as a C++ library: pole-figure densities of copper computed from values, with
// no project files. A cube component (60 %, FWHM 0.2) on a random part (40 %); its {200}
// pole figure in multiples of the random density at the centre (the sample normal, where
// a cube pole lies), between the poles and at the rim; then a whole run of the
// pole-figure program on a project folder, as the console program would make it.
#include <cstdio>
#include <string>

#include "frame.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "pole_figure.hpp"
#include "pole_figure_program.hpp"
#include "reflections.hpp"
#include "texture.hpp"

int main(int argc, char** argv) {
    using namespace qorv;

    // The run's options travel with every call that needs them. The defaults: no plots, no
    // wait for Enter, all hardware threads.
    RunContext context;

    // Slot 0 is the random part; components are 1..N.
    TextureTable texture(2);
    texture[1].text_type = "peak";
    texture[1].fraction = 0.6;
    texture[1].alpha_texture = texture[1].beta_texture = texture[1].gamma_texture = 0.0;  // cube
    texture[1].FWHM = 0.2;
    texture[1].measured = "y";
    texture[0].fraction = take_fraction(1.0, texture[1].fraction);

    // The {200} planes of a cubic crystal: any sign or order of the indices is the family.
    const CrystalSystem system = CrystalSystem::Cubic;
    const int multiplicity = multiplicity_of(system, 2, 0, 0);
    const PlaneList planes = cubic_planes(2, 0, 0, multiplicity);

    // The builders return values; their listings would come from write_pole_figure_normals
    // and write_normalization, not needed here.
    const PoleFigureNormals normals = pole_figure_normals(system, planes, texture, 0.36149, 0.0);
    const Normalization normalization = component_normalization(texture, context.threads);
    const PoleFigureModel model = make_pole_figure_model(multiplicity, normals.texture, texture, normalization.norm);

    // Stereographic coordinates: (0, 0) is the centre; radius tan(alpha / 2) at tilt alpha.
    std::printf("{200} centre: %.3f m.r.d.\n", pole_density(model, 0.0, 0.0));
    std::printf("{200} at alpha = 45 deg, beta = 45 deg: %.3f m.r.d.\n",
                pole_density(model, 0.41421356 * 0.70710678, 0.41421356 * 0.70710678));

    // A random texture alone has the density 1 everywhere.
    TextureTable random(1);
    random[0].fraction = 1.0;
    const PoleFigureModel flat =
        make_pole_figure_model(multiplicity, pole_figure_normals(system, planes, random, 0.36149, 0.0).texture, random,
                               component_normalization(random, context.threads).norm);
    std::printf("random: %.4f m.r.d.\n", pole_density(flat, 0.3, -0.2));

    // A whole program run on a project folder (here the first argument, if any): the same
    // console text and tables as the program; a stop comes back as qorv::Error.
    if (argc > 1) {
        try {
            return run_pole_figure(argv[1], context);
        } catch (const Error& stop) {
            std::printf("%s", stop.what());
            return stop.status & 255;
        }
    }
    return 0;
}
