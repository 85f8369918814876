#pragma once
// What a fit means to the star tester: the wavefront's RMS, P-V and Strehl
// ratio without the deliberate defocus, and the faults in the star test's
// words, each with whether it matters.
#include "fit/fitstar.h"

#include <string>
#include <vector>

namespace qm::fit {

struct Diagnosis {
    double rmsWaves = 0.0;      // Noll 5 onwards (the defocus is the photo's own)
    double pvWaves = 0.0;       // over the open pupil
    double strehl = 0.0;        // |mean of exp(2 pi i W)|^2 over the open pupil
    std::vector<std::string> sentences;
};

// A term is significant when it is at least twice its uncertainty.
bool Significant(double value, double sigma);

// With one photo the side of focus is the one stated: a photo taken on the
// other side fits as well with the signs of defocus, astigmatism and
// spherical aberration reversed, which the diagnosis says.
Diagnosis Diagnose(const FitResult& fit, const FitOptions& options);

} // namespace qm::fit
