// Images as gnuplot renders them, decoded for the tests (8-bit RGB or RGBA PNG, not
// interlaced), and the pixels of one colour in them.
#pragma once

#include <string>
#include <vector>

namespace qorv_test {

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;  // rows of width * channels bytes

    const unsigned char* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

// The image of a PNG file's content; throws std::runtime_error for another form.
Image read_png(const std::string& file);

}  // namespace qorv_test
