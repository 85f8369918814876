#pragma once
// Radix-2 complex transforms in double precision on split real and imaginary
// arrays, of any power-of-two length: for work the picture engine's
// single-precision 512-point transforms do not fit (the seeing screen, the
// star-photo fit). A plan owns its factors; calls share nothing.
#include <vector>

namespace qm {

class DoubleFft {
public:
    // n: a power of two, at least 2.
    explicit DoubleFft(int n);
    int size() const { return n_; }

    // In place: sum over j of x_j exp(sign 2 pi i j k / n), sign +1 or -1,
    // no scaling.
    void operator()(double* re, double* im, int sign = +1) const;

    // The same along both axes of an n x n array, row y at y * n.
    void transform2D(std::vector<double>& re, std::vector<double>& im, int sign = +1) const;

private:
    int n_;
    std::vector<double> twRe_, twIm_;   // stage "half" at half - 1 .. 2 half - 2
    std::vector<int> reversed_;
};

} // namespace qm
