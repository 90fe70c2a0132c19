/*
 * Checks input sizes against the bounds of limits.hpp and stops the run through fatal_stop when
 * one is out of range. The message names the file, the field, the value and the accepted range,
 * and it is written before any work starts.
 */
#include "limits.hpp"

#include "frame.hpp"

namespace qorv {

void refuse_value(const std::string& path, const std::string& name, const std::string& value,
                  const std::string& allowed) {
    fatal_stop("\n\nERROR! " + name + " = " + value + " in '" + path + "' is outside what this program accepts (" +
                   allowed + ").\nExit...\n\n",
               status::failed);
}

void check_plane_normal_count(const std::string& texture_path, int N, long long planes) {
    // A product exactly equal to the bound still passes. For example, N = 1000 components with
    // 10000 planes gives 10000000 and is accepted, while one more plane is refused.
    if (static_cast<long long>(N) * planes <= limits::max_plane_normals) return;
    refuse_value(texture_path, "num_text", std::to_string(N),
                 "at most " + std::to_string(limits::max_plane_normals) +
                     " plane normals: num_text times the " + std::to_string(planes) +
                     " equivalent planes of the reflections");
}

void check_range(const std::string& path, const std::string& name, long long value, long long low, long long high,
                 const std::string& what) {
    if (value < low || value > high)
        refuse_value(path, name, std::to_string(value),
                     what + " from " + std::to_string(low) + " to " + std::to_string(high));
}

}  // namespace qorv
