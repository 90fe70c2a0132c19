/*
 * Turns the --export value into flags, samples a pole figure model's density at a fixed set of
 * sample directions, and writes the chosen export files. parse_export_option runs while options
 * are read; export_rings produces the ring table that write_pole_figure_exports then formats
 * through the popLA and three-column writers. Tilt and rotation both step by 5 degrees.
 */
#include "pole_figure_export.hpp"

#include <sstream>

#include "frame.hpp"
#include "pole_figure_files.hpp"
#include "result_file.hpp"

namespace qorv {

PoleFigureExports parse_export_option(const std::string& value) {
    PoleFigureExports exports;
    std::istringstream items(value);
    std::string item;
    // An empty value starts out invalid, so the loop never runs and the error below is thrown.
    bool valid = !value.empty();
    while (valid && std::getline(items, item, ',')) {
        if (item == "epf") exports.epf = true;
        else if (item == "txt") exports.txt = true;
        else valid = false;
    }
    // getline returns no empty item after a trailing comma, so "epf," would pass the loop; this
    // check rejects it. "epf,,txt" fails inside the loop on its empty item. "txt,epf" and a repeat
    // such as "epf,epf" are accepted.
    if (!valid || value.back() == ',')
        throw Error("\nERROR! --export takes epf, txt or epf,txt, not: " + value + "\n", status::usage);
    return exports;
}

std::vector<std::vector<double>> export_rings(const PoleFigureModel& model, int threads) {
    std::vector<double> alpha, beta;
    for (int i = 0; i < formats::kExportRings; ++i)
        for (int j = 0; j < formats::kExportRingValues; ++j) {
            // Ring i lies at tilt 5i degrees and its value j at rotation 5j. The flat list is
            // ring-major, so entry i * kExportRingValues + j belongs to (i, j).
            alpha.push_back(5.0 * i);
            beta.push_back(5.0 * j);
        }
    const std::vector<double> values = pole_densities_at(model, alpha, beta, threads);
    std::vector<std::vector<double>> rings(formats::kExportRings);
    for (int i = 0; i < formats::kExportRings; ++i)
        rings[i].assign(values.begin() + i * formats::kExportRingValues,
                        values.begin() + (i + 1) * formats::kExportRingValues);
    return rings;
}

std::vector<std::string> write_pole_figure_exports(const PoleFigureExports& exports,
                                                   const std::vector<std::vector<double>>& rings,
                                                   const std::string& title, int h, int k, int l,
                                                   const std::string& hkl, const std::string& folder) {
    std::vector<std::string> written;
    // A path is recorded only after its file was written. A write problem stops the run with
    // status::failed, so the function returns only when every requested file exists.
    auto write = [&](const std::string& extension, const std::string& text) {
        const std::string path = join_path(folder, "PF_" + hkl + "." + extension);
        const std::string problem = write_file_completely(path, text);
        if (!problem.empty()) fatal_stop(problem + "\n EXIT\n\n", status::failed);
        written.push_back(path);
    };
    // The epf file is written before the txt file, so `written` lists them in that order.
    if (exports.epf) write("epf", formats::popla_epf_text(title, h, k, l, rings));
    if (exports.txt) write("txt", formats::three_column_text(rings));
    return written;
}

}  // namespace qorv
