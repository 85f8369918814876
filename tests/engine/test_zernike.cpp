// Zernike sets and interferometry wavefront files as wavefront sources.
#include "engine/pupil.h"
#include "engine/wftfile.h"
#include "engine/zernike.h"
#include "engine/pupilprobe.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace {

using qm::ZernikeOrder;
using qm::ZernikeTerm;

constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<qm::SimState> telescope()
{
    return qmtest::PlainTelescope();
}

double waveAt(const qm::SimState& s, double x, double y)
{
    return qmtest::WaveAt(s, x, y);
}

// Strehl ratio of the last synthesis' pupil: |mean of exp(2 pi i W)|^2.
double strehl(const qm::SimState& s)
{
    std::complex<double> sum = 0.0;
    for (int x = 0; x < qm::kPlaneSide; ++x)
        for (int y = 0; y < qm::kPlaneSide; ++y)
            sum += std::complex<double>(s.PupilRe.at(x, y), s.PupilIm.at(x, y));
    const double n = s.PupilSampleCount;
    return std::norm(sum) / (n * n);
}

TEST(ZernikeOrders, EachOrderingNamesTheTermsItsUsersKnow)
{
    // wyant: the 0-based order of amateur interferometry programs.
    const std::pair<int, ZernikeTerm> wyant[] = {
        {0, {0, 0, false}},  {1, {1, 1, false}},  {2, {1, 1, true}},   {3, {2, 0, false}},
        {4, {2, 2, false}},  {5, {2, 2, true}},   {6, {3, 1, false}},  {7, {3, 1, true}},
        {8, {4, 0, false}},  {9, {3, 3, false}},  {15, {6, 0, false}}, {24, {8, 0, false}},
        {35, {10, 0, false}}, {48, {12, 0, false}}};
    for (const auto& [j, t] : wyant)
        EXPECT_EQ(qm::ZernikeTermOf(ZernikeOrder::Wyant, j), t) << "wyant " << j;
    EXPECT_FALSE(qm::ZernikeTermOf(ZernikeOrder::Wyant, 49));
    // fringe: wyant shifted by one for 36 terms, then the 12th-order spherical.
    for (int j = 1; j <= 36; ++j)
        EXPECT_EQ(qm::ZernikeTermOf(ZernikeOrder::Fringe, j), qm::ZernikeTermOf(ZernikeOrder::Wyant, j - 1));
    EXPECT_EQ(qm::ZernikeTermOf(ZernikeOrder::Fringe, 9), (ZernikeTerm{4, 0, false}));
    EXPECT_EQ(qm::ZernikeTermOf(ZernikeOrder::Fringe, 37), (ZernikeTerm{12, 0, false}));
    EXPECT_FALSE(qm::ZernikeTermOf(ZernikeOrder::Fringe, 0));
    // Noll (1-based): even j the cosine, odd j the sine.
    const std::pair<int, ZernikeTerm> noll[] = {
        {1, {0, 0, false}}, {2, {1, 1, false}}, {3, {1, 1, true}},  {4, {2, 0, false}},
        {5, {2, 2, true}},  {6, {2, 2, false}}, {7, {3, 1, true}},  {8, {3, 1, false}},
        {9, {3, 3, true}},  {10, {3, 3, false}}, {11, {4, 0, false}}, {22, {6, 0, false}}};
    for (const auto& [j, t] : noll)
        EXPECT_EQ(qm::ZernikeTermOf(ZernikeOrder::Noll, j), t) << "noll " << j;
    // ANSI (0-based): j = (n (n + 2) + m) / 2, negative m the sine.
    const std::pair<int, ZernikeTerm> ansi[] = {
        {0, {0, 0, false}}, {1, {1, 1, true}}, {2, {1, 1, false}}, {3, {2, 2, true}},
        {4, {2, 0, false}}, {5, {2, 2, false}}, {7, {3, 1, true}}, {8, {3, 1, false}}, {12, {4, 0, false}}};
    for (const auto& [j, t] : ansi)
        EXPECT_EQ(qm::ZernikeTermOf(ZernikeOrder::Ansi, j), t) << "ansi " << j;
}

TEST(ZernikeOrders, PolynomialsAndTheirRmsOverTheDisc)
{
    // Z8 = 6 r^4 - 6 r^2 + 1, Z6 = (3 r^3 - 2 r) cos theta.
    const ZernikeTerm z8{4, 0, false}, z6{3, 1, false}, z5{2, 2, true};
    EXPECT_NEAR(qm::ZernikeValue(z8, 0.5, 0.3), 6 * 0.0625 - 6 * 0.25 + 1, 1e-14);
    EXPECT_NEAR(qm::ZernikeValue(z6, 0.7, 0.4), (3 * 0.343 - 1.4) * std::cos(0.4), 1e-14);
    EXPECT_NEAR(qm::ZernikeValue(z5, 0.7, 0.4), 0.49 * std::sin(0.8), 1e-14);
    // The RMS over the unit disc of each peak-normalised term is 1 / sqrt(w).
    for (const ZernikeTerm t : {ZernikeTerm{0, 0, false}, z5, z6, z8, ZernikeTerm{6, 0, false}, ZernikeTerm{5, 3, true}}) {
        double sum = 0.0, count = 0.0;
        const int n = 400;
        for (int i = -n; i <= n; ++i)
            for (int j = -n; j <= n; ++j) {
                const double x = (i + 0.5) / n, y = (j + 0.5) / n;
                if (x * x + y * y > 1.0)
                    continue;
                const double v = qm::ZernikeValue(t, std::hypot(x, y), std::atan2(x, y));
                sum += v * v;
                count += 1.0;
            }
        EXPECT_NEAR(std::sqrt(sum / count), qm::ZernikeRms(t), 2e-3) << t.n << " " << t.m;
    }
}

// The set draws the same wavefront as the panel's terms of the equivalent
// size and angle, at the panel's angle convention.
TEST(ZernikeSets, ComaAndSphericalAreThePanelsTerms)
{
    const double c = 0.37;
    auto panel = telescope();
    qm::SetParam(panel->Params, qm::prmComa, 2 * c);
    qm::SetParam(panel->Params, qm::prmComaAngle, 90);
    qm::SetParam(panel->Params, qm::prmLSA, -1.5 * 0.21);
    ASSERT_TRUE(qm::SynthesizePupil(*panel, 550));
    auto set = telescope();
    set->Zernike.use = true;
    set->Zernike.wavelength = 550;
    set->Zernike.coefficients.assign(9, 0.0);
    set->Zernike.coefficients[7] = c;   // (3 r^3 - 2 r) sin theta: towards the map's top
    set->Zernike.coefficients[8] = 0.21;
    ASSERT_TRUE(qm::SynthesizePupil(*set, 550));
    // Piston aside (the panel's spherical is balanced its own way), the same W.
    const double offset = waveAt(*set, 0, 0) - waveAt(*panel, 0, 0);
    for (const auto& [x, y] : {std::pair{0.3, 0.1}, std::pair{-0.6, 0.5}, std::pair{0.1, -0.9}, std::pair{0.7, 0.7}})
        EXPECT_NEAR(waveAt(*set, x, y) - offset, waveAt(*panel, x, y), 1e-6) << x << ", " << y;
    // Z7 runs along theta = 90 degrees, the pupil's +y (the top of the map).
    EXPECT_GT(std::fabs(waveAt(*set, 0.0, 0.6) - waveAt(*set, 0.0, -0.6)), 0.1);
    EXPECT_NEAR(waveAt(*set, 0.6, 0.0), waveAt(*set, -0.6, 0.0), 1e-9);
    // Turned the other way the coma no longer agrees.
    qm::SetParam(panel->Params, qm::prmComaAngle, 270);
    ASSERT_TRUE(qm::SynthesizePupil(*panel, 550));
    EXPECT_GT(std::fabs(waveAt(*set, 0.0, 0.6) - offset - waveAt(*panel, 0.0, 0.6)), 0.1);
}

TEST(ZernikeSets, WavelengthNormalisationAndReplacingThePanelsTerms)
{
    auto s = telescope();
    s->Zernike.use = true;
    s->Zernike.wavelength = 500;
    s->Zernike.coefficients = {0, 0, 0, 0.5};   // wyant Z3 defocus 2 r^2 - 1
    ASSERT_TRUE(qm::SynthesizePupil(*s, 600));
    // Waves at 500 nm are 5/6 as many at 600 nm.
    EXPECT_NEAR(waveAt(*s, 0.8, 0) - waveAt(*s, 0, 0), 0.5 * 2 * 0.64 * 500.0 / 600.0, 1e-9);

    // Noll Z4 (RMS-normalised defocus) of a is wyant Z3 of a sqrt(3).
    auto noll = telescope();
    noll->Zernike = s->Zernike;
    noll->Zernike.order = ZernikeOrder::Noll;
    noll->Zernike.coefficients = {0, 0, 0, 0.5 / std::sqrt(3.0)};
    ASSERT_TRUE(qm::SynthesizePupil(*noll, 600));
    EXPECT_NEAR(waveAt(*noll, 0.8, 0) - waveAt(*noll, 0, 0), waveAt(*s, 0.8, 0) - waveAt(*s, 0, 0), 1e-9);

    // Replacing the panel's terms leaves out its coma but keeps its focus.
    qm::SetParam(s->Params, qm::prmComa, 3.0);
    qm::SetParam(s->Params, qm::prmFocus, 0.25);
    s->Zernike.replacesTerms = true;
    ASSERT_TRUE(qm::SynthesizePupil(*s, 600));
    EXPECT_NEAR(waveAt(*s, 0.8, 0) - waveAt(*s, 0, 0), 0.5 * 2 * 0.64 * 500.0 / 600.0 + 0.25 * 0.64, 1e-9);
    EXPECT_NEAR(waveAt(*s, 0.0, 0.8), waveAt(*s, 0.0, -0.8), 1e-9);
}

TEST(ZernikeFiles, PlainListsCsvHeadersAndRefusals)
{
    qm::ZernikeSet set;
    ASSERT_TRUE(qm::ParseZernikeList("a.txt", "0\n0.1\r\n-0.2\n\n0.05\n", ZernikeOrder::Wyant, 550, set));
    EXPECT_EQ(set.coefficients, (std::vector<double>{0, 0.1, -0.2, 0.05}));
    EXPECT_EQ(set.order, ZernikeOrder::Wyant);

    ASSERT_TRUE(qm::ParseZernikeList("b.csv", "# order=noll wavelength=632.8\nterm,coefficient\n4, 0.25\n11,-0.1\n",
                                     ZernikeOrder::Wyant, 550, set));
    EXPECT_EQ(set.order, ZernikeOrder::Noll);
    EXPECT_EQ(set.wavelength, 632.8);
    ASSERT_EQ(set.coefficients.size(), 11u);
    EXPECT_EQ(set.coefficients[3], 0.25);
    EXPECT_EQ(set.coefficients[10], -0.1);

    // Refusals name the file, the line and its text, and change nothing.
    const qm::ZernikeSet before = set;
    const std::pair<const char*, const char*> bad[] = {
        {"0.1\n0,2\n", "c.txt, line 2: \"0,2\""},
        {"0.1\nabc\n", "c.txt, line 2: \"abc\": not a coefficient"},
        {"8,0.1\n8,0.2\n", "term 8 is given twice"},
        {"49,0.1\n", "term 49 is outside the wyant order's 0 .. 48"},
        {"0.1\n1e300\n", "line 2"},
        {"4,1000.5\n", "from -1000 to 1000"},
        {"# order=zygo\n0.1\n", "the order \"zygo\""},
        {"", "no coefficients"},
    };
    for (const auto& [text, message] : bad) {
        const qm::Status st = qm::ParseZernikeList("c.txt", text, ZernikeOrder::Wyant, 550, set);
        ASSERT_FALSE(st) << text;
        EXPECT_NE(st.message.find(message), std::string::npos) << st.message;
        EXPECT_EQ(set, before);
    }
    // Written and read back, the set is the same.
    qmtest::TempDir dir;
    ASSERT_TRUE(qm::WriteZernikeFile(dir.file("z.csv"), before, {"residual RMS 0.001 waves"}));
    qm::ZernikeSet again;
    ASSERT_TRUE(qm::ReadZernikeFile(dir.file("z.csv"), ZernikeOrder::Wyant, 550, again));
    EXPECT_EQ(again.order, before.order);
    EXPECT_EQ(again.wavelength, before.wavelength);
    EXPECT_EQ(again.coefficients, before.coefficients);
    EXPECT_FALSE(qm::ReadZernikeFile(dir.path().string(), ZernikeOrder::Wyant, 550, again));
}

// A set's figures over the disc: 0.1 wave RMS of defocus is 2 sqrt(3) x 0.1
// P-V, and its Strehl ratio sinc^2 of its P-V (a quadratic phase: |mean of
// exp(2 pi i a rho^2)|^2 = (sin(pi a) / (pi a))^2).
TEST(ZernikeSets, FiguresOfASet)
{
    qm::ZernikeSet set;
    set.order = ZernikeOrder::Noll;
    set.wavelength = 550.0;
    EXPECT_EQ(qm::FiguresOfZernikeSet(set).strehl, 1.0);   // no terms
    set.coefficients = {0.7, 0.0, 0.0, 0.1};                // piston does not count
    const qm::ZernikeSetFigures f = qm::FiguresOfZernikeSet(set);
    const double pv = 2.0 * std::sqrt(3.0) * 0.1, pi = 3.14159265358979;
    EXPECT_NEAR(f.rms, 0.1, 1e-3);
    EXPECT_NEAR(f.pv, pv, 1e-3);
    EXPECT_NEAR(f.strehl, std::pow(std::sin(pi * pv) / (pi * pv), 2), 2e-3);
    set.coefficients = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.05};   // coma: RMS as its coefficient
    EXPECT_NEAR(qm::FiguresOfZernikeSet(set).rms, 0.05, 1e-3);
}

TEST(ZernikeFit, RecoversTheTermsOfAWavefront)
{
    const std::vector<double> truth = {0.1, 0.02, -0.03, 0.2, 0.05, 0, 0.12, 0, -0.3};
    qm::ZernikeSet set;
    set.coefficients = truth;
    const qm::ZernikeWavefront w(set, set.wavelength);
    std::vector<qm::WaveSample> samples;
    for (int i = -40; i <= 40; ++i)
        for (int j = -40; j <= 40; ++j) {
            const double x = i / 40.0, y = j / 40.0;
            if (x * x + y * y <= 1.0)
                samples.push_back({x, y, w.at(std::hypot(x, y), qm::ZernikeAngle(x, y))});
        }
    const qm::ZernikeFit fit = qm::FitZernike(samples, ZernikeOrder::Wyant, 16, 550);
    ASSERT_EQ(fit.set.coefficients.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(fit.set.coefficients[i], i < truth.size() ? truth[i] : 0.0, 1e-9) << i;
    EXPECT_LT(fit.residualRms, 1e-9);
    // The same wavefront in the ANSI order: defocus (ANSI 4) is RMS-normalised.
    const qm::ZernikeFit ansi = qm::FitZernike(samples, ZernikeOrder::Ansi, 15, 550);
    EXPECT_NEAR(ansi.set.coefficients[4], 0.2 / std::sqrt(3.0), 1e-9);
}

// The wavefront a paraboloid shows at its centre of curvature, from the
// optical paths of the rays (in this program's sign: a longer path, a
// negative W), relative to the best-fitting sphere as an interferometer
// reports it. Columns x rows over the pupil.
qm::WftFile centreOfCurvatureWavefront(double D, double R, double lambdaNm, int side)
{
    qm::WftFile f;
    f.columns = f.rows = side;
    f.cx = f.cy = (side - 1) / 2.0;
    f.rx = f.ry = (side - 1) / 2.0;
    f.diameter = D;
    f.roc = R;
    f.lambda = lambdaNm;
    f.values.assign(std::size_t(side) * side, 0.0f);
    std::vector<std::array<double, 3>> fitRows;
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    std::vector<double> w(f.values.size(), 0.0);
    for (int k = 0; k < side; ++k)
        for (int c = 0; c < side; ++c) {
            const double u = (c - f.cx) / f.rx, v = (k - f.cy) / f.ry, rho2 = u * u + v * v;
            if (rho2 > 1.0)
                continue;
            const double r = std::sqrt(rho2) * D / 2, z = r * r / (2 * R);
            const double path = 2 * std::sqrt(r * r + (R - z) * (R - z)) - 2 * R;   // mm
            const double W = -path * 1e6 / lambdaNm;
            w[std::size_t(k) * side + c] = W;
            a11 += 1, a12 += rho2, a22 += rho2 * rho2, b1 += W, b2 += W * rho2;
        }
    // The best-fitting sphere: piston and defocus by least squares.
    const double det = a11 * a22 - a12 * a12;
    const double p = (b1 * a22 - b2 * a12) / det, d = (a11 * b2 - a12 * b1) / det;
    for (int k = 0; k < side; ++k)
        for (int c = 0; c < side; ++c) {
            const double u = (c - f.cx) / f.rx, v = (k - f.cy) / f.ry, rho2 = u * u + v * v;
            // Outside the pupil the file holds junk that must never be read.
            f.values[std::size_t(k) * side + c] =
                rho2 > 1.0 ? 1e5f : static_cast<float>(w[std::size_t(k) * side + c] - p - d * rho2);
        }
    return f;
}

TEST(WavefrontFiles, AParaboloidAtItsCentreOfCurvatureImportsFlat)
{
    // 200 mm f/4: almost two waves of Z8 at the centre of curvature.
    const qm::WftFile file = centreOfCurvatureWavefront(200, 1600, 632.8, 151);
    EXPECT_NEAR(qm::WftNullCoefficient(file, -1.0), -1e6 * 200.0 * 200 * 200 * 200 / (384.0 * 1600 * 1600 * 1600 * 632.8),
                1e-12);
    auto s = telescope();
    s->UseWft = true;
    s->Wft = std::make_shared<qm::MeasuredWavefront>(file, -1.0, false);
    ASSERT_TRUE(qm::SynthesizePupil(*s, 633));
    const double raw = strehl(*s);
    EXPECT_LT(raw, 0.2);   // the uncorrected centre-of-curvature wavefront
    s->Wft = std::make_shared<qm::MeasuredWavefront>(file, -1.0, true);
    ASSERT_TRUE(qm::SynthesizePupil(*s, 633));
    EXPECT_GT(strehl(*s), 0.99);
    // The opposite sign would double the error instead.
    s->Wft = std::make_shared<qm::MeasuredWavefront>(file, +1.0, true);
    ASSERT_TRUE(qm::SynthesizePupil(*s, 633));
    EXPECT_LT(strehl(*s), raw);
}

TEST(WavefrontFiles, ReadWriteOrientationAndRefusals)
{
    // A wavefront rising to the right of the map and towards its top.
    const int side = 41;
    std::vector<float> values(std::size_t(side) * side);
    for (int k = 0; k < side; ++k)
        for (int c = 0; c < side; ++c)
            values[std::size_t(k) * side + c] = float(0.01 * c + 0.001 * k);
    const std::string text = qm::FormatWft(side, 150, 1200, 550, 0.2, values);
    qm::WftFile f;
    ASSERT_TRUE(qm::ParseWft("t.wft", text, f));
    EXPECT_EQ(f.columns, side);
    EXPECT_TRUE(f.noNull);
    EXPECT_TRUE(f.obstructed);
    EXPECT_EQ(f.diameter, 150);
    EXPECT_EQ(f.values, values);
    const qm::MeasuredWavefront m(f, -1.0, true);
    EXPECT_EQ(m.nullCoefficient(), 0.0);   // "Do Not use null"
    // The map's right is the pupil's -x, its top the pupil's +y.
    EXPECT_NEAR(m.at(-0.5, 0) - m.at(0.5, 0), 0.01 * 20, 1e-5);
    EXPECT_NEAR(m.at(0, 0.5) - m.at(0, -0.5), 0.001 * 20, 1e-5);

    const std::pair<std::string, const char*> bad[] = {
        {"3\n3\n1\n2\n", "fewer given"},
        {"2\n2\n1\n2\nx\n4\nLambda 550\n", "line 5: \"x\""},
        {"2\n2\n1\n2\n3\n4\nLambda 550\nDo Not use null\n", "no \"outside ellipse\""},
        {"2\n2\n1\n2\n3\n4\noutside ellipse 0.5 0.5 1 1\nDo Not use null\n", "no \"Lambda\""},
        {"2\n2\n1\n2\n3\n4\noutside ellipse 0.5 0.5 1 1\nLambda 550\n", "DIAM and ROC"},
        {"1\n2\n", "columns is not 2 .. 4096"},
        {"5000\n2\n", "columns is not"},
        {"2\n2\n1\n2\n3\n1e300\n", "not a wavefront value"},
        {"2\n2\n1\n2\n3\n4\noutside ellipse 9 9 1 1\nLambda 550\nDo Not use null\n", "centre lies outside"},
    };
    for (const auto& [t, message] : bad) {
        qm::WftFile keep = f;
        const qm::Status st = qm::ParseWft("t.wft", t, keep);
        ASSERT_FALSE(st) << t;
        EXPECT_NE(st.message.find(message), std::string::npos) << st.message;
        EXPECT_EQ(keep.values, f.values);
    }
}

} // namespace
