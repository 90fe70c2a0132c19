// The compiled part of the Python package: the values a computation takes (material,
// texture, experiment and the settings of each program), the project folder read into
// them, and the computations, each releasing the interpreter lock while it runs.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit_inputs.hpp"
#include "fit_types.hpp"
#include "frame.hpp"
#include "params.hpp"
#include "pole_figure_files.hpp"
#include "pole_figure_fit.hpp"
#include "scan_input.hpp"
#include "scattering.hpp"
#include "slip_systems.hpp"
#include "texture.hpp"

namespace qorv::python {

namespace py = pybind11;

// A crystal and what scatters in it. The scattering factors are needed by the diffraction
// computations only: a material without them keeps the stop that looking them up gave, and
// raises it where a diffraction program would have stopped.
struct Material {
    std::string name;
    CrystalData crystal;
    std::shared_ptr<const Scatterer> scatterer;  // null: none
    std::string scatterer_problem;                // the stop's message when there is none
    int scatterer_status = status::bad_value;
    std::string source;                           // the Materials_Data folder it was read from
};

// Components 1..N and the random part in slot 0, as the texture data file holds them.
struct Texture {
    TextureTable table;
};

// The slip systems of Slip-systems.dat: the load direction and one line per slip system.
struct SlipSystems {
    Vec3 load;
    std::vector<SlipSystemText> systems;
};

// One pole figure the fit compares: its entry in the list file and the pole figure taken
// from the measured file.
struct ListedPoleFigure {
    PoleFigureListEntry entry;
    formats::PoleFigureData data;
};

// The flags, steps and measured strips of qorv_fit.dat (the measured lines read).
struct FitSetup {
    FitFlags flags;  // slot 0 unused
    int steps = 0;
    std::vector<MeasuredFile> measurements;
};

// A project folder read into values; a part whose file is not in the folder is empty.
struct Project {
    std::string folder, materials;
    Material material;
    ExperimentalData experiment;
    Texture texture;
    std::optional<PoleFigureParameters> pole_figure;
    std::optional<PlotData> detector;
    std::optional<std::vector<std::string>> reflections;
    std::optional<ScanParameters> scan;
    std::optional<FitSetup> fit;
    std::optional<std::vector<ListedPoleFigure>> pole_figures;
    std::optional<SlipSystems> slip_systems;
};

// Names of the project files, used in the messages of the checks as the programs use
// their paths.
struct FilePaths {
    std::string pole_figure = "qorv_pole_figure_data.dat";
    std::string plot = "qorv_plot_data.dat";
    std::string texture = "qorv_texture_data.dat";
    std::string hkl = "qorv_hkl_data.dat";
    std::string scan = "qorv_scan_data.dat";
    std::string fit = "qorv_fit.dat";
    std::string slip = "Slip-systems.dat";
};

// The Materials_Data folder of Material(name) without a folder: the package's copy.
std::string& default_materials();

// The scatterer of a material, or its stop.
const Scatterer& scatterer_of(const Material& material);

// A crystal's material from a Materials_Data folder (crystal data and scattering factors;
// atoms_path is the atomic_positions.dat to use when the material is not in the
// scattering-factor file).
Material material_from_data(const std::string& name, const std::string& materials, const std::string& atoms_path);

// Stops with the message and status of the texture data file's reader when the fractions
// leave the random part below 0.
Texture make_texture(const std::vector<TextureComponent>& components);

// A value of `what` refused before any work (status 1), in the words of the programs.
[[noreturn]] void refuse(const std::string& message, int status = status::failed);

// Thread count from Python: None is every thread (0).
int thread_argument(const py::object& threads);

// Arrays handed to Python without a copy: the vector moves into the array's owner.
template <class T>
py::array_t<T> to_array(std::vector<T>&& values) {
    auto* owner = new std::vector<T>(std::move(values));
    py::capsule keep(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(owner->size())}, {static_cast<py::ssize_t>(sizeof(T))},
                          owner->data(), keep);
}
template <class T>
py::array_t<T> to_array(const std::vector<T>& values) {
    return to_array(std::vector<T>(values));
}
template <class T>
py::array_t<T> to_array_2d(std::vector<T>&& values, std::size_t rows, std::size_t columns) {
    auto* owner = new std::vector<T>(std::move(values));
    py::capsule keep(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)},
                          {static_cast<py::ssize_t>(columns * sizeof(T)), static_cast<py::ssize_t>(sizeof(T))},
                          owner->data(), keep);
}

// A 1-D array of doubles from any sequence or array; `name` and `size` (-1: any) for the
// message of a wrong shape.
std::vector<double> vector_argument(const py::handle& value, const std::string& name, long size = -1);

void bind_values(py::module_& m);
void bind_project(py::module_& m);
void bind_pole_figure(py::module_& m);
void bind_detector(py::module_& m);
void bind_scan(py::module_& m);
void bind_fit(py::module_& m);
void bind_schmid(py::module_& m);

}  // namespace qorv::python
