/*
 * Works out measures of a computed star from the engine's planes. StrehlRatio compares the peak
 * with a perfect pupil of the same sample count. RadialProfile sums the PSF plane into rings about
 * sample (256, 256) for ring means and encircled energy. ComputeMtf transforms the intensity left
 * in SpecRe and reads its magnitudes along both axes against the zero-frequency term.
 */
#include "engine/starmeasures.h"

#include "engine/fft.h"
#include "engine/nint.h"

#include <cmath>

namespace qm {

double StrehlRatio(float peak, int sampleCount)
{
    if (sampleCount <= 0)
        return 0.0;
    // Example: 100 pupil samples and a peak of 10000 give q = 100 / 100 = 1, a Strehl ratio of 1.
    const double q = std::sqrt(double(peak)) / sampleCount;
    return q * q;
}

PsfProfile RadialProfile(const Plane& psf, float peak, int sampleCount, int fftSize,
                         double resolution)
{
    PsfProfile out;
    const int n = fftSize;
    // Any other size, or a resolution that is not positive or is NaN, gives an empty profile.
    if ((n != 512 && n != 256 && n != 128) || !(resolution > 0.0))
        return out;
    struct Bin {
        double sum = 0.0;
        int count = 0;
    };
    Bin bins[257];
    const double S = StrehlRatio(peak, sampleCount);
    // Only the central n x n window is read (x and y 192..319 for n = 128); samples rounding to
    // radius 256 or more fall outside every bin.
    for (int x = 256 - n / 2; x <= 256 + n / 2 - 1; ++x) {
        for (int y = 256 - n / 2; y <= 256 + n / 2 - 1; ++y) {
            const double dx = x - 256, dy = y - 256;
            const long r = Nint(std::sqrt(dx * dx + dy * dy));
            if (r < 256) {
                bins[r].sum += psf.at(x, y);
                bins[r].count += 1;
            }
        }
    }
    // Ring 0 holds only the sample at (256, 256), since any other rounds to radius 1 or more, so C
    // is the centre value and each ring mean over C is scaled to the Strehl ratio.
    const double C = bins[0].sum;
    out.strehl = S;
    const int points = n / 8;
    double E = 0.0;
    for (int i = 0; i < points; ++i) {
        out.radiusArcsec.push_back(i / resolution);
        const double mean = bins[i].sum / bins[i].count;
        out.psf.push_back(C > 0.0 ? mean / C * S : 0.0);
        // The plane holds each sample's share of all the star's light, so the
        // energy inside a circle is its plain sum: light that falls beyond
        // the frame is never counted as inside it.
        out.encircled.push_back(E);
        // Added after the push, so entry i counts the rings inside ring i, not ring i itself.
        E += bins[i].sum;
    }
    return out;
}

MtfCurves ComputeMtf(SimState& s)
{
    MtfCurves out;
    const int n = s.FftSize;
    if (n != 512 && n != 256 && n != 128)
        return out;
    s.SpecIm.copyFrom(s.ZeroPlane);
    Fft2D(s);
    // A zero DC term leaves every curve point at 0 instead of dividing by it.
    const double dc = std::fabs(double(s.SpecRe.at(0, 0)));
    const int half = n / 2;
    const double perIndex = s.PupilRadius > 0 ? double(s.MaxAperture) / s.PupilRadius *
                                                    s.ArcsecPerPixel * 0.8 * n * 0.00390625
                                              : 0.0;
    for (int i = 0; i < half; ++i) {
        out.frequency.push_back(static_cast<float>(double(i) / half * perIndex));
        out.curve1.push_back(dc > 0.0 ? static_cast<float>(std::fabs(s.SpecRe.at(0, i)) / dc) : 0.0f);
        out.curve2.push_back(dc > 0.0 ? static_cast<float>(std::fabs(s.SpecRe.at(i, 0)) / dc) : 0.0f);
    }
    // The negated test also marks a NaN last point as undersampled; curve1 is never empty here,
    // since half is at least 64.
    out.undersampled = !(out.curve1.back() <= 0.05f);
    return out;
}

} // namespace qm
