// Three-column text through the reader; what it reads then fills a pole figure of the
// export grid (values repeated as needed), which both writers must turn into text that the
// readers take back without a stop.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "pole_figure_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorv::formats;
    const std::string text(reinterpret_cast<const char*>(data), size);
    PoleFigureData pf;
    bool read = false;
    qorv_fuzz::guarded([&] {
        pf = parse_three_column(text, "fuzz.txt");
        read = true;
    });
    if (!read) return 0;
    const std::size_t n = pf.intensity.size();
    if (n == 0 || pf.alpha.size() != n || pf.beta.size() != n || pf.has_reflection) __builtin_trap();
    for (std::size_t i = 0; i < n; ++i)
        if (!(pf.alpha[i] >= 0.0 && pf.alpha[i] <= 90.0) || !std::isfinite(pf.beta[i])) __builtin_trap();
    std::vector<std::vector<double>> rings(kExportRings, std::vector<double>(kExportRingValues));
    for (std::size_t i = 0; i < rings.size(); ++i)
        for (std::size_t j = 0; j < rings[i].size(); ++j) {
            const double value = pf.intensity[(i * rings[i].size() + j) % n];
            if (!(value >= 0.0 && std::isfinite(value))) __builtin_trap();
            rings[i][j] = value;
        }
    // A stop here is a fault: it is not caught, and the fuzzer reports it.
    const int h = static_cast<int>(n % 19) - 9;
    const std::vector<PoleFigureData> back = parse_epf(popla_epf_text(pf.source, h, 1, -1, rings), "export.epf");
    if (back.size() != 1 || back[0].intensity.size() != 19 * 72 || back[0].h != h) __builtin_trap();
    const PoleFigureData columns = parse_three_column(three_column_text(rings), "export.txt");
    if (columns.intensity.size() != 19 * 72) __builtin_trap();
    for (std::size_t p = 0; p < columns.intensity.size(); ++p)
        if (columns.intensity[p] != rings[p / 72][p % 72]) {
            // Six significant digits: the value read back lies within half a unit of the
            // sixth digit.
            const double v = rings[p / 72][p % 72];
            if (!(std::fabs(columns.intensity[p] - v) <= 5e-6 * v)) __builtin_trap();
        }
    return 0;
}
