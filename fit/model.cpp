#include "fit/model.h"

#include "engine/fftd.h"
#include "engine/zernike.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm::fit {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadPerArcsec = kPi / (180.0 * 3600.0);

// The share of a sample's cell that lies open, from the signed distance d of
// its centre to the edge (positive inside) over the cell's width h.
double edgeShare(double d, double h)
{
    return std::clamp(0.5 + d / h, 0.0, 1.0);
}

int nextPowerOfTwo(int n)
{
    int p = 2;
    while (p < n)
        p *= 2;
    return p;
}

// The two matrix products of the image and its intensity.
struct Products {
    int m, S;
    const double *pupilRe, *pupilIm;
    const int *spanLo, *spanHi;
    const double *gRe, *gIm;   // G(b, ky): the second index's factors
    const double *fRe, *fIm;   // F(a, kx): the first index's
    double *midRe, *midIm;     // m x S, zero on entry
    double* intensity;         // S x S, row ky at ky * S
};

inline __attribute__((always_inline)) void imageBody(const Products& q)
{
    const int m = q.m, S = q.S;
    for (int a = 0; a < m; ++a) {
        double* __restrict mr = q.midRe + std::size_t(a) * S;
        double* __restrict mi = q.midIm + std::size_t(a) * S;
        for (int b = q.spanLo[a]; b <= q.spanHi[a]; ++b) {
            const double pr = q.pupilRe[std::size_t(a) * m + b], pi = q.pupilIm[std::size_t(a) * m + b];
            if (pr == 0.0 && pi == 0.0)
                continue;
            const double* __restrict gr = q.gRe + std::size_t(b) * S;
            const double* __restrict gi = q.gIm + std::size_t(b) * S;
            for (int k = 0; k < S; ++k) {
                mr[k] += pr * gr[k] - pi * gi[k];
                mi[k] += pr * gi[k] + pi * gr[k];
            }
        }
    }
    std::vector<double> er(static_cast<std::size_t>(S)), ei(static_cast<std::size_t>(S));
    for (int kx = 0; kx < S; ++kx) {
        double* __restrict r = er.data();
        double* __restrict i = ei.data();
        std::fill(r, r + S, 0.0);
        std::fill(i, i + S, 0.0);
        for (int a = 0; a < m; ++a) {
            if (q.spanLo[a] > q.spanHi[a])
                continue;
            const double fr = q.fRe[std::size_t(a) * S + kx], fi = q.fIm[std::size_t(a) * S + kx];
            const double* __restrict mr = q.midRe + std::size_t(a) * S;
            const double* __restrict mi = q.midIm + std::size_t(a) * S;
            for (int ky = 0; ky < S; ++ky) {
                r[ky] += fr * mr[ky] - fi * mi[ky];
                i[ky] += fr * mi[ky] + fi * mr[ky];
            }
        }
        for (int ky = 0; ky < S; ++ky)
            q.intensity[std::size_t(ky) * S + kx] = r[ky] * r[ky] + i[ky] * i[ky];
    }
}

__attribute__((target("avx2,fma"))) void imageAvx2(const Products& q)
{
    imageBody(q);
}

void imageGeneric(const Products& q)
{
    imageBody(q);
}

} // namespace

double NollValue(int j, double u, double v)
{
    const auto t = ZernikeTermOf(ZernikeOrder::Noll, j);
    if (!t)
        return 0.0;
    return ZernikeValue(*t, std::hypot(u, v), std::atan2(v, u)) / ZernikeRms(*t);
}

int StarModel::PupilRadiusFor(double defocusWaves, double otherWaves)
{
    // Noll Z4 = sqrt(3) (2 rho^2 - 1) changes by 4 sqrt(3) a per radius at the
    // edge; a quarter wave a sample.
    const double slope = 4.0 * std::sqrt(3.0) * std::fabs(defocusWaves) + 8.0 * std::fabs(otherWaves);
    return std::clamp(int(std::ceil(slope / 0.5)), 24, 400);
}

StarModel::StarModel(const Optics& optics, const ModelGrid& grid) : optics_(optics), grid_(grid)
{
    grid_.side = std::max(grid_.side, 4);
    grid_.oversample = std::clamp(grid_.oversample, 1, 8);
    grid_.pupilRadius = std::clamp(grid_.pupilRadius, 4, 1000);
    samples_ = grid_.side * grid_.oversample;
}

StarModel::~StarModel() = default;
StarModel::StarModel(StarModel&&) noexcept = default;

// The terms' values at the samples inside the aperture, once for each number of terms.
void StarModel::ensureBasis(int terms)
{
    const int P = grid_.pupilRadius, m = 2 * P + 1;
    const double h = 1.0 / P;
    if (terms > basisTerms_) {
        basis_.assign(std::size_t(terms) * m * m, 0.0);
        for (int k = 0; k < terms; ++k)
            for (int a = 0; a < m; ++a)
                for (int b = 0; b < m; ++b) {
                    const double u = double(a - P) / P, v = double(b - P) / P;
                    if (std::hypot(u, v) < 1.0 + h)
                        basis_[(std::size_t(k) * m + a) * m + b] = NollValue(kFirstNoll + k, u, v);
                }
        basisTerms_ = terms;
    }
}

// Long-exposure seeing: the Kolmogorov transfer function
// exp(-3.44 (lambda nu / r0)^(5/3)), r0 = 0.98 lambda / FWHM, kept while the
// seeing and the sampling stay, applied to the S x S intensity.
void StarModel::applySeeing(double seeingArcsec, double sampleRad, std::vector<double>& intensity)
{
    const int S = samples_;
    // Room for the blur's core, two widths, before it wraps around.
    const int n = nextPowerOfTwo(S + int(std::ceil(2.0 * seeingArcsec * kRadPerArcsec / sampleRad)));
    if (n != otfSide_ || seeingArcsec != otfSeeing_ || sampleRad != otfSample_) {
        otf_.resize(std::size_t(n) * n);
        const double lambdaOverR0 = seeingArcsec * kRadPerArcsec / 0.98;
        for (int fy = 0; fy < n; ++fy) {
            const double ny = double(fy <= n / 2 ? fy : fy - n) / (n * sampleRad);
            for (int fx = 0; fx < n; ++fx) {
                const double nx = double(fx <= n / 2 ? fx : fx - n) / (n * sampleRad);
                otf_[std::size_t(fy) * n + fx] =
                    std::exp(-3.44 * std::pow(std::hypot(nx, ny) * lambdaOverR0, 5.0 / 3.0)) / (double(n) * n);
            }
        }
        otfSide_ = n;
        otfSeeing_ = seeingArcsec;
        otfSample_ = sampleRad;
        fft_ = std::make_unique<DoubleFft>(n);
    }
    std::vector<double> re(std::size_t(n) * n, 0.0), im(re.size(), 0.0);
    for (int y = 0; y < S; ++y)
        std::copy_n(&intensity[std::size_t(y) * S], S, &re[std::size_t(y) * n]);
    fft_->transform2D(re, im, -1);
    for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] *= otf_[i];
        im[i] *= otf_[i];
    }
    fft_->transform2D(re, im, +1);
    for (int y = 0; y < S; ++y)
        std::copy_n(&re[std::size_t(y) * n], S, &intensity[std::size_t(y) * S]);
}

void StarModel::render(const ModelParams& p, std::vector<double>& out)
{
    const int P = grid_.pupilRadius, m = 2 * P + 1, S = samples_, os = grid_.oversample, side = grid_.side;
    const double h = 1.0 / P;
    const double lambdaMm = optics_.wavelengthNm * 1e-6;
    const double radiusMm = optics_.apertureMm / 2.0;
    const double pixelRad = optics_.pixelScaleArcsec * p.scale * kRadPerArcsec;
    const double sampleRad = pixelRad / os;
    const double o = std::clamp(p.obstruction, 0.0, 0.99);

    const int terms = int(p.noll.size());
    ensureBasis(terms);

    // The pupil: exp(2 pi i W) times each cell's open share.
    pupilRe_.assign(std::size_t(m) * m, 0.0);
    pupilIm_.assign(std::size_t(m) * m, 0.0);
    spanLo_.assign(std::size_t(m), m);
    spanHi_.assign(std::size_t(m), -1);
    double area = 0.0;
    for (int a = 0; a < m; ++a) {
        const double u = double(a - P) / P;
        for (int b = 0; b < m; ++b) {
            const double v = double(b - P) / P;
            const double rho = std::hypot(u, v);
            double share = edgeShare(1.0 - rho, h);
            if (share > 0.0 && o > 0.0)
                share *= edgeShare(std::hypot(u - p.offsetX, v - p.offsetY) - o, h);
            if (!(share > 0.0))
                continue;
            double W = 0.0;
            for (int k = 0; k < terms; ++k)
                W += p.noll[std::size_t(k)] * basis_[(std::size_t(k) * m + a) * m + b];
            const double phase = 2.0 * kPi * (W - std::nearbyint(W));
            pupilRe_[std::size_t(a) * m + b] = share * std::cos(phase);
            pupilIm_[std::size_t(a) * m + b] = share * std::sin(phase);
            area += share;
            spanLo_[std::size_t(a)] = std::min(spanLo_[std::size_t(a)], b);
            spanHi_[std::size_t(a)] = b;
        }
    }
    out.assign(std::size_t(side) * side, 0.0);
    if (!(area > 0.0))
        return;

    // exp(-2 pi i u_mm theta / lambda) between pupil index j and sample k,
    // theta measured from the star's centre: along x the samples run right,
    // along y (the stamp's rows) they run down from the top.
    auto factors = [&](std::vector<double>& re, std::vector<double>& im, double centre, bool down) {
        re.resize(std::size_t(m) * S);
        im.resize(std::size_t(m) * S);
        for (int j = 0; j < m; ++j) {
            const double uMm = double(j - P) / P * radiusMm;
            for (int k = 0; k < S; ++k) {
                double X = (k + 0.5) / os - side / 2.0;
                if (down)
                    X = -X;
                const double theta = (X - centre) * pixelRad;
                const double angle = -2.0 * kPi * uMm * theta / lambdaMm;
                re[std::size_t(j) * S + k] = std::cos(angle);
                im[std::size_t(j) * S + k] = std::sin(angle);
            }
        }
    };
    std::vector<double> fxRe, fxIm;
    factors(fxRe, fxIm, p.x, false);
    factors(facRe_, facIm_, p.y, true);

    // mid(a, ky) = sum over b of pupil(a, b) G(b, ky); then
    // E(kx, ky) = sum over a of F(a, kx) mid(a, ky).
    midRe_.assign(std::size_t(m) * S, 0.0);
    midIm_.assign(std::size_t(m) * S, 0.0);
    std::vector<double> intensity(std::size_t(S) * S, 0.0);
    const Products products{m, S, pupilRe_.data(), pupilIm_.data(), spanLo_.data(), spanHi_.data(),
                            facRe_.data(), facIm_.data(), fxRe.data(), fxIm.data(), midRe_.data(), midIm_.data(),
                            intensity.data()};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        imageAvx2(products);
    else
        imageGeneric(products);
    // All the light: the image repeats every lambda / (pupil spacing) of
    // angle, a period holding period^2 times the open area (Parseval), in
    // samples of sampleRad.
    const double period = lambdaMm / (radiusMm / P) / sampleRad;
    const double total = period * period * area;
    for (double& v : intensity)
        v /= total;

    if (p.seeingArcsec > 0.0)
        applySeeing(p.seeingArcsec, sampleRad, intensity);

    // Each pixel holds the light of its os x os samples.
    for (int ky = 0; ky < S; ++ky)
        for (int kx = 0; kx < S; ++kx)
            out[std::size_t(ky / os) * side + kx / os] += intensity[std::size_t(ky) * S + kx];
}

} // namespace qm::fit
