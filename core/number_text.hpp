// Numbers as text, the way an output stream in its default format writes them (printf's
// %g with the stream's precision, 6 unless changed), for tables of millions of lines that
// are formatted faster without a stream.
#pragma once

#include <string>

namespace qorv {

void append_number(std::string& text, double value, int precision = 6);

// The number alone, as the stream writes it in its default format.
std::string number_text(double value);

}  // namespace qorv
