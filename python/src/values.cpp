// The values of a computation as Python classes: Material, Component, Texture, Experiment
// and the settings of each program, with the units of every field in its docstring.
#include <cmath>
#include <sstream>

#include "bindings.hpp"
#include "limits.hpp"

namespace qorv::python {

// A function-local static holds the default, so every Material() call without materials reads the
// same string. Because it is returned by non-const reference, a caller can change that default for
// all later calls.
std::string& default_materials() {
    static std::string folder = "Materials_Data";
    return folder;
}

// A material without a scatterer raises the message and status saved when it was made, so a failed
// lookup is reported only when a diffraction computation asks for it.
const Scatterer& scatterer_of(const Material& material) {
    if (!material.scatterer) throw Error(material.scatterer_problem, material.scatterer_status, false);
    return *material.scatterer;
}

namespace {

// A file of the Materials_Data folder, or the stop of a missing one as the programs word it.
std::string materials_file(const std::string& materials, const std::string& name) {
    // A missing or unreadable file stops at once, in the wording the programs use for a missing
    // file.
    const std::string path = join_path(materials, name);
    if (!file_is_readable(path)) refuse("\n ERROR!\n The '" + path + "' file does NOT exist.\n EXIT\n\n");
    return path;
}

// The scatterer of `name` from the scattering-factor file (or the atoms of atoms_path), or
// the stop that looking it up gives, kept for later.
void look_up_scatterer(Material& m, const std::string& sf_path, const std::string& name,
                       const std::string& atoms_path) {
    // When the lookup raises qorv's Error, the scatterer stays null and the message and status are
    // saved for scatterer_of. Exceptions of any other type are not caught.
    try {
        m.scatterer = std::make_shared<const Scatterer>(load_scattering_tables(sf_path, name, atoms_path));
    } catch (const Error& e) {
        m.scatterer_problem = e.what();
        m.scatterer_status = e.status;
    }
}

// Axis names x, y and z (either case), and RD, TD and ND, map to the x_vec, y_vec and z_vec
// keywords. Any other text, including the keywords themselves, is returned unchanged and is not
// checked.
std::string fiber_axis_text(const std::string& axis) {
    if (axis == "x" || axis == "X" || axis == "RD") return "x_vec";
    if (axis == "y" || axis == "Y" || axis == "TD") return "y_vec";
    if (axis == "z" || axis == "Z" || axis == "ND") return "z_vec";
    return axis;
}

// Default stream formatting is used, with six significant digits, so 0.1234567 is written as
// "0.123457".
std::string number_text(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

// fiber_axis appears in the text only for fiber components, and measured is shown as True only
// when the stored flag is "y".
std::string component_repr(const TextureComponent& c) {
    std::string text = "Component(type='" + c.text_type + "', fraction=" + number_text(c.fraction) +
                       ", alpha=" + number_text(c.alpha_texture) + ", beta=" + number_text(c.beta_texture) +
                       ", gamma=" + number_text(c.gamma_texture) + ", fwhm=" + number_text(c.FWHM);
    if (c.text_type == "fiber") text += ", fiber_axis='" + c.fiber_axis + "'";
    return text + ", measured=" + (c.measured == "y" ? "True" : "False") + ")";
}

// Flags of the fit from Python lists of components 1..n (slot 0 added).
std::vector<int> flag_row(const std::vector<int>& values) {
    // Slot 0 is prepended so that entry T of the row belongs to component T. For example, [1, 0,
    // 2] becomes [0, 1, 0, 2].
    std::vector<int> row(1, 0);
    row.insert(row.end(), values.begin(), values.end());
    return row;
}
// This reverses flag_row by dropping slot 0. An empty row stays empty instead of being sliced from
// begin() + 1.
std::vector<int> flag_list(const std::vector<int>& row) {
    return row.empty() ? row : std::vector<int>(row.begin() + 1, row.end());
}

}  // namespace

// The crystal data file is required. The scattering-factor file is optional: without it, the
// problem is recorded with status failed and the material is still returned, so it can serve the
// computations that need no scattering factors.
Material material_from_data(const std::string& name, const std::string& materials, const std::string& atoms_path) {
    Material m;
    m.name = name;
    m.source = materials;
    const std::string crystal_path = materials_file(materials, "qorv_crystal_data.dat");
    std::ostringstream echo;
    m.crystal = read_crystal_data(crystal_path, name, echo);
    const std::string sf_path = join_path(materials, "qorv_atomic_sc_f_data.dat");
    if (file_is_readable(sf_path)) {
        look_up_scatterer(m, sf_path, name, atoms_path);
    } else {
        m.scatterer_problem = "\n ERROR!\n The '" + sf_path + "' file does NOT exist.\n EXIT\n\n";
        m.scatterer_status = status::failed;
    }
    return m;
}

// Slot 0 of the table is the random part and starts at 1.0. Each component is copied into slot
// i+1, and its fraction is taken from the random part with take_fraction. The sign check runs
// after every component, so the stop comes at the first component that takes the random part below
// 0.
Texture make_texture(const std::vector<TextureComponent>& components) {
    // Before any table is built, component counts above limits::max_components are refused with
    // the texture file's wording for num_text.
    if (static_cast<long long>(components.size()) > limits::max_components)
        refuse_value("texture", "num_text", std::to_string(components.size()),
                     "at most " + std::to_string(limits::max_components) + ", number of texture components");
    Texture t;
    t.table.resize(components.size() + 1);
    t.table[0].fraction = 1.0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        t.table[i + 1] = components[i];
        t.table[0].fraction = take_fraction(t.table[0].fraction, components[i].fraction);
        if (t.table[0].fraction < 0)
            throw Error("\n\n ERROR! fraction random cannot be < 0 \n EXIT...\n\n", status::bad_value, true);
    }
    return t;
}

void bind_values(py::module_& m) {
    py::class_<Material>(m, "Material", R"doc(
A crystalline material: its crystal system keyword, lattice constants and scattering factors.

Material(name) reads it from a Materials_Data folder (qorv_crystal_data.dat and
qorv_atomic_sc_f_data.dat): the folder given as ``materials``, else the copy shipped with
the package. ``atoms`` names an atomic_positions.dat (fractional coordinates of the atoms of
the cell) for a material that the scattering-factor file does not hold.

Material(crystal=..., a=..., c=...) makes one from lattice constants:
``crystal`` is 'fcc' or 'bcc' (cubic) or 'hexagonal', 'hcp' or 'tri' (hexagonal), ``a``
and ``c`` are in nm (``c`` is not used for cubic crystals). Its scattering factors are
``scattering_factors`` (the atomic scattering factor f at sin(theta)/lambda = 0.0, 0.1,
..., 1.5 1/Angstrom, 16 values) or, when not given, those of ``name`` in the
scattering-factor file. A material without them serves the pole figure, the inverse pole
figure and the Schmid factors; the diffraction computations raise qorv.Error for it.)doc")
        .def(py::init([](const py::object& name, const py::object& crystal, const py::object& a, double c,
                         const py::object& materials, const py::object& scattering_factors,
                         const py::object& atoms) {
                 // Without materials, the current default_materials() folder is used, which starts
                 // out as "Materials_Data" relative to the working directory.
                 const std::string folder = materials.is_none() ? default_materials() : py::str(materials).cast<std::string>();
                 // Without atoms, the relative name "atomic_positions.dat" is used, so it is
                 // looked up in the working directory.
                 const std::string atoms_path = atoms.is_none() ? std::string("atomic_positions.dat")
                                                                : py::str(atoms).cast<std::string>();
                 // With no crystal keyword, the material is read by name from the folder. A given
                 // a without a crystal is refused instead of being ignored.
                 if (crystal.is_none()) {
                     if (name.is_none()) refuse("\n ERROR! A material needs a name, or a crystal system and a.\n");
                     if (!a.is_none()) refuse("\n ERROR! A material from lattice constants needs its crystal system.\n");
                     return material_from_data(name.cast<std::string>(), folder, atoms_path);
                 }
                 if (a.is_none()) refuse("\n ERROR! A material from lattice constants needs a (nm).\n");
                 Material mat;
                 mat.name = name.is_none() ? std::string() : name.cast<std::string>();
                 mat.crystal.crystal = crystal.cast<std::string>();
                 mat.crystal.lat_a = a.cast<double>();
                 mat.crystal.lat_c = c;
                 // a is tested as !(a > 0), which also refuses NaN. c must be finite and not
                 // negative, so the default c = 0 passes, and it is the value cubic crystals leave
                 // unused.
                 if (!(mat.crystal.lat_a > 0.0) || !std::isfinite(mat.crystal.lat_a) || !std::isfinite(c) || c < 0.0)
                     refuse("\n ERROR! The lattice constants a = " + number_text(mat.crystal.lat_a) +
                            " nm and c = " + number_text(c) + " nm cannot be used: a must be above 0.\n");
                 // Factors that are given take priority over any file. Exactly 16 values fill the
                 // table from an empty one, and the scatterer has no atom sites, so atoms then
                 // returns an empty list.
                 if (!scattering_factors.is_none()) {
                     const std::vector<double> f = vector_argument(scattering_factors, "scattering_factors", 16);
                     Scatterer sc;
                     sc.table = empty_scattering_table();
                     for (int i = 0; i < 16; ++i) sc.table.f[i] = f[i];
                     sc.material = mat.name;
                     mat.scatterer = std::make_shared<const Scatterer>(std::move(sc));
                 } else if (!mat.name.empty() && file_is_readable(join_path(folder, "qorv_atomic_sc_f_data.dat"))) {
                     look_up_scatterer(mat, join_path(folder, "qorv_atomic_sc_f_data.dat"), mat.name, atoms_path);
                 } else {
                     // With neither factors nor a file entry, only the message is set. The status
                     // is left as it was when the Material was constructed.
                     mat.scatterer_problem = "\n ERROR! The material '" + mat.name +
                                             "' has no scattering factors: give them as scattering_factors.\n";
                 }
                 return mat;
             }),
             py::arg("name") = py::none(), py::kw_only(), py::arg("crystal") = py::none(), py::arg("a") = py::none(),
             py::arg("c") = 0.0, py::arg("materials") = py::none(), py::arg("scattering_factors") = py::none(),
             py::arg("atoms") = py::none())
        .def_readonly("name", &Material::name, "The material's name (as in the material files).")
        .def_property_readonly("crystal", [](const Material& m) { return m.crystal.crystal; },
                               "Crystal system keyword: fcc, bcc (cubic), hexagonal, hcp or tri (hexagonal).")
        .def_property_readonly("a", [](const Material& m) { return m.crystal.lat_a; }, "Lattice constant a, nm.")
        .def_property_readonly("c", [](const Material& m) { return m.crystal.lat_c; },
                               "Lattice constant c, nm (hexagonal crystals).")
        .def_property_readonly("system", [](const Material& m) {
            // The same crystal_system mapping that the computations use is applied, so a keyword
            // they would reject is reported here as 'unknown'.
            const CrystalSystem s = crystal_system(m.crystal.crystal);
            return std::string(s == CrystalSystem::Cubic ? "cubic" : s == CrystalSystem::Hexagonal ? "hexagonal" : "unknown");
        }, "'cubic', 'hexagonal' or 'unknown'.")
        .def_property_readonly("has_scattering_factors", [](const Material& m) { return m.scatterer != nullptr; },
                               "Whether the diffraction computations can use it.")
        .def_property_readonly("atoms", [](const Material& m) {
            py::list atoms;
            // Without a scatterer the list is empty. With given scattering factors it is also
            // empty, because that scatterer has no atom sites.
            if (m.scatterer)
                for (const AtomSite& site : m.scatterer->atoms) atoms.append(py::make_tuple(site.name, site.x, site.y, site.z));
            return atoms;
        }, "The atoms of the cell (name, x, y, z in fractions of the cell) when they come from atomic_positions.dat.")
        .def("__repr__", [](const Material& m) {
            return "Material(name='" + m.name + "', crystal='" + m.crystal.crystal + "', a=" + number_text(m.crystal.lat_a) +
                   ", c=" + number_text(m.crystal.lat_c) + ")";
        });

    py::class_<TextureComponent>(m, "Component", R"doc(
One texture component: a preferred orientation spread as a Gaussian.

type: 'peak' (spread around the orientation) or 'fiber' (spread around a sample axis).
fraction: volume fraction, 0 ... 1.
alpha, beta, gamma: Euler angles of the orientation, degrees (Rz(alpha) Rx(beta) Rz(gamma)).
fwhm: full width at half maximum of the Gaussian in the distance |v - e| between unit
vectors (about radians for small spreads).
fiber_axis: sample axis of a fiber: 'x_vec', 'y_vec' or 'z_vec' (also 'x', 'y', 'z').
measured: whether the component is part of the measured texture (detector and scan split
their intensities into measured and other components).)doc")
        .def(py::init([](const std::string& type, double fraction, double alpha, double beta, double gamma, double fwhm,
                         const py::object& fiber_axis, bool measured) {
                 TextureComponent c;
                 c.text_type = type;
                 c.fraction = fraction;
                 c.alpha_texture = alpha;
                 c.beta_texture = beta;
                 c.gamma_texture = gamma;
                 c.FWHM = fwhm;
                 // A fiber with no axis gets z_vec, and a given axis goes through str() and
                 // fiber_axis_text. A peak always gets "notype", whatever fiber_axis was passed.
                 c.fiber_axis = type == "fiber" ? fiber_axis_text(fiber_axis.is_none() ? std::string("z_vec")
                                                                                       : py::str(fiber_axis).cast<std::string>())
                                                : std::string("notype");
                 // Measured is stored as the file's "y"/"n" text, and the property below converts
                 // it back to a bool.
                 c.measured = measured ? "y" : "n";
                 return c;
             }),
             py::arg("type") = "peak", py::kw_only(), py::arg("fraction"), py::arg("alpha") = 0.0,
             py::arg("beta") = 0.0, py::arg("gamma") = 0.0, py::arg("fwhm"), py::arg("fiber_axis") = py::none(),
             py::arg("measured") = false)
        .def_readwrite("type", &TextureComponent::text_type, "'peak' or 'fiber'.")
        .def_readwrite("fraction", &TextureComponent::fraction, "Volume fraction, 0 ... 1.")
        .def_readwrite("alpha", &TextureComponent::alpha_texture, "Euler angle alpha, degrees.")
        .def_readwrite("beta", &TextureComponent::beta_texture, "Euler angle beta, degrees.")
        .def_readwrite("gamma", &TextureComponent::gamma_texture, "Euler angle gamma, degrees.")
        .def_readwrite("fwhm", &TextureComponent::FWHM, "FWHM in the distance between unit vectors.")
        .def_property("fiber_axis", [](const TextureComponent& c) { return c.fiber_axis; },
                      [](TextureComponent& c, const std::string& axis) { c.fiber_axis = fiber_axis_text(axis); },
                      "'x_vec', 'y_vec' or 'z_vec' for a fiber; 'notype' for a peak.")
        .def_property("measured", [](const TextureComponent& c) { return c.measured == "y"; },
                      [](TextureComponent& c, bool measured) { c.measured = measured ? "y" : "n"; },
                      "Part of the measured texture.")
        .def("__repr__", &component_repr);

    py::class_<Texture>(m, "Texture", R"doc(
A texture: the components and the random part, whose fraction is what the components
leave of 1. Fractions adding up to more than 1 raise qorv.Error (status -1), as the
texture data file's reader stops.)doc")
        .def(py::init([](const std::vector<TextureComponent>& components) { return make_texture(components); }),
             py::arg("components") = std::vector<TextureComponent>{})
        .def_property_readonly("components", [](const Texture& t) {
            // The copy leaves out slot 0, the random part. Editing the returned list therefore
            // does not change the texture, and __len__ likewise counts the table minus one.
            return std::vector<TextureComponent>(t.table.begin() + 1, t.table.end());
        }, "The components (copies: change a texture by making a new one).")
        .def_property_readonly("random", [](const Texture& t) { return t.table[0].fraction; },
                               "Volume fraction of the random part.")
        .def("__len__", [](const Texture& t) { return t.table.size() - 1; })
        .def("__repr__", [](const Texture& t) {
            std::string text = "Texture([";
            // The separator is written only from the second component on, and the random fraction
            // follows the list.
            for (std::size_t i = 1; i < t.table.size(); ++i) text += (i > 1 ? ", " : "") + component_repr(t.table[i]);
            return text + "], random=" + number_text(t.table[0].fraction) + ")";
        });

    py::class_<ExperimentalData>(m, "Experiment", R"doc(
The experiment: wavelength (nm), lp_parameter (monochromator angle of the
Lorentz-polarization factor, degrees; 0 without a monochromator) and distance (sample to
detector, the radius of the cylindrical detector, mm). ``material`` is the name the
experimental data file gives.)doc")
        .def(py::init([](double wavelength, double lp_parameter, double distance, const std::string& material) {
                 // Aggregate initialisation follows the member order of ExperimentalData:
                 // material, wavelength, monochromator angle, distance.
                 return ExperimentalData{material, wavelength, lp_parameter, distance};
             }),
             py::kw_only(), py::arg("wavelength"), py::arg("lp_parameter") = 0.0, py::arg("distance") = 0.0,
             py::arg("material") = "")
        .def_readwrite("wavelength", &ExperimentalData::lambda, "Wavelength, nm.")
        .def_readwrite("lp_parameter", &ExperimentalData::LP_parameter, "Monochromator angle, degrees (0: none).")
        .def_readwrite("distance", &ExperimentalData::det_distance, "Sample-detector distance, mm.")
        .def_readwrite("material", &ExperimentalData::material, "Material name of the experimental data file.")
        .def("__repr__", [](const ExperimentalData& e) {
            return "Experiment(wavelength=" + number_text(e.lambda) + ", lp_parameter=" + number_text(e.LP_parameter) +
                   ", distance=" + number_text(e.det_distance) + ", material='" + e.material + "')";
        });

    py::class_<PoleFigureParameters>(m, "PoleFigureSettings", R"doc(
What qorv_pole_figure_data.dat holds: the reflection (hkl, three one-digit indices), the
grid (resolution, intervals per axis), the clipping value (maximum, m.r.d.; 0: none) and
the Schmid orientation grid's step (grid_step, degrees).)doc")
        .def(py::init([](const std::string& hkl, int resolution, double maximum, double grid_step) {
                 PoleFigureParameters p;
                 // The text is split the same way as in the Schmid call, with single characters
                 // for h and k and the rest for l, and the hkl property joins them back.
                 p.h = hkl.substr(0, 1);
                 p.k = hkl.size() > 1 ? hkl.substr(1, 1) : "";
                 p.l = hkl.size() > 2 ? hkl.substr(2) : "";
                 p.resolution = resolution;
                 p.maximum = maximum;
                 p.grid_step = grid_step;
                 return p;
             }),
             py::kw_only(), py::arg("hkl") = "111", py::arg("resolution") = 200, py::arg("maximum") = 0.0,
             py::arg("grid_step") = 5.0)
        .def_property_readonly("hkl", [](const PoleFigureParameters& p) { return p.h + p.k + p.l; },
                               "The reflection's indices as written, e.g. '111'.")
        .def_readwrite("resolution", &PoleFigureParameters::resolution, "Grid intervals per axis.")
        .def_readwrite("maximum", &PoleFigureParameters::maximum, "Clipping value, m.r.d. (0: none).")
        .def_readwrite("grid_step", &PoleFigureParameters::grid_step, "Schmid orientation grid step, degrees.");

    py::class_<PlotData>(m, "DetectorSettings", R"doc(
What qorv_plot_data.dat holds: the sample orientation (alpha_sample, beta_sample,
gamma_sample, degrees), the 2theta range of the image and the pattern (min_2theta,
max_2theta, degrees), the azimuth window (min_phi, max_phi, degrees; used when band is 0),
the detector height (mm), det_resolution (steps along the shorter axis of the image),
contrast (value of the frame), sig_th (standard deviation of a peak in 2theta, degrees:
the file holds the FWHM), th_range (half-width of a peak's 2theta window, degrees),
plot_1D ('y': the 1-D pattern), band (height of the integrated band, mm),
show_text_frac, plot_1D_y0 and plot_band_area ('y' or 'n').)doc")
        .def(py::init<>())
        .def_readwrite("alpha_sample", &PlotData::alpha_sample)
        .def_readwrite("beta_sample", &PlotData::beta_sample)
        .def_readwrite("gamma_sample", &PlotData::gamma_sample)
        .def_readwrite("min_2theta", &PlotData::min_2theta)
        .def_readwrite("max_2theta", &PlotData::max_2theta)
        .def_readwrite("min_phi", &PlotData::min_phi)
        .def_readwrite("max_phi", &PlotData::max_phi)
        .def_readwrite("detector_height", &PlotData::detector_height)
        .def_readwrite("det_resolution", &PlotData::det_resolution)
        .def_readwrite("contrast", &PlotData::contrast)
        .def_readwrite("sig_th", &PlotData::sig_th)
        .def_readwrite("th_range", &PlotData::th_range)
        .def_readwrite("plot_1D", &PlotData::plot_1D)
        .def_readwrite("band", &PlotData::band)
        .def_readwrite("show_text_frac", &PlotData::show_text_frac)
        .def_readwrite("plot_1D_y0", &PlotData::plot_1D_y0)
        .def_readwrite("plot_band_area", &PlotData::plot_band_area);

    py::class_<ScanParameters>(m, "ScanSettings", R"doc(
What qorv_scan_data.dat holds: the reflection (hkl), the sample orientation
(alpha_sample, beta_sample, gamma_sample, degrees), cake_mode ('y': the arc is min_phi ...
max_phi, degrees; 'n': the arc is the detector band of height band, mm), tolerance (the
largest share of the other components, percent, that a grid point may have: 100 minus the
file's value), the rotations about the laboratory y and z axes (rot_y_min, rot_y_max,
rot_z_min, rot_z_max, degrees) and their step delta_rot (degrees).)doc")
        .def(py::init<>())
        .def_property("hkl", [](const ScanParameters& p) { return p.h + p.k + p.l; },
                      [](ScanParameters& p, const std::string& hkl) {
                          // The hkl setter splits the text the same way as the PoleFigureSettings
                          // constructor, so reading hkl back gives the text that was set.
                          p.h = hkl.substr(0, 1);
                          p.k = hkl.size() > 1 ? hkl.substr(1, 1) : "";
                          p.l = hkl.size() > 2 ? hkl.substr(2) : "";
                      })
        .def_readwrite("alpha_sample", &ScanParameters::alpha_sample)
        .def_readwrite("beta_sample", &ScanParameters::beta_sample)
        .def_readwrite("gamma_sample", &ScanParameters::gamma_sample)
        .def_readwrite("cake_mode", &ScanParameters::cake_mode)
        .def_readwrite("min_phi", &ScanParameters::min_phi)
        .def_readwrite("max_phi", &ScanParameters::max_phi)
        .def_readwrite("band", &ScanParameters::band)
        .def_readwrite("tolerance", &ScanParameters::tolerance)
        .def_readwrite("rot_y_min", &ScanParameters::rot_y_min)
        .def_readwrite("rot_y_max", &ScanParameters::rot_y_max)
        .def_readwrite("rot_z_min", &ScanParameters::rot_z_min)
        .def_readwrite("rot_z_max", &ScanParameters::rot_z_max)
        .def_readwrite("delta_rot", &ScanParameters::delta_rot);

    py::class_<FitFlags>(m, "FitFlags", R"doc(
What the fit may change, one entry per component: 0 fixed, the component's own number
(1, 2, ...) free, a lower component's number tied to it, and for beta -k mirrored (minus
the beta of component k). fwhm is the file's fit_delta row.)doc")
        .def(py::init([](const std::vector<int>& fraction, const std::vector<int>& alpha, const std::vector<int>& beta,
                         const std::vector<int>& gamma, const std::vector<int>& fwhm) {
                 // All five rows must have one entry per component. Each is stored with slot 0 in
                 // front, and the fwhm argument fills the delta row.
                 const std::size_t n = fraction.size();
                 if (alpha.size() != n || beta.size() != n || gamma.size() != n || fwhm.size() != n)
                     refuse("\n ERROR! The flag rows fraction, alpha, beta, gamma and fwhm must have one entry per "
                            "component each.\n");
                 FitFlags f;
                 f.fraction = flag_row(fraction);
                 f.alpha = flag_row(alpha);
                 f.beta = flag_row(beta);
                 f.gamma = flag_row(gamma);
                 f.delta = flag_row(fwhm);
                 return f;
             }),
             py::kw_only(), py::arg("fraction"), py::arg("alpha"), py::arg("beta"), py::arg("gamma"), py::arg("fwhm"))
        .def_property_readonly("fraction", [](const FitFlags& f) { return flag_list(f.fraction); })
        .def_property_readonly("alpha", [](const FitFlags& f) { return flag_list(f.alpha); })
        .def_property_readonly("beta", [](const FitFlags& f) { return flag_list(f.beta); })
        .def_property_readonly("gamma", [](const FitFlags& f) { return flag_list(f.gamma); })
        .def_property_readonly("fwhm", [](const FitFlags& f) { return flag_list(f.delta); });

    py::class_<MeasuredFile>(m, "Measurement", R"doc(
One measured detector strip: the intensities of its reflections (lines of (label,
intensity); the label is matched byte for byte with the reflection list), the strip's
edges ymin and ymax (mm, the unit of the distance) and the sample orientation during the
measurement (alpha, beta, gamma, degrees). ``name`` is the file it was read from.)doc")
        .def(py::init([](const std::vector<std::pair<std::string, double>>& lines, double ymin, double ymax,
                         double alpha, double beta, double gamma, const std::string& name) {
                 MeasuredFile f;
                 f.name = name;
                 f.ymin = ymin;
                 f.ymax = ymax;
                 f.orientation = EulerTriple{alpha, beta, gamma};
                 for (const auto& line : lines) {
                     // The test is written as !(x >= 0) so that NaN is refused, and isfinite
                     // refuses infinity. The first bad line stops with status bad_measurement.
                     if (!(line.second >= 0.0) || !std::isfinite(line.second))
                         refuse("\n ERROR! The intensity of '" + line.first + "' must be a number of 0 or more.\n",
                                status::bad_measurement);
                     f.lines.push_back(MeasuredLine{line.first, line.second});
                 }
                 // line_count is kept equal to the number of stored lines.
                 f.line_count = static_cast<int>(f.lines.size());
                 return f;
             }),
             py::arg("lines"), py::kw_only(), py::arg("ymin"), py::arg("ymax"), py::arg("alpha") = 0.0,
             py::arg("beta") = 0.0, py::arg("gamma") = 0.0, py::arg("name") = "")
        .def_readonly("name", &MeasuredFile::name)
        .def_readonly("ymin", &MeasuredFile::ymin)
        .def_readonly("ymax", &MeasuredFile::ymax)
        .def_property_readonly("orientation", [](const MeasuredFile& f) {
            return py::make_tuple(f.orientation.alpha, f.orientation.beta, f.orientation.gamma);
        }, "(alpha, beta, gamma) of the sample, degrees.")
        .def_property_readonly("lines", [](const MeasuredFile& f) {
            py::list lines;
            for (const MeasuredLine& l : f.lines) lines.append(py::make_tuple(l.label, l.intensity));
            return lines;
        }, "(label, intensity) of every line.");

    py::class_<FitSetup>(m, "FitSettings", R"doc(
What qorv_fit.dat holds: the flags, the number of Monte-Carlo steps and the measured
strips (each read from its file).)doc")
        .def(py::init([](const FitFlags& flags, int steps, const std::vector<MeasuredFile>& measurements) {
                 return FitSetup{flags, steps, measurements};
             }),
             py::kw_only(), py::arg("flags"), py::arg("steps"), py::arg("measurements") = std::vector<MeasuredFile>{})
        .def_readwrite("flags", &FitSetup::flags)
        .def_readwrite("steps", &FitSetup::steps)
        .def_readwrite("measurements", &FitSetup::measurements);

    py::class_<SlipSystems>(m, "SlipSystems", R"doc(
What Slip-systems.dat holds: the load direction (x, y, z in the sample frame, any length)
and the slip systems as (direction, plane, name) texts, e.g. ('110', '111', 'A2'), the
families written as three digits each of which may carry a minus sign.)doc")
        .def(py::init([](const std::vector<double>& load, const std::vector<std::tuple<std::string, std::string, std::string>>& systems) {
                 // Only the length of the load vector is checked here. Its direction, including a
                 // zero vector, is left to the computation.
                 if (load.size() != 3) refuse("\n ERROR! The load direction must have three components.\n");
                 SlipSystems s;
                 s.load = Vec3{load[0], load[1], load[2]};
                 for (const auto& t : systems) s.systems.push_back(SlipSystemText{std::get<0>(t), std::get<1>(t), std::get<2>(t)});
                 return s;
             }),
             py::kw_only(), py::arg("load"), py::arg("systems"))
        .def_property_readonly("load", [](const SlipSystems& s) { return py::make_tuple(s.load.x, s.load.y, s.load.z); })
        .def_property_readonly("systems", [](const SlipSystems& s) {
            py::list list;
            for (const SlipSystemText& t : s.systems) list.append(py::make_tuple(t.direction, t.plane, t.name));
            return list;
        });

    py::class_<formats::PoleFigureData>(m, "MeasuredPoleFigure", R"doc(
One measured pole figure: the intensity at every sample direction (alpha: tilt from the
sample normal, beta: rotation about it from the sample x axis, degrees), the reflection
where the file names one (hkl, else None), the wavelength (Angstrom, 0 when the file has
none), the file's title and the file it was read from.)doc")
        .def(py::init([](const py::object& alpha, const py::object& beta, const py::object& intensity,
                         const py::object& hkl, const std::string& title) {
                 formats::PoleFigureData d;
                 // alpha decides the point count n, which is passed as the required length of beta
                 // and intensity, in the same way that scattering_factors is required to have 16
                 // values.
                 d.alpha = vector_argument(alpha, "alpha");
                 const long n = static_cast<long>(d.alpha.size());
                 d.beta = vector_argument(beta, "beta", n);
                 d.intensity = vector_argument(intensity, "intensity", n);
                 d.title = title;
                 if (!hkl.is_none()) {
                     // The hkl argument must cast to three ints. Whenever it is given,
                     // has_reflection is set.
                     const auto t = hkl.cast<std::tuple<int, int, int>>();
                     d.has_reflection = true;
                     d.h = std::get<0>(t);
                     d.k = std::get<1>(t);
                     d.l = std::get<2>(t);
                 }
                 return d;
             }),
             py::arg("alpha"), py::arg("beta"), py::arg("intensity"), py::kw_only(), py::arg("hkl") = py::none(),
             py::arg("title") = "")
        .def_property_readonly("alpha", [](const formats::PoleFigureData& d) { return to_array(d.alpha); })
        .def_property_readonly("beta", [](const formats::PoleFigureData& d) { return to_array(d.beta); })
        .def_property_readonly("intensity", [](const formats::PoleFigureData& d) { return to_array(d.intensity); })
        .def_property_readonly("hkl", [](const formats::PoleFigureData& d) -> py::object {
            // A figure without a reflection reports None rather than the stored h, k and l.
            if (!d.has_reflection) return py::none();
            return py::make_tuple(d.h, d.k, d.l);
        })
        .def_readonly("title", &formats::PoleFigureData::title)
        .def_readonly("source", &formats::PoleFigureData::source)
        .def_readonly("wavelength", &formats::PoleFigureData::wavelength)
        .def("__len__", [](const formats::PoleFigureData& d) { return d.intensity.size(); })
        .def("__repr__", [](const formats::PoleFigureData& d) {
            return "MeasuredPoleFigure(" + std::to_string(d.intensity.size()) + " points" +
                   (d.has_reflection ? ", hkl=(" + std::to_string(d.h) + ", " + std::to_string(d.k) + ", " +
                                           std::to_string(d.l) + ")"
                                     : std::string()) +
                   (d.source.empty() ? std::string() : ", source='" + d.source + "'") + ")";
        });

    py::class_<ListedPoleFigure>(m, "ListedPoleFigure", R"doc(
A measured pole figure as the fit uses it: the reflection ('h,k,l'), the largest tilt
alpha_max (degrees; points tilted further are left out) and the measured data.)doc")
        .def(py::init([](const formats::PoleFigureData& data, const std::string& hkl, double alpha_max) {
                 // The test is written so that NaN fails it. Values from just above 0 up to 90 are
                 // accepted.
                 if (!(alpha_max > 0.0 && alpha_max <= 90.0))
                     refuse("\n ERROR! alpha_max = " + number_text(alpha_max) + " must be a number in (0, 90].\n",
                            status::bad_measurement);
                 ListedPoleFigure p;
                 // The entry's file is taken from the data's source, so a figure built in Python
                 // carries an empty file name unless its source is set.
                 p.entry.file = data.source;
                 p.entry.hkl = hkl;
                 p.entry.alpha_max = alpha_max;
                 p.data = data;
                 return p;
             }),
             py::arg("data"), py::kw_only(), py::arg("hkl"), py::arg("alpha_max") = 90.0)
        .def_property_readonly("hkl", [](const ListedPoleFigure& p) { return p.entry.hkl; })
        .def_property_readonly("alpha_max", [](const ListedPoleFigure& p) { return p.entry.alpha_max; })
        .def_property_readonly("file", [](const ListedPoleFigure& p) { return p.entry.file; })
        .def_readonly("data", &ListedPoleFigure::data);
}

}  // namespace qorv::python
