// The fit against photos it has never seen: simulated apart from its model.
#include "fit/fitstar.h"
#include "fit/photo.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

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
    std::printf("stamp %d outer %.1f inner %.1f centre %.2f %.2f\n", star.side, star.outerRadius, star.innerRadius,
                star.centreX, star.centreY);
    FitResult r;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(FitStar(star, optionsFor(sc), r));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.1f s, %d evaluations, chi2 %.3g, seeing %.2f, obstruction %.3f, scale %.4f\n", seconds,
                r.evaluations, r.chi2dof, r.params.seeingArcsec, r.params.obstruction, r.params.scale);
    for (std::size_t k = 0; k < sc.noll.size(); ++k) {
        std::printf("Z%zu %.4f fit %.4f +- %.4f\n", k + 4, sc.noll[k], r.params.noll[k], r.sigma[k]);
        EXPECT_NEAR(r.params.noll[k], sc.noll[k], k == 0 ? 0.03 : 0.005) << "Noll " << k + 4;
    }
}

} // namespace
