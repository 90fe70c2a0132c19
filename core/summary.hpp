// Machine-readable summaries of runs (--json): what a run read and what it found, written
// as <program>-summary.json into the project folder beside the program's own files.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "params.hpp"
#include "texture.hpp"

namespace qorv {

using Json = nlohmann::ordered_json;

// Filled by a run when its context asks for a summary.
struct RunSummary {
    Json inputs = Json::object();   // the values read from the project's files
    Json results = Json::object();  // the run's key results
};

// The summary file's name in the project folder.
std::string summary_path(const std::string& folder, const char* program);

// The whole summary: program, version, status, message (empty for a run that ended
// normally), run time in seconds, inputs and results.
Json summary_document(const char* program, const char* version, int status, const std::string& message,
                      double seconds, const RunSummary& summary);

// The values of the shared project files as the summaries hold them.
Json experimental_json(const ExperimentalData& exp);
Json crystal_json(const CrystalData& crystal);
Json texture_json(const TextureTable& table);  // random fraction and the components 1..N

// A number as JSON: a finite value as itself, anything else (nan, inf) as null.
Json number_json(double value);

}  // namespace qorv
