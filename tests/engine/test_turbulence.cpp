// The turbulence screen: when it is drawn, what it holds, and that it persists.
#include "engine/pupil.h"
#include "engine/turbulence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

std::unique_ptr<qm::SimState> stateWithStrength(double strength, std::uint32_t seed = 0)
{
    auto s = std::make_unique<qm::SimState>();
    s->Params[qm::prmTurbulence].Value = strength;
    s->TurbRequested = strength;
    s->TurbulenceSeed = seed;
    return s;
}

bool screensEqual(const qm::SimState& a, const qm::SimState& b)
{
    return std::memcmp(a.TurbScreen.data(), b.TurbScreen.data(), qm::kPlaneElements * sizeof(float)) == 0;
}

bool screenIsZero(const qm::SimState& s)
{
    for (std::size_t i = 0; i < qm::kPlaneElements; ++i)
        if (s.TurbScreen.data()[i] != 0.0f)
            return false;
    return true;
}

TEST(Turbulence, StrengthZeroDrawsNothing)
{
    auto s = stateWithStrength(0.0);
    qm::GenerateTurbulence(*s);
    EXPECT_TRUE(screenIsZero(*s));
    EXPECT_EQ(s->TurbGenerated, 0.0);
}

// The structure function of the screen's phase, averaged over 40 draws,
// against Kolmogorov's 6.88 (r / r0)^(5/3) from 5 mm to the largest aperture
// (1 m, 400 samples): within 10 % at every separation, along both axes. The
// screen is finite everywhere, its last row and column included.
TEST(Turbulence, TheStructureFunctionIsKolmogorovsToTheLargestAperture)
{
    const int separations[] = {2, 4, 8, 16, 32, 64, 128, 256, 400};
    constexpr int kCount = sizeof separations / sizeof separations[0];
    double sum[kCount] = {};
    long pairs[kCount] = {};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        auto s = stateWithStrength(0.5, seed);
        qm::GenerateTurbulence(*s);
        for (int x = 0; x < qm::kPlaneSide; x += 16)
            for (int y = 0; y < qm::kPlaneSide; ++y)
                ASSERT_TRUE(std::isfinite(s->TurbScreen.at(x, y)));
        for (int k = 0; k < kCount; ++k) {
            const int r = separations[k];
            // Every 4th start along both axes keeps the sums quick.
            for (int a = 0; a + r < qm::kPlaneSide; a += 4)
                for (int b = 0; b < qm::kPlaneSide; b += 4) {
                    const double dx = 2 * std::numbers::pi * (s->TurbScreen.at(a + r, b) - s->TurbScreen.at(a, b));
                    const double dy = 2 * std::numbers::pi * (s->TurbScreen.at(b, a + r) - s->TurbScreen.at(b, a));
                    sum[k] += dx * dx + dy * dy;
                    pairs[k] += 2;
                }
        }
    }
    const double r0 = qm::FriedLengthMm(0.5);
    EXPECT_DOUBLE_EQ(r0, 32.0);
    for (int k = 0; k < kCount; ++k) {
        const double kolmogorov = 6.88 * std::pow(separations[k] * qm::kScreenSampleMm / r0, 5.0 / 3.0);
        EXPECT_NEAR(sum[k] / pairs[k] / kolmogorov, 1.0, 0.1) << separations[k] * qm::kScreenSampleMm << " mm";
    }
}

// The mean square of the phase difference over a separation of 8 samples
// (20 mm), rad^2.
double structureAt20mm(const qm::SimState& s)
{
    double sum = 0.0;
    long n = 0;
    for (int a = 0; a + 8 < qm::kPlaneSide; a += 2)
        for (int b = 0; b < qm::kPlaneSide; b += 2) {
            const double d = 2 * std::numbers::pi * (s.TurbScreen.at(a + 8, b) - s.TurbScreen.at(a, b));
            sum += d * d;
            ++n;
        }
    return sum / n;
}

// r0 shrinks as the strength's -6/5 power, and the seeing follows
// 0.98 lambda / r0. A clock-seeded draw after another takes the second
// screen of the same Fourier sum: as rough, and unrelated to the first.
TEST(Turbulence, TheStrengthSetsTheFriedLengthAndTheSpareScreenIsAnother)
{
    EXPECT_NEAR(qm::FriedLengthMm(1.0), 32.0 * std::pow(0.5, 1.2), 1e-9);
    EXPECT_NEAR(qm::SeeingFwhmArcsec(0.5), 0.98 * 555e-6 / 32.0 * 206264.806, 1e-9);
    EXPECT_EQ(qm::SeeingFwhmArcsec(0.0), 0.0);
    const double kolmogorov = 6.88 * std::pow(20.0 / qm::FriedLengthMm(1.3), 5.0 / 3.0);
    double sum = 0.0;
    for (std::uint32_t seed = 100; seed < 110; ++seed) {
        auto s = stateWithStrength(1.3, seed);
        qm::GenerateTurbulence(*s);
        sum += structureAt20mm(*s);
    }
    EXPECT_NEAR(sum / 10 / kolmogorov, 1.0, 0.1);

    // Ten clock-seeded pairs: each pair's second screen is the spare of its
    // first. A single screen's differences carry its random tilt, so the two
    // are compared by their second differences over 8 samples, which no tilt
    // reaches: as large in both, and unrelated.
    double firstSum = 0.0, secondSum = 0.0, correlation = 0.0;
    auto s = stateWithStrength(1.3);
    for (int pair = 0; pair < 10; ++pair) {
        s->TurbGenerated = -1.0;   // as each live frame asks
        qm::GenerateTurbulence(*s);
        ASSERT_FALSE(s->TurbSpare.empty());
        const qm::Plane first = s->TurbScreen;
        s->TurbGenerated = -1.0;
        qm::GenerateTurbulence(*s);
        ASSERT_TRUE(s->TurbSpare.empty());
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int a = 8; a + 8 < qm::kPlaneSide; a += 2)
            for (int b = 0; b < qm::kPlaneSide; b += 2) {
                const double da = first.at(a + 8, b) - 2 * first.at(a, b) + first.at(a - 8, b);
                const double db = s->TurbScreen.at(a + 8, b) - 2 * s->TurbScreen.at(a, b) + s->TurbScreen.at(a - 8, b);
                ab += da * db;
                aa += da * da;
                bb += db * db;
            }
        firstSum += aa;
        secondSum += bb;
        correlation += ab / std::sqrt(aa * bb);
    }
    EXPECT_LT(std::fabs(correlation / 10), 0.05);
    EXPECT_NEAR(secondSum / firstSum, 1.0, 0.1);
}

TEST(Turbulence, SameStrengthKeepsTheScreenAndANewStrengthDrawsAnother)
{
    auto s = stateWithStrength(0.5);
    qm::GenerateTurbulence(*s);
    auto copy = stateWithStrength(0.5);
    copy->TurbScreen = s->TurbScreen;

    s->TurbulenceSeed = 777;   // a redraw would now differ from the clock-seeded screen
    qm::GenerateTurbulence(*s);
    EXPECT_TRUE(screensEqual(*s, *copy));

    s->Params[qm::prmTurbulence].Value = 0.55;
    s->TurbRequested = 0.55;
    qm::GenerateTurbulence(*s);
    EXPECT_FALSE(screensEqual(*s, *copy));
    EXPECT_EQ(s->TurbGenerated, 0.55);
}

TEST(Turbulence, StrengthZeroAfterAScreenClearsIt)
{
    auto s = stateWithStrength(1.0, 9);
    qm::GenerateTurbulence(*s);
    ASSERT_FALSE(screenIsZero(*s));
    s->Params[qm::prmTurbulence].Value = 0.0;
    s->TurbRequested = 0.0;
    qm::GenerateTurbulence(*s);
    EXPECT_TRUE(screenIsZero(*s));
    EXPECT_EQ(s->TurbGenerated, 0.0);
}

// The screen is an optical path: the same air gives 555 / lambda as many waves.
TEST(Turbulence, TheScreenIsAnOpticalPathScaledWithTheWavelength)
{
    auto s = stateWithStrength(1.0, 4242);
    s->Params[qm::prmObstruction].Value = 0.0;
    ASSERT_TRUE(qm::SynthesizePupil(*s, 555));
    const qm::PupilSampler at555(*s);
    double mask = 1.0;
    const double w555[] = {at555.wave(0.3, 0.2, mask), at555.wave(-0.5, 0.6, mask), at555.wave(0.1, -0.8, mask)};
    ASSERT_TRUE(qm::SynthesizePupil(*s, 700));
    const qm::PupilSampler at700(*s);
    const double w700[] = {at700.wave(0.3, 0.2, mask), at700.wave(-0.5, 0.6, mask), at700.wave(0.1, -0.8, mask)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(w555[i], 0.0);
        EXPECT_NEAR(w700[i], w555[i] * 555.0 / 700.0, 1e-6 * std::fabs(w555[i]) + 1e-9) << i;
    }
}

TEST(Turbulence, ColourPassesAtOneStrengthShareTheAtmosphere)
{
    // Syntheses at one strength reuse the screen; the wavefront then differs only
    // by the sampling, not by a new draw.
    auto s = std::make_unique<qm::SimState>();
    s->Params[qm::prmTurbulence].Value = 1.0;
    ASSERT_TRUE(qm::SynthesizePupil(*s, 555));
    const qm::Plane first = s->TurbScreen;
    const double rms = s->WaveRms;
    ASSERT_TRUE(qm::SynthesizePupil(*s, 555));
    EXPECT_EQ(0, std::memcmp(first.data(), s->TurbScreen.data(), qm::kPlaneElements * sizeof(float)));
    EXPECT_EQ(rms, s->WaveRms);
    EXPECT_GT(rms, 0.0);
}

} // namespace

namespace {

TEST(Turbulence, AFixedSeedRepeatsAndAnotherDiffers)
{
    for (double strength : {0.05, 2.0}) {
        auto first = stateWithStrength(strength, 12345);
        auto again = stateWithStrength(strength, 12345);
        qm::GenerateTurbulence(*first);
        qm::GenerateTurbulence(*again);
        EXPECT_TRUE(screensEqual(*first, *again)) << strength;
        EXPECT_FALSE(screenIsZero(*first));
    }
    auto a = stateWithStrength(1.0, 1), b = stateWithStrength(1.0, 2);
    qm::GenerateTurbulence(*a);
    qm::GenerateTurbulence(*b);
    EXPECT_FALSE(screensEqual(*a, *b));
}

TEST(Turbulence, ASecondStateTakesEachNewScreenAndOnlyThat)
{
    // The second state of a two-core picture gets its inputs copied before
    // every picture; the screen is copied only when the other holds another.
    auto s = stateWithStrength(0.5, 11);
    auto second = std::make_unique<qm::SimState>();
    second->copyInputsFrom(*s);
    EXPECT_TRUE(screenIsZero(*second));   // neither has drawn one

    qm::GenerateTurbulence(*s);
    ASSERT_FALSE(screenIsZero(*s));
    second->copyInputsFrom(*s);
    EXPECT_TRUE(screensEqual(*s, *second));

    // The same screen: nothing copied. Changed in the second state behind the
    // engine's back, it shows the copy was skipped.
    second->TurbScreen.at(100, 100) += 1.0f;
    second->copyInputsFrom(*s);
    EXPECT_FALSE(screensEqual(*s, *second));

    // A new drawing, and the clearing to a zero screen, are copied.
    for (double strength : {0.9, 0.0}) {
        s->Params[qm::prmTurbulence].Value = strength;
        s->TurbRequested = strength;
        qm::GenerateTurbulence(*s);
        second->copyInputsFrom(*s);
        EXPECT_TRUE(screensEqual(*s, *second)) << strength;
    }
    EXPECT_TRUE(screenIsZero(*second));

    // A state drawing its own screen never matches another's drawing.
    auto other = stateWithStrength(0.9, 11);
    qm::GenerateTurbulence(*other);
    EXPECT_NE(other->TurbScreen.drawing, s->TurbScreen.drawing);
}

} // namespace
