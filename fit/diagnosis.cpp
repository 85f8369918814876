/*
 * Turns a star-test fit into figures and plain sentences. Diagnose first calls wavefrontFigures,
 * which fills the RMS, P-V and Strehl, because the closing verdict sentence reads the P-V and
 * Strehl. It then appends sentences in a fixed order: spherical aberration, astigmatism, coma, the
 * shadow's offset, trefoil, fifth-order spherical, seeing, side of focus and the verdict. An
 * aberration is reported only when its size reaches 0.01 waves and at least one of its components
 * passes Significant.
 */
#include "fit/diagnosis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

namespace qm::fit {

namespace {

constexpr double kPi = std::numbers::pi;

// Only the first three conversions in the pattern get values, and output longer than 399
// characters is cut short.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0)
{
    char s[400];
    std::snprintf(s, sizeof s, pattern, a, b, c);
    return s;
}

// A direction on the photo as displayed, from an angle counted from +x
// towards +y (degrees).
std::string direction(double degrees)
{
    static const char* names[] = {"right",     "upper right", "top",        "upper left",
                                  "left",      "lower left",  "bottom",     "lower right"};
    // Folds any angle into 0 .. 360; for example, -30 becomes 330.
    const double d = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    // Rounds to the nearest eighth of a turn, so 330 / 45 = 7.33 gives "lower right", and 350
    // rounds to 8, which wraps to "right".
    return names[int(std::lround(d / 45.0)) % 8];
}

double term(const FitResult& f, int j)
{
    // A j below kFirstNoll wraps to a huge size_t and fails the bound check, so a term that is not
    // present reads as 0.
    const std::size_t k = std::size_t(j - kFirstNoll);
    return k < f.params.noll.size() ? f.params.noll[k] : 0.0;
}

double sigmaOf(const FitResult& f, int j)
{
    // A missing sigma of 0 makes Significant true for any value, which leaves only the 0.01-wave
    // thresholds to screen that term.
    const std::size_t k = std::size_t(j - kFirstNoll);
    return k < f.sigma.size() ? f.sigma[k] : 0.0;
}

// RMS, P-V and Strehl of the wavefront without defocus over the open pupil.
void wavefrontFigures(const FitResult& fit, Diagnosis& d)
{
    // The wavefront without defocus over the open pupil.
    constexpr int kSamples = 64;
    // Samples a 129 x 129 grid over [-1, 1]^2, keeping the points that fall in the open pupil.
    double lo = INFINITY, hi = -INFINITY, sum2 = 0.0;
    std::complex<double> mean = 0.0;
    int open = 0;
    for (int a = -kSamples; a <= kSamples; ++a)
        for (int b = -kSamples; b <= kSamples; ++b) {
            const double u = double(a) / kSamples, v = double(b) / kSamples;
            // Leaves out points beyond the unit disc and those inside the obstruction's disc,
            // which is centred at the fitted offset.
            if (std::hypot(u, v) > 1.0 ||
                std::hypot(u - fit.params.offsetX, v - fit.params.offsetY) < fit.params.obstruction)
                continue;
            double W = 0.0;
            // Starting at k = 1 leaves out noll[0], the photo's deliberate defocus.
            for (std::size_t k = 1; k < fit.params.noll.size(); ++k)
                W += fit.params.noll[k] * NollValue(kFirstNoll + int(k), u, v);
            lo = std::min(lo, W);
            hi = std::max(hi, W);
            // Sums unit phasors of the phase 2 pi W; the squared magnitude of their mean is the
            // Strehl ratio.
            mean += std::polar(1.0, 2.0 * kPi * W);
            ++open;
        }
    // The RMS is taken as the root sum of squared coefficients, as for RMS-normalised terms over
    // the whole disc, not as a sum over the open samples.
    for (std::size_t k = 1; k < fit.params.noll.size(); ++k)
        sum2 += fit.params.noll[k] * fit.params.noll[k];
    d.rmsWaves = std::sqrt(sum2);
    // If no sample is open, the P-V and the Strehl fall back to 0.
    d.pvWaves = open > 0 ? hi - lo : 0.0;
    d.strehl = open > 0 ? std::norm(mean / double(open)) : 0.0;

}

// A photo's side of focus is what the user says it is: the light alone
// cannot tell. |FT(P e^{2 pi i W})|^2 is unchanged when W(rho) becomes
// -W(-rho), which reverses defocus, astigmatism and spherical aberration
// and keeps coma and trefoil; a pair read the other way round fits as
// well, both photos turned so at once.
std::string sideOfFocus(const FitResult& fit)
{
    // With one photo, the stated side is read from the sign of its fitted defocus: a positive
    // value is extra-focal.
    if (fit.photos.size() == 1)
        return std::string("A photo cannot tell which side of focus it was taken on: it is read as ") +
               (fit.photos[0].defocus > 0 ? "extra-focal" : "intra-focal") +
               ", as stated. Taken on the other side, it fits as well with the signs of the spherical "
               "aberration and the astigmatism reversed: a camera moved towards the mirror or objective "
               "lens is inside focus (intra-focal).";
    return "Photos cannot tell which side of focus they were taken on: the pair is read as stated. "
           "Read the other way round, it fits as well with the signs of the spherical aberration and "
           "the astigmatism reversed: a camera moved towards the mirror or objective lens is inside "
           "focus (intra-focal).";
}

} // namespace

bool Significant(double value, double sigma)
{
    // The test is inclusive, so with a sigma of 0 every value counts as significant.
    return std::fabs(value) >= 2.0 * sigma;
}

Diagnosis Diagnose(const FitResult& fit, const FitOptions& options)
{
    Diagnosis d;
    wavefrontFigures(fit, d);
    auto& out = d.sentences;
    // Turns the shadow's offset, measured in pupil radii, into millimetres.
    const double radiusMm = options.optics.apertureMm / 2.0;
    // Spherical aberration: a positive Noll Z11 is under-correction.
    const double z11 = term(fit, 11);
    // The P-V is RMS x 3 sqrt(5) / 2, about 3.35, because sqrt(5) (6 r^4 - 6 r^2 + 1) runs from
    // -0.5 sqrt(5) at r^2 = 1/2 to sqrt(5) at the edge; 0.05 RMS therefore gives 0.17 waves P-V.
    if (Significant(z11, sigmaOf(fit, 11)) && std::fabs(z11) >= 0.01)
        out.push_back(z11 > 0
                          ? format("Under-corrected: %.3f waves RMS of spherical aberration (%.2f waves P-V). Inside "
                                   "focus the disc has a bright outer ring and a faint middle; outside focus a soft "
                                   "edge and a brighter middle.",
                                   z11, z11 * 3.0 * std::sqrt(5.0) / 2.0)
                          : format("Over-corrected: %.3f waves RMS of spherical aberration (%.2f waves P-V). Outside "
                                   "focus the disc has a bright outer ring and a faint middle; inside focus a soft "
                                   "edge and a brighter middle.",
                                   -z11, -z11 * 3.0 * std::sqrt(5.0) / 2.0));
    else
        out.push_back("No significant spherical aberration: the correction is right.");
    // Astigmatism: its axis, counted from the photo's horizontal.
    const double z5 = term(fit, 5), z6 = term(fit, 6);
    const double astig = std::hypot(z5, z6);
    // The axis is half of atan2(z5, z6), folded into 0 .. 180. With z5 = 0 and z6 < 0, half of 180
    // is 90, and (90 + 180) mod 180 gives 90 degrees.
    if (astig >= 0.01 && (Significant(z5, sigmaOf(fit, 5)) || Significant(z6, sigmaOf(fit, 6))))
        out.push_back(format("Astigmatism: %.3f waves RMS, its axis at %.0f degrees from the photo's horizontal: "
                             "the defocused disc turns oval, its long axis swapping by 90 degrees through focus.",
                             astig, std::fmod(0.5 * std::atan2(z5, z6) * 180.0 / kPi + 180.0, 180.0)));
    // Coma and the obstruction's offset: miscollimation.
    const double z7 = term(fit, 7), z8 = term(fit, 8);
    const double coma = std::hypot(z7, z8);
    const double shift = std::hypot(fit.params.offsetX, fit.params.offsetY);
    // The coma's direction comes from atan2(z7, z8) and is named through direction.
    if (coma >= 0.01 && (Significant(z7, sigmaOf(fit, 7)) || Significant(z8, sigmaOf(fit, 8))))
        out.push_back(format("Coma: %.3f waves RMS", coma) + ", towards the photo's " +
                      direction(std::atan2(z7, z8) * 180.0 / kPi) +
                      ": the telescope is out of collimation (or the star was off the axis).");
    // The offset is reported only for an obstructed aperture shifted by 2 % of the radius or more;
    // 0.05 on a 200 mm aperture is 5 mm.
    if (fit.params.obstruction > 0.0 && shift >= 0.02)
        out.push_back(format("The secondary's shadow sits %.1f mm off the aperture's centre", shift * radiusMm) +
                      ", towards the photo's " +
                      direction(std::atan2(fit.params.offsetY, fit.params.offsetX) * 180.0 / kPi) +
                      ": collimate the secondary.");
    // Trefoil: pinched optics.
    const double trefoil = std::hypot(term(fit, 9), term(fit, 10));
    // Trefoil follows the same rule as coma and astigmatism, combining Noll 9 and 10 by hypot.
    if (trefoil >= 0.01 && (Significant(term(fit, 9), sigmaOf(fit, 9)) || Significant(term(fit, 10), sigmaOf(fit, 10))))
        out.push_back(format("Trefoil: %.3f waves RMS: the optics are pinched (a mirror cell or clips pressing at "
                             "three points); the disc shows a triangular pattern.",
                             trefoil));
    // The higher terms: zones and a turned edge.
    if (fit.params.noll.size() > 19) {
        // If the vector is too short, term returns 0 and nothing is said.
        const double z22 = term(fit, 22);
        if (std::fabs(z22) >= 0.01 && Significant(z22, sigmaOf(fit, 22)))
            out.push_back(format("Fifth-order spherical of %.3f waves RMS: a zone or a turned edge.", z22));
    }
    out.push_back(format("Seeing: about %.1f arc-seconds.", fit.params.seeingArcsec));
    // The seeing and the side-of-focus sentences are always added, ahead of the verdict.
    out.push_back(sideOfFocus(fit));
    // Whether it matters: a quarter wave P-V and Strehl 0.8 (Rayleigh, Marechal).
    if (d.pvWaves <= 0.25 && d.strehl >= 0.8)
        out.push_back(format("The optics are within the quarter-wave limit: %.2f waves P-V, Strehl %.2f.",
                             d.pvWaves, d.strehl));
    else
        out.push_back(format("The optics are beyond the quarter-wave limit: %.2f waves P-V, Strehl %.2f (0.8 is "
                             "diffraction-limited).",
                             d.pvWaves, d.strehl));
    // The sentences come back in the order they were appended, with the verdict last.
    return d;
}

} // namespace qm::fit
