// Bounds on the sizes a run accepts from its input files. They lie far above any real
// use; a value beyond them would exhaust memory or keep a loop running for days, so it
// is refused before any work with a message naming the file and the value (status 1).
#pragma once

#include <string>

namespace qorv {

namespace limits {
constexpr int max_components = 10000;   // texture components
constexpr int max_reflections = 10000;  // lines of a reflection list
constexpr int max_atoms = 10000;        // atoms of atomic_positions.dat
constexpr int max_resolution = 10000;   // pole-figure grid intervals per axis
constexpr int max_index = 10000;        // magnitude of a Miller index of a separated reflection text
constexpr long long max_plane_normals = 10000000;  // components times planes of all reflections
}  // namespace limits

// Stops with status 1: "ERROR! <name> = <value> in '<path>' is outside what this program
// accepts (<allowed>)."
[[noreturn]] void refuse_value(const std::string& path, const std::string& name, const std::string& value,
                               const std::string& allowed);

// Stops when N components times the planes of all reflections exceed the bound: the
// normals in three frames would not fit in memory.
void check_plane_normal_count(const std::string& texture_path, int N, long long planes);

// Stops unless low <= value <= high.
void check_range(const std::string& path, const std::string& name, long long value, long long low, long long high,
                 const std::string& what);

}  // namespace qorv
