#include "limits.hpp"

#include "frame.hpp"

namespace qorv {

void refuse_value(const std::string& path, const std::string& name, const std::string& value,
                  const std::string& allowed) {
    fatal_stop("\n\nERROR! " + name + " = " + value + " in '" + path + "' is outside what this program accepts (" +
                   allowed + ").\nExit...\n\n",
               1);
}

void check_range(const std::string& path, const std::string& name, long long value, long long low, long long high,
                 const std::string& what) {
    if (value < low || value > high)
        refuse_value(path, name, std::to_string(value),
                     what + " from " + std::to_string(low) + " to " + std::to_string(high));
}

}  // namespace qorv
