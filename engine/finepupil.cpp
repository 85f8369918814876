#include "engine/finepupil.h"

#include "engine/fft.h"
#include "engine/pupil.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace qm {

double LargestPupilStep(const SimState& s)
{
    // A flat wavefront has no step (the perfect telescope: nothing to scan).
    if (s.WavePeak == s.WaveValley)
        return 0.0;
    const int lo = std::max(1, s.PupilDirtyLo), hi = std::min(kPlaneSide - 1, s.PupilDirtyHi);
    double largest = 0.0;
    // Open samples carry exp(2 pi i W), of modulus 1; blocked ones are 0. The
    // wave map holds sample (x, y) at (x - 1, y - 1).
    auto open = [&s](int x, int y) { return s.PupilRe.at(x, y) != 0.0f || s.PupilIm.at(x, y) != 0.0f; };
    for (int x = lo; x <= hi; ++x) {
        for (int y = lo; y <= hi; ++y) {
            if (!open(x, y))
                continue;
            const float w = s.WaveMap.at(x - 1, y - 1);
            if (y + 1 <= hi && open(x, y + 1))
                largest = std::max(largest, double(std::fabs(s.WaveMap.at(x - 1, y) - w)));
            if (x + 1 <= hi && open(x + 1, y))
                largest = std::max(largest, double(std::fabs(s.WaveMap.at(x, y - 1) - w)));
        }
    }
    return largest;
}

int FinePupilRadiusFor(int gridRadius, double step)
{
    const int least = std::clamp(std::max(gridRadius, kMinPupilRadius), 1, kMaxFinePupilRadius);
    if (!(step > 0.0))
        return least;
    const double r = std::ceil(gridRadius * step / kFineStep);
    if (!(r < kMaxFinePupilRadius))
        return kMaxFinePupilRadius;
    return std::max(int(r), least);
}

int ChooseFinePupil(SimState& s)
{
    s.FinePupilRadius = 0;
    s.PupilStep = 0.0;
    if (s.FinePupil == SimState::FinePupilUse::Never || s.PupilRadius < 1 || s.PupilSampleCount < 1)
        return 0;
    s.PupilStep = LargestPupilStep(s);
    if (s.FinePupil == SimState::FinePupilUse::Auto && !(s.PupilStep > kGridStepLimit) &&
        s.PupilRadius >= kMinPupilRadius)
        return 0;
    if (s.FinePupilRadiusSetting > 0)
        return std::min(s.FinePupilRadiusSetting, kMaxFinePupilRadius);
    return FinePupilRadiusFor(s.PupilRadius, s.PupilStep);
}

namespace {

constexpr double kPi = std::numbers::pi;

#define QM_VECTOR_INLINE inline __attribute__((always_inline))

template <int L>
struct Lanes;
template <>
struct Lanes<8> {
    typedef float vf __attribute__((vector_size(32)));
};
template <>
struct Lanes<16> {
    typedef float vf __attribute__((vector_size(64)));
};

// One complex matrix product C = A B over rows r0 .. r1 - 1 of A, the inner
// index running over kLo .. kHi of each block of rows (the entries outside are
// zero), columns 0 .. cols - 1 (a multiple of 2 L). With intensity, |C|^2 x
// scale is stored instead of C. Each element is summed in order of the inner
// index, one multiply and one add at a time, so every build and every split of
// rows gives the same bits.
struct Product {
    const float *aRe, *aIm;
    int lda;
    const float *bRe, *bIm;
    int ldb;
    int cols;
    const int *kLo, *kHi;   // per row of A
    float *outRe, *outIm;   // outIm unused with intensity
    int ldo;
    bool intensity;
    float scale;
};

// Rows r0 .. r0 + kRows - 1, columns c .. c + 2 L - 1.
template <int L, int kRows, bool kIntensity>
QM_VECTOR_INLINE void productTile(const Product& p, int r0, int c)
{
    using vf = typename Lanes<L>::vf;
    int lo = p.kLo[r0], hi = p.kHi[r0];
    for (int j = 1; j < kRows; ++j) {
        lo = std::min(lo, p.kLo[r0 + j]);
        hi = std::max(hi, p.kHi[r0 + j]);
    }
    vf cr[kRows][2] = {}, ci[kRows][2] = {};
    for (int k = lo; k <= hi; ++k) {
        const float* br = p.bRe + std::size_t(k) * p.ldb + c;
        const float* bi = p.bIm + std::size_t(k) * p.ldb + c;
        vf b0r, b1r, b0i, b1i;
        std::memcpy(&b0r, br, sizeof b0r);
        std::memcpy(&b1r, br + L, sizeof b1r);
        std::memcpy(&b0i, bi, sizeof b0i);
        std::memcpy(&b1i, bi + L, sizeof b1i);
        for (int j = 0; j < kRows; ++j) {
            const std::size_t at = std::size_t(r0 + j) * p.lda + k;
            const float ar = p.aRe[at], ai = p.aIm[at];
            cr[j][0] = cr[j][0] + ar * b0r;
            cr[j][0] = cr[j][0] - ai * b0i;
            ci[j][0] = ci[j][0] + ar * b0i;
            ci[j][0] = ci[j][0] + ai * b0r;
            cr[j][1] = cr[j][1] + ar * b1r;
            cr[j][1] = cr[j][1] - ai * b1i;
            ci[j][1] = ci[j][1] + ar * b1i;
            ci[j][1] = ci[j][1] + ai * b1r;
        }
    }
    for (int j = 0; j < kRows; ++j) {
        float* o = p.outRe + std::size_t(r0 + j) * p.ldo + c;
        if constexpr (kIntensity) {
            const vf a = (cr[j][0] * cr[j][0] + ci[j][0] * ci[j][0]) * p.scale;
            const vf b = (cr[j][1] * cr[j][1] + ci[j][1] * ci[j][1]) * p.scale;
            std::memcpy(o, &a, sizeof a);
            std::memcpy(o + L, &b, sizeof b);
        } else {
            float* q = p.outIm + std::size_t(r0 + j) * p.ldo + c;
            std::memcpy(o, &cr[j][0], sizeof(vf));
            std::memcpy(o + L, &cr[j][1], sizeof(vf));
            std::memcpy(q, &ci[j][0], sizeof(vf));
            std::memcpy(q + L, &ci[j][1], sizeof(vf));
        }
    }
}

// Columns outer, rows inner: a panel of B's columns stays in the first-level
// cache while the chunk's rows pass over it.
template <int L, bool kIntensity>
QM_VECTOR_INLINE void productRowsBody(const Product& p, int r0, int r1)
{
    for (int c = 0; c < p.cols; c += 2 * L) {
        int r = r0;
        for (; r + 4 <= r1; r += 4)
            productTile<L, 4, kIntensity>(p, r, c);
        for (; r < r1; ++r)
            productTile<L, 1, kIntensity>(p, r, c);
    }
}

template <int L>
QM_VECTOR_INLINE void productRowsLanes(const Product& p, int r0, int r1)
{
    if (p.intensity)
        productRowsBody<L, true>(p, r0, r1);
    else
        productRowsBody<L, false>(p, r0, r1);
}

__attribute__((target("avx512f"))) void productRowsAvx512(const Product& p, int r0, int r1)
{
    productRowsLanes<16>(p, r0, r1);
}

__attribute__((target("avx2"))) void productRowsAvx2(const Product& p, int r0, int r1)
{
    productRowsLanes<8>(p, r0, r1);
}

void productRowsGeneric(const Product& p, int r0, int r1)
{
    productRowsLanes<8>(p, r0, r1);
}

// Runs rows 0 .. rows - 1 of independent work, in chunks shared with the
// state's helper when there are enough of them.
template <class Rows>
void shareRows(SimState& s, int rows, int chunk, const Rows& work)
{
    HelperThread* helper = rows >= 2 * chunk ? TransformHelperOf(s) : nullptr;
    if (!helper) {
        work(0, rows);
        return;
    }
    ShareChunks(helper, (rows + chunk - 1) / chunk,
                [&](int c) { work(c * chunk, std::min(rows, (c + 1) * chunk)); });
}

void runProduct(SimState& s, const Product& p, int rows)
{
    auto kernel = UseAvx512Kernels(s) ? productRowsAvx512 : UseAvx2Kernels(s) ? productRowsAvx2 : productRowsGeneric;
    shareRows(s, rows, 32, [&](int r0, int r1) { kernel(p, r0, r1); });
}

// The factors exp(2 pi i j' l' R / (Rf N)) of fine sample j' = j - Rf and
// picture offset l' = l - side / 2, in both layouts.
void buildFactors(FinePupilWork& w, int fine, int grid, int n, int side)
{
    if (w.twFine == fine && w.twGrid == grid && w.twSize == n && w.twSide == side)
        return;
    const int m = 2 * fine + 1;
    w.twRe.resize(std::size_t(m) * side);
    w.twIm.resize(std::size_t(m) * side);
    w.twtRe.resize(std::size_t(side) * m);
    w.twtIm.resize(std::size_t(side) * m);
    const long long period = static_cast<long long>(fine) * n;
    for (int l = 0; l < side; ++l) {
        // Along j the factor turns by a fixed step: powers of it in double
        // precision, from j' = 0 both ways, drift far below a single's last bit.
        long long q = static_cast<long long>(l - side / 2) * grid % period;
        if (q < 0)
            q += period;
        const std::complex<double> step = std::polar(1.0, 2.0 * kPi * double(q) / double(period));
        std::complex<double> up = 1.0, down = 1.0;
        for (int j = 0; j <= fine; ++j) {
            for (auto [row, f] : {std::pair{fine + j, up}, std::pair{fine - j, down}}) {
                const float re = static_cast<float>(f.real()), im = static_cast<float>(f.imag());
                w.twRe[std::size_t(row) * side + l] = re;
                w.twIm[std::size_t(row) * side + l] = im;
                w.twtRe[std::size_t(l) * m + row] = re;
                w.twtIm[std::size_t(l) * m + row] = im;
            }
            up *= step;
            down *= std::conj(step);
        }
    }
    w.twFine = fine;
    w.twGrid = grid;
    w.twSize = n;
    w.twSide = side;
}

// The two products: the pupil in w onto side x side picture samples about
// the centre, |field|^2 x scale into out (rows ldo apart).
void imagePupil(SimState& s, FinePupilWork& w, int fine, int grid, int n, int side, float scale, float* out,
                int ldo)
{
    const int m = 2 * fine + 1;
    buildFactors(w, fine, grid, n, side);
    // First product: each pupil row against the factors of the second index.
    w.midRe.resize(std::size_t(m) * side);
    w.midIm.resize(std::size_t(m) * side);
    Product first{w.pupilRe.data(), w.pupilIm.data(), m, w.twRe.data(), w.twIm.data(), side, side,
                  w.spanLo.data(),  w.spanHi.data(),  w.midRe.data(), w.midIm.data(), side, false, 1.0f};
    runProduct(s, first, m);
    // Second product: the factors of the first index against those rows, only
    // over the rows that hold light, straight to intensity.
    int rowLo = m, rowHi = -1;
    for (int a = 0; a < m; ++a)
        if (w.spanLo[std::size_t(a)] <= w.spanHi[std::size_t(a)]) {
            rowLo = std::min(rowLo, a);
            rowHi = a;
        }
    std::vector<int> lo(std::size_t(side), rowLo), hi(std::size_t(side), rowHi);
    Product second{w.twtRe.data(), w.twtIm.data(), m, w.midRe.data(), w.midIm.data(), side, side,
                   lo.data(), hi.data(), out, nullptr, ldo, true, scale};
    runProduct(s, second, side);
}

// The soft edge of the aperture: the share of a sample's cell that lies open,
// taken from the signed distance d (pupil radii, positive inside) of its
// centre to the edge over the cell's width h.
double edgeShare(double d, double h)
{
    return std::clamp(0.5 + d / h, 0.0, 1.0);
}

// Samples the wavefront of the last synthesis on the fine pupil; returns the
// open area in samples (the sum of the cells' open shares).
double sampleFinePupil(SimState& s, FinePupilWork& w, int fine)
{
    const int m = 2 * fine + 1;
    w.pupilRe.assign(std::size_t(m) * m, 0.0f);
    w.pupilIm.assign(std::size_t(m) * m, 0.0f);
    w.spanLo.assign(std::size_t(m), m);
    w.spanHi.assign(std::size_t(m), -1);
    const PupilSampler sampler(s);
    const double h = 1.0 / fine;
    const double o = sampler.obstruction(), sx = sampler.shiftX(), sy = sampler.shiftY();
    // One sample: exp(2 pi i W) times its open share; false if shut.
    auto sample = [&](double x, double y, float& re, float& im) {
        const double rho = std::sqrt(x * x + y * y);
        const double outer = edgeShare(1.0 - rho, h);
        if (!(outer > 0.0))
            return false;
        const double rhoS = o > 0.0 ? std::sqrt((x + sx) * (x + sx) + (y + sy) * (y + sy)) : 1.0;
        const double inner = o > 0.0 ? edgeShare(rhoS - o, h) : 1.0;
        const double share = outer * inner;
        if (!(share > 0.0))
            return false;
        // A cell the edge cuts is read a quarter of its shut share of a
        // sample inside its centre, halfway to the middle of its open part:
        // on a steep wavefront, reading the centre makes the edge's light too
        // faint and reading the open part's middle too bright (measured:
        // either puts the whole picture a grey level off at 6 to 8 waves;
        // halfway, a tenth of that).
        double px = x, py = y;
        if (outer < 1.0 && rho > 0.0) {
            const double t = (1.0 - outer) * h / 4 / rho;
            px -= x * t;
            py -= y * t;
        } else if (inner < 1.0 && rhoS > 0.0) {
            const double t = (1.0 - inner) * h / 4 / rhoS;
            px += (x + sx) * t;
            py += (y + sy) * t;
        }
        double mask = 1.0;
        const double W = sampler.wave(px, py, mask);
        if (mask < 1.0)
            return false;
        double sn, cs;
        ::sincos(2.0 * kPi * (W - std::nearbyint(W)), &sn, &cs);
        re = static_cast<float>(share * cs);
        im = static_cast<float>(share * sn);
        return true;
    };
    auto store = [&](int a, int b, float re, float im) {
        w.pupilRe[std::size_t(a) * m + b] = re;
        w.pupilIm[std::size_t(a) * m + b] = im;
    };
    // A wavefront of the radius alone is worked out on one eighth of the pupil,
    // 0 <= q <= p, and mirrored: the coordinates of the mirror images are the
    // same values with their signs and places exchanged, so each gets the
    // bits it would get itself.
    const bool radial = s.ShareRadialSamples && sampler.radialOnly();
    auto rows = [&](int a0, int a1) {
        for (int a = a0; a < a1; ++a) {
            const int p = a - fine;
            const double x = double(p) / fine;
            if (radial) {
                if (p < 0)
                    continue;
                for (int q = 0; q <= p; ++q) {
                    float re = 0.0f, im = 0.0f;
                    if (!sample(x, double(q) / fine, re, im))
                        continue;
                    for (auto [u, v] : {std::pair{p, q}, std::pair{q, p}})
                        for (int su : {1, -1})
                            for (int sv : {1, -1})
                                store(fine + su * u, fine + sv * v, re, im);
                }
                continue;
            }
            for (int b = 0; b < m; ++b) {
                float re = 0.0f, im = 0.0f;
                if (sample(x, double(b - fine) / fine, re, im))
                    store(a, b, re, im);
            }
        }
    };
    // Small pupils are not worth waking the helper for.
    shareRows(s, m, m >= 128 ? 8 : m, rows);
    // The open share of each sample is its amplitude: the open area, and each
    // row's open run, row by row in order.
    double area = 0.0;
    for (int a = 0; a < m; ++a) {
        const float* re = w.pupilRe.data() + std::size_t(a) * m;
        const float* im = w.pupilIm.data() + std::size_t(a) * m;
        for (int b = 0; b < m; ++b) {
            if (re[b] == 0.0f && im[b] == 0.0f)
                continue;
            area += std::sqrt(double(re[b]) * re[b] + double(im[b]) * im[b]);
            w.spanLo[std::size_t(a)] = std::min(w.spanLo[std::size_t(a)], b);
            w.spanHi[std::size_t(a)] = b;
        }
    }
    return area;
}

// The state's fine-pupil buffers, made on first use.
FinePupilWork& workOf(SimState& s)
{
    if (!s.FineWork)
        s.FineWork = std::make_unique<FinePupilWork>();
    return *s.FineWork;
}

} // namespace

bool FinePupilIntensity(SimState& s, int fine)
{
    const int n = s.FftSize;
    if (n != 512 && n != 256 && n != 128)
        return false;
    FinePupilWork& w = workOf(s);
    fine = std::clamp(fine, 1, kMaxFinePupilRadius);
    const double area = sampleFinePupil(s, w, fine);
    if (!(area > 0.0))
        return false;
    // In the grid's units: a perfect pupil's peak is the square of its count.
    const double ratio = double(s.PupilSampleCount) / area;
    const int corner = 256 - n / 2;
    imagePupil(s, w, fine, s.PupilRadius, n, n, static_cast<float>(ratio * ratio), &s.PsfImage.at(corner, corner),
               kPlaneStride);
    w.ratio = ratio;

    // Each row's peak, the rows in order: the same figure however the rows
    // were shared out.
    std::vector<float> rowPeaks(std::size_t(n), -1e9f);
    shareRows(s, n, 64, [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            const float* row = &s.PsfImage.at(corner + x, corner);
            rowPeaks[std::size_t(x)] = *std::max_element(row, row + n);
        }
    });
    const float peak = *std::max_element(rowPeaks.begin(), rowPeaks.end());
    // All the light of the image plane, in the frame or beyond it: a hard-edged
    // pupil's light is its open area, and the picture's samples (one apart)
    // repeat every n fine / grid of them, a period that holds period^2 times
    // the pupil's light (Parseval). The soft edge's samples stand for the hard
    // edge: their squared amplitudes fall short of the open area by the light
    // the edge throws far beyond any picture, which is still the star's.
    const double period = double(n) * fine / s.PupilRadius;
    s.PsfMax = peak;
    s.PsfTotal = static_cast<float>(ratio * ratio * period * period * area);
    return true;
}

bool FinePupilOnGrid(SimState& s, int& lo, int& hi)
{
    const int n = s.FftSize, R = s.PupilRadius;
    if ((n != 512 && n != 256 && n != 128) || R < 1 || R > n / 2)
        return false;
    FinePupilWork& w = workOf(s);
    const double area = sampleFinePupil(s, w, R);
    if (!(area > 0.0))
        return false;
    const float ratio = static_cast<float>(double(s.PupilSampleCount) / area);
    const int m = 2 * R + 1;
    lo = n / 2 - R;
    hi = n / 2 + R;
    // The transform reads whole sixteen-wide batches of the band's lines.
    const int clearLo = lo & ~15, clearHi = std::min(kPlaneSide - 1, hi | 15);
    for (int x = clearLo; x <= clearHi; ++x) {
        std::fill(&s.SpecRe.at(x, clearLo), &s.SpecRe.at(x, clearHi) + 1, 0.0f);
        std::fill(&s.SpecIm.at(x, clearLo), &s.SpecIm.at(x, clearHi) + 1, 0.0f);
    }
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            s.SpecRe.at(lo + a, lo + b) = w.pupilRe[std::size_t(a) * m + b] * ratio;
            s.SpecIm.at(lo + a, lo + b) = w.pupilIm[std::size_t(a) * m + b] * ratio;
        }
    lo = clearLo;
    hi = clearHi;
    return true;
}

std::shared_ptr<const FineStar> LastFineStarBeyondFrame(const SimState& s)
{
    const int n = s.FftSize, R = s.PupilRadius;
    if (!s.FineWork || s.FinePupilRadius <= 0 || s.FinePupilRadius == R || R < 1)
        return nullptr;
    // The rays reach N x step samples out; the disc's diffraction halo beyond
    // them falls to about a grey level after the gamma curve (which lifts a
    // thousandth of the peak to several) within some 26 Airy radii.
    const double reachNeeded = std::ceil(n * s.PupilStep + 16.0 * n / R);
    if (!(reachNeeded > n / 2))
        return nullptr;
    // Beyond a few frames the light is too thin to matter: the reach is held
    // there (and within an int whatever the aberration).
    const int reach = int(std::min(reachNeeded, 64.0 * n));
    auto star = std::make_shared<FineStar>();
    const FinePupilWork& w = *s.FineWork;
    star->pupil.pupilRe = w.pupilRe;
    star->pupil.pupilIm = w.pupilIm;
    star->pupil.spanLo = w.spanLo;
    star->pupil.spanHi = w.spanHi;
    star->fine = s.FinePupilRadius;
    star->grid = R;
    star->size = n;
    star->ratio = w.ratio;
    star->reach = reach;
    return star;
}

std::vector<float> FineStarField(SimState& s, const FineStar& star, int side)
{
    side = std::clamp((side + 31) / 32 * 32, 32, kMaxFieldSide);
    std::vector<float> field;
    if (star.fine < 1 || star.grid < 1)
        return field;
    FinePupilWork w = star.pupil;   // the products write their factors and rows into it
    AlignedFloats out(std::size_t(side) * side);
    imagePupil(s, w, star.fine, star.grid, star.size, side, static_cast<float>(star.ratio * star.ratio), out.data(),
               side);
    // Row by row: the products' first index is the picture's column.
    field.resize(out.size());
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            field[std::size_t(y) * side + x] = out[std::size_t(x) * side + y];
    return field;
}

} // namespace qm
