#include "engine/wavefrontexport.h"

#include "engine/pupil.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Samples across the pupil: as asked, else the grid's own but at least 201,
// as an interferometer's camera gives them.
int sidesFor(const SimState& s, int side)
{
    return side > 2 ? side : std::max(201, 2 * s.PupilRadius + 1);
}

// Calls f(i, j, x, y, W) for the open points of an across x across grid over
// the pupil: inside the stop, clear of the obstruction, not masked.
template <class F>
void forOpenPoints(const PupilSampler& sampler, int across, F&& f)
{
    const double c = (across - 1) / 2.0, o = sampler.obstruction();
    for (int i = 0; i < across; ++i)
        for (int j = 0; j < across; ++j) {
            const double x = (i - c) / c, y = (j - c) / c;
            const double bx = x + sampler.shiftX(), by = y + sampler.shiftY();
            if (x * x + y * y > 1.0 || bx * bx + by * by < o * o)
                continue;
            double mask = 1.0;
            const double W = sampler.wave(x, y, mask);
            if (mask >= 1.0)
                f(i, j, x, y, W);
        }
}

} // namespace

std::string WavefrontAsWft(const SimState& s, int side)
{
    side = sidesFor(s, side);
    const PupilSampler sampler(s);
    // Columns run left to right on the map, the pupil's -x; rows bottom to
    // top, the pupil's +y: point (i, j) of the grid is column side - 1 - i, row j.
    std::vector<float> values(std::size_t(side) * side, 0.0f);
    forOpenPoints(sampler, side, [&](int i, int j, double, double, double W) {
        values[std::size_t(j) * side + std::size_t(side - 1 - i)] = static_cast<float>(W);
    });
    const double D = s.Params[prmAperture].Value;
    return FormatWft(side, D, 2.0 * s.Params[prmFocalRatio].Value * D, s.Wavelength, sampler.obstruction(), values);
}

ZernikeFit FitWavefront(const SimState& s, ZernikeOrder order, int count)
{
    const PupilSampler sampler(s);
    std::vector<WaveSample> samples;
    forOpenPoints(sampler, 71, [&](int, int, double x, double y, double W) { samples.push_back({x, y, W}); });
    const int terms = count > 0 ? count : std::min(49, ZernikeTermCount(order));
    return FitZernike(samples, order, terms, s.Wavelength);
}

} // namespace qm
