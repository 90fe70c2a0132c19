// XRDML pole-figure files through the reader: every pole figure it returns must hold one
// alpha, beta and intensity per point, alpha within 0 ... 90 and intensities of 0 or more.
#include <cmath>
#include <string>

#include "fuzz_support.hpp"
#include "pole_figure_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qorv_fuzz::guarded([&] {
        const auto pfs = qorv::formats::parse_xrdml(text, "fuzz.xrdml", qorv_fuzz::null_stream());
        if (pfs.empty()) __builtin_trap();
        for (const auto& pf : pfs) {
            const std::size_t n = pf.intensity.size();
            if (n == 0 || pf.alpha.size() != n || pf.beta.size() != n || !pf.has_reflection) __builtin_trap();
            for (std::size_t i = 0; i < n; ++i)
                if (!(pf.alpha[i] >= 0.0 && pf.alpha[i] <= 90.0) || !std::isfinite(pf.beta[i]) ||
                    !(pf.intensity[i] >= 0.0 && std::isfinite(pf.intensity[i])))
                    __builtin_trap();
        }
    });
    return 0;
}
