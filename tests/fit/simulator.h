#pragma once
// Photos of a defocused star as a camera takes them, simulated apart from the
// fit's forward model: the Noll terms from their published formulas, a pupil
// sampled finely with each cell's open share counted on 4 x 4 points, the
// field at three samples a pixel by direct double-precision Fourier sums,
// Kolmogorov long-exposure seeing, then photo-electrons with Poisson noise,
// read noise, a bias and a 16-bit converter that clips.
#include "engine/fftd.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace fitsim {

// Noll terms 4 .. 15 (RMS-normalised; angle from +x towards +y).
inline double noll(int j, double x, double y)
{
    const double r2 = x * x + y * y, r = std::sqrt(r2), t = std::atan2(y, x);
    const double s3 = std::sqrt(3.0), s6 = std::sqrt(6.0), s8 = std::sqrt(8.0), s5 = std::sqrt(5.0),
                 s10 = std::sqrt(10.0);
    switch (j) {
    case 4: return s3 * (2 * r2 - 1);
    case 5: return s6 * r2 * std::sin(2 * t);
    case 6: return s6 * r2 * std::cos(2 * t);
    case 7: return s8 * (3 * r2 * r - 2 * r) * std::sin(t);
    case 8: return s8 * (3 * r2 * r - 2 * r) * std::cos(t);
    case 9: return s8 * r2 * r * std::sin(3 * t);
    case 10: return s8 * r2 * r * std::cos(3 * t);
    case 11: return s5 * (6 * r2 * r2 - 6 * r2 + 1);
    case 12: return s10 * (4 * r2 * r2 - 3 * r2) * std::cos(2 * t);
    case 13: return s10 * (4 * r2 * r2 - 3 * r2) * std::sin(2 * t);
    case 14: return s10 * r2 * r2 * std::cos(4 * t);
    case 15: return s10 * r2 * r2 * std::sin(4 * t);
    }
    return 0.0;
}

struct Scene {
    double apertureMm = 200.0, wavelengthNm = 550.0;
    double pixelScaleArcsec = 0.67;        // the true one
    double obstruction = 0.3, offsetX = 0.0, offsetY = 0.0;
    std::vector<double> noll;              // Noll 4, 5, ... in waves RMS
    double seeingArcsec = 1.5;
    double electrons = 1e6;                // the star's photo-electrons, all its light
    double skyElectrons = 50.0;            // per pixel
    double readNoise = 5.0, gain = 1.5, bias = 500.0, adcMax = 65535.0;
    int width = 128, height = 128;
    double starX = 64.3, starY = 61.8;     // the light's centre, pixel coordinates (x right, y down)
    bool noise = true;
    unsigned seed = 1;
};

// The photo in counts, row 0 at the top.
inline std::vector<double> photo(const Scene& sc)
{
    using cd = std::complex<double>;
    const double pi = std::numbers::pi;
    const double a4 = sc.noll.empty() ? 0.0 : std::fabs(sc.noll[0]);
    const int F = std::clamp(int(40.0 * a4) + 64, 64, 400);
    const int m = 2 * F + 1;
    std::vector<cd> pupil(std::size_t(m) * m);
    double area = 0.0;
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            const double x = double(a - F) / F, y = double(b - F) / F;
            int open = 0;
            for (int u = 0; u < 4; ++u)
                for (int v = 0; v < 4; ++v) {
                    const double px = x + (u - 1.5) / (4.0 * F), py = y + (v - 1.5) / (4.0 * F);
                    open += std::hypot(px, py) < 1.0 &&
                            std::hypot(px - sc.offsetX, py - sc.offsetY) >= sc.obstruction;
                }
            if (open == 0)
                continue;
            double W = 0.0;
            for (std::size_t k = 0; k < sc.noll.size(); ++k)
                W += sc.noll[k] * noll(4 + int(k), x, y);
            pupil[std::size_t(a) * m + b] = open / 16.0 * std::polar(1.0, 2 * pi * W);
            area += open / 16.0;
        }
    // The field at three samples a pixel over the whole photo: x right,
    // y up; exp(-2 pi i u theta / lambda).
    constexpr int os = 3;
    const int W = sc.width * os, H = sc.height * os;
    const double rad = sc.pixelScaleArcsec * pi / (180.0 * 3600.0);
    const double Rmm = sc.apertureMm / 2, lam = sc.wavelengthNm * 1e-6;
    auto factor = [&](int n, double centre, bool up) {
        std::vector<cd> f(std::size_t(m) * n);
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < n; ++k) {
                double X = (k + 0.5) / os - centre;
                if (up)
                    X = -X;
                f[std::size_t(j) * n + k] = std::polar(1.0, -2 * pi * (double(j - F) / F * Rmm) * X * rad / lam);
            }
        return f;
    };
    const auto fx = factor(W, sc.starX, false), fy = factor(H, sc.starY, true);
    std::vector<cd> mid(std::size_t(m) * H);
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            const cd p = pupil[std::size_t(a) * m + b];
            if (p == 0.0)
                continue;
            for (int k = 0; k < H; ++k)
                mid[std::size_t(a) * H + k] += p * fy[std::size_t(b) * H + k];
        }
    const int n = [&] { int p = 2; while (p < std::max(W, H) + 64) p *= 2; return p; }();
    std::vector<double> re(std::size_t(n) * n, 0.0), im(re.size(), 0.0);
    const double period = lam / (Rmm / F) / (rad / os);
    for (int kx = 0; kx < W; ++kx)
        for (int ky = 0; ky < H; ++ky) {
            cd e = 0.0;
            for (int a = 0; a < m; ++a)
                e += fx[std::size_t(a) * W + kx] * mid[std::size_t(a) * H + ky];
            re[std::size_t(ky) * n + kx] = std::norm(e) / (period * period * area);
        }
    // Seeing: exp(-3.44 (lambda nu / r0)^(5/3)), r0 = 0.98 lambda / FWHM.
    if (sc.seeingArcsec > 0.0) {
        const qm::DoubleFft fft(n);
        fft.transform2D(re, im, -1);
        const double lr0 = sc.seeingArcsec * pi / (180.0 * 3600.0) / 0.98;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                const double nu = std::hypot(double(u <= n / 2 ? u : u - n), double(v <= n / 2 ? v : v - n)) /
                                  (n * rad / os);
                const double t = std::exp(-3.44 * std::pow(nu * lr0, 5.0 / 3.0)) / (double(n) * n);
                re[std::size_t(v) * n + u] *= t;
                im[std::size_t(v) * n + u] *= t;
            }
        fft.transform2D(re, im, +1);
    }
    std::mt19937_64 rng(sc.seed);
    std::normal_distribution<double> read(0.0, sc.readNoise);
    std::vector<double> out(std::size_t(sc.width) * sc.height, 0.0);
    for (int y = 0; y < sc.height; ++y)
        for (int x = 0; x < sc.width; ++x) {
            double light = 0.0;
            for (int j = 0; j < os; ++j)
                for (int i = 0; i < os; ++i)
                    light += re[std::size_t(y * os + j) * n + x * os + i];
            double e = std::max(0.0, light) * sc.electrons + sc.skyElectrons;
            double counts;
            if (sc.noise) {
                e = double(std::poisson_distribution<long long>(e)(rng)) + read(rng);
                counts = std::floor(e / sc.gain + sc.bias);
            } else {
                counts = e / sc.gain + sc.bias;
            }
            out[std::size_t(y) * sc.width + x] = std::clamp(counts, 0.0, sc.adcMax);
        }
    return out;
}

} // namespace fitsim
