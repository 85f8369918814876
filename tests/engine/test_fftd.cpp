// The double-precision transform against the direct sum, both directions, one
// and two axes; lengths that are not powers of two are refused.
#include "engine/fftd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

TEST(DoubleFft, MatchesTheDirectSumOnOneAndTwoAxes)
{
    // Lengths 2, 8 and 64 each run with both signs; the tolerances grow as n squared, since the
    // rounding of the transform and of the direct sum both grow with the length.
    for (int n : {2, 8, 64}) {
        const qm::DoubleFft fft(n);
        for (int sign : {+1, -1}) {
            // The plane holds n x n values in rows of n (index y * n + x); the one-axis check
            // takes only its first row.
            std::vector<double> re(std::size_t(n) * n), im(re.size());
            for (std::size_t i = 0; i < re.size(); ++i) {
                re[i] = std::sin(0.37 * double(i) + 1.0) + 0.1 * double(i % 5);
                im[i] = std::cos(1.3 * double(i));
            }
            // One axis: the first row alone.
            std::vector<double> r1(re.begin(), re.begin() + n), i1(im.begin(), im.begin() + n);
            fft(r1.data(), i1.data(), sign);
            for (int k = 0; k < n; ++k) {
                std::complex<double> e = 0.0;
                for (int j = 0; j < n; ++j)
                    e += std::complex<double>(re[std::size_t(j)], im[std::size_t(j)]) *
                         std::polar(1.0, sign * 2 * std::numbers::pi * j * k / n);
                EXPECT_NEAR(r1[std::size_t(k)], e.real(), 1e-12 * n * n) << n;
                EXPECT_NEAR(i1[std::size_t(k)], e.imag(), 1e-12 * n * n) << n;
            }
            // Both axes, at a few outputs.
            std::vector<double> r2 = re, i2 = im;
            fft.transform2D(r2, i2, sign);
            // The outputs are the zero frequency, the last column of the first row, and a point on
            // the middle row n/2; for n = 2 the last two are the same bin.
            for (auto [ky, kx] : {std::pair{0, 0}, std::pair{1, n - 1}, std::pair{n / 2, 1}}) {
                std::complex<double> e = 0.0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        e += std::complex<double>(re[std::size_t(y) * n + x], im[std::size_t(y) * n + x]) *
                             std::polar(1.0, sign * 2 * std::numbers::pi * double(x * kx + y * ky) / n);
                EXPECT_NEAR(r2[std::size_t(ky) * n + kx], e.real(), 1e-11 * n * n) << n;
                EXPECT_NEAR(i2[std::size_t(ky) * n + kx], e.imag(), 1e-11 * n * n) << n;
            }
        }
    }
    EXPECT_THROW(qm::DoubleFft(12), std::invalid_argument);
    EXPECT_THROW(qm::DoubleFft(1), std::invalid_argument);
    std::vector<double> wrong(10), alsoWrong(10);
    // Ten elements is not n x n = 16 for a length-4 transform, so transform2D refuses the planes.
    EXPECT_THROW(qm::DoubleFft(4).transform2D(wrong, alsoWrong), std::invalid_argument);
}

} // namespace
