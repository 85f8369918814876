#pragma once
// The wavefront W (in waves) over the circular, centrally obstructed aperture and
// the complex pupil exp(2 pi i W), for one wavelength.

#include "engine/simstate.h"

#include <limits>
#include <memory>

namespace qm {

// What one synthesis is asked beyond the telescope's inputs.
struct SynthesisRequest {
    int wavelength = 555;   // nm
    // The focus (waves) in place of the telescope's (a pair's halves); NaN:
    // the telescope's own.
    double focus = std::numeric_limits<double>::quiet_NaN();
    // The colour whose measured data are read (0 the primary file, 1 blue,
    // 2 green, 3 red), and a planet pass's colour.
    int opdChannel = 0;
    int planetChannel = 0;
    // A colour's file is read when the colour differs from the last one
    // read; fresh reads it again whatever was read before.
    bool freshChannel = false;
};

// Builds WaveMap, PupilRe, PupilIm and the wavefront statistics for the
// request. Refuses, with the planes left empty and a reason to show, when the
// settings give a pupil radius below one sample or a pupil larger than the
// grid, or when an assigned OPD file cannot be read. The state keeps what the
// synthesis was asked (SynthesisFocus), so that a later sampler of its
// wavefront sees the same terms.
Status SynthesizePupil(SimState& s, const SynthesisRequest& request);
inline Status SynthesizePupil(SimState& s, int wavelength)
{
    return SynthesizePupil(s, SynthesisRequest{.wavelength = wavelength});
}

// atan2 of (a + 1e-7, b + 1e-7), a the ordinate, stored as a single; 0 when the
// shifted ordinate is 0, +-pi/2 (or 0) when the shifted abscissa is 0.
float SafeArcTan2(double a, double b);

// The largest aperture (mm) that fills the grid at 400 nm at this resolution.
int MaxApertureFor(double resolution);

// The coma and astigmatism (waves) a telescope's misalignment brings at a
// wavelength, as its synthesis adds them; both 0 when it is aligned.
struct MisalignmentTerms {
    double coma = 0.0, astig = 0.0;
};
MisalignmentTerms MisalignmentTermsOf(const SimInputs& inputs, int wavelength = 555);

// The pupil radius in samples that these settings give, without synthesising.
int PupilRadiusFor(double aperture, double resolution, int fftSize, int wavelength);

// The angle one picture sample spans in the last synthesis' star (arc-
// seconds): lambda / (N times the pupil's sample spacing), 2 R lambda / (N D).
// The nominal 1 / resolution, but for the pupil radius's rounding to whole
// samples (100 mm at resolution 10: 0.09838).
double StarArcsecPerSample(const SimState& s);

// The wavefront of the last synthesis at any point of the pupil, for work that
// samples it finer than the grid: the same terms and coefficients, with the
// measured wavefront, the mirror profile and the seeing screen interpolated
// between their samples. (x, y) are the grid's normalised pupil coordinates
// (the stop is the unit circle about 0, x along the first plane index); the
// misalignment shift is applied inside, as the synthesis applies it.
class PupilSampler {
public:
    explicit PupilSampler(const SimState& s);
    ~PupilSampler();
    PupilSampler(const PupilSampler&) = delete;
    PupilSampler& operator=(const PupilSampler&) = delete;

    // W in waves; mask < 1 where measured data block the point.
    double wave(double x, double y, double& mask) const;
    // The obstruction's radius (pupil radii) and the centre it is shifted to:
    // a point is behind it when (x + shiftX)^2 + (y + shiftY)^2 < radius^2.
    double obstruction() const { return obstruction_; }
    double shiftX() const { return shiftX_; }
    double shiftY() const { return shiftY_; }
    // True when W depends on the point only through x * x + y * y and nothing
    // is shifted: the eight mirror images (+-x, +-y), (+-y, +-x) share it.
    bool radialOnly() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double obstruction_ = 0.0, shiftX_ = 0.0, shiftY_ = 0.0;
};

} // namespace qm
