/*
 * Writes doubles as text. append_number uses std::to_chars into a local buffer and falls back to a
 * stream only when to_chars reports an error.
 */
#include "number_text.hpp"

#include <charconv>
#include <sstream>

namespace qorv {

void append_number(std::string& text, double value, int precision) {
    char digits[64];
    const std::to_chars_result r =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, precision);
    // A precision too large for the 64-byte buffer makes to_chars fail, and the value then takes
    // the stream path.
    if (r.ec == std::errc()) {
        text.append(digits, r.ptr);
        return;
    }
    std::ostringstream s;
    s.precision(precision);
    s << value;
    text += s.str();
}

std::string number_text(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

}  // namespace qorv
