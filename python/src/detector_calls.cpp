// The diffraction card, the peak purity with the 1-D pattern and the ring image: the
// detector program's steps from its values, in its order, so that its checks stop where
// it stops.
#include <sstream>

#include "detector_model.hpp"
#include "detector_run.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "orientation.hpp"
#include "pattern_plot.hpp"
#include "peak_purity.hpp"
#include "reflections.hpp"
#include "ring_image.hpp"

#include "bindings.hpp"

namespace qorv::python {

namespace {

// The reflections with their scattering factors and structure factors.
struct Diffraction {
    std::vector<Reflection> reflections;
    std::vector<std::string> warnings;
    // s and f hold one value per reflection, as interpolate_scattering_factors fills them.
    std::vector<double> s, f;
    Scatterer scatterer;
    // planes[i] lists the equivalent planes of reflection i, and F2[i][j] belongs to planes[i][j].
    std::vector<PlaneList> planes;
    std::vector<std::vector<double>> F2;
    DiffractionCard card;
};

// Works in the program's order: the size of the list, then the scatterer (scatterer_of raises the
// material's stored stop when it has none), the reflection geometry and its warnings, the factors,
// the crystal-system check, the equivalent planes, the structure factors and finally the card.
Diffraction diffraction(const Material& material, const ExperimentalData& exp, const std::vector<std::string>& texts) {
    const CrystalData& crystal = material.crystal;
    Diffraction d;
    if (texts.empty()) refuse("\n ERROR! The reflection list is empty.\n");
    // More reflections than limits::max_reflections stop the run, with the hkl file named as the
    // program names it.
    if (static_cast<long long>(texts.size()) > limits::max_reflections)
        refuse_value("qorv_hkl_data.dat", "number of reflections", std::to_string(texts.size()),
                     "at most " + std::to_string(limits::max_reflections));
    const Scatterer& scatterer = scatterer_of(material);
    d.reflections = reflection_geometry(texts, crystal.crystal, crystal.lat_a, crystal.lat_c, exp.lambda,
                                        ReflectionParser::Separator);
    d.warnings = reflection_list_warnings(d.reflections, crystal.crystal);
    interpolate_scattering_factors(scatterer.table, d.reflections, exp.lambda, d.s, d.f);
    d.scatterer = with_atom_factors(scatterer, d.s);
    // Collects the text that equivalent_planes_checked writes; that text is dropped when the
    // function returns.
    std::ostringstream out;
    if (crystal_system(crystal.crystal) == CrystalSystem::Unknown)
        throw Error("\n Wrong crystal system '" + crystal.crystal + "': neither cubic nor hexagonal. Exit\n",
                    status::bad_geometry);
    d.planes = equivalent_planes_checked(crystal_system(crystal.crystal), d.reflections, out);
    d.F2 = compute_structure_factors(crystal.crystal, d.scatterer, d.reflections, d.f, d.planes,
                                     StructureFactorForm::PerPermutation);
    // A copy of the experiment carries the material's own name into the card, and falls back to
    // the experiment's material when that name is empty.
    ExperimentalData named = exp;
    named.material = material.name.empty() ? exp.material : material.name;
    d.card = diffraction_card(named, crystal, d.reflections, d.s, d.f, d.F2);
    return d;
}

// Flattens the card rows into NumPy arrays and adds, for each reflection, its text and its planes
// as (h, k, l, F2) tuples.
py::dict card_dict(const Diffraction& d) {
    const std::size_t n = d.card.rows.size();
    std::vector<int> hkl, multiplicity;
    std::vector<double> two_theta, spacing, F2, LP, intensity, s, f;
    for (const DiffractionCardRow& r : d.card.rows) {
        // Three indices per row, reshaped below: rows (1,1,1) and (2,0,0) give [1,1,1,2,0,0],
        // which becomes a 2 x 3 array.
        hkl.insert(hkl.end(), {r.h, r.k, r.l});
        multiplicity.push_back(r.multiplicity);
        two_theta.push_back(r.two_theta);
        spacing.push_back(r.d);
        F2.push_back(r.F2);
        LP.push_back(r.LP);
        intensity.push_back(r.intensity);
        s.push_back(r.s);
        f.push_back(r.f);
    }
    py::dict out;
    out["material"] = d.card.material;
    out["crystal"] = d.card.crystal;
    out["wavelength"] = d.card.lambda;
    out["hkl"] = to_array_2d(std::move(hkl), n, 3);
    out["multiplicity"] = to_array(std::move(multiplicity));
    out["two_theta"] = to_array(std::move(two_theta));
    out["d"] = to_array(std::move(spacing));
    out["F2"] = to_array(std::move(F2));
    out["LP"] = to_array(std::move(LP));
    out["intensity"] = to_array(std::move(intensity));
    out["s"] = to_array(std::move(s));
    out["f"] = to_array(std::move(f));
    // The reflection texts and plane tuples follow d.reflections and d.planes, not the card rows.
    py::list reflections, permutations;
    for (std::size_t i = 0; i < d.reflections.size(); ++i) {
        reflections.append(d.reflections[i].text);
        py::list planes;
        for (std::size_t j = 0; j < d.planes[i].size(); ++j)
            planes.append(py::make_tuple(d.planes[i][j].h, d.planes[i][j].k, d.planes[i][j].l, d.F2[i][j]));
        permutations.append(planes);
    }
    out["reflections"] = reflections;
    out["permutations"] = permutations;
    out["warnings"] = d.warnings;
    return out;
}

// The detector's model and the windows of its rings, as the program builds them.
struct DetectorSetup {
    Diffraction diffraction;
    DetectorModel model;
    std::vector<RingWindow> windows;
};

// Checks and builds in the detector program's order: first the plot data (on a copy), then the
// diffraction, the fiber axes, the count of plane normals against the texture, the laboratory
// normals, the component normalisation, the model and the ring windows, and last the size of the
// work.
DetectorSetup detector_setup(const Material& material, const ExperimentalData& exp, const TextureTable& table,
                             const std::vector<std::string>& texts, const PlotData& plot, bool image, int threads,
                             const std::string& plot_path, const std::string& texture_path) {
    const CrystalData& crystal = material.crystal;
    PlotData checked = plot;
    // Only the copy is changed: the two plot checks read it, while the sample angles and band
    // limits below come from the caller's values.
    if (image) checked.plot_1D = "n";  // the image is asked for: its size is checked too
    check_plot_data(checked, plot_path);
    DetectorSetup setup;
    setup.diffraction = diffraction(material, exp, texts);
    const Diffraction& d = setup.diffraction;
    check_fiber_axes(table);
    long long plane_count = 0;
    // The total number of equivalent planes over all reflections; for example, reflections with 8
    // and 6 planes give 14.
    for (const PlaneList& p : d.planes) plane_count += static_cast<long long>(p.size());
    check_plane_normal_count(texture_path, component_count(table), plane_count);
    const EulerTriple sample = {plot.alpha_sample, plot.beta_sample, plot.gamma_sample};
    const LaboratoryNormals normals = laboratory_normals(crystal_system(crystal.crystal), d.reflections, d.planes,
                                                         table, crystal.lat_a, crystal.lat_c, sample);
    const std::vector<double> norm = component_normalization(table, threads).norm;
    setup.model = make_detector_model(d.reflections, d.F2, table, norm, normals.laboratory, exp.LP_parameter, sample);
    setup.windows = band_phi_limits(plot.band, setup.model.two_theta, exp.det_distance);
    // A band of 0 keeps only the number of windows from band_phi_limits and gives each window the
    // constant limits min_phi .. max_phi.
    if (plot.band == 0.0) setup.windows = constant_phi_windows(plot.min_phi, plot.max_phi, setup.windows.size());
    check_detector_work(setup.model, setup.windows, checked, plot_path, texture_path);
    return setup;
}

py::dict card_call(Material material, ExperimentalData exp, const std::vector<std::string>& texts,
                   const py::object& threads_arg) {
    thread_argument(threads_arg);  // checked; the card is quick on one
    Diffraction d;
    {
        py::gil_scoped_release release;
        d = diffraction(material, exp, texts);
    }
    return card_dict(d);
}

py::dict purity_call(Material material, ExperimentalData exp, Texture texture,
                     const std::vector<std::string>& texts, PlotData plot, const py::object& threads_arg,
                     const std::string& plot_path, const std::string& texture_path) {
    const int threads = thread_argument(threads_arg);
    const TextureTable table = texture.table;
    DetectorSetup setup;
    PurityTable purity;
    PatternPeaks peaks;
    {
        py::gil_scoped_release release;
        setup = detector_setup(material, exp, table, texts, plot, false, threads, plot_path, texture_path);
        purity = peak_purity(setup.model, setup.windows, threads);
        peaks = pattern_peaks(setup.diffraction.reflections, purity);
    }
    std::vector<double> I_main, I_other, I_rand, phi_a, phi_b;
    std::vector<char> on_detector;
    // The integrals, and below them the window limits, are split into one array per field.
    for (const PeakIntegrals& I : purity.integrals) {
        I_main.push_back(I.main);
        I_other.push_back(I.other);
        I_rand.push_back(I.rand);
    }
    for (const RingWindow& w : setup.windows) {
        phi_a.push_back(w.phi_a);
        phi_b.push_back(w.phi_b);
        on_detector.push_back(w.on_detector ? 1 : 0);
    }
    py::dict out;
    out["card"] = card_dict(setup.diffraction);
    out["reflections"] = peaks.hkl;
    out["two_theta"] = to_array(peaks.two_theta);
    out["I_main"] = to_array(std::move(I_main));
    out["I_other"] = to_array(std::move(I_other));
    out["I_rand"] = to_array(std::move(I_rand));
    out["main_percent"] = to_array(purity.main_pct);
    out["other_percent"] = to_array(purity.other_pct);
    out["random_percent"] = to_array(purity.rand_pct);
    out["total"] = to_array(purity.total);
    out["I_norm"] = to_array(purity.I_norm);
    // integrated goes through a std::vector<bool> and a Python list into a NumPy array, rather
    // than through to_array.
    std::vector<bool> integrated(purity.integrated.begin(), purity.integrated.end());
    out["integrated"] = py::array(py::cast(integrated));
    out["phi_a"] = to_array(std::move(phi_a));
    out["phi_b"] = to_array(std::move(phi_b));
    out["max_total"] = purity.max_total;
    out["plotted"] = last_plotted_peak(peaks.two_theta, plot.max_2theta);
    out["sigma"] = plot.sig_th;
    out["min_2theta"] = plot.min_2theta;
    out["max_2theta"] = plot.max_2theta;
    out["warnings"] = left_out_peak_warnings(peaks, plot.min_2theta, plot.max_2theta);
    return out;
}

py::dict ring_image_call(Material material, ExperimentalData exp, Texture texture,
                         const std::vector<std::string>& texts, PlotData plot, const py::object& threads_arg,
                         const std::string& plot_path, const std::string& texture_path) {
    const int threads = thread_argument(threads_arg);
    const TextureTable table = texture.table;
    DetectorGeometry g;
    MiddleRow middle;
    std::vector<double> image;
    long long rows = 0, columns = 0;
    {
        py::gil_scoped_release release;
        // The whole image is computed with the lock released; the callback only fills the C++
        // buffer.
        const DetectorSetup setup =
            detector_setup(material, exp, table, texts, plot, true, threads, plot_path, texture_path);
        g = detector_geometry(plot);
        // shown_value uses these settings, made for this detector distance, to turn each computed
        // value into what the image shows at its row's q.
        const ImageSettings s = image_settings(plot, exp.det_distance);
        rows = image_rows(g);
        columns = image_columns(g);
        // Row-major: pixel (row b, column a) is image[b * columns + a], and it stays zero until a
        // block covers it.
        image.assign(static_cast<std::size_t>(rows * columns), 0.0);
        middle = compute_ring_image(
            setup.model, s, g,
            [&](const ImageBlock& block) {
                // A block covers columns first .. first + count - 1 and stores them column by
                // column. With block.rows = 4, column c = 1 and row b = 2 read values[6] and are
                // written to image[2 * columns + first + 1].
                for (long long c = 0; c < block.count; ++c)
                    for (long long b = 0; b < block.rows; ++b)
                        image[static_cast<std::size_t>(b * columns + block.first + c)] =
                            shown_value(s, row_q(g, b), block.values[c * block.rows + b]);
            },
            threads);
    }
    // The axis value of each column (p) and each row (q), taken from the geometry computed inside
    // the released scope.
    std::vector<double> p(static_cast<std::size_t>(columns)), q(static_cast<std::size_t>(rows));
    for (long long a = 0; a < columns; ++a) p[static_cast<std::size_t>(a)] = column_p(g, a);
    for (long long b = 0; b < rows; ++b) q[static_cast<std::size_t>(b)] = row_q(g, b);
    py::dict out;
    out["image"] = to_array_2d(std::move(image), static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
    out["p"] = to_array(std::move(p));
    out["q"] = to_array(std::move(q));
    out["middle_p"] = to_array(std::move(middle.p));
    out["middle_value"] = to_array(std::move(middle.value));
    out["half_q"] = g.half_q;
    return out;
}

}  // namespace

// Registers the three calls under underscored names, with keyword arguments in the order of the
// C++ parameters.
void bind_detector(py::module_& m) {
    m.def("_diffraction_card", &card_call, py::arg("material"), py::arg("experiment"), py::arg("reflections"),
          py::arg("threads"));
    m.def("_purity", &purity_call, py::arg("material"), py::arg("experiment"), py::arg("texture"),
          py::arg("reflections"), py::arg("detector"), py::arg("threads"), py::arg("plot_path"),
          py::arg("texture_path"));
    m.def("_ring_image", &ring_image_call, py::arg("material"), py::arg("experiment"), py::arg("texture"),
          py::arg("reflections"), py::arg("detector"), py::arg("threads"), py::arg("plot_path"),
          py::arg("texture_path"));
}

}  // namespace qorv::python
