/*
 * Writes the results at the end of the fit: a tab-separated table of calculated against measured
 * intensities, the fitted texture in two layouts, and the closing summary on the console.
 * write_fit_outputs sets the order: it gathers the error text of every writer into one string,
 * tries every file, prints the final values, and only then hands that string to
 * stop_on_write_failures, which ends the run if it is not empty. The texture values go through
 * exact_number_text so that both texture files read back as the same doubles.
 */
#include "fit_outputs.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <system_error>

#include "frame.hpp"
#include "monte_carlo.hpp"
#include "number_text.hpp"
#include "result_file.hpp"

namespace qorv {

std::string write_fitted_intensities(const std::string& path, int m, const std::vector<std::string>& label,
                                     const std::vector<double>& calc, const std::vector<double>& meas) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return cannot_be(path, "created");
    const std::size_t P = label.size();
    file << "hkl\tcalc_I\tmeas_I\n\n";
    file << std::fixed << std::setprecision(2);
    for (int f = 0; f < m; ++f) {
        for (std::size_t p = 0; p < P; ++p) {
            // calc and meas hold the values file after file, P per file; with P = 3, file 1 and
            // reflection 2 sit at 1*3+2 = 5.
            const std::size_t at = static_cast<std::size_t>(f) * P + p;
            // A reflection whose calculated or measured value is zero is left out of the table,
            // but the empty line after each file is still written.
            if (calc[at] != 0 && meas[at] != 0) file << label[p] << "\t" << calc[at] << "\t" << meas[at] << "\n";
        }
        file << "\n";
    }
    file.close();
    // The stream is checked after close so that a failure in the final flush is also caught, not
    // just failures in earlier writes.
    if (file) return "";
    std::error_code error;
    std::filesystem::remove(path, error);  // no half-written table
    return cannot_be(path, "written");
}

std::string exact_number_text(double value) {
    std::string text;
    // Tries 6 to 16 significant digits and returns the first text that strtod parses back to
    // exactly the same value. A NaN never compares equal, so it always falls through to the
    // 17-digit text, which is enough for a double to read back unchanged.
    for (int precision = 6; precision < 17; ++precision) {
        text.clear();
        append_number(text, value, precision);
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    text.clear();
    append_number(text, value, 17);
    return text;
}

std::string write_fitted_texture(const std::string& texture_path, const std::string& temp_path, int n,
                                 const FitParameters& par, const TextureTable& table) {
    std::ostringstream texture, temp;
    texture << "Num. Text. Comp. = " << n << "\n";
    // fraction[0] is written alone before the components, which use indices 1..n in par and table.
    temp << n << "\n" << exact_number_text(par.fraction[0]) << "\n";
    for (int i = 1; i <= n; ++i) {
        const std::string fraction = exact_number_text(par.fraction[i]), alpha = exact_number_text(par.alpha[i]),
                          beta = exact_number_text(par.beta[i]), gamma = exact_number_text(par.gamma[i]),
                          FWHM = exact_number_text(par.FWHM[i]);
        // A fiber keeps its type and axis; every other component is written as a peak.
        const bool fiber = table[i].text_type == "fiber";
        texture << "-----------------\n"
                << "texture " << i << "\n"
                << "type \t =  " << (fiber ? "fiber" : "peak") << "\n"
                << "fraction \t =  " << fraction << "\n"
                << "alpha \t =  " << alpha << "\n"
                << "beta \t =  " << beta << "\n"
                << "gamma \t =  " << gamma << "\n"
                << "FWHM \t =  " << FWHM << "\n";
        if (fiber) texture << "fiber_axis \t =  " << table[i].fiber_axis << "\n";
        texture << "measured \t =  " << table[i].measured << "\n";
        temp << i << "\n"
             << (fiber ? "fiber" : "peak") << "\n"
             << fraction << "\n"
             << alpha << "\n"
             << beta << "\n"
             << gamma << "\n"
             << FWHM << "\n"
             << (fiber ? table[i].fiber_axis : "") << "\n"
             << table[i].measured << "\n";
    }
    texture << "-----------------\n";
    // Both files are always written; their error texts are joined, giving "" only when both
    // succeed.
    return write_file_completely(texture_path, texture.str()) + write_file_completely(temp_path, temp.str());
}

void stop_on_write_failures(const std::string& failures) {
    if (!failures.empty()) fatal_stop(failures + "\n EXIT\n\n", status::failed);
}

void print_final_summary(std::ostream& out, int n, const FitFlags& flags, const FitParameters& par, double wssr) {
    out << "\n\n***********************************************";
    out << "\n\n Ending the MC fit. Final fitted values:\n";
    print_fit_values(out, n, flags, par);
    out << "\n\n WSSR = " << number_text(wssr);
}

void write_fit_outputs(std::ostream& out, const FitOutputFiles& files, const FitResult& fit, bool trace_complete,
                       const std::vector<std::string>& label, int m, const FitFlags& flags, const TextureTable& table) {
    out << "\n\n writing files:" << "\n " << files.intensities << "\n " << files.texture << "\n " << files.temp;
    // Every file is tried, and the final values shown, before a failure ends the run.
    std::string failures = trace_complete ? "" : cannot_be(files.wssr_time, "written");
    failures += write_fitted_intensities(files.intensities, m, label, fit.calc, fit.meas);
    // The component count comes from the table, and the same n is used for the texture files and
    // the summary.
    const int n = component_count(table);
    failures += write_fitted_texture(files.texture, files.temp, n, fit.parameters, table);
    print_final_summary(out, n, flags, fit.parameters, fit.wssr);
    stop_on_write_failures(failures);
}

}  // namespace qorv
