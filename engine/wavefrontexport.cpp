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

} // namespace

std::string WavefrontAsWft(const SimState& s, int side)
{
    side = sidesFor(s, side);
    const PupilSampler sampler(s);
    const double c = (side - 1) / 2.0, o = sampler.obstruction();
    std::vector<float> values(std::size_t(side) * side, 0.0f);
    for (int k = 0; k < side; ++k)
        for (int col = 0; col < side; ++col) {
            // Columns run left to right on the map, the pupil's -x; rows
            // bottom to top, the pupil's +y.
            const double x = -(col - c) / c, y = (k - c) / c;
            if (x * x + y * y > 1.0)
                continue;
            const double bx = x + sampler.shiftX(), by = y + sampler.shiftY();
            if (bx * bx + by * by < o * o)
                continue;
            double mask = 1.0;
            const double W = sampler.wave(x, y, mask);
            values[std::size_t(k) * side + col] = mask < 1.0 ? 0.0f : static_cast<float>(W);
        }
    const double D = s.Params[prmAperture].Value;
    return FormatWft(side, D, 2.0 * s.Params[prmFocalRatio].Value * D, s.Wavelength, o, values);
}

ZernikeFit FitWavefront(const SimState& s, ZernikeOrder order, int count)
{
    const int across = 71;
    const PupilSampler sampler(s);
    const double c = (across - 1) / 2.0, o = sampler.obstruction();
    std::vector<WaveSample> samples;
    for (int i = 0; i < across; ++i)
        for (int j = 0; j < across; ++j) {
            const double x = (i - c) / c, y = (j - c) / c;
            if (x * x + y * y > 1.0)
                continue;
            const double bx = x + sampler.shiftX(), by = y + sampler.shiftY();
            if (bx * bx + by * by < o * o)
                continue;
            double mask = 1.0;
            const double W = sampler.wave(x, y, mask);
            if (mask >= 1.0)
                samples.push_back({x, y, W});
        }
    const int terms = count > 0 ? count : std::min(49, ZernikeTermCount(order));
    return FitZernike(samples, order, terms, s.Wavelength);
}

} // namespace qm
