/*
 * Builds the JSON summary of a run: the name of the file it goes to, the top-level document that
 * wraps the inputs and results a run gathered in a RunSummary, and the JSON forms of the
 * experimental, crystal and texture data. Every floating value of the shared data passes through
 * number_json, so a nan or infinite field becomes null instead of a number JSON cannot hold. The
 * document's keys keep the order they are set in, because Json is the ordered variant.
 */
#include "summary.hpp"

#include <cmath>

#include "frame.hpp"

namespace qorv {

// For program "qorv_detector" the name is qorv_detector-summary.json, joined to the project
// folder.
std::string summary_path(const std::string& folder, const char* program) {
    return join_path(folder, std::string(program) + "-summary.json");
}

Json number_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json summary_document(const char* program, const char* version, int status, const std::string& message,
                      double seconds, const RunSummary& summary) {
    // ordered_json keeps insertion order, so the file lists program, version, status, message, run
    // time, inputs and results in exactly this order.
    Json doc = Json::object();
    doc["program"] = program;
    doc["version"] = version;
    doc["status"] = status;
    doc["message"] = message;
    doc["run_time_s"] = seconds;
    doc["inputs"] = summary.inputs;
    doc["results"] = summary.results;
    return doc;
}

Json experimental_json(const ExperimentalData& exp) {
    return Json{{"material", exp.material},
                {"lambda_nm", number_json(exp.lambda)},
                {"LP_parameter_deg", number_json(exp.LP_parameter)},
                {"det_distance_mm", number_json(exp.det_distance)}};
}

Json crystal_json(const CrystalData& crystal) {
    return Json{{"crystal", crystal.crystal}, {"lat_a_nm", number_json(crystal.lat_a)},
                {"lat_c_nm", number_json(crystal.lat_c)}};
}

Json texture_json(const TextureTable& table) {
    Json components = Json::array();
    // Slot 0 is the random part, so the components run from 1 to N; the random part is reported on
    // its own as random_fraction.
    for (int T = 1; T <= component_count(table); ++T) {
        const TextureComponent& c = table[T];
        Json component{{"type", c.text_type},
                       {"fraction", number_json(c.fraction)},
                       {"alpha_deg", number_json(c.alpha_texture)},
                       {"beta_deg", number_json(c.beta_texture)},
                       {"gamma_deg", number_json(c.gamma_texture)},
                       {"FWHM", number_json(c.FWHM)},
                       {"measured", c.measured}};
        // The key is present only for fibers, matching read_texture_data, which reads an axis only
        // for them.
        if (c.text_type == "fiber") component["fiber_axis"] = c.fiber_axis;
        components.push_back(component);
    }
    // An empty table has no slot 0, so its random fraction is reported as 0 instead of being
    // indexed.
    return Json{{"random_fraction", number_json(table.empty() ? 0.0 : table[0].fraction)},
                {"components", components}};
}

}  // namespace qorv
