// The fit against photos it has never seen: simulated apart from its model.
#include "fit/diagnosis.h"
#include "fit/fitstar.h"
#include "fit/photo.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace qm::fit;

Photo photoOf(const fitsim::Scene& sc)
{
    Photo p;
    p.width = sc.width;
    p.height = sc.height;
    p.values = fitsim::photo(sc);
    return p;
}

FitOptions optionsFor(const fitsim::Scene& sc, double scaleError = 1.0)
{
    FitOptions o;
    o.optics.apertureMm = sc.apertureMm;
    o.optics.wavelengthNm = sc.wavelengthNm;
    o.optics.pixelScaleArcsec = sc.pixelScaleArcsec * scaleError;
    o.obstruction = sc.obstruction;
    o.side = sc.noll[0] > 0 ? FocusSide::Extra : FocusSide::Intra;
    return o;
}

TEST(FitStar, RecoversTheTermsOfANoiseFreePhoto)
{
    fitsim::Scene sc;
    sc.noll = {3.0, 0.05, -0.03, 0.04, 0.02, 0.03, -0.02, 0.05};
    sc.noise = false;
    const Photo photo = photoOf(sc);
    PreparedStar star;
    ASSERT_TRUE(PrepareStar(photo, {}, star));
    FitResult r;
    ASSERT_TRUE(FitStar(star, optionsFor(sc), r));
    EXPECT_NEAR(r.params.seeingArcsec, sc.seeingArcsec, 0.05);
    EXPECT_NEAR(r.params.obstruction, sc.obstruction, 0.005);
    EXPECT_NEAR(r.params.scale, 1.0, 0.005);
    for (std::size_t k = 0; k < sc.noll.size(); ++k) {
        EXPECT_NEAR(r.params.noll[k], sc.noll[k], k == 0 ? 0.03 : 0.005) << "Noll " << k + 4;
    }

    // Secondary astigmatism and quadrafoil are not asked for and not
    // reported, yet are not read as astigmatism: at the ring's edge a
    // hundredth of Noll 12 bends the rays as much as six hundredths of Noll 6.
    sc.noll = {3.9, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.015, -0.012, 0.01, 0.008};
    PreparedStar higher;
    ASSERT_TRUE(PrepareStar(photoOf(sc), {}, higher));
    ASSERT_TRUE(FitStar(higher, optionsFor(sc), r));
    ASSERT_EQ(r.params.noll.size(), 8u);
    ASSERT_EQ(r.sigma.size(), 8u);
    for (std::size_t k = 1; k < 8; ++k)
        EXPECT_NEAR(r.params.noll[k], 0.0, 0.003) << "Noll " << k + 4;
}

} // namespace

namespace {

using namespace qm::fit;

fitsim::Scene moderate()
{
    fitsim::Scene sc;
    sc.noll = {3.0, 0.06, -0.04, 0.05, 0.02, 0.03, -0.02, 0.05};
    sc.seeingArcsec = 2.0;
    sc.electrons = 8e5;
    return sc;
}

FitResult fitted(const Photo& photo, const fitsim::Scene& sc, PreparedStar* prepared = nullptr)
{
    PreparedStar star;
    const qm::Status st = PrepareStar(photo, {}, star);
    EXPECT_TRUE(st) << st.message;
    FitResult r;
    EXPECT_TRUE(FitStar(star, optionsFor(sc), r));
    if (prepared)
        *prepared = star;
    return r;
}

// Clipped pixels are left out and counted; hot pixels and a cosmic ray
// below the clipping level are clipped as outliers: either way the terms
// come out as from the clean photo.
TEST(FitStar, ClippedAndHotPixelsDoNotSteerTheFit)
{
    const fitsim::Scene sc = moderate();
    const Photo clean = photoOf(sc);
    const FitResult base = fitted(clean, sc);

    // A camera that clips at 85 % of the disc's brightest pixel.
    fitsim::Scene bright = sc;
    bright.adcMax = std::floor(sc.bias + 0.85 * (*std::max_element(clean.values.begin(), clean.values.end()) - sc.bias));
    const Photo clipped = photoOf(bright);
    PreparedStar star;
    const FitResult c = fitted(clipped, bright, &star);
    EXPECT_GT(star.saturated, 5);
    int atTop = 0;
    for (double v : clipped.values)
        atTop += v >= bright.adcMax;
    EXPECT_EQ(star.saturated, atTop);

    Photo hot = clean;
    for (auto [x, y] : {std::pair{60, 50}, std::pair{70, 75}, std::pair{52, 64}, std::pair{75, 58}})
        hot.values[std::size_t(y) * hot.width + x] += 20000.0;
    for (int k = 0; k < 6; ++k)   // a cosmic ray's streak across the disc
        hot.values[std::size_t(55 + k) * hot.width + 62 + k] += 8000.0;
    const FitResult h = fitted(hot, sc);
    EXPECT_GE(h.photos[0].clipped, 10);

    for (std::size_t k = 1; k < sc.noll.size(); ++k) {
        EXPECT_NEAR(c.params.noll[k], sc.noll[k], 0.015) << "clipped, Noll " << k + 4;
        EXPECT_NEAR(h.params.noll[k], base.params.noll[k], 0.005) << "hot, Noll " << k + 4;
    }
}

// An intra/extra pair shares one set of terms; each photo keeps its own
// defocus. A tight stamp (a 64-pixel frame round a 46-pixel disc) is taken.
TEST(FitStar, APairSharesItsTermsAndATightFrameIsTaken)
{
    fitsim::Scene extra = moderate(), intra = moderate();
    intra.noll[0] = -2.8;
    const std::vector<Photo> photos = {photoOf(intra), photoOf(extra)};
    PreparedStar stars[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PrepareStar(photos[std::size_t(i)], {}, stars[i]));
    FitResult r;
    ASSERT_TRUE(FitStars({{&stars[0], FocusSide::Intra}, {&stars[1], FocusSide::Extra}}, optionsFor(extra), r));
    ASSERT_EQ(r.photos.size(), 2u);
    EXPECT_NEAR(r.photos[0].defocus, -2.8, 0.1);
    EXPECT_NEAR(r.photos[1].defocus, 3.0, 0.1);
    for (std::size_t k = 1; k < extra.noll.size(); ++k)
        EXPECT_NEAR(r.params.noll[k], extra.noll[k], 0.01) << "Noll " << k + 4;

    // One photo said to be on the wrong side fits as well, astigmatism and
    // spherical aberration reversed, coma and trefoil kept; the diagnosis
    // says so.
    PreparedStar one;
    ASSERT_TRUE(PrepareStar(photos[1], {}, one));
    FitOptions wrong = optionsFor(extra);
    wrong.side = FocusSide::Intra;
    FitResult w;
    ASSERT_TRUE(FitStar(one, wrong, w));
    EXPECT_NEAR(w.photos[0].defocus, -3.0, 0.1);
    for (int j : {5, 6, 11})
        EXPECT_NEAR(w.params.noll[std::size_t(j - 4)], -extra.noll[std::size_t(j - 4)], 0.015) << j;
    for (int j : {7, 8, 9, 10})
        EXPECT_NEAR(w.params.noll[std::size_t(j - 4)], extra.noll[std::size_t(j - 4)], 0.015) << j;
    const Diagnosis d = Diagnose(w, wrong);
    EXPECT_TRUE(std::any_of(d.sentences.begin(), d.sentences.end(),
                            [](const std::string& s) { return s.find("other side") != std::string::npos; }));

    // The pair read the other way round: as good a fit, the same reversal,
    // flagged.
    FitResult swapped;
    ASSERT_TRUE(FitStars({{&stars[0], FocusSide::Extra}, {&stars[1], FocusSide::Intra}}, optionsFor(extra), swapped));
    EXPECT_NEAR(swapped.chi2dof, r.chi2dof, 0.02 * r.chi2dof);
    EXPECT_NEAR(swapped.photos[0].defocus, 2.8, 0.1);
    for (int j : {5, 6, 11})
        EXPECT_NEAR(swapped.params.noll[std::size_t(j - 4)], -extra.noll[std::size_t(j - 4)], 0.015) << j;
    for (int j : {7, 8, 9, 10})
        EXPECT_NEAR(swapped.params.noll[std::size_t(j - 4)], extra.noll[std::size_t(j - 4)], 0.015) << j;
    const Diagnosis ds = Diagnose(swapped, optionsFor(extra));
    EXPECT_TRUE(std::any_of(ds.sentences.begin(), ds.sentences.end(),
                            [](const std::string& s) { return s.find("other way round") != std::string::npos; }));

    fitsim::Scene tight = moderate();
    tight.width = tight.height = 64;
    tight.starX = 32.2;
    tight.starY = 31.7;
    tight.noll[0] = 2.0;
    PreparedStar star;
    ASSERT_TRUE(PrepareStar(photoOf(tight), {}, star));
    EXPECT_LE(star.side, 64);
    EXPECT_GT(star.side, 2 * star.outerRadius);
}

} // namespace
