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

#include <functional>
#include <vector>

namespace qm::fit {

enum class FocusSide { Intra, Extra };

// The last Noll term every fit takes, asked for or not.
inline constexpr int kNuisanceNoll = 15;

struct FitOptions {
    Optics optics;
    double obstruction = 0.0;   // stated diameter share: the start of the fitted one
    int lastNoll = 11;          // fit Noll 4 .. lastNoll (11 or 22)
    FocusSide side = FocusSide::Extra;   // of the one photo FitStar takes
    double gain = 0.0;          // electrons per count; 0: estimated
    int oversample = 2;
    // Told the share of the work done (0 to 1) now and then, from the
    // calling thread; false stops the fit, which then fails as cancelled.
    std::function<bool(double)> progress;
};

// One photo of a joint fit.
struct PhotoInput {
    const PreparedStar* star = nullptr;
    FocusSide side = FocusSide::Extra;
    // Electrons per count of this photo when not the options' (an average of
    // n frames has n times a frame's gain); 0: the options' gain.
    double gain = 0.0;
};

// What the fit says of each photo: its own defocus, position, flux and
// background.
struct PhotoFit {
    double defocus = 0.0;        // Noll 4, waves RMS
    double defocusSigma = 0.0;
    double x = 0.0, y = 0.0;     // pixels from the stamp's centre, y up
    double flux = 0.0, background = 0.0;
    double gain = 0.0;           // used (given or estimated)
    int clipped = 0;             // outliers left out after the first pass
    std::vector<double> model;   // the fitted stamp, counts
};

struct FitResult {
    ModelParams params;          // noll[0], x and y: the first photo's
    std::vector<double> sigma;   // of params.noll
    double scaleSigma = 0.0;
    std::vector<PhotoFit> photos;
    double chi2dof = 0.0;
    int evaluations = 0;
};

// The parameters' first guesses from the photo's geometry.
ModelParams StartingGuess(const PreparedStar& star, FocusSide side, const FitOptions& options);

// Photos of one telescope fitted together: one set of aberrations, shadow,
// seeing and pixel scale; each photo its own defocus, position, flux and
// background. Fails as cancelled (Status message kCancelled) when the
// progress hook says stop.
inline constexpr const char* kCancelled = "the fit was cancelled";
Status FitStars(const std::vector<PhotoInput>& photos, const FitOptions& options, FitResult& out);

// One photo, on the side options.side says.
Status FitStar(const PreparedStar& star, const FitOptions& options, FitResult& out);

} // namespace qm::fit
