// A project folder read into values with the programs' own readers. Paths are composed
// explicitly: the material files from the Materials_Data folder beside the project folder
// (or the one given), the measured strips of qorv_fit.dat from the folder that holds the
// project folder (the programs' working directory), the listed pole figures from the
// project folder. The working directory is never changed.
#include <filesystem>
#include <sstream>

#include "bindings.hpp"
#include "limits.hpp"
#include "pole_figure_fit.hpp"
#include "schmid_grid.hpp"

namespace qorv::python {

namespace {

// The folder that holds the project folder: where the programs run.
std::string parent_folder(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // Trailing slashes or backslashes are stripped first, because parent_path of "runs/proj/" is
    // "runs/proj" while that of "runs/proj" is "runs". The size check keeps a lone "/" from being
    // emptied. A bare folder name such as "proj" has an empty parent, which becomes "." so the
    // result is always a usable path.
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A name starting with '/' or '\\' is returned unchanged. Any other name is joined onto the
// parent, except when the parent is ".", where the bare name is kept so it resolves against the
// working directory. For example, parent "runs" and file "strip1.dat" give join_path("runs",
// "strip1.dat").
std::string beside(const std::string& parent, const std::string& file) {
    if (!file.empty() && (file[0] == '/' || file[0] == '\\')) return file;
    return parent == "." ? file : join_path(parent, file);
}

// The experimental data file and the texture file are required and stop with the programs' message
// when unreadable. The material is named by the experimental data, so it is read after that file.
// Every other file is read only when readable and otherwise leaves its member unset (None in
// Python). The echo stream only collects the readers' output and is dropped.
Project load_project(const std::string& folder, const py::object& materials) {
    std::ostringstream echo;
    Project p;
    p.folder = folder;
    const std::string parent = parent_folder(folder);
    // With no materials argument, the Materials_Data folder beside the project folder is used.
    // Otherwise the argument goes through Python's str(), so a string or any path-like object is
    // accepted.
    p.materials = materials.is_none() ? beside(parent, "Materials_Data") : py::str(materials).cast<std::string>();
    const FilePaths names;
    // Every file named through this lambda is looked up inside the project folder. Only the strip
    // files of the fit and the default materials folder are resolved against the parent instead.
    auto path = [&](const std::string& name) { return join_path(folder, name); };

    const std::string exp_path = path("qorv_experimental_data.dat");
    if (!file_is_readable(exp_path)) refuse("\n ERROR!\n The '" + exp_path + "' file does NOT exist.\n EXIT\n\n");
    p.experiment = read_experimental_data(exp_path, echo);
    // The atomic positions path always points into the project folder and is handed on even when
    // the file is absent. material_from_data passes it to the scatterer lookup.
    p.material = material_from_data(p.experiment.material, p.materials, path("atomic_positions.dat"));
    const CrystalData& crystal = p.material.crystal;

    const std::string texture_path = path(names.texture);
    if (!file_is_readable(texture_path))
        refuse("\n ERROR!\n The '" + texture_path + "' file does NOT exist.\n EXIT\n\n");
    // The components are counted in a first pass over the file, and the count sizes the read of
    // the table.
    p.texture.table = read_texture_data(texture_path, count_components(texture_path), echo);

    if (file_is_readable(path(names.pole_figure))) p.pole_figure = read_pole_figure_data(path(names.pole_figure), echo);
    if (file_is_readable(path(names.plot))) p.detector = read_plot_data(path(names.plot), echo);
    if (file_is_readable(path(names.hkl))) {
        int count = 0;
        // The number of non-empty lines sizes the reflection list that read_reflection_list reads.
        count_non_empty_lines(path(names.hkl), count);
        p.reflections = read_reflection_list(path(names.hkl), count, echo);
    }
    if (file_is_readable(path(names.scan))) p.scan = read_scan_data(path(names.scan), echo);

    // The component count taken from the texture table tells read_fit_file how many entries each
    // flag row has.
    const int n = component_count(p.texture.table);
    // The presence of the pole-figure list switches the fit to pole figures. In that case the
    // strip files named in the fit file are neither resolved nor read, fit.measurements stays
    // empty, and the listed pole figures are read below instead.
    const bool pole_figure_fit = file_is_readable(path(kPoleFigureListFile));
    if (file_is_readable(path(names.fit))) {
        FitSettings settings = read_fit_file(path(names.fit), n, echo);
        FitSetup fit{settings.flags, settings.mc_steps, {}};
        if (!pole_figure_fit) {
            // Strip names are resolved against the folder that holds the project folder, where the
            // programs run, and not against the project folder itself.
            for (MeasuredFile& f : settings.files) f.name = beside(parent, f.name);
            // P is the length of the reflection list, or 0 when the folder has no reflection list.
            // The measurement count check and the strip reader are both given this value.
            const int P = p.reflections ? static_cast<int>(p.reflections->size()) : 0;
            check_measurement_count(path(names.fit), settings.files.size(), P);
            read_measured_files(settings.files, P, echo);
            fit.measurements = std::move(settings.files);
        }
        p.fit = std::move(fit);
    }
    if (pole_figure_fit) {
        const std::vector<PoleFigureListEntry> entries = read_pole_figure_list(path(kPoleFigureListFile));
        std::vector<std::string> texts;
        for (const PoleFigureListEntry& entry : entries) texts.push_back(entry.hkl);
        // All listed hkl texts are parsed in one call with the Separator parser. Below, entries[i]
        // is paired with reflections[i] by position.
        const std::vector<Reflection> reflections = reflection_geometry(
            texts, crystal.crystal, crystal.lat_a, crystal.lat_c, p.experiment.lambda, ReflectionParser::Separator);
        const CrystalSystem system = crystal_system(crystal.crystal);
        // A crystal keyword that is neither cubic nor hexagonal stops here with status
        // bad_geometry, before any pole-figure file is opened.
        if (system == CrystalSystem::Unknown) throw Error("\n Wrong crystal system. Exit\n", status::bad_geometry);
        std::vector<ListedPoleFigure> listed;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Listed pole-figure files are resolved with the project folder, unlike the strip
            // files, which use its parent.
            const std::string file = listed_file_path(folder, entries[i].file);
            const std::vector<formats::PoleFigureData> figures = formats::read_pole_figure_file(file, echo);
            const Reflection& r = reflections[i];
            // From the figures read out of one file, select_pole_figure picks the one that fits
            // this entry's reflection in the crystal system. The file path is passed along as
            // well.
            listed.push_back(ListedPoleFigure{entries[i], select_pole_figure(figures, system, r.h, r.k, r.l, file)});
        }
        p.pole_figures = std::move(listed);
    }

    const std::string slip_path = path(names.slip);
    if (file_is_readable(slip_path)) {
        const SlipFileHeader header = read_load_direction(slip_path, echo);
        // Only the slip count from the header is checked here. The grid estimate and the component
        // count are given as 0, whereas the Schmid call supplies real values in those slots.
        check_slip_system_count(slip_path, header.slip_count, 0.0, 0);
        // The load direction comes from the header, and the slip systems are read using the
        // header's slip count.
        p.slip_systems = SlipSystems{header.load, read_slip_systems(slip_path, header.slip_count)};
    }
    return p;
}

}  // namespace

// folder and materials are read-only from Python. Every other member can be replaced, so a loaded
// project can have single values swapped before it is handed to a computation.
void bind_project(py::module_& m) {
    py::class_<Project>(m, "Project", R"doc(
A project folder read into values, as the programs read it.

Project.load(folder, materials=None) reads every parameter file the folder holds: the
experimental data (material name, wavelength, monochromator angle, distance) and the
texture always; the pole-figure data, the plot (detector) data, the reflection list
(qorv_hkl_data.dat), the scan data, the fit settings with their measured strips or
listed pole figures, and the slip systems where the folder has them (the others are
None). The material comes from the Materials_Data folder beside the project folder, or
from the folder given as ``materials``. Measured strip files named in qorv_fit.dat are
taken relative to the folder that holds the project folder (where the programs run),
the pole figures of qorv_pole_figures.dat relative to the project folder. A file that a
program would refuse raises qorv.Error with that program's message and status.)doc")
        .def_static("load", &load_project, py::arg("folder"), py::arg("materials") = py::none())
        .def_readonly("folder", &Project::folder, "The project folder.")
        .def_readonly("materials", &Project::materials, "The Materials_Data folder used.")
        .def_readwrite("material", &Project::material)
        .def_readwrite("experiment", &Project::experiment)
        .def_readwrite("texture", &Project::texture)
        .def_readwrite("pole_figure", &Project::pole_figure, "PoleFigureSettings, or None.")
        .def_readwrite("detector", &Project::detector, "DetectorSettings, or None.")
        .def_readwrite("reflections", &Project::reflections, "The reflection texts of qorv_hkl_data.dat, or None.")
        .def_readwrite("scan", &Project::scan, "ScanSettings, or None.")
        .def_readwrite("fit", &Project::fit, "FitSettings, or None.")
        .def_readwrite("pole_figures", &Project::pole_figures,
                       "The measured pole figures of qorv_pole_figures.dat (ListedPoleFigure), or None.")
        .def_readwrite("slip_systems", &Project::slip_systems, "SlipSystems, or None.")
        .def("__repr__", [](const Project& p) { return "Project.load('" + p.folder + "')"; });
}

}  // namespace qorv::python
