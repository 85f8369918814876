#pragma once
// Zernike polynomials as a wavefront source: the orderings users meet, their
// normalisations, coefficient sets in waves at a stated wavelength, their
// files, and the least-squares fit of a wavefront.
//
// Angles: every ordering measures theta as published (Noll 1976, ANSI Z80.28,
// the Fringe and Wyant sets): from +X, the right of the wavefront map, counter-
// clockwise, towards the map's top. The map's right is the pupil's -x and its
// top the pupil's +y (x along the first plane index, y along the second), so
// theta = atan2(y, -x). The panel's coma and astigmatism angles are counted
// from the map's top instead: the panel's coma of size 2c at 90 degrees is the
// wyant Z7 of coefficient c (at 0 degrees the Z6 of -c), and the panel's
// third-order spherical of -1.5c is the wyant Z8 of coefficient c.

#include "engine/status.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class ZernikeOrder {
    Wyant,    // 0-based, 49 terms, peak-normalised (amateur interferometry programs)
    Fringe,   // 1-based, 37 terms, peak-normalised (University of Arizona)
    Noll,     // 1-based, RMS-normalised
    Ansi,     // 0-based OSA/ANSI, RMS-normalised
};

// "wyant", "fringe", "noll", "ansi".
std::string_view ZernikeOrderName(ZernikeOrder order);
std::optional<ZernikeOrder> ZernikeOrderFromName(std::string_view name);

// One term: radial degree n, azimuthal frequency m >= 0, and for m > 0
// whether it is the sine (else the cosine) term.
struct ZernikeTerm {
    int n = 0;
    int m = 0;
    bool sine = false;
    bool operator==(const ZernikeTerm&) const = default;
};

// The index of the first term (0 or 1) and the number of terms an ordering
// takes here (Noll and ANSI up to radial degree 20).
int ZernikeFirstIndex(ZernikeOrder order);
int ZernikeTermCount(ZernikeOrder order);
bool ZernikeRmsNormalised(ZernikeOrder order);
// The term of an index as the ordering counts it; nullopt outside the range.
std::optional<ZernikeTerm> ZernikeTermOf(ZernikeOrder order, int index);
// "Z8 spherical", "Z6 coma (cos)": the index and a short name.
std::string ZernikeTermName(ZernikeOrder order, int index);

// The published angle of a pupil point (x, y): atan2(y, -x).
inline double ZernikeAngle(double x, double y)
{
    return std::atan2(y, -x);
}

// The peak-normalised polynomial R_n^m(r) cos(m theta) (or sin) at radius r
// (0 .. 1) and angle theta.
double ZernikeValue(const ZernikeTerm& t, double r, double theta);
// The RMS over the unit disc of the peak-normalised term: 1 / sqrt(w), w = n + 1
// for m = 0 (piston 1) and 2 (n + 1) otherwise.
double ZernikeRms(const ZernikeTerm& t);

// A set of coefficients in waves at its wavelength, in one ordering.
// The largest coefficient a set takes, in waves: more is no telescope's (a
// wavefront in nanometres read as waves, a typing slip).
inline constexpr double kMaxZernikeWaves = 1000.0;

struct ZernikeSet {
    ZernikeOrder order = ZernikeOrder::Wyant;
    double wavelength = 550.0;            // nm
    std::vector<double> coefficients;     // index ZernikeFirstIndex + i
    bool use = false;                     // takes part in every picture
    bool replacesTerms = false;           // the panel's optical error terms are left out
    bool operator==(const ZernikeSet&) const = default;
    // Number of non-zero coefficients.
    int termCount() const;
};

// The set whose wavefront is this one's turned by radians counter-clockwise on
// the map: W'(r, theta) = W(r, theta - radians). Each cosine term is mixed
// with its sine partner.
ZernikeSet TurnedZernikeSet(const ZernikeSet& set, double radians);

// A set ready to evaluate at one wavelength: every non-zero term as a
// peak-normalised polynomial with its amplitude in waves at that wavelength.
class ZernikeWavefront {
public:
    ZernikeWavefront() = default;
    ZernikeWavefront(const ZernikeSet& set, double wavelengthNm);
    bool empty() const { return terms_.empty(); }
    // True when no term depends on the angle.
    bool radialOnly() const { return radialOnly_; }
    // W in waves at (r, theta).
    double at(double r, double theta) const;

private:
    struct Term {
        int m;
        bool sine;
        double amplitude;
        std::vector<double> radial;   // coefficient of r^k, k = 0 .. n
    };
    std::vector<Term> terms_;
    int maxM_ = 0, maxN_ = 0;
    bool radialOnly_ = true;
};

// A set's wavefront over the whole unit disc, piston removed: RMS and P-V in
// waves at the set's wavelength, and the Strehl ratio |mean exp(2 pi i W)|^2.
struct ZernikeSetFigures {
    double rms = 0.0, pv = 0.0, strehl = 1.0;
};
ZernikeSetFigures FiguresOfZernikeSet(const ZernikeSet& set);

// A Zernike list file. Plain text, one coefficient per line (the first line
// the ordering's first index), or CSV lines "term,coefficient"; an optional
// header line "# order=wyant wavelength=550" (other "#" lines are comments);
// "." decimals whatever the locale. Order and wavelength default to the
// given ones when the file does not say. A refusal names the file, the line
// and its text, and leaves out untouched.
Status ParseZernikeList(const std::string& fileName, std::string_view text, ZernikeOrder defaultOrder,
                        double defaultWavelength, ZernikeSet& out);
Status ReadZernikeFile(const std::string& path, ZernikeOrder defaultOrder, double defaultWavelength,
                       ZernikeSet& out);
// CSV with the header line; extra header lines (a fit's residual) may be given.
std::string FormatZernikeList(const ZernikeSet& set, const std::vector<std::string>& notes = {});
Status WriteZernikeFile(const std::string& path, const ZernikeSet& set, const std::vector<std::string>& notes = {});

// The least-squares fit of samples (x, y, W) of a wavefront over the unit
// disc, in the ordering's terms first .. first + count - 1, coefficients in
// the ordering's normalisation; rms gets the residual's RMS (waves).
struct ZernikeFit {
    ZernikeSet set;
    double residualRms = 0.0;
};
struct WaveSample {
    double x, y, w;
};
ZernikeFit FitZernike(const std::vector<WaveSample>& samples, ZernikeOrder order, int count, double wavelength);

} // namespace qm
