// The labelled-value readers, one layout per input: the first byte picks the file.
#include "fuzz_support.hpp"
#include "params.hpp"
#include "texture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Only the first byte picks the reader (its value modulo 4); the remaining bytes, possibly
    // none, become params.dat.
    const int layout = data[0] % 4;
    const std::string path = qorv_fuzz::write_input("params.dat", data + 1, size - 1);
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        switch (layout) {
            case 0: qorv::read_experimental_data(path, out); break;
            case 1: qorv::read_pole_figure_data(path, out); break;
            case 2: qorv::read_plot_data(path, out); break;
            default: {
                // The texture layout takes its component count from the same file before the table
                // is read, so the table reader sees whatever count the file yields.
                const int N = qorv::count_components(path);
                qorv::TextureTable table = qorv::read_texture_data(path, N, out);
                qorv::echo_components(out, table);
            }
        }
    });
    return 0;
}
