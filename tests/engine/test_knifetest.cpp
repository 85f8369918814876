// The Ronchi and Foucault tests against the geometric rays they show.
#include "engine/knifetest.h"
#include "engine/psf.h"
#include "engine/pupil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using qm::KnifeTestMask;

constexpr int kSide = 256;

std::unique_ptr<qm::SimState> telescope(double lsa = 0.0, double focus = 0.0)
{
    auto s = std::make_unique<qm::SimState>();
    s->Params = qm::DefaultParams();
    qm::SetParam(s->Params, qm::prmObstruction, 0.0);
    qm::SetParam(s->Params, qm::prmLSA, lsa);
    qm::SetParam(s->Params, qm::prmFocus, focus);
    EXPECT_TRUE(qm::SynthesizePupil(*s, 555));
    return s;
}

qm::KnifeTestPicture run(qm::SimState& s, KnifeTestMask m)
{
    qm::KnifeTestPicture p = qm::ComputeKnifeTest(s, m, kSide);
    EXPECT_TRUE(p.status) << p.status.message;
    return p;
}

// The intensity at the pupil point (u, v) of the picture (right, down), -1 .. 1,
// as the eye sees a band: averaged over 7 x 7 pixels, so that the fine
// diffraction fringes along the bars' edges do not count as bands.
double at(const qm::KnifeTestPicture& p, double u, double v)
{
    const double c = (p.side - 1) / 2.0;
    const int x0 = int(std::lround(c + u * p.radius)), y0 = int(std::lround(c + v * p.radius));
    double sum = 0.0;
    int n = 0;
    for (int y = y0 - 3; y <= y0 + 3; ++y)
        for (int x = x0 - 3; x <= x0 + 3; ++x)
            if (x >= 0 && y >= 0 && x < p.side && y < p.side) {
                sum += p.intensity[std::size_t(y) * p.side + x];
                ++n;
            }
    return sum / n;
}

// Where a row of the picture (at height v) crosses half the open pupil's
// brightness, in pupil units, from left to right within |u| < reach.
std::vector<double> crossings(const qm::KnifeTestPicture& p, double v, double reach = 0.92)
{
    std::vector<double> out;
    const int steps = 2 * p.radius;
    double previous = at(p, -reach, v);
    for (int i = 1; i <= steps; ++i) {
        const double u = -reach + 2.0 * reach * i / steps;
        const double value = at(p, u, v);
        if ((previous < 0.5) != (value < 0.5))
            out.push_back(u - reach / steps);
        previous = value;
    }
    return out;
}

// The geometric band edges of a grating of L lines per mm in a plane at d
// mm from focus, along the row through the centre: a ray from zone u lands
// at X(u) = -2 lambda F dW/du (mm), and the bars' edges lie where X L is a
// whole or a half number. W in waves of the grid's convention.
std::vector<double> rayEdges(const qm::SimState& s, double L, double d, double reach = 0.92)
{
    const double F = s.Params[qm::prmFocalRatio].Value, lambda = 555e-6;
    const qm::PupilSampler sampler(s);
    auto X = [&](double u) {
        // The picture's u is the pupil's -x; the plane's defocus added.
        const double h = 1e-4, defocus = d / (8 * F * F * lambda);
        double m = 1.0;
        auto w = [&](double uu) { return sampler.wave(-uu, 0.0, m) + defocus * uu * uu; };
        return -2.0 * lambda * F * (w(u + h) - w(u - h)) / (2 * h);
    };
    std::vector<double> edges;
    const int steps = 4000;
    double previous = std::floor(2 * X(-reach) * L);
    for (int i = 1; i <= steps; ++i) {
        const double u = -reach + 2.0 * reach * i / steps;
        const double band = std::floor(2 * X(u) * L);
        if (band != previous)
            edges.push_back(u);
        previous = band;
    }
    return edges;
}

TEST(Ronchi, APerfectOpticShowsStraightEvenlySpacedBandsTurningWithTheGrating)
{
    auto s = telescope();
    for (const double d : {-8.0, 8.0}) {
        const qm::KnifeTestPicture p = run(*s, {KnifeTestMask::Kind::Grating, d, 3.9, 0.0, 0.0});
        const std::vector<double> row = crossings(p, 0.0, 1.0);
        // L |d| / F periods across the pupil: one dark and one bright band each.
        const double periods = 3.9 * std::fabs(d) / 10.0;
        EXPECT_NEAR(row.size() / 2.0, periods, 1.0) << d;
        // Straight: the same edges higher up; evenly spaced.
        const std::vector<double> upper = crossings(p, -0.5, 0.8), lower = crossings(p, 0.5, 0.8);
        const std::vector<double> middle = crossings(p, 0.0, 0.8);
        ASSERT_EQ(upper.size(), middle.size()) << d;
        ASSERT_EQ(lower.size(), middle.size()) << d;
        for (std::size_t i = 0; i < middle.size(); ++i) {
            EXPECT_NEAR(upper[i], middle[i], 0.03) << d;
            EXPECT_NEAR(lower[i], middle[i], 0.03) << d;
        }
        // Evenly spaced: a period from each edge to the next of its kind.
        for (std::size_t i = 3; i < middle.size(); ++i)
            EXPECT_NEAR(middle[i] - middle[i - 2], middle[2] - middle[0], 0.05) << d;
    }
    // Turned by 90 degrees the bands run across: the middle row is one band,
    // the middle column crosses them.
    const qm::KnifeTestPicture turned = run(*s, {KnifeTestMask::Kind::Grating, -8.0, 3.9, 90.0, 0.0});
    EXPECT_LE(crossings(turned, 0.3, 0.8).size(), 1u);
    int columnCrossings = 0;
    double previous = at(turned, 0.0, -0.9);
    for (int i = 1; i <= 200; ++i) {
        const double v = -0.9 + 1.8 * i / 200, value = at(turned, 0.0, v);
        columnCrossings += (previous < 0.5) != (value < 0.5);
        previous = value;
    }
    EXPECT_GE(columnCrossings, 4);
}

TEST(Ronchi, SphericalAberrationBowsTheBandsAsTheRaysSay)
{
    // A wave and a half of the panel's third-order spherical.
    auto s = telescope(1.5);
    std::vector<double> bow;
    for (const double d : {-8.0, 8.0}) {
        const qm::KnifeTestPicture p = run(*s, {KnifeTestMask::Kind::Grating, d, 3.9, 0.0, 0.0});
        // The bands along the middle row are where the rays put them: the
        // middle of each band (between two edges, so that the bright bars'
        // diffraction, which narrows them at half brightness, cancels).
        const std::vector<double> seen = crossings(p, 0.0), rays = rayEdges(*s, 3.9, d);
        ASSERT_EQ(seen.size(), rays.size()) << d;
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_NEAR((seen[i] + seen[i - 1]) / 2, (rays[i] + rays[i - 1]) / 2, 0.03) << d << " band " << i;
        // The edge nearest u = 0.35 moves along the band higher up: outwards
        // or inwards, the bow.
        const std::vector<double> middle = crossings(p, 0.0, 0.85), upper = crossings(p, -0.4, 0.85);
        auto nearestTo = [](const std::vector<double>& edges, double u) {
            double best = 10.0;
            for (double e : edges)
                if (std::fabs(e - u) < std::fabs(best - u))
                    best = e;
            return best;
        };
        const double u0 = nearestTo(middle, 0.35);
        bow.push_back(nearestTo(upper, u0) - u0);
    }
    EXPECT_GT(std::fabs(bow[0]), 0.01);
    EXPECT_GT(std::fabs(bow[1]), 0.01);
    EXPECT_LT(bow[0] * bow[1], 0.0);   // the bow reverses through focus
}

// The open pupil's brightness over a region of the picture.
double meanOver(const qm::KnifeTestPicture& p, double u0, double u1, double v0, double v1)
{
    double sum = 0.0;
    int n = 0;
    for (double u = u0; u <= u1; u += 0.02)
        for (double v = v0; v <= v1; v += 0.02)
            if (u * u + v * v < 0.9) {
                sum += at(p, u, v);
                ++n;
            }
    return sum / n;
}

TEST(Foucault, AtFocusThePupilDimsEvenlyAndNearItTheShadowComesFromTheRightSide)
{
    auto s = telescope();
    // The knife through the axis at focus: no zone darker than another.
    const qm::KnifeTestPicture atFocus = run(*s, {KnifeTestMask::Kind::Knife, 0.0, 3.9, 0.0, 0.0});
    std::vector<double> zones;
    for (double u : {-0.5, -0.25, 0.0, 0.25, 0.5})
        for (double v : {-0.5, 0.0, 0.5})
            zones.push_back(at(atFocus, u, v));
    const double mean = std::accumulate(zones.begin(), zones.end(), 0.0) / zones.size();
    EXPECT_GT(mean, 0.05);
    EXPECT_LT(mean, 0.95);
    for (double z : zones)
        EXPECT_NEAR(z, mean, 0.3 * mean);
    // Inside focus the shadow enters from the knife's side (the left), outside from the other.
    const qm::KnifeTestPicture inside = run(*s, {KnifeTestMask::Kind::Knife, -1.0, 3.9, 0.0, 0.0});
    EXPECT_LT(meanOver(inside, -0.8, -0.3, -0.3, 0.3), 0.2);
    EXPECT_GT(meanOver(inside, 0.3, 0.8, -0.3, 0.3), 0.8);
    const qm::KnifeTestPicture outside = run(*s, {KnifeTestMask::Kind::Knife, 1.0, 3.9, 0.0, 0.0});
    EXPECT_GT(meanOver(outside, -0.8, -0.3, -0.3, 0.3), 0.8);
    EXPECT_LT(meanOver(outside, 0.3, 0.8, -0.3, 0.3), 0.2);
    // The knife from above (90 degrees, counter-clockwise from the left) darkens the top inside focus.
    const qm::KnifeTestPicture fromAbove = run(*s, {KnifeTestMask::Kind::Knife, -1.0, 3.9, 270.0, 0.0});
    const qm::KnifeTestPicture fromBelow = run(*s, {KnifeTestMask::Kind::Knife, -1.0, 3.9, 90.0, 0.0});
    EXPECT_LT(meanOver(fromAbove, -0.3, 0.3, -0.8, -0.3), 0.2);
    EXPECT_LT(meanOver(fromBelow, -0.3, 0.3, 0.3, 0.8), 0.2);
}

TEST(Foucault, SphericalAberrationAtParaxialFocusShadesByTheZonesRayHeight)
{
    // W = -4 lsa r^4: the panel's spherical with its r^2 taken back by focus,
    // so that the knife stands at the paraxial focus. A zone's rays land at
    // X = 32 lambda F lsa u^3: with lsa > 0 the left-hand knife shades the
    // zones left of the centre, darker the further out, and passes those on
    // the right (past the bright diffraction edge where X is near the knife).
    for (const double lsa : {2.0, -2.0}) {
        auto s = telescope(lsa, -4.0 * lsa);
        const qm::KnifeTestPicture p = run(*s, {KnifeTestMask::Kind::Knife, 0.0, 3.9, 0.0, 0.0});
        const double side = lsa > 0 ? 1.0 : -1.0;   // which side the light passes on
        std::vector<double> rising;
        for (double u : {-0.8, -0.6, -0.4, -0.2, 0.0, 0.2})
            rising.push_back(meanOver(p, side * u - 0.05, side * u + 0.05, -0.1, 0.1));
        for (std::size_t i = 1; i < rising.size(); ++i)
            EXPECT_GT(rising[i], rising[i - 1] - 0.02) << lsa << " zone " << i;
        EXPECT_LT(rising.front(), 0.1) << lsa;
        for (double u : {0.6, 0.75, 0.85})
            EXPECT_NEAR(meanOver(p, side * u - 0.05, side * u + 0.05, -0.1, 0.1), 1.0, 0.2) << lsa << " " << u;
    }
}

TEST(KnifeTests, AMaskNoSamplingCanHoldIsRefusedWithTheReason)
{
    auto s = telescope();
    // 30 mm from focus at f/3.5 wants more samples than the grid has.
    qm::SetParam(s->Params, qm::prmFocalRatio, 3.5);
    ASSERT_TRUE(qm::SynthesizePupil(*s, 555));
    const qm::KnifeTestPicture p = qm::ComputeKnifeTest(*s, {KnifeTestMask::Kind::Grating, 30.0, 50.0, 0.0, 0.0}, 128);
    EXPECT_FALSE(p.status);
    EXPECT_NE(p.status.message.find("cannot be sampled"), std::string::npos) << p.status.message;
    EXPECT_TRUE(p.intensity.empty());
}

} // namespace

namespace {

TEST(KnifeTests, TheTestKeepsItsOwnGridAndLeavesTheTelescopesAlone)
{
    // The same mask from a telescope imaged at 512 and at 128: the test's
    // 512-point grid gives the same bits, and the telescope keeps its 128.
    auto wide = telescope(0.5);
    auto narrow = telescope(0.5);
    narrow->FftSize = 128;
    ASSERT_TRUE(qm::SynthesizePupil(*narrow, 555));
    const KnifeTestMask m{KnifeTestMask::Kind::Grating, -2.0, 10.0, 0.0, 0.0};
    const qm::KnifeTestPicture a = run(*wide, m);
    const qm::KnifeTestPicture b = run(*narrow, m);
    EXPECT_EQ(narrow->FftSize, 128);
    EXPECT_EQ(a.intensity, b.intensity);
    // The telescope's own transforms are still of its size afterwards.
    ASSERT_TRUE(qm::SynthesizePupil(*narrow, 555));
    qm::TransformPupilAndComputePsf(*narrow);
    auto fresh = telescope(0.5);
    fresh->FftSize = 128;
    ASSERT_TRUE(qm::SynthesizePupil(*fresh, 555));
    qm::TransformPupilAndComputePsf(*fresh);
    int differing = 0;
    for (int x = 0; x < 512; ++x)
        for (int y = 0; y < 512; ++y)
            differing += narrow->PsfImage.at(x, y) != fresh->PsfImage.at(x, y);
    EXPECT_EQ(differing, 0);
}

} // namespace
