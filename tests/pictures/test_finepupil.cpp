// Stars the grid cannot carry, imaged from a fine pupil: checked against an
// optical reference of the test's own (double precision, a direct Fourier sum
// over a finely sampled pupil), and against a converged picture.

#include "engine/fft.h"
#include "engine/finepupil.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "pictures/pictures.h"
#include "pictures/picturerequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using qm::SimState;
constexpr double kPi = std::numbers::pi;

struct Optics {
    double focus = 0.0, lsa = 0.0, astig = 0.0, astigAngle = 0.0, coma = 0.0;
};

// The default telescope (100 mm: a grid pupil of radius 22) or another aperture
// (150 mm: 34, past the coarsest pupil imaged).
std::unique_ptr<SimState> telescope(const Optics& o, double aperture = 100.0)
{
    auto s = std::make_unique<SimState>();
    s->Params[qm::prmAperture].Value = aperture;
    s->Params[qm::prmFocus].Value = o.focus;
    s->Params[qm::prmLSA].Value = o.lsa;
    s->Params[qm::prmAstig].Value = o.astig;
    s->Params[qm::prmAstigAngle].Value = o.astigAngle;
    s->Params[qm::prmComa].Value = o.coma;
    return s;
}

// The wavefront written out from the optics, not from the engine: x along the
// first picture axis, angles from +y towards +x.
double wavefront(const Optics& o, double x, double y)
{
    const double r2 = x * x + y * y, r = std::sqrt(r2);
    const double theta = std::atan2(x + 1e-7, y + 1e-7);
    const double ca = std::cos(o.astigAngle * kPi / 180 + theta);
    return o.focus * r2 + 4 * o.lsa * (r2 - r2 * r2 - 1.0 / 6) + (ca * ca - 0.5) * o.astig * r2 +
           std::cos(theta - kPi / 2) * o.coma * (1.5 * r2 * r - r);
}

// Intensity at picture offsets (k, l) from the star centre, in the engine's
// units (a perfect pupil's peak is the square of the grid's open samples):
// a direct sum over a pupil of radius fine samples, each cell's open share
// from 4 x 4 points in it. The picture's scale is the grid's: grid radius R
// across the pupil, N samples a side.
std::vector<double> referenceIntensity(const Optics& o, double obstruction, int R, int N, int count,
                                       const std::vector<std::pair<int, int>>& at, int fine = 300)
{
    struct Cell {
        double x, y, share;
        std::complex<double> p;
    };
    std::vector<Cell> cells;
    double area = 0.0;
    for (int a = -fine; a <= fine; ++a)
        for (int b = -fine; b <= fine; ++b) {
            int open = 0;
            for (int u = 0; u < 4; ++u)
                for (int v = 0; v < 4; ++v) {
                    const double x = (a + (u - 1.5) / 4) / fine, y = (b + (v - 1.5) / 4) / fine;
                    const double rr = x * x + y * y;
                    open += rr < 1.0 && rr >= obstruction * obstruction;
                }
            if (open == 0)
                continue;
            const double x = double(a) / fine, y = double(b) / fine, share = open / 16.0;
            cells.push_back({x, y, share, share * std::polar(1.0, 2 * kPi * wavefront(o, x, y))});
            area += share;
        }
    std::vector<double> out;
    for (auto [k, l] : at) {
        std::complex<double> e = 0.0;
        for (const Cell& c : cells)
            e += c.p * std::polar(1.0, 2 * kPi * (c.x * k + c.y * l) * R / N);
        out.push_back(std::norm(e) * (double(count) / area) * (double(count) / area));
    }
    return out;
}

std::vector<std::pair<int, int>> offsets(int reach)
{
    std::vector<std::pair<int, int>> at;
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; j += 2)
            at.push_back({i * reach / 3, j * reach / 3 + i});
    return at;
}

// Largest difference between the engine's star (intensity = unit-sum PSF x
// total) and the reference at the offsets, as a share of the picture's peak.
double worstAgainstReference(SimState& s, const Optics& o, int reach)
{
    const auto at = offsets(reach);
    const std::vector<double> ref = referenceIntensity(o, 0.01 * s.Params[qm::prmObstruction].Value,
                                                       s.PupilRadius, s.FftSize, s.PupilSampleCount, at);
    double worst = 0.0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const double mine = double(s.PsfImage.at(256 + at[i].first, 256 + at[i].second)) * s.PsfTotal;
        worst = std::max(worst, std::fabs(mine - ref[i]) / s.LastPsfMax);
    }
    return worst;
}

struct GreyDifference {
    double mean = 0.0, p99 = 0.0, bias = 0.0;
};

GreyDifference compare(const QImage& a, const QImage& b)
{
    std::vector<int> d;
    double bias = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            d.push_back(std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
            bias += qGray(a.pixel(x, y)) - qGray(b.pixel(x, y));
        }
    std::sort(d.begin(), d.end());
    double sum = 0.0;
    for (int v : d)
        sum += v;
    return {sum / d.size(), double(d[d.size() * 99 / 100]), bias / d.size()};
}

QImage pair(const Optics& o, double defocus, SimState::FinePupilUse use, int radius = 0, int* usedRadius = nullptr)
{
    auto s = telescope(o);
    s->FinePupil = use;
    s->FinePupilRadiusSetting = radius;
    const qm::PairResult p = qm::IntraExtraPair(*s, 256, defocus);
    if (usedRadius)
        *usedRadius = s->FinePupilRadius;
    return p.picture;
}

// The fine path itself against the optics, and the grid where it carries the
// wavefront: intensities at a few dozen picture samples within 2 % of the
// peak.
TEST(FinePupil, AgreesWithADirectFourierSumOverAFinelySampledPupil)
{
    const Optics eight{8.0, 0.25, 0, 0, 0};
    auto s = telescope(eight);
    qm::SynthesizePupil(*s, 555);
    qm::TransformPupilAndComputePsf(*s, false, false);
    ASSERT_GT(s->FinePupilRadius, s->PupilRadius);
    EXPECT_LT(worstAgainstReference(*s, eight, 250), 0.02);

    const Optics astigmatic{3.0, 0, 0.6, 30, 0};
    s = telescope(astigmatic);
    qm::SynthesizePupil(*s, 555);
    qm::TransformPupilAndComputePsf(*s, false, false);
    ASSERT_GT(s->FinePupilRadius, s->PupilRadius);
    EXPECT_LT(worstAgainstReference(*s, astigmatic, 150), 0.02);

    // Half a wave of defocus: a grid pupil of 34 samples carries it, as it
    // always did; one of 22 is sampled afresh at 32.
    const Optics half{0.5, 0, 0, 0, 0};
    s = telescope(half, 150.0);
    qm::SynthesizePupil(*s, 555);
    qm::TransformPupilAndComputePsf(*s, false, false);
    ASSERT_EQ(s->PupilRadius, 34);
    ASSERT_EQ(s->FinePupilRadius, 0);
    EXPECT_LT(worstAgainstReference(*s, half, 60), 0.03);
    s = telescope(half);
    qm::SynthesizePupil(*s, 555);
    qm::TransformPupilAndComputePsf(*s, false, false);
    ASSERT_EQ(s->FinePupilRadius, qm::kMinPupilRadius);
    EXPECT_LT(worstAgainstReference(*s, half, 60), 0.02);
}

// The fine pupil reads the same wavefront as the grid: at the grid's own
// samples every analytic term (misalignment included) gives the wave map's W.
TEST(FinePupil, TheSamplerReadsTheGridsWavefrontAtItsSamples)
{
    auto s = telescope({1.5, 0.3, 0.4, 20, 0.7});
    s->Params[qm::prmHSA].Value = 0.2;
    s->Params[qm::prmPinch].Value = 0.3;
    s->Params[qm::prmTube].Value = 0.5;
    s->Params[qm::prmChromaLateral].Value = 0.4;
    s->Params[qm::prmChromaShift].Value = 0.6;
    s->panel.XShift = 3.0;
    s->panel.YShift = -2.0;
    qm::SynthesizePupil(*s, 600);
    const qm::PupilSampler sampler(*s);
    const int R = s->PupilRadius, c = s->FftSize / 2;
    int compared = 0;
    for (int m = -R; m <= R; ++m)
        for (int i = -R; i <= R; ++i) {
            if (s->PupilRe.at(c + m, c + i) == 0.0f && s->PupilIm.at(c + m, c + i) == 0.0f)
                continue;
            double mask = 1.0;
            EXPECT_NEAR(sampler.wave(double(m) / R, double(i) / R, mask), s->WaveMap.at(c + m - 1, c + i - 1), 1e-5);
            ++compared;
        }
    EXPECT_EQ(compared, s->PupilSampleCount);
}

// The largest step is read off the wave map between open neighbours: one
// wave of defocus on a 22-sample pupil changes most between radius 20 and 21
// of the same row, (21^2 - 20^2) / 22^2.
TEST(FinePupil, TheStepIsTheLargestChangeBetweenOpenNeighbours)
{
    auto s = telescope({1.0, 0, 0, 0, 0});
    qm::SynthesizePupil(*s, 555);
    ASSERT_EQ(s->PupilRadius, 22);
    EXPECT_NEAR(qm::LargestPupilStep(*s), 41.0 / 484.0, 1e-6);
    // A perfect pupil has no step, and neither has a closed one.
    s = telescope({});
    qm::SynthesizePupil(*s, 555);
    EXPECT_EQ(qm::LargestPupilStep(*s), 0.0);
    // The radius follows the step at kFineStep a sample, never below the
    // grid's nor below kMinPupilRadius.
    EXPECT_EQ(qm::FinePupilRadiusFor(22, 0.68), 75);
    EXPECT_EQ(qm::FinePupilRadiusFor(22, 0.1), 32);
    EXPECT_EQ(qm::FinePupilRadiusFor(6, 0.0), 32);
    EXPECT_EQ(qm::FinePupilRadiusFor(40, 0.1), 40);
    EXPECT_EQ(qm::FinePupilRadiusFor(22, 1e300), qm::kMaxFinePupilRadius);
}

// On a grid pupil of 34 samples: just under the threshold the picture and
// every figure are the grid's, bit for bit; just over, the fine pupil takes
// over and both agree with the optics.
TEST(FinePupil, SwitchesAtTheThresholdAndBothSidesAgreeWithTheOptics)
{
    double under = 0.0, over = 0.0;
    for (double f = 0.8; f < 1.2; f += 0.001) {
        auto s = telescope({f, 0, 0, 0, 0}, 150.0);
        qm::SynthesizePupil(*s, 555);
        const double step = qm::LargestPupilStep(*s);
        if (step <= qm::kGridStepLimit)
            under = f;
        else if (over == 0.0)
            over = f;
    }
    ASSERT_GT(under, 0.0);
    ASSERT_GT(over, under);
    for (double f : {under, over}) {
        auto autoState = telescope({f, 0, 0, 0, 0}, 150.0);
        auto gridState = telescope({f, 0, 0, 0, 0}, 150.0);
        gridState->FinePupil = SimState::FinePupilUse::Never;
        for (SimState* s : {autoState.get(), gridState.get()}) {
            qm::SynthesizePupil(*s, 555);
            qm::TransformPupil(*s, true);
        }
        const qm::MtfCurves a = qm::ComputeMtf(*autoState), g = qm::ComputeMtf(*gridState);
        const bool same = autoState->DisplayDib == gridState->DisplayDib &&
                          std::memcmp(autoState->PsfImage.data(), gridState->PsfImage.data(),
                                      qm::kPlaneElements * sizeof(float)) == 0 &&
                          autoState->LastPsfMax == gridState->LastPsfMax && a.curve1 == g.curve1;
        EXPECT_EQ(same, f == under) << f;
        EXPECT_EQ(autoState->FinePupilRadius > 0, f == over);
        EXPECT_LT(worstAgainstReference(*autoState, {f, 0, 0, 0, 0}, 60), 0.03) << f;
        EXPECT_LT(worstAgainstReference(*gridState, {f, 0, 0, 0, 0}, 60), 0.03) << f;
    }
}

// All the light of the last fine star, in the picture or not (Parseval): a
// whole period of its transform, (N Rf / R)^2 samples, holds that period's
// square times the light of a hard-edged pupil, its open area, in the grid's
// units.
double allLight(const SimState& s)
{
    const qm::FinePupilWork& w = *s.FineWork;
    double open = 0.0;
    for (std::size_t i = 0; i < w.pupilRe.size(); ++i)
        open += std::hypot(double(w.pupilRe[i]), double(w.pupilIm[i]));
    const double period = double(s.FftSize) * s.FinePupilRadius / s.PupilRadius;
    const double ratio = s.PupilSampleCount / open;
    return period * period * ratio * ratio * open;
}

// Nothing wraps and nothing is lost: PsfTotal is all the star's light
// (Parseval), so the unit-sum PSF sums to the share that falls in the
// picture; an in-focus star keeps at least 98 % there, and a disc wider than
// the picture keeps only its middle instead of folding the rest back in.
TEST(FinePupil, EnergyStaysInThePictureAndNothingWraps)
{
    auto inFrame = [](const SimState& s) {
        double sum = 0.0;
        for (int x = 0; x < 512; ++x)
            for (int y = 0; y < 512; ++y)
                sum += s.PsfImage.at(x, y);
        return sum;
    };
    auto focused = telescope({0, 0, 0, 0, 1.2});
    qm::SynthesizePupil(*focused, 555);
    qm::TransformPupil(*focused, false);
    ASSERT_GT(focused->FinePupilRadius, 0);
    EXPECT_NEAR(focused->PsfTotal / allLight(*focused), 1.0, 1e-6);
    EXPECT_GE(inFrame(*focused), 0.98);
    EXPECT_LE(inFrame(*focused), 1.0);

    // 8 waves: a disc 2 x 372 samples across in a picture of 512; the share
    // inside is about the share of the annulus whose rays land there.
    auto wide = telescope({8.0, 0, 0, 0, 0});
    qm::SynthesizePupil(*wide, 555);
    qm::TransformPupil(*wide, false);
    const double inside = inFrame(*wide);
    EXPECT_GT(inside, 0.55);
    EXPECT_LT(inside, 0.75);
    // The picture's edge lies inside the disc's rays (372 samples out), so it
    // is lit, where the wrapped grid picture would have folded light back.
    EXPECT_GT(wide->PsfImage.at(256 + 255, 256) * wide->PsfTotal, 0.02 * wide->LastPsfMax);
}

// Every build of the matrix products, and sharing the rows with a second
// thread, give the same bits.
TEST(FinePupil, SameBitsOnEveryKernelAndWithTwoThreads)
{
    std::vector<float> first;
    std::vector<std::uint32_t> firstDib;
    for (qm::FftKernel k : {qm::FftKernel::Generic, qm::FftKernel::Avx2, qm::FftKernel::Avx512})
        for (bool split : {false, true}) {
            if (!qm::KernelRuns(k))
                continue;
            auto s = telescope({5.0, 0, 0.4, 20, 0.6});
            s->Kernel = k;
            s->SplitTransforms = split;
            qm::SynthesizePupil(*s, 555);
            qm::TransformPupil(*s, true);
            ASSERT_GT(s->FinePupilRadius, s->PupilRadius);
            std::vector<float> psf(s->PsfImage.data(), s->PsfImage.data() + qm::kPlaneElements);
            std::vector<std::uint32_t> dib(s->DisplayDib.begin(), s->DisplayDib.end());
            if (first.empty()) {
                first = psf;
                firstDib = dib;
            }
            EXPECT_EQ(psf, first);
            EXPECT_EQ(dib, firstDib);
        }
}

// A wavefront of the radius alone is worked out on an eighth of the fine
// pupil and mirrored: the same bits as working out every sample.
TEST(FinePupil, MirroredSamplesGiveTheSameBits)
{
    std::vector<float> psf[2];
    for (bool share : {true, false}) {
        auto s = telescope({6.0, 0.3, 0, 0, 0});
        s->Params[qm::prmHSA].Value = 0.1;
        s->ShareRadialSamples = share;
        qm::SynthesizePupil(*s, 555);
        qm::TransformPupil(*s, false);
        ASSERT_GT(s->FinePupilRadius, s->PupilRadius);
        psf[share].assign(s->PsfImage.data(), s->PsfImage.data() + qm::kPlaneElements);
        EXPECT_EQ(s->FineWork->pupilRe.size(), std::size_t(2 * s->FinePupilRadius + 1) * (2 * s->FinePupilRadius + 1));
    }
    EXPECT_EQ(psf[0], psf[1]);
}

// The pictures a star tester looks at, against converged ones (a fine pupil
// three times finer): the intra/extra pair and the star of the default
// 100 mm f/10 at 2 to 8 waves, with spherical aberration and astigmatism.
TEST(FinePupil, PicturesAgreeWithConvergedOnesAtTwoToEightWaves)
{
    for (double d : {2.0, 4.0, 6.0, 8.0})
        for (Optics o : {Optics{0, 0.25, 0, 0, 0}, Optics{0, 0, 0.5, 30, 0}}) {
            int used = 0;
            const QImage fine = pair(o, d, SimState::FinePupilUse::Auto, 0, &used);
            ASSERT_GT(used, 0);
            const QImage converged = pair(o, d, SimState::FinePupilUse::Always, std::min(512, 3 * used));
            const GreyDifference g = compare(fine, converged);
            EXPECT_LE(g.mean, 1.5) << d;
            EXPECT_LE(g.p99, 6) << d;

            Optics star = o;
            star.focus = d;
            auto a = telescope(star), b = telescope(star);
            b->FinePupil = SimState::FinePupilUse::Always;
            b->FinePupilRadiusSetting = std::min(512, 3 * used);
            for (SimState* s : {a.get(), b.get()}) {
                qm::SynthesizePupil(*s, 555);
                qm::TransformPupil(*s, false);
            }
            const GreyDifference st = compare(qm::StarPicture(*a, 256), qm::StarPicture(*b, 256));
            EXPECT_LE(st.mean, 1.5) << d;
            EXPECT_LE(st.p99, 6) << d;
        }
}

} // namespace
