/*
 * Implements DoubleFft. The constructor checks the length and builds each stage's factors
 * cos/sin(pi k / half), stored one stage after another, plus a table of bit-reversed indices.
 * operator() reorders the data by that table, then runs radix-2 butterflies in place, with the
 * sign flipping each factor's imaginary part. transform2D runs operator() on every row, then on
 * the columns in blocks of eight, copied into contiguous lines and back.
 */
#include "engine/fftd.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace qm {

// max(n, 0) keeps a negative n from becoming a huge vector size before the check throws.
DoubleFft::DoubleFft(int n) : n_(n), reversed_(std::size_t(std::max(n, 0)))
{
    if (n < 2 || (n & (n - 1)) != 0)
        throw std::invalid_argument("DoubleFft: the length must be a power of two");
    // Stage half holds half factors at half - 1 .. 2 half - 2: n = 8 stores stages 1, 2 and 4 in 7
    // entries (n - 1 in all).
    for (int half = 1; half < n; half *= 2)
        for (int k = 0; k < half; ++k) {
            const double angle = std::numbers::pi * k / half;
            twRe_.push_back(std::cos(angle));
            twIm_.push_back(std::sin(angle));
        }
    for (int i = 0; i < n; ++i) {
        int r = 0;
        // Reverses log2(n) bits: for n = 8, i = 1 (001) gives r = 4 (100).
        for (int b = 1, v = i; b < n; b <<= 1, v >>= 1)
            r = (r << 1) | (v & 1);
        reversed_[std::size_t(i)] = r;
    }
}

void DoubleFft::operator()(double* __restrict re, double* __restrict im, int sign) const
{
    for (int i = 0; i < n_; ++i) {
        const int r = reversed_[std::size_t(i)];
        // Swapping only when r > i moves each pair once; a second swap would undo it.
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    const double s = sign < 0 ? -1.0 : 1.0;
    for (int half = 1; half < n_; half *= 2) {
        const double* wr = &twRe_[std::size_t(half - 1)];
        const double* wi = &twIm_[std::size_t(half - 1)];
        for (int start = 0; start < n_; start += 2 * half) {
            double* ar = re + start;
            double* ai = im + start;
            double* br = ar + half;
            double* bi = ai + half;
            for (int k = 0; k < half; ++k) {
                // Any sign that is not negative is taken as +1.
                const double c = wr[k], d = s * wi[k];
                const double tr = br[k] * c - bi[k] * d;
                const double ti = br[k] * d + bi[k] * c;
                br[k] = ar[k] - tr;
                bi[k] = ai[k] - ti;
                ar[k] += tr;
                ai[k] += ti;
            }
        }
    }
}

void DoubleFft::transform2D(std::vector<double>& re, std::vector<double>& im, int sign) const
{
    const std::size_t n = std::size_t(n_);
    if (re.size() != n * n || im.size() != n * n)
        throw std::invalid_argument("DoubleFft: the array is not n x n");
    for (std::size_t y = 0; y < n; ++y)
        (*this)(&re[y * n], &im[y * n], sign);
    // The columns eight at a time through contiguous lines.
    constexpr std::size_t kBlock = 8;
    // Allocated once per call and reused by every block; count covers n below eight.
    std::vector<double> lineRe(n * kBlock), lineIm(n * kBlock);
    for (std::size_t x0 = 0; x0 < n; x0 += kBlock) {
        const std::size_t count = std::min(kBlock, n - x0);
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t j = 0; j < count; ++j) {
                lineRe[j * n + y] = re[y * n + x0 + j];
                lineIm[j * n + y] = im[y * n + x0 + j];
            }
        for (std::size_t j = 0; j < count; ++j)
            (*this)(&lineRe[j * n], &lineIm[j * n], sign);
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t j = 0; j < count; ++j) {
                re[y * n + x0 + j] = lineRe[j * n + y];
                im[y * n + x0 + j] = lineIm[j * n + y];
            }
    }
}

} // namespace qm
