// qorv_pole_figures.dat through the fit's list reader; every entry it accepts names a file
// and a reflection, with an alpha_max in (0, 90]; the fit model is then built from a small
// measured pole figure for every entry whose reflection text parses.
#include <string>
#include <vector>

#include "frame.hpp"
#include "fuzz_support.hpp"
#include "pole_figure_fit.hpp"
#include "reflections.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorv;
    const std::string path = qorv_fuzz::write_input("qorv_pole_figures.dat", data, size);
    qorv_fuzz::guarded([&] {
        const std::vector<PoleFigureListEntry> entries = read_pole_figure_list(path);
        if (entries.empty()) __builtin_trap();
        std::vector<std::string> texts;
        for (const PoleFigureListEntry& e : entries) {
            if (e.file.empty() || e.hkl.empty() || !(e.alpha_max > 0.0 && e.alpha_max <= 90.0)) __builtin_trap();
            texts.push_back(e.hkl);
        }
        if (entries.size() > 8) return;
        const std::vector<Reflection> reflections =
            reflection_geometry(texts, "fcc", 0.36149, 0.0, 0.154056, ReflectionParser::Separator);
        formats::PoleFigureData measured;
        for (double a : {0.0, 30.0, 60.0, 90.0}) {
            measured.alpha.push_back(a);
            measured.beta.push_back(a);
            measured.intensity.push_back(100.0 + a);
        }
        TextureTable table(2);
        table[1].text_type = "peak";
        table[1].fraction = 0.5;
        table[1].FWHM = 0.3;
        CrystalData copper{"fcc", 0.36149, 0.0};
        const PoleFigureFitModel model = make_pole_figure_fit_model(
            table, copper, reflections, entries, std::vector<formats::PoleFigureData>(entries.size(), measured));
        const FitParameters par{{0.5, 0.5}, {0, 10}, {0, 20}, {0, 30}, {0, 0.3}};
        for (const PoleFigureMatch& m : match_pole_figures(model, par, 1))
            if (!(m.rp >= 0.0) || m.line.scale < 0.0 || m.line.background < 0.0) __builtin_trap();
    });
    return 0;
}
