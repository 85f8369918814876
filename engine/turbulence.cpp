#include "engine/turbulence.h"

#include "engine/fftd.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace qm {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kGrid = 512;   // the Fourier screen's period, in samples

// A small, fast uniform generator (xoshiro128**, seeded by splitmix64) and
// normal draws from it by the Box-Muller transform. A fixed seed always gives
// the same sequence.
class ScreenRandom {
public:
    explicit ScreenRandom(std::uint64_t seed)
    {
        for (std::uint32_t& w : s_) {
            seed += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            w = std::uint32_t((z ^ (z >> 31)) >> 16);
        }
        if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0)
            s_[0] = 1;
    }

    // A complex number whose parts are independent standard normals
    // (Marsaglia's polar method: no trigonometry).
    std::complex<double> normalPair()
    {
        for (;;) {
            const double u = 2.0 * uniform() - 1.0, v = 2.0 * uniform() - 1.0;
            const double q = u * u + v * v;
            if (q > 0.0 && q < 1.0) {
                const double k = std::sqrt(-2.0 * std::log(q) / q);
                return {u * k, v * k};
            }
        }
    }

private:
    // Uniform over [0, 1), 53 random bits.
    double uniform() { return double((std::uint64_t(next()) << 21) ^ next()) * 0x1p-53; }
    static std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    std::uint32_t next()
    {
        const std::uint32_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint32_t t = s_[1] << 9;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 11);
        return result;
    }
    std::uint32_t s_[4];
};

// The Kolmogorov phase spectrum, rad^2 per (cycle / mm)^2, at frequency f
// (cycles / mm) for a Fried length r0 (mm).
double phaseSpectrum(double f, double r0)
{
    return 0.023 * std::pow(r0, -5.0 / 3.0) * std::pow(f, -11.0 / 3.0);
}

// hypot(u, v)^(-11/6) for 0 <= u, v <= kGrid / 2: the amplitude of the
// Fourier screen's frequency (u, v) up to a factor, the same for every draw.
const std::vector<double>& amplitudeTable()
{
    static const std::vector<double> table = [] {
        constexpr int m = kGrid / 2 + 1;
        std::vector<double> t(std::size_t(m) * m);
        for (int u = 0; u < m; ++u)
            for (int v = 0; v < m; ++v)
                t[std::size_t(u) * m + v] = u == 0 && v == 0 ? 0.0 : std::pow(double(u * u + v * v), -11.0 / 12.0);
        return t;
    }();
    return table;
}

// The spectrum's integral over a square cell of side w about (fx, fy), by
// the midpoint rule on 16 x 16 points: near the origin the spectrum changes
// far too fast across a cell for its middle value to stand for it.
double cellIntegral(double fx, double fy, double w, double r0)
{
    constexpr int kPoints = 16;
    double sum = 0.0;
    for (int i = 0; i < kPoints; ++i)
        for (int j = 0; j < kPoints; ++j)
            sum += phaseSpectrum(std::hypot(fx + ((i + 0.5) / kPoints - 0.5) * w, fy + ((j + 0.5) / kPoints - 0.5) * w),
                                 r0);
    return sum / (kPoints * kPoints) * w * w;
}

// Two independent screens in radians over samples 0 .. kPlaneSide - 1 of
// both axes, row x at x * kPlaneSide: the real and the imaginary part of one
// sum of complex normal amplitudes.
struct PhasePair {
    std::vector<double> first, second;
};

PhasePair drawPhase(ScreenRandom& rng, double r0)
{
    using cd = std::complex<double>;
    const double df = 1.0 / (kGrid * kScreenSampleMm);
    // Each frequency's complex amplitude, normal with variance spectrum x
    // df^2 (the piston left out); the real part of the sum is the screen.
    const double scale = std::sqrt(0.023 * std::pow(r0, -5.0 / 3.0)) * std::pow(df, 1.0 - 11.0 / 6.0);
    const std::vector<double>& amplitude = amplitudeTable();
    constexpr int m = kGrid / 2 + 1;
    std::vector<double> re(std::size_t(kGrid) * kGrid), im(re.size());
    for (int u = 0; u < kGrid; ++u) {
        const int au = u <= kGrid / 2 ? u : kGrid - u;
        for (int v = 0; v < kGrid; ++v) {
            const int av = v <= kGrid / 2 ? v : kGrid - v;
            const cd c = rng.normalPair() * (scale * amplitude[std::size_t(au) * m + av]);
            re[std::size_t(u) * kGrid + v] = c.real();
            im[std::size_t(u) * kGrid + v] = c.imag();
        }
    }
    // Along both axes; the first index is the plane's first.
    DoubleFft(kGrid).transform2D(re, im);
    // The plane's 513 samples a side: the last row and column repeat the
    // first, a period on.
    PhasePair out;
    std::vector<double>& phase = out.first;
    std::vector<double>& other = out.second;
    phase.resize(std::size_t(kPlaneSide) * kPlaneSide);
    other.resize(phase.size());
    for (int x = 0; x < kPlaneSide; ++x)
        for (int y = 0; y < kPlaneSide; ++y) {
            const std::size_t from = std::size_t(x % kGrid) * kGrid + std::size_t(y % kGrid);
            phase[std::size_t(x) * kPlaneSide + y] = re[from];
            other[std::size_t(x) * kPlaneSide + y] = im[from];
        }

    // The scales beyond the period: four levels of 3 x 3 frequencies, each a
    // third of the one before, their middles left out (Lane, Glindemann and
    // Dainty 1992), each carrying the spectrum's integral over its cell rather
    // than its middle value, which the spectrum's steepness near the origin
    // makes far too small: within 5 % of Kolmogorov's structure function from
    // 5 mm to 1 m (with middle values, three levels fall 34 % short at 1 m).
    // So smooth a sum (its shortest period is 2.7 m) is worked out every
    // kCoarse samples and drawn between them bilinearly: at most 3e-4 of its
    // amplitude off. Each frequency is a product exp(2 pi i a x) exp(2 pi i b y).
    constexpr int kLevels = 4, kCoarse = 8, kNodes = (kPlaneSide - 1) / kCoarse + 1;
    std::vector<cd> lowNodes(std::size_t(kNodes) * kNodes);
    for (int level = 1; level <= kLevels; ++level) {
        const double w = df / std::pow(3.0, level);
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
                const cd c = rng.normalPair();
                if (a == 0 && b == 0)
                    continue;
                const cd amp = c * std::sqrt(cellIntegral(a * w, b * w, w, r0));
                const double step = 2.0 * kPi * w * kCoarse * kScreenSampleMm;
                for (int i = 0; i < kNodes; ++i) {
                    const cd ex = amp * std::polar(1.0, step * a * i);
                    for (int j = 0; j < kNodes; ++j)
                        lowNodes[std::size_t(i) * kNodes + j] += ex * std::polar(1.0, step * b * j);
                }
            }
    }
    // The real parts go with the first screen, the imaginary with the second;
    // each without its mean.
    std::vector<double> lowRe(phase.size()), lowIm(phase.size());
    double meanRe = 0.0, meanIm = 0.0;
    for (int x = 0; x < kPlaneSide; ++x) {
        const int i = std::min(x / kCoarse, kNodes - 2);
        const double fx = double(x - i * kCoarse) / kCoarse;
        for (int y = 0; y < kPlaneSide; ++y) {
            const int j = std::min(y / kCoarse, kNodes - 2);
            const double fy = double(y - j * kCoarse) / kCoarse;
            const cd v = (1 - fx) * ((1 - fy) * lowNodes[std::size_t(i) * kNodes + j] +
                                     fy * lowNodes[std::size_t(i) * kNodes + j + 1]) +
                         fx * ((1 - fy) * lowNodes[std::size_t(i + 1) * kNodes + j] +
                               fy * lowNodes[std::size_t(i + 1) * kNodes + j + 1]);
            lowRe[std::size_t(x) * kPlaneSide + y] = v.real();
            lowIm[std::size_t(x) * kPlaneSide + y] = v.imag();
            meanRe += v.real();
            meanIm += v.imag();
        }
    }
    meanRe /= double(phase.size());
    meanIm /= double(phase.size());
    for (std::size_t i = 0; i < phase.size(); ++i) {
        phase[i] += lowRe[i] - meanRe;
        other[i] += lowIm[i] - meanIm;
    }
    return out;
}

} // namespace

double FriedLengthMm(double strength)
{
    if (!(strength > 0.0))
        return INFINITY;
    return 32.0 * std::pow(0.5 / strength, 1.2);
}

double SeeingFwhmArcsec(double strength)
{
    const double r0 = FriedLengthMm(strength);
    return std::isfinite(r0) ? 0.98 * 555e-6 / r0 * 206264.806 : 0.0;
}

void GenerateTurbulence(SimState& s)
{
    if (s.TurbRequested == s.TurbGenerated)
        return;
    const double strength = s.Params[prmTurbulence].Value;
    Plane& t = s.TurbScreen;
    t.copyFrom(s.ZeroPlane);
    if (strength > 0.0) {
        const std::size_t count = std::size_t(kPlaneSide) * kPlaneSide;
        // Waves at 555 nm for strength 1: the path scales with the strength
        // (r0^(-5/6)). A clock-seeded draw takes the spare screen of the draw
        // before when there is one; a fixed seed always draws the same screen.
        std::vector<float> screen;
        if (s.TurbulenceSeed == 0 && s.TurbSpare.size() == count) {
            screen.swap(s.TurbSpare);
        } else {
            const std::uint64_t seed =
                s.TurbulenceSeed != 0
                    ? s.TurbulenceSeed
                    : static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
            ScreenRandom rng(seed);
            const PhasePair phase = drawPhase(rng, FriedLengthMm(1.0));
            screen.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                screen[i] = static_cast<float>(phase.first[i] / (2.0 * kPi));
            s.TurbSpare.clear();
            if (s.TurbulenceSeed == 0) {
                s.TurbSpare.resize(count);
                for (std::size_t i = 0; i < count; ++i)
                    s.TurbSpare[i] = static_cast<float>(phase.second[i] / (2.0 * kPi));
            }
        }
        for (int x = 0; x < kPlaneSide; ++x)
            for (int y = 0; y < kPlaneSide; ++y)
                t.at(x, y) = static_cast<float>(strength * screen[std::size_t(x) * kPlaneSide + y]);
    }
    static std::atomic<std::uint64_t> drawings{0};
    s.TurbScreen.drawing = ++drawings;
    s.TurbGenerated = s.TurbRequested;
}

void NewSeeingScreen(SimState& s, std::uint32_t seed)
{
    s.TurbulenceSeed = seed;
    s.TurbGenerated = -1.0;   // no strength is negative
}

} // namespace qm
