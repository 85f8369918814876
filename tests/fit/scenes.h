#pragma once
// Photos of many telescopes and nights for the fit's accuracy: a 200 mm f/8
// with 5.2 um pixels, seeing 1.5 to 6 lambda/D, 2e5 to 3e6 photo-electrons,
// 2.5 to 4 waves RMS of defocus on either side of focus, Noll 5 to 11 within
// +-0.08 wave with one fault larger, small terms the fit does not model
// (Noll 12 to 15), an obstruction of 20 to 35 % a little off centre, and the
// stated pixel scale 3 % off the true one.
#include "fit/fitstar.h"
#include "fit/photo.h"
#include "simulator.h"

#include <cmath>
#include <random>

namespace fitsim {

struct Case {
    Scene scene;
    double statedScale = 0.0;   // what the user says
    int largestGroup = 0;       // 0 spherical, 1 astigmatism, 2 coma, 3 trefoil
};

// The fault groups' sizes from Noll 4 .. coefficients.
inline double groupSize(const std::vector<double>& noll, int group)
{
    auto at = [&](int j) { return std::size_t(j - 4) < noll.size() ? noll[std::size_t(j - 4)] : 0.0; };
    switch (group) {
    case 0: return std::fabs(at(11));
    case 1: return std::hypot(at(5), at(6));
    case 2: return std::hypot(at(7), at(8));
    default: return std::hypot(at(9), at(10));
    }
}

inline int largestGroup(const std::vector<double>& noll)
{
    int best = 0;
    for (int g = 1; g < 4; ++g)
        if (groupSize(noll, g) > groupSize(noll, best))
            best = g;
    return best;
}

inline Case randomCase(unsigned seed)
{
    std::mt19937_64 rng(seed * 7919u + 13u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto range = [&](double lo, double hi) { return lo + (hi - lo) * u(rng); };
    Case c;
    Scene& s = c.scene;
    s.apertureMm = 200.0;
    s.wavelengthNm = 550.0;
    s.pixelScaleArcsec = 206.264806 * 5.2 / 1600.0;
    const double lambdaOverD = 550e-6 / 200.0 * 206264.806;
    s.seeingArcsec = range(1.5, 6.0) * lambdaOverD;
    s.electrons = std::exp(range(std::log(2e5), std::log(3e6)));
    s.skyElectrons = range(20.0, 200.0);
    s.readNoise = range(3.0, 8.0);
    s.gain = range(1.0, 2.0);
    s.obstruction = range(0.2, 0.35);
    s.offsetX = range(-0.03, 0.03);
    s.offsetY = range(-0.03, 0.03);
    const double side = u(rng) < 0.5 ? -1.0 : 1.0;
    s.noll.assign(12, 0.0);
    s.noll[0] = side * range(2.5, 4.0);
    for (int j = 5; j <= 11; ++j)
        s.noll[std::size_t(j - 4)] = range(-0.08, 0.08);
    // One fault stands out.
    const int fault = int(range(0.0, 4.0));
    const double size = range(0.1, 0.2), angle = range(0.0, 2.0 * 3.14159265358979);
    const int pairs[4][2] = {{11, 11}, {5, 6}, {7, 8}, {9, 10}};
    if (fault == 0) {
        s.noll[7] = u(rng) < 0.5 ? size : -size;
    } else {
        s.noll[std::size_t(pairs[fault][0] - 4)] = size * std::sin(angle);
        s.noll[std::size_t(pairs[fault][1] - 4)] = size * std::cos(angle);
    }
    for (int j = 12; j <= 15; ++j)
        s.noll[std::size_t(j - 4)] = range(-0.01, 0.01);
    // A 200 x 200 frame: room for a disc of 4 waves (about 95 pixels across)
    // and its margin.
    s.width = s.height = 200;
    s.starX = 100.0 + range(-5.0, 5.0);
    s.starY = 100.0 + range(-5.0, 5.0);
    s.seed = seed;
    c.statedScale = s.pixelScaleArcsec * (u(rng) < 0.5 ? 1.03 : 1.0 / 1.03);
    c.largestGroup = largestGroup(std::vector<double>(s.noll.begin(), s.noll.begin() + 8));
    return c;
}

// A case's photo prepared and fitted as the user would state it (the
// obstruction as 25 %, the side of focus right); false when the photo is
// refused or the fit fails.
inline bool fitCase(const Case& c, qm::fit::FitResult& r, int oversample = 0)
{
    qm::fit::Photo photo;
    photo.width = c.scene.width;
    photo.height = c.scene.height;
    photo.values = fitsim::photo(c.scene);
    qm::fit::PreparedStar star;
    if (!qm::fit::PrepareStar(photo, {}, star))
        return false;
    qm::fit::FitOptions o;
    o.optics.apertureMm = c.scene.apertureMm;
    o.optics.wavelengthNm = c.scene.wavelengthNm;
    o.optics.pixelScaleArcsec = c.statedScale;
    o.obstruction = 0.25;
    o.side = c.scene.noll[0] > 0 ? qm::fit::FocusSide::Extra : qm::fit::FocusSide::Intra;
    if (oversample > 0)
        o.oversample = oversample;
    return bool(qm::fit::FitStar(star, o, r));
}

} // namespace fitsim
