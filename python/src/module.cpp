// qorv._qorv: the computations of the suite as Python calls. A stop of the library
// (qorv::Error) becomes qorv.Error with the message and the exit status the program would
// have ended with.
#include <exception>
#include <string>

#include "bindings.hpp"

namespace qorv::python {

// Every input check in these files ends in this throw. The exception translator set up in the
// module turns it into qorv.Error carrying the same message and status.
void refuse(const std::string& message, int status) { throw Error(message, status, false); }

// None selects all_threads. A bool is refused even though Python treats True as the index 1. Other
// index types, such as NumPy integers, are converted by PyNumber_Index. For example, 8 gives 8,
// while 0 or 5000 is refused with status::usage.
int thread_argument(const py::object& threads) {
    if (threads.is_none()) return all_threads;
    if (!PyIndex_Check(threads.ptr()) || py::isinstance<py::bool_>(threads))
        refuse("\n ERROR! threads must be a whole number of 1 or more (None: all threads).\n", status::usage);
    PyObject* index = PyNumber_Index(threads.ptr());
    if (!index) throw py::error_already_set();
    const long long n = py::reinterpret_steal<py::int_>(index).cast<long long>();
    if (n < 1 || n > 4096)
        refuse("\n ERROR! threads = " + std::to_string(n) + " is outside what this program accepts (1 ... 4096).\n",
               status::usage);
    return static_cast<int>(n);
}

// Converts value to a contiguous one-dimensional array of doubles and copies it out. A conversion
// failure, whether raised or returned empty, clears the Python error and refuses. A negative size
// accepts any length. A wrong shape is reported, for example as (3, 2) or (5,).
std::vector<double> vector_argument(const py::handle& value, const std::string& name, long size) {
    py::array_t<double, py::array::c_style | py::array::forcecast> array;
    try {
        array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
    } catch (const py::error_already_set&) {
        array = {};
    }
    if (!array) {
        PyErr_Clear();
        refuse("\n ERROR! " + name + " must be a sequence of numbers.\n");
    }
    if (array.ndim() != 1 || (size >= 0 && array.shape(0) != size)) {
        std::string shape = "(";
        for (py::ssize_t d = 0; d < array.ndim(); ++d) shape += (d ? ", " : "") + std::to_string(array.shape(d));
        shape += array.ndim() == 1 ? ",)" : ")";
        refuse("\n ERROR! " + name + " has the shape " + shape + "; it must be " +
               (size >= 0 ? "(" + std::to_string(size) + ",)" : "one-dimensional") + ".\n");
    }
    return std::vector<double>(array.data(), array.data() + array.shape(0));
}

}  // namespace qorv::python

PYBIND11_MODULE(_qorv, m) {
    namespace py = pybind11;
    using namespace qorv::python;
    m.doc() = "The compiled computations of qorv; use them through the package qorv.";

    // Maps qorv::Error to qorv._errors.Error, built from the message and status. If the import or
    // the construction fails, a RuntimeError with the same message is raised instead. Other
    // exception types are not handled here.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const qorv::Error& e) {
            try {
                py::object type = py::module_::import("qorv._errors").attr("Error");
                py::object instance = type(std::string(e.what()), e.status);
                PyErr_SetObject(type.ptr(), instance.ptr());
            } catch (py::error_already_set&) {
                PyErr_SetString(PyExc_RuntimeError, e.what());
            }
        }
    });

    m.def("_set_default_materials", [](const std::string& folder) { default_materials() = folder; });
    m.def("_default_materials", [] { return default_materials(); });
    m.def("_threads", [](const py::object& threads) { return thread_argument(threads); });

    bind_values(m);
    bind_project(m);
    bind_pole_figure(m);
    bind_detector(m);
    bind_scan(m);
    bind_fit(m);
    bind_schmid(m);
}
