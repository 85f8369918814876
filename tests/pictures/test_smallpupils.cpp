// Small telescopes at high power, whose grid pupil spans only 6 to 13 samples
// in radius, against a converged optical reference of the test's own: a pupil
// of 160 samples in radius with each cell's exact open share, imaged in double
// precision by a matrix Fourier transform at the picture's own scale, shown
// through the program's own grey, pair and colour rules, so that only the
// optics can differ.
#include "engine/fft.h"
#include "engine/finepupil.h"
#include "engine/nint.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "pictures/picturerequest.h"
#include "pictures/pictures.h"
#include "spectra/spectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using qm::SimState;
using Wave = std::function<double(double, double)>;
constexpr double kPi = std::numbers::pi;
constexpr int kSide = 256;   // the pictures compared, about the star's centre

std::unique_ptr<SimState> telescope(double aperture, double resolution, double focus)
{
    auto s = std::make_unique<SimState>();
    s->Params[qm::prmAperture].Value = aperture;
    s->Params[qm::prmResolution].Value = resolution;
    s->Params[qm::prmFocus].Value = focus;
    qm::BuildBitRevTable(*s);
    qm::BuildGammaTable(*s);
    return s;
}

// The star's intensity over kSide x kSide picture samples, (x, y) at
// y * kSide + x, its centre at (centre, centre), as each sample's share of all
// the light. The pupil
// is F samples in radius, x along the picture's first axis; a cell's open
// share is counted on 8 x 8 points where the edge may cut it.
std::vector<double> referenceStar(const Wave& wave, double obstruction, int gridRadius, int n, int centre = kSide / 2,
                                  int F = 160)
{
    const int m = 2 * F + 1;
    std::vector<std::complex<double>> pupil(std::size_t(m) * m);
    double area = 0.0;
    for (int a = -F; a <= F; ++a)
        for (int b = -F; b <= F; ++b) {
            const double x = double(a) / F, y = double(b) / F, rho = std::hypot(x, y);
            double share = rho < 1.0 && rho >= obstruction ? 1.0 : 0.0;
            if (std::fabs(rho - 1.0) < 1.5 / F || std::fabs(rho - obstruction) < 1.5 / F) {
                int open = 0;
                for (int u = 0; u < 8; ++u)
                    for (int v = 0; v < 8; ++v) {
                        const double r = std::hypot(x + (u - 3.5) / 8 / F, y + (v - 3.5) / 8 / F);
                        open += r < 1.0 && r >= obstruction;
                    }
                share = open / 64.0;
            }
            if (share == 0.0)
                continue;
            pupil[std::size_t(a + F) * m + (b + F)] = share * std::polar(1.0, 2 * kPi * wave(x, y));
            area += share;
        }
    // exp(i theta j k) between pupil sample j and picture offset k.
    const double theta = 2 * kPi * gridRadius / (double(n) * F);
    std::vector<std::complex<double>> factor(std::size_t(m) * kSide);
    for (int j = -F; j <= F; ++j)
        for (int k = 0; k < kSide; ++k)
            factor[std::size_t(j + F) * kSide + k] = std::polar(1.0, theta * j * (k - centre));
    std::vector<std::complex<double>> rows(std::size_t(m) * kSide);
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            const std::complex<double> p = pupil[std::size_t(a) * m + b];
            if (p == 0.0)
                continue;
            for (int l = 0; l < kSide; ++l)
                rows[std::size_t(a) * kSide + l] += p * factor[std::size_t(b) * kSide + l];
        }
    // All the light: a period of n F / gridRadius samples holds its square
    // times the open area (Parseval).
    const double period = double(n) * F / gridRadius;
    std::vector<double> out(std::size_t(kSide) * kSide);
    for (int k = 0; k < kSide; ++k)
        for (int l = 0; l < kSide; ++l) {
            std::complex<double> e = 0.0;
            for (int a = 0; a < m; ++a)
                e += factor[std::size_t(a) * kSide + k] * rows[std::size_t(a) * kSide + l];
            out[std::size_t(l) * kSide + k] = std::norm(e) / (period * period * area);
        }
    return out;
}

// The program's grey for a share v of the brightest value.
int grey(const SimState& s, double v)
{
    const int j = std::clamp(qm::NintI(v * 1000.0), 0, qm::kGammaEntries - 1);
    return std::clamp(qm::NintI(255.0 * s.GammaTable[std::size_t(j)]), 0, 255);
}

struct Difference {
    double mean = 0.0;
    int p99 = 0;
};

Difference compare(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> d(a.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d[i] = std::abs(a[i] - b[i]);
        sum += d[i];
    }
    std::sort(d.begin(), d.end());
    return {sum / double(d.size()), d[d.size() * 99 / 100]};
}

std::vector<int> greys(const QImage& picture, int left, int channel)
{
    std::vector<int> out;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const QRgb p = picture.pixel(left + x, y);
            out.push_back(channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p));
        }
    return out;
}

std::vector<int> referenceGreys(const SimState& s, const std::vector<double>& light, double brightest)
{
    std::vector<int> out;
    for (double v : light)
        out.push_back(grey(s, v / brightest));
    return out;
}

double brightestOf(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

struct Scope {
    double aperture, resolution;
    int radius;   // the grid pupil's, at 555 nm
};

// 40 mm, 50 mm and 60 mm at resolution 15, 60 mm at resolution 10; a 20 %
// obstruction. Stars in focus and one wave out, the intra/extra pair at one
// wave on one brightness scale, and the colour star over three wavelengths
// with lateral colour: each within a grey level on average and 4 at the 99th
// percentile of the reference.
TEST(SmallPupils, StarsPairsAndColourAgreeWithTheConvergedOptics)
{
    const Scope scopes[] = {{40, 15, 6}, {50, 15, 7}, {60, 15, 9}, {60, 10, 13}};
    for (const Scope& c : scopes) {
        for (double focus : {0.0, 1.0}) {
            auto s = telescope(c.aperture, c.resolution, focus);
            ASSERT_TRUE(qm::SynthesizePupil(*s, 555));
            ASSERT_EQ(s->PupilRadius, c.radius) << c.aperture;
            qm::TransformPupil(*s);
            EXPECT_GE(s->FinePupilRadius, qm::kMinPupilRadius);
            const double o = 0.01 * s->Params[qm::prmObstruction].Value;
            const auto ref = referenceStar([focus](double x, double y) { return focus * (x * x + y * y); }, o,
                                           s->PupilRadius, s->FftSize);
            const Difference d =
                compare(greys(qm::StarPicture(*s, kSide), 0, 1), referenceGreys(*s, ref, brightestOf(ref)));
            EXPECT_LE(d.mean, 1.0) << c.aperture << " mm r" << c.resolution << " focus " << focus;
            EXPECT_LE(d.p99, 4) << c.aperture << " mm r" << c.resolution << " focus " << focus;
        }

        // The pair: the extra-focal half on the right sets the brightness of
        // both; each half shows the frame from sample 127, its star at 129.
        auto s = telescope(c.aperture, c.resolution, 0.0);
        const qm::PairResult pair = qm::IntraExtraPair(*s, kSide, 1.0);
        const double o = 0.01 * s->Params[qm::prmObstruction].Value;
        const auto extra = referenceStar([](double x, double y) { return x * x + y * y; }, o, s->PupilRadius,
                                         s->FftSize, 129);
        const auto intra = referenceStar([](double x, double y) { return -(x * x + y * y); }, o, s->PupilRadius,
                                         s->FftSize, 129);
        const double scale = brightestOf(extra);
        for (auto [left, ref] : {std::pair{0, &intra}, std::pair{kSide, &extra}}) {
            const Difference d = compare(greys(pair.picture, left, 1), referenceGreys(*s, *ref, scale));
            EXPECT_LE(d.mean, 1.0) << c.aperture << " mm r" << c.resolution << " pair half at " << left;
            EXPECT_LE(d.p99, 4) << c.aperture << " mm r" << c.resolution << " pair half at " << left;
        }

        // Colour: each wavelength's star, as a share of its light, added in
        // its spectral colour; each colour to equal light over the picture and
        // the brightest value to 1. The wavefront of each pass is the
        // engine's (lateral colour is its rule); the imaging is the reference's.
        auto chroma = telescope(c.aperture, c.resolution, 0.0);
        chroma->Params[qm::prmChromaLateral].Value = 0.5;
        chroma->SelectedWavelengths.fill(false);
        const int passes[] = {460, 555, 640};
        for (int nm : passes)
            chroma->SelectedWavelengths[std::size_t(nm - 400)] = true;
        qm::PictureInputs in;
        in.kind = qm::PictureKind::Chroma;
        in.size = kSide;
        const qm::PictureResult r = qm::ComputeChromaImage(*chroma, in);
        ASSERT_TRUE(r.status) << r.status.message;
        std::vector<double> planes[3];
        for (auto& p : planes)
            p.assign(std::size_t(kSide) * kSide, 0.0);
        for (int nm : passes) {
            auto one = telescope(c.aperture, c.resolution, 0.0);
            one->Params[qm::prmChromaLateral].Value = 0.5;
            ASSERT_TRUE(qm::SynthesizePupil(*one, nm));
            const qm::PupilSampler sampler(*one);
            const auto light = referenceStar(
                [&sampler](double x, double y) {
                    double mask = 1.0;
                    return sampler.wave(x, y, mask);
                },
                o, one->PupilRadius, one->FftSize);
            const qm::Rgb8 colour = qm::SpectrumColour(nm);
            const double weight[3] = {double(colour.r), double(colour.g), double(colour.b)};
            for (int ch = 0; ch < 3; ++ch)
                for (std::size_t i = 0; i < light.size(); ++i)
                    planes[ch][i] += weight[ch] * light[i];
        }
        double brightest = 0.0;
        for (auto& p : planes) {
            double sum = 0.0;
            for (double v : p)
                sum += v;
            for (double& v : p)
                v /= sum > 0.0 ? sum : 1.0;
            brightest = std::max(brightest, brightestOf(p));
        }
        for (int ch = 0; ch < 3; ++ch) {
            const Difference d = compare(greys(r.spare, 0, ch), referenceGreys(*chroma, planes[ch], brightest));
            EXPECT_LE(d.mean, 1.0) << c.aperture << " mm r" << c.resolution << " colour channel " << ch;
            EXPECT_LE(d.p99, 4) << c.aperture << " mm r" << c.resolution << " colour channel " << ch;
        }
    }
}

} // namespace
