#pragma once
// The forward model of a photo of a defocused star: the telescope's pupil with
// its obstruction (size and offset), the wavefront as Noll Zernike terms,
// imaged by a matrix Fourier transform onto samples finer than the camera's
// pixels, blurred by Kolmogorov long-exposure seeing, integrated over each
// pixel, scaled to the star's flux on a flat background.
//
// Frames: the photo as displayed, x to the right and y up; the pupil's (u, v)
// likewise, the Zernike angle counted from +u towards +v (the published
// convention). W is positive where the extra-focal defocus is, and an
// extra-focal disc stands the same way up as the pupil.
//
// A model is a workspace: inputs in, counts out, nothing shared, so two
// threads may each run one.
#include <memory>
#include <vector>

namespace qm {
class DoubleFft;
}

namespace qm::fit {

// What the user states about the telescope and the camera.
struct Optics {
    double apertureMm = 200.0;
    double wavelengthNm = 550.0;
    double pixelScaleArcsec = 1.0;   // as stated; the fit refines it by ModelParams::scale
};

// The first Noll term fitted (defocus); tilt is the star's position.
inline constexpr int kFirstNoll = 4;

struct ModelParams {
    std::vector<double> noll;       // Noll kFirstNoll, kFirstNoll + 1, ...: waves RMS
    double obstruction = 0.0;       // the shadow's diameter, share of the aperture's
    double offsetX = 0.0;           // the shadow's centre, share of the pupil's radius
    double offsetY = 0.0;
    double seeingArcsec = 1.0;      // long-exposure FWHM; 0: none
    double x = 0.0, y = 0.0;        // the star's centre, pixels from the stamp's centre (y up)
    double scale = 1.0;             // the true pixel scale over the stated one
};

// The stamp and how finely it is sampled.
struct ModelGrid {
    int side = 64;          // pixels a side
    int oversample = 2;     // samples a pixel along each axis
    int pupilRadius = 48;   // pupil samples in radius
};

class StarModel {
public:
    StarModel(const Optics& optics, const ModelGrid& grid);

    // The share of the star's light in each pixel (all its light would sum to
    // 1, in the stamp or not), row 0 at the top of the stamp, row r at
    // r * side.
    void render(const ModelParams& p, std::vector<double>& out);

    const ModelGrid& grid() const { return grid_; }
    const Optics& optics() const { return optics_; }

    // The pupil radius that samples a wavefront of about this many waves RMS
    // of defocus (and a little more of everything else) finely enough: half a
    // wave between samples at the edge (the steepest ray then lands within
    // half the image's period), at least 24.
    static int PupilRadiusFor(double defocusWaves, double otherWaves);

private:
    void ensureBasis(int terms);
    void applySeeing(double seeingArcsec, double sampleRad, std::vector<double>& intensity);

    Optics optics_;
    ModelGrid grid_;
    int samples_;   // oversampled samples a side
    // The Noll terms' values at each pupil sample inside the aperture (term k
    // of sample i at k * samples + i), made for as many terms as asked.
    std::vector<double> basis_;
    int basisTerms_ = 0;
    // Work arrays, kept between calls.
    std::vector<double> pupilRe_, pupilIm_, midRe_, midIm_, imageRe_, imageIm_, facRe_, facIm_;
    std::vector<int> spanLo_, spanHi_;
    // The seeing's transfer function for the last seeing and sampling.
    std::vector<double> otf_;
    int otfSide_ = 0;
    double otfSeeing_ = -1.0, otfSample_ = 0.0;
    std::unique_ptr<DoubleFft> fft_;

public:
    ~StarModel();
    StarModel(StarModel&&) noexcept;
};

// The Noll term j (j >= 1) at pupil point (u, v), RMS-normalised over the
// unit disc.
double NollValue(int j, double u, double v);

} // namespace qm::fit
