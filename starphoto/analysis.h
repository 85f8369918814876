#pragma once
// Reading a star test: photos of a defocused star (intra-focal, extra-focal
// or both; each from one or several files and frames) prepared, fitted with
// the telescope's aberrations and diagnosed; and what a reading gives out:
// its figures as JSON, a report picture, the fitted Zernike set and the
// photos' radial profiles. The command line and the desktop window both read
// a star test through here.
#include "engine/params.h"
#include "engine/progress.h"
#include "engine/status.h"
#include "engine/zernike.h"
#include "fit/diagnosis.h"
#include "fit/fitstar.h"
#include "starphoto/photofile.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace qm {

// What the user says of the photos, the telescope and the camera.
struct StarTestRequest {
    std::vector<std::string> intra, extra;   // files of each side (frames averaged)
    double apertureMm = 0.0;
    double focalLengthMm = 0.0;
    double obstructionPct = 0.0;             // diameter, per cent of the aperture's
    double pixelScaleArcsec = 0.0;           // as stated
    double wavelengthNm = 550.0;
    double gain = 0.0;                       // electrons per count of one frame; 0: estimated
    int terms = 11;                          // the last Noll term fitted: 11 or 22
    PhotoReading reading;
};

// Arc-seconds per pixel of a camera's pixels (micrometres, binned) at a focal length.
double PixelScaleArcsec(double pixelUm, double binning, double focalLengthMm);

struct StarTestPhoto {
    std::string name;           // the first file's
    fit::FocusSide side = fit::FocusSide::Extra;
    int frames = 1;             // averaged
    fit::PreparedStar star;
};

struct StarTestReading {
    StarTestRequest request;
    fit::FitOptions options;    // as fitted (no progress hook)
    std::vector<StarTestPhoto> photos;
    fit::FitResult fit;
    fit::Diagnosis diagnosis;
    std::vector<std::string> notes;   // what the readers assumed, what was left out
    int saturatedPixels() const;
};

// Reads, prepares, fits and diagnoses. Refuses with the reason (the file's
// name first where one is to blame). The fit reports its progress in
// thousandths and asks whether to go on (no: the status says fit::kCancelled).
Status ReadStarTest(const StarTestRequest& request, StarTestReading& out, const WorkProgress& work = {});

// The reading's figures: the keys the command line documents.
std::string StarTestJson(const StarTestReading& r);

// The fitted set as a Zernike list the program reads: Noll, RMS-normalised,
// waves at the fit's wavelength; with the first photo's defocus (it renders
// the photo back) or without (the telescope in focus).
ZernikeSet FittedZernikeSet(const StarTestReading& r, bool withDefocus);

// The fitted telescope as the program's own: its parameters (aperture,
// focal ratio and obstruction within the panel's ranges, focus and the
// panel's aberrations off), the fitted set in focus (Noll, to be used in
// place of the panel's terms), and the shadow's offset as the panel's
// misalignment shift (mm, to its tenth). The program's misalignment brings
// its own coma and moves the wavefront with the aperture: the set is
// corrected until the telescope's whole wavefront over its aperture is the
// fitted one. Notes say what had to be held in range.
struct FittedTelescope {
    ParamTable params;
    ZernikeSet zernike;
    double xShiftMm = 0.0, yShiftMm = 0.0;
    double residualRms = 0.0;   // waves: the telescope's wavefront less the fitted one
    std::vector<std::string> notes;
};
FittedTelescope TelescopeFromReading(const StarTestReading& r);

// One photo's row: the photo, the fitted model (one stretch, background to
// the photo's brightest) and the residual in noise units (red above, blue
// below, full at 5 sigma), each zoom times enlarged.
QImage StarTestRow(const StarTestReading& r, std::size_t photo, int zoom);

// The rows of every photo under each other, captioned, with the figures.
QImage StarTestReport(const StarTestReading& r);

// The photo's and the model's light about the fitted centre, background
// removed, in rings one pixel wide.
struct ProfilePoint {
    double radius = 0.0;   // pixels
    double photo = 0.0, model = 0.0;
};
std::vector<ProfilePoint> StarTestProfile(const StarTestReading& r, std::size_t photo);

} // namespace qm
