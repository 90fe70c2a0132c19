// Exports of a computed pole figure for other texture programs: popLA .epf and
// three-column text, the densities on the 5-degree grid of sample directions.
#pragma once

#include <string>
#include <vector>

#include "pole_figure.hpp"

namespace qorv {

// Which exports a run writes ("--export=epf", "--export=txt", "--export=epf,txt").
struct PoleFigureExports {
    bool epf = false, txt = false;
    bool any() const { return epf || txt; }
};

// The value of --export: "epf", "txt" or both, comma-separated, in either order. Anything
// else stops with status 64 naming the value.
PoleFigureExports parse_export_option(const std::string& value);

// The densities (m.r.d., unclipped) at alpha = 0, 5, ..., 90 (19 rings) and beta = 0, 5,
// ..., 355 (72 per ring), computed on `threads` threads.
std::vector<std::vector<double>> export_rings(const PoleFigureModel& model, int threads);

// Writes PF_<hkl>.epf and/or PF_<hkl>.txt into `folder`, each completely or not at all (a
// file that cannot be written stops with status 1, naming it), and returns their paths.
std::vector<std::string> write_pole_figure_exports(const PoleFigureExports& exports,
                                                   const std::vector<std::vector<double>>& rings,
                                                   const std::string& title, int h, int k, int l,
                                                   const std::string& hkl, const std::string& folder);

}  // namespace qorv
