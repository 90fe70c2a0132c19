// The WSSR and the Monte-Carlo fit, of measured detector strips or of measured pole
// figures: the fit program's steps from its values, in its order.
#include <memory>
#include <sstream>

#include "fit_chains.hpp"
#include "fit_inputs.hpp"
#include "fit_setup.hpp"
#include "intensity.hpp"
#include "monte_carlo.hpp"
#include "pole_figure_fit.hpp"
#include "reflections.hpp"
#include "scattering.hpp"
#include "wssr.hpp"

#include "bindings.hpp"

namespace qorv::python {

namespace {

// The file names of the fit program's messages.
struct FitPaths {
    // Only strip_model reads these names: fit goes to check_measurement_count and check_wssr_size,
    // texture to check_wssr_size, and hkl to check_label_matches. The pole-figure calls take no
    // FitPaths.
    std::string texture, fit, hkl;
};

// Builds the strip WSSR model from the reflection texts and the measured files. Scattering factors
// are interpolated at the parsed reflections. The file count is checked against the reflection
// count before any per-file limits are taken. Structure factors and normals come from the same
// plane lists, and the finished model is checked for size and for matching labels before it is
// returned.
WssrModel strip_model(const Material& material, const ExperimentalData& exp, const TextureTable& table,
                      const std::vector<std::string>& texts, const std::vector<MeasuredFile>& files,
                      const FitPaths& paths) {
    const CrystalData& crystal = material.crystal;
    const Scatterer& sc = scatterer_of(material);
    // The empty list is refused before any parsing, so reflection_geometry never sees zero texts.
    if (texts.empty()) refuse("\n ERROR! The reflection list is empty.\n");
    const std::vector<Reflection> reflections = reflection_geometry(
        texts, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::Separator);
    std::vector<double> s, f;
    // Fills s and f with one entry per reflection. s goes into the scatterer copy below, and f
    // goes into the structure factors.
    interpolate_scattering_factors(sc.table, reflections, exp.lambda, s, f);
    const Scatterer scatterer = with_atom_factors(sc, s);
    check_measurement_count(paths.fit, files.size(), static_cast<int>(reflections.size()));
    const std::vector<double> two_theta = bragg_angles(reflections);
    std::vector<double> phi_a, phi_b;
    // Fills phi_a and phi_b as per-file limits. They come from each reflection's Bragg angle and
    // the detector distance.
    measured_phi_limits(files, two_theta, exp.det_distance, phi_a, phi_b);
    const std::vector<PlaneList> planes = fit_planes(crystal.crystal, reflections).planes;
    // PerPermutation gives F2 one inner vector per reflection, laid out over that reflection's
    // planes.
    const std::vector<std::vector<double>> F2 = compute_structure_factors(
        crystal.crystal, scatterer, reflections, f, planes, StructureFactorForm::PerPermutation);
    const CrystalNormals normals = fit_crystal_normals(crystal.crystal, planes, crystal.lat_a, crystal.lat_c);
    WssrModel model = make_wssr_model(table, reflections, planes, normals.e, F2, files, phi_a, phi_b,
                                      exp.det_distance, exp.LP_parameter);
    check_wssr_size(model, paths.texture, paths.fit);
    check_label_matches(model.files, model.label, paths.hkl);
    return model;
}

// Splits each listed pole figure into its hkl text, its list entry and its measured data, all in
// the same order. Index i therefore names the same figure in texts, entries and measured. An empty
// list stops with status::bad_measurement.
PoleFigureFitModel pole_model(const Material& material, const ExperimentalData& exp, const TextureTable& table,
                              const std::vector<ListedPoleFigure>& listed) {
    const CrystalData& crystal = material.crystal;
    if (listed.empty()) refuse("\n ERROR! The fit needs at least one measured pole figure.\n", status::bad_measurement);
    std::vector<std::string> texts;
    std::vector<PoleFigureListEntry> entries;
    std::vector<formats::PoleFigureData> measured;
    for (const ListedPoleFigure& p : listed) {
        texts.push_back(p.entry.hkl);
        entries.push_back(p.entry);
        measured.push_back(p.data);
    }
    const std::vector<Reflection> reflections = reflection_geometry(
        texts, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::Separator);
    // Checked after the reflections are parsed. An unknown system throws Error directly with
    // status::bad_geometry instead of going through refuse.
    if (crystal_system(crystal.crystal) == CrystalSystem::Unknown)
        throw Error("\n Wrong crystal system. Exit\n", status::bad_geometry);
    check_fiber_axes(table);
    return make_pole_figure_fit_model(table, crystal, reflections, entries, measured);
}

// Each flag row must hold n + 1 entries: index 0 plus one per texture component. For example, 3
// components need rows of length 4. The message reports fraction's length minus one, or 0 when
// fraction is empty, so the unsigned subtraction cannot wrap.
void check_flags(const FitFlags& flags, int n) {
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    if (flags.fraction.size() != size || flags.alpha.size() != size || flags.beta.size() != size ||
        flags.gamma.size() != size || flags.delta.size() != size)
        refuse("\n ERROR! The fit flags have " + std::to_string(flags.fraction.empty() ? 0 : flags.fraction.size() - 1) +
               " entries per row; the texture has " + std::to_string(n) + " components.\n");
}

// Bounds the run settings: steps from 0 to kMaxMcSteps, seed within the unsigned 32-bit range, and
// restarts from 1 to 1000. Because of the seed bound, the later cast to std::uint32_t keeps the
// seed's value unchanged. The steps refusal uses refuse's default status, and the other two use
// status::usage.
void check_run(int steps, long long seed, int restarts) {
    if (steps < 0 || steps > kMaxMcSteps)
        refuse("\n ERROR! steps = " + std::to_string(steps) + " is outside what this program accepts (0 ... " +
               std::to_string(kMaxMcSteps) + ", number of Monte-Carlo steps).\n");
    if (seed < 0 || seed > 4294967295LL)
        refuse("\n ERROR! seed = " + std::to_string(seed) + " is outside what this program accepts (0 ... 4294967295).\n",
               status::usage);
    if (restarts < 1 || restarts > 1000)
        refuse("\n ERROR! restarts = " + std::to_string(restarts) +
                   " is outside what this program accepts (1 ... 1000).\n",
               status::usage);
}

// Copies the input table and overwrites only the fitted values. Row 0 takes just its fraction.
// Rows 1 and up take fraction, the three texture angles and FWHM. Every other field keeps its
// value from the input table.
Texture fitted_texture(const TextureTable& table, const FitParameters& par) {
    Texture t;
    t.table = table;
    t.table[0].fraction = par.fraction[0];
    for (std::size_t i = 1; i < t.table.size(); ++i) {
        t.table[i].fraction = par.fraction[i];
        t.table[i].alpha_texture = par.alpha[i];
        t.table[i].beta_texture = par.beta[i];
        t.table[i].gamma_texture = par.gamma[i];
        t.table[i].FWHM = par.FWHM[i];
    }
    return t;
}

// Pairs matches[i] with model.figures[i], so matches must not be longer than figures. Each dict
// holds the figure's label, coordinates and measured values, plus the match's scale, background,
// rp, density and calculated values.
py::list matches_list(const PoleFigureFitModel& model, const std::vector<PoleFigureMatch>& matches) {
    py::list list;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const FittedPoleFigure& f = model.figures[i];
        py::dict d;
        d["hkl"] = f.label;
        d["scale"] = matches[i].line.scale;
        d["background"] = matches[i].line.background;
        d["rp"] = matches[i].rp;
        d["alpha"] = to_array(f.alpha);
        d["beta"] = to_array(f.beta);
        d["measured"] = to_array(f.measured);
        d["density"] = to_array(matches[i].density);
        d["calculated"] = to_array(matches[i].calculated);
        list.append(d);
    }
    return list;
}

// Reports the best chain. Its step history is split into two parallel arrays of WSSR values and
// accepted flags. Every chain is listed as a (seed, wssr) pair in chain order. calc and meas
// become a files × P array when their length matches. For example, 4 files and 3 reflections give
// 12 values, returned as a 4 × 3 array. Otherwise they stay flat, as always happens for files = 0.
py::dict fit_dict(const FitChains& chains, const TextureTable& table, std::size_t files, std::size_t P) {
    const FitResult& fit = chains.chains[chains.best].result;
    std::vector<double> history;
    std::vector<bool> accepted;
    for (const FitStep& s : fit.history) {
        history.push_back(s.wssr);
        accepted.push_back(s.accepted);
    }
    py::dict out;
    out["texture"] = fitted_texture(table, fit.parameters);
    out["wssr"] = fit.wssr;
    out["history"] = to_array(std::move(history));
    out["accepted"] = py::array(py::cast(accepted));
    out["steps_made"] = fit.steps_made;
    py::list list;
    for (const FitChain& c : chains.chains) list.append(py::make_tuple(c.seed, c.result.wssr));
    out["chains"] = list;
    out["seed"] = chains.chains[chains.best].seed;
    // Copied because fit is a const reference, while to_array and to_array_2d take their vectors
    // by move.
    std::vector<double> calc = fit.calc, meas = fit.meas;
    if (files > 0 && calc.size() == files * P) {
        out["calculated"] = to_array_2d(std::move(calc), files, P);
        out["measured"] = to_array_2d(std::move(meas), files, P);
    } else {
        out["calculated"] = to_array(std::move(calc));
        out["measured"] = to_array(std::move(meas));
    }
    return out;
}

// thread_argument uses the Python C API, so it runs before the GIL is released. The model and the
// WSSR are computed without the GIL, from the table's own parameters. The result is shaped as
// files × reflection texts.
py::dict strip_wssr_call(Material material, ExperimentalData exp, Texture texture,
                         const std::vector<std::string>& texts, std::vector<MeasuredFile> files,
                         const py::object& threads_arg, const FitPaths& paths) {
    const int threads = thread_argument(threads_arg);
    const TextureTable& table = texture.table;
    double wssr = 0.0;
    std::vector<double> calc, meas;
    std::vector<std::string> labels;
    {
        // Nothing inside this scope touches a Python object. The result dict is built only after
        // the scope ends and the GIL is held again.
        py::gil_scoped_release release;
        const WssrModel model = strip_model(material, exp, table, texts, files, paths);
        wssr = compute_wssr(model, parameters_from_table(table), calc, meas, threads);
        labels = model.label;
    }
    py::dict out;
    out["wssr"] = wssr;
    out["labels"] = labels;
    out["calculated"] = to_array_2d(std::move(calc), files.size(), texts.size());
    out["measured"] = to_array_2d(std::move(meas), files.size(), texts.size());
    return out;
}

// The model and matches are declared outside the scope because they are filled without the GIL but
// read afterwards. The WSSR and the matches use the same parameters taken from the table.
py::dict pole_wssr_call(Material material, ExperimentalData exp, Texture texture,
                        std::vector<ListedPoleFigure> listed, const py::object& threads_arg) {
    const int threads = thread_argument(threads_arg);
    const TextureTable& table = texture.table;
    double wssr = 0.0;
    std::vector<double> calc, meas;
    PoleFigureFitModel model;
    std::vector<PoleFigureMatch> matches;
    {
        py::gil_scoped_release release;
        model = pole_model(material, exp, table, listed);
        PoleFigureFitPlan plan = prepare_pole_figure_fit(model);
        const FitParameters par = parameters_from_table(table);
        wssr = pole_figure_wssr(model, par, plan, calc, meas, threads);
        matches = match_pole_figures(model, par, threads);
    }
    py::dict out;
    out["wssr"] = wssr;
    out["pole_figures"] = matches_list(model, matches);
    out["calculated"] = to_array(std::move(calc));
    out["measured"] = to_array(std::move(meas));
    return out;
}

// All argument checks that need no model run first, while the GIL is held: flag sizes against the
// component count, then the run ranges. The fit starts from the table's parameters. Fixed widths
// are checked before the model is built.
py::dict strip_fit_call(Material material, ExperimentalData exp, Texture texture,
                        const std::vector<std::string>& texts, std::vector<MeasuredFile> files, FitFlags flags,
                        int steps, long long seed, int restarts, const py::object& threads_arg, const FitPaths& paths) {
    const int threads = thread_argument(threads_arg);
    const TextureTable& table = texture.table;
    const int n = component_count(table);
    check_flags(flags, n);
    check_run(steps, seed, restarts);
    FitChains chains;
    {
        py::gil_scoped_release release;
        const FitParameters start = parameters_from_table(table);
        check_fixed_widths(n, flags, start);
        const WssrModel model = strip_model(material, exp, table, texts, files, paths);
        // The objective is built from the local model, which stays alive until run_fit_chains
        // returns.
        chains = run_fit_chains(n, strip_fit_objective(model), flags, steps, start, static_cast<std::uint32_t>(seed),
                                restarts, threads);
    }
    return fit_dict(chains, table, files.size(), texts.size());
}

// Follows the same order as strip_fit_call, except that the start parameters are taken before the
// pole-figure model is built. After the chains finish, the figures are matched with the best
// chain's fitted parameters.
py::dict pole_fit_call(Material material, ExperimentalData exp, Texture texture, std::vector<ListedPoleFigure> listed,
                       FitFlags flags, int steps, long long seed, int restarts, const py::object& threads_arg) {
    const int threads = thread_argument(threads_arg);
    const TextureTable& table = texture.table;
    const int n = component_count(table);
    check_flags(flags, n);
    check_run(steps, seed, restarts);
    FitChains chains;
    PoleFigureFitModel model;
    std::vector<PoleFigureMatch> matches;
    {
        py::gil_scoped_release release;
        const FitParameters start = parameters_from_table(table);
        model = pole_model(material, exp, table, listed);
        check_fixed_widths(n, flags, start);
        chains = run_fit_chains(n, pole_figure_fit_objective(model), flags, steps, start,
                                static_cast<std::uint32_t>(seed), restarts, threads);
        matches = match_pole_figures(model, chains.chains[chains.best].result.parameters, threads);
    }
    // Passing 0 and 0 makes fit_dict return calculated and measured as flat arrays. The per-figure
    // detail is given under pole_figures instead.
    py::dict out = fit_dict(chains, table, 0, 0);
    out["pole_figures"] = matches_list(model, matches);
    return out;
}

}  // namespace

// Registers FitPaths as _FitPaths, built from three strings in the order texture, fit, hkl. It
// also registers the four calls under their keyword names and publishes kFitSeed as _default_seed.
void bind_fit(py::module_& m) {
    py::class_<FitPaths>(m, "_FitPaths")
        .def(py::init([](const std::string& texture, const std::string& fit, const std::string& hkl) {
                 return FitPaths{texture, fit, hkl};
             }),
             py::arg("texture"), py::arg("fit"), py::arg("hkl"));
    m.def("_strip_wssr", &strip_wssr_call, py::arg("material"), py::arg("experiment"), py::arg("texture"),
          py::arg("reflections"), py::arg("measurements"), py::arg("threads"), py::arg("paths"));
    m.def("_pole_figure_wssr", &pole_wssr_call, py::arg("material"), py::arg("experiment"), py::arg("texture"),
          py::arg("pole_figures"), py::arg("threads"));
    m.def("_strip_fit", &strip_fit_call, py::arg("material"), py::arg("experiment"), py::arg("texture"),
          py::arg("reflections"), py::arg("measurements"), py::arg("flags"), py::arg("steps"), py::arg("seed"),
          py::arg("restarts"), py::arg("threads"), py::arg("paths"));
    m.def("_pole_figure_fit", &pole_fit_call, py::arg("material"), py::arg("experiment"), py::arg("texture"),
          py::arg("pole_figures"), py::arg("flags"), py::arg("steps"), py::arg("seed"), py::arg("restarts"),
          py::arg("threads"));
    m.attr("_default_seed") = kFitSeed;
}

}  // namespace qorv::python
