// The fit's accuracy on photos it has never seen (a handful here; the
// accuracy table over a few dozen is bench/fit_accuracy).
#include "fit/fitstar.h"
#include "scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace qm::fit;

TEST(FitAccuracy, SimulatedNightsWithinAHundredthOfAWave)
{
    std::vector<double> errors;
    int named = 0, cases = 0;
    // 1008: a night where, free, the pixel scale halves and the defocus
    // doubles; 1027: one whose secondary astigmatism was read as astigmatism.
    for (unsigned seed : {1u, 2u, 3u, 4u, 1008u, 1027u}) {
        const fitsim::Case c = fitsim::randomCase(seed);
        FitResult r;
        ASSERT_TRUE(fitsim::fitCase(c, r)) << seed;
        for (int j = 5; j <= 11; ++j) {
            const double e = std::fabs(r.params.noll[std::size_t(j - 4)] - c.scene.noll[std::size_t(j - 4)]);
            errors.push_back(e);
            EXPECT_LT(e, 0.02) << "seed " << seed << " Noll " << j;
        }
        named += fitsim::largestGroup(r.params.noll) == c.largestGroup;
        ++cases;
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 0.005);
    EXPECT_LE(errors[errors.size() * 9 / 10], 0.01);
    EXPECT_EQ(named, cases);
}

} // namespace
