#include "engine/knifetest.h"

#include "engine/fft.h"
#include "engine/format.h"
#include "engine/helperthread.h"
#include "engine/pupil.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace qm {

namespace {

constexpr int kN = 512;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLambdaMm = 555e-6;

// The largest change of the aberrations' W per unit of pupil radius, from
// neighbouring points of a 65 x 65 grid over the open pupil.
double aberrationSlope(const PupilSampler& sampler)
{
    constexpr int K = 64;
    std::vector<double> w(std::size_t(K + 1) * (K + 1), 0.0);
    std::vector<char> open(w.size(), 0);
    const double o = sampler.obstruction();
    for (int i = 0; i <= K; ++i)
        for (int j = 0; j <= K; ++j) {
            const double x = -1.0 + 2.0 * i / K, y = -1.0 + 2.0 * j / K;
            const double bx = x + sampler.shiftX(), by = y + sampler.shiftY();
            if (x * x + y * y >= 1.0 || bx * bx + by * by < o * o)
                continue;
            double mask = 1.0;
            w[std::size_t(i) * (K + 1) + j] = sampler.wave(x, y, mask);
            open[std::size_t(i) * (K + 1) + j] = mask >= 1.0;
        }
    double largest = 0.0;
    for (int i = 0; i <= K; ++i)
        for (int j = 0; j <= K; ++j) {
            const std::size_t a = std::size_t(i) * (K + 1) + j;
            if (!open[a])
                continue;
            if (i < K && open[a + K + 1])
                largest = std::max(largest, std::fabs(w[a + K + 1] - w[a]));
            if (j < K && open[a + 1])
                largest = std::max(largest, std::fabs(w[a + 1] - w[a]));
        }
    return largest * K / 2.0;
}

// Whether the mask passes light at the distance t (mm) along its normal: the
// knife's edge, or the grating's bars.
bool passes(const KnifeTestMask& m, double t)
{
    if (m.kind == KnifeTestMask::Kind::Knife)
        return t >= m.knifeMicrometres * 1e-3;
    const double bars = t * m.linesPerMm;
    return bars - std::floor(bars) < 0.5;
}

// The pupil's radius in samples for this mask, or why none will do.
Status chooseRadius(const KnifeTestMask& m, double F, double slope, int& R)
{
    // A step of at most a third of a wave between samples: the light then
    // stays within two thirds of the plane's half-width, clear of wrapping.
    // In double until the bounds are known to fit: a strong aberration or a
    // far knife asks for more samples than an int holds.
    const double fewest = std::max(48.0, std::ceil(3.0 * slope));
    int most = kN / 2 - 16;
    // The mask plane's sample is 2 R lambda F / N mm.
    if (m.kind == KnifeTestMask::Kind::Grating)
        most = int(std::min(double(most), std::floor(kN / (16.0 * kLambdaMm * F * m.linesPerMm))));
    const double knifeFewest =
        std::ceil(std::fabs(m.knifeMicrometres) * 1e-3 * kN / ((kN / 2.0 - 8.0) * 2.0 * kLambdaMm * F));
    const double leastNeeded = std::max(fewest, m.kind == KnifeTestMask::Kind::Knife ? knifeFewest : 0.0);
    if (!(leastNeeded <= most)) {
        const std::string what = m.kind == KnifeTestMask::Kind::Grating
                                     ? "a grating of " + FormatDouble(m.linesPerMm) + " lines per mm"
                                     : "a knife at " + FormatDouble(m.knifeMicrometres) + " micrometres";
        return Status::failure("The wavefront at " + FormatDouble(m.offsetMm) + " mm from focus cannot be sampled with " +
                               what + ": it needs a pupil of at least " + FormatDouble(leastNeeded) +
                               " samples in radius, and at most " + std::to_string(most) +
                               " fit; move the plane nearer focus" +
                               (m.kind == KnifeTestMask::Kind::Grating ? " or take fewer lines." : "."));
    }
    const int least = int(leastNeeded);
    R = std::clamp(128, least, most);
    return Status::success();
}

// The plane's defocus a r^2 is a (x^2 + y^2): its phase factor is the
// product of one factor a row and one a column.
struct DefocusFactors {
    std::vector<std::complex<double>> along;   // index i + R: exp(2 pi i a (i / R)^2)
    DefocusFactors(int R, double a) : along(std::size_t(2 * R + 1))
    {
        for (int i = -R; i <= R; ++i) {
            const double x = double(i) / R;
            along[std::size_t(i + R)] = std::polar(1.0, 2.0 * kPi * a * x * x);
        }
    }
};

// Row i of the pupil field: the aberrations' phase (where there is one) times
// the plane's defocus.
void writePupilRow(SimState& s, const PupilSampler& sampler, int R, const DefocusFactors& defocus, int i)
{
    const int c = kN / 2;
    const double o = sampler.obstruction();
    const std::complex<double> row = defocus.along[std::size_t(i + R)];
    for (int j = -R; j <= R; ++j) {
        const double x = double(i) / R, y = double(j) / R, r2 = x * x + y * y;
        const double bx = x + sampler.shiftX(), by = y + sampler.shiftY();
        if (r2 >= 1.0 || bx * bx + by * by < o * o)
            continue;
        double mask = 1.0;
        const double W = sampler.wave(x, y, mask);
        if (mask < 1.0)
            continue;
        std::complex<double> field = row * defocus.along[std::size_t(j + R)];
        if (W != 0.0)
            field *= std::polar(1.0, 2.0 * kPi * W);
        s.SpecRe.at(c + i, c + j) = static_cast<float>(field.real());
        s.SpecIm.at(c + i, c + j) = static_cast<float>(field.imag());
    }
}

// The pupil field, centred in SpecRe / SpecIm; rows are independent and
// shared with the state's helper, eight at a time.
void writePupil(SimState& s, const PupilSampler& sampler, int R, double defocus)
{
    s.SpecRe.clear();
    s.SpecIm.clear();
    const DefocusFactors factors(R, defocus);
    constexpr int kRows = 8;
    ShareChunks(TransformHelperOf(s), (2 * R + kRows) / kRows, [&](int chunk) {
        for (int i = -R + chunk * kRows; i <= std::min(R, -R + chunk * kRows + kRows - 1); ++i)
            writePupilRow(s, sampler, R, factors, i);
    });
}

// The mask on the spectrum. Index k of the transform is the mask plane's
// point -k (in both axes) of the map's picture coordinates: inside focus a
// zone's light stays on its own side, and the map mirrors the plane.
// The mask's normal in the map's coordinates (X to the right, Y down) is
// (cos a, -sin a): a knife at 0 degrees comes from the left, turning
// counter-clockwise on the picture; a grating at 0 has vertical lines.
void applyMask(SimState& s, const KnifeTestMask& m, double sampleMm)
{
    const double a = m.angleDeg * kPi / 180.0, nx = std::cos(a), ny = -std::sin(a);
    // Rows are independent: shared with the state's helper, 32 at a time.
    ShareChunks(TransformHelperOf(s), kN / 32, [&](int chunk) {
        for (int k = chunk * 32; k < chunk * 32 + 32; ++k) {
            const double X = -(k < kN / 2 ? k : k - kN) * sampleMm;
            float* re = &s.SpecRe.at(k, 0);
            float* im = &s.SpecIm.at(k, 0);
            for (int l = 0; l < kN; ++l) {
                const double Y = -(l < kN / 2 ? l : l - kN) * sampleMm;
                if (!passes(m, nx * X + ny * Y))
                    re[l] = im[l] = 0.0f;
            }
        }
    });
}

// The intensity back in the pupil as the map shows it: side x side, the
// pupil filling it, read bilinearly from the grid's intensities (the inverse
// transform's 1 / N^2 applied). Picture rows are shared with the helper.
void paintPicture(SimState& s, int R, KnifeTestPicture& out)
{
    const int c = kN / 2, m = 2 * R + 1;
    const double scale = 1.0 / (double(kN) * kN);
    std::vector<float> grid(std::size_t(m) * m);
    for (int i = -R; i <= R; ++i)
        for (int j = -R; j <= R; ++j) {
            const double re = s.SpecRe.at(c + i, c + j) * scale, im = s.SpecIm.at(c + i, c + j) * scale;
            grid[std::size_t(i + R) * m + std::size_t(j + R)] = static_cast<float>(re * re + im * im);
        }
    const int side = out.side;
    const double centre = (side - 1) / 2.0, radius = std::max(1.0, centre - 1.0);
    out.radius = int(radius);
    out.intensity.assign(std::size_t(side) * side, 0.0f);
    ShareChunks(TransformHelperOf(s), (side + 15) / 16, [&](int chunk) {
        for (int py = chunk * 16; py < std::min(side, chunk * 16 + 16); ++py)
            for (int px = 0; px < side; ++px) {
                const double u = (px - centre) / radius, v = (py - centre) / radius;
                if (u * u + v * v > 1.0)
                    continue;
                // The map mirrors the pupil in both axes.
                const double gx = std::clamp(-u * R, -double(R), double(R)) + R;
                const double gy = std::clamp(-v * R, -double(R), double(R)) + R;
                const int i = std::min(int(gx), m - 2), j = std::min(int(gy), m - 2);
                const double a = gx - i, b = gy - j;
                const float* p0 = &grid[std::size_t(i) * m + std::size_t(j)];
                const float* p1 = p0 + m;
                out.intensity[std::size_t(py) * side + px] =
                    static_cast<float>((1 - a) * ((1 - b) * p0[0] + b * p0[1]) + a * ((1 - b) * p1[0] + b * p1[1]));
            }
    });
}

} // namespace

KnifeTestPicture ComputeKnifeTest(SimState& s, const KnifeTestMask& mask, int side)
{
    KnifeTestPicture out;
    out.side = std::max(16, side);
    const double F = s.Params[prmFocalRatio].Value;
    if (!(F > 0.0) || !std::isfinite(mask.offsetMm) || !std::isfinite(mask.angleDeg) ||
        !std::isfinite(mask.knifeMicrometres) || !(mask.linesPerMm > 0.0)) {
        out.status = Status::failure("The mask or the focal ratio is out of range.");
        return out;
    }
    const PupilSampler sampler(s);
    const double defocus = mask.offsetMm / (8.0 * F * F * kLambdaMm);
    const double slope = aberrationSlope(sampler) + 2.0 * std::fabs(defocus);
    int R = 0;
    out.status = chooseRadius(mask, F, slope, R);
    if (!out.status)
        return out;
    out.pupilSamples = R;
    out.largestStep = slope / R;
    out.planeSampleMm = 2.0 * R * kLambdaMm * F / kN;

    // The test's own 512-point grid, whatever the telescope's pictures use.
    writePupil(s, sampler, R, defocus);
    Transform2D(s, {.bandLo = kN / 2 - R, .bandHi = kN / 2 + R, .rowLo = kN / 2 - R, .rowHi = kN / 2 + R,
                    .size = kN});
    applyMask(s, mask, out.planeSampleMm);
    Transform2D(s, {.direction = FftDirection::Backward, .size = kN});
    paintPicture(s, R, out);
    return out;
}

} // namespace qm
