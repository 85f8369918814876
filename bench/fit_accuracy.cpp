// The star-photo fit's accuracy table: fit_accuracy [CASES [FIRST [OVERSAMPLE]]]
// (QM_FIT_TERMS=1 in the environment prints each case's terms: true, fitted, sigma)
// fits that many simulated photos (tests/fit/scenes.h) and prints each case's errors, then the
// median and 90th percentile error of Noll 5 to 11 and the share of cases whose
// largest fault the fit names right. Exit 1 when the goals (0.01, 0.02, 95 %)
// are missed.
#include "fit/fitstar.h"
#include "fit/scenes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace qm::fit;
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int first = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int oversample = argc > 3 ? std::max(1, std::atoi(argv[3])) : 0;
    const char* groups[] = {"spherical", "astigmatism", "coma", "trefoil"};
    std::vector<double> errors;
    int named = 0;
    double seconds = 0.0;
    std::printf("case  seeing(l/D)  electrons  defocus  largest      named  worst error (Noll)  time\n");
    for (int k = first; k < first + count; ++k) {
        fitsim::Case c = fitsim::randomCase(unsigned(1000 + k));
        if (std::getenv("QM_FIT_PLAIN")) {   // no noise, the scale as stated: the model's own error
            c.scene.noise = false;
            c.statedScale = c.scene.pixelScaleArcsec;
        }
        if (std::getenv("QM_FIT_NO_HIGHER"))   // without the terms the fit does not model
            c.scene.noll.resize(8);
        FitResult r;
        const auto t0 = std::chrono::steady_clock::now();
        if (!fitsim::fitCase(c, r, oversample)) {
            std::printf("%4d  refused or no fit\n", k);
            continue;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds += s;
        double worst = 0.0;
        int worstJ = 0;
        for (int j = 5; j <= 11; ++j) {
            const double e = std::fabs(r.params.noll[std::size_t(j - 4)] - c.scene.noll[std::size_t(j - 4)]);
            errors.push_back(e);
            if (e > worst) {
                worst = e;
                worstJ = j;
            }
        }
        if (std::getenv("QM_FIT_TERMS"))
            for (int j = 4; j <= 11; ++j)
                std::printf("      Z%-2d true %8.4f  fitted %8.4f  sigma %.4f\n", j,
                            c.scene.noll[std::size_t(j - 4)],
                            j == 4 ? r.photos[0].defocus : r.params.noll[std::size_t(j - 4)],
                            r.sigma[std::size_t(j - 4)]);
        const bool right = fitsim::largestGroup(r.params.noll) == c.largestGroup;
        named += right;
        std::printf("%4d  %10.2f  %9.2g  %7.2f  %-11s  %-5s  %.4f (Z%d)  %.2f s\n", k,
                    c.scene.seeingArcsec / (550e-6 / 200.0 * 206264.806), c.scene.electrons, c.scene.noll[0],
                    groups[c.largestGroup], right ? "yes" : "NO", worst, worstJ, s);
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors.empty() ? 0.0 : errors[errors.size() / 2];
    const double p90 = errors.empty() ? 0.0 : errors[errors.size() * 9 / 10];
    std::printf("Noll 5-11: median error %.4f, 90th percentile %.4f waves RMS; largest fault named right in %d of %d; "
                "%.2f s a case (the photo made and fitted)\n",
                median, p90, named, count, seconds / count);
    return median <= 0.01 && p90 <= 0.02 && named >= 0.95 * count ? 0 : 1;
}
