#pragma once
// The telescope's aberrations fitted to a prepared photo of a defocused star:
// weighted non-linear least squares (Levenberg-Marquardt, Eigen) of the
// forward model to the stamp, the star's flux and the background solved
// exactly at every step, clipped pixels left out, outliers (hot pixels,
// cosmic rays) clipped after a first pass, and the camera's gain estimated
// from the residuals when it is not given.
#include "engine/status.h"
#include "fit/model.h"
#include "fit/photo.h"

#include <vector>

namespace qm::fit {

enum class FocusSide { Intra, Extra };

struct FitOptions {
    Optics optics;
    double obstruction = 0.0;   // stated diameter share: the start of the fitted one
    int lastNoll = 11;          // fit Noll 4 .. lastNoll (11 or 22)
    FocusSide side = FocusSide::Extra;
    double gain = 0.0;          // electrons per count; 0: estimated
    int oversample = 2;
};

struct FitResult {
    ModelParams params;
    std::vector<double> sigma;   // of params.noll
    double flux = 0.0, background = 0.0;
    double gain = 0.0;           // used (given or estimated)
    double chi2dof = 0.0;
    int clipped = 0;             // outliers left out after the first pass
    int evaluations = 0;
    std::vector<double> model;   // the fitted stamp, counts
};

// The parameters' first guesses from the photo's geometry.
ModelParams StartingGuess(const PreparedStar& star, const FitOptions& options);

Status FitStar(const PreparedStar& star, const FitOptions& options, FitResult& out);

} // namespace qm::fit
