// Plain records of the texture fit: the parameters under test, the fit flags, the
// measured data sets and the result of a fit.
#pragma once

#include <string>
#include <vector>

#include "orientation.hpp"
#include "texture.hpp"

namespace qorv {

// One texture parameter set; index 0 of `fraction` is the random fraction, the other
// arrays use 1..n (slot 0 unused). Angles in degrees.
struct FitParameters {
    std::vector<double> fraction, alpha, beta, gamma, FWHM;
};

// What the fit may change, one entry per component 1..n (entry 0 is 0 and unused):
// 0 fixed, i (or any non-zero for component 1) free, 0 < k < i tied to component k,
// and in the beta row k < 0 mirrored (minus the beta of component -k).
struct FitFlags {
    std::vector<int> fraction, alpha, beta, gamma, delta;  // delta governs the FWHM
};

struct MeasuredLine {
    std::string label;       // reflection label, matched byte for byte
    double intensity = 0.0;  // any unit; the fit compares percentages
};

// One measurement: its file, the detector strip and the sample orientation.
struct MeasuredFile {
    std::string name;                // path, used as written
    double ymin = 0.0, ymax = 0.0;   // strip heights, unit of det_distance
    EulerTriple orientation;         // sample orientation during the measurement
    int line_count = 0;              // non-empty lines of the file
    std::vector<MeasuredLine> lines;
};

// One step of a fit as its history keeps it.
struct FitStep {
    double wssr = 0.0;      // WSSR of the current set at the start of the step
    bool accepted = false;  // the trial set became the current one
};

// What a fit ends with.
struct FitResult {
    FitParameters parameters;         // the last accepted set
    double wssr = 0.0;                // its WSSR, evaluated once more at the end
    std::vector<FitStep> history;     // one entry per step made
    std::vector<double> calc, meas;   // the percentages of that last evaluation, at f * P + p
    int steps_made = 0;
    bool stopped = false;             // a stop request ended the fit after steps_made steps
};

// Parameters as read from the texture table (slot 0 random).
FitParameters parameters_from_table(const TextureTable& table);

// All-zero flags (everything fixed) for n components.
FitFlags fixed_flags(int n);

}  // namespace qorv
