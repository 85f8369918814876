#pragma once
// Radix-2 complex FFT on the line buffers, and the 2-D transform of SpecRe / SpecIm.
// The forward transform has a positive exponent and no scaling; data and twiddles
// are single precision, twiddles come from the angle recurrence only.

#include "engine/simstate.h"

namespace qm {

// Fills BitRevTable[0 .. N] with the log2(N)-bit reversal of each index, N =
// FftSize. The table belongs to its size: every transform rebuilds it first
// when FftSize has changed since, so no caller needs to.
void BuildBitRevTable(SimState& s);

// The transform's direction: the forward one has the positive exponent, the
// backward one the negative; neither is scaled.
enum class FftDirection { Forward = 1, Backward = -1 };

// In place on LineRe / LineIm; input in bit-reversed order, output in natural order.
void Fft1D(SimState& s, FftDirection direction = FftDirection::Forward);

// Fft1D backward, then entries 0 .. 511 scaled by 1/512.
void InverseFft1D(SimState& s);

// Called after each batch of eight rows x0 .. x0 + 7 of an intensity is
// final, in ascending order: any callable taking the row, held by reference
// (it must outlive the transform) and called without allocation.
class RowsHook {
public:
    RowsHook() = default;
    template <typename F>
    RowsHook(F& f) : call_([](void* c, int x0) { (*static_cast<F*>(c))(x0); }), context_(&f)
    {
    }
    explicit operator bool() const { return call_ != nullptr; }
    void (*function() const)(void*, int) { return call_; }
    void* context() const { return context_; }

private:
    void (*call_)(void*, int) = nullptr;
    void* context_ = nullptr;
};

// What a forward 2-D transform reads and what it leaves. Lines are transformed
// along the first index, then along the second, in lockstep SIMD batches (on
// two threads at N = 512); every result is bit-identical to copying the
// sources into SpecRe / SpecIm (what the plan says is zero, zeroed) and
// running Fft2DReference.
struct TransformPlan {
    // The sources; null: SpecRe / SpecIm themselves (in place).
    const Plane* re = nullptr;
    const Plane* im = nullptr;
    // Only the source columns of the 16-wide batches that meet bandLo .. bandHi
    // are read; every other column is taken as +0.0. Likewise source rows
    // outside rowLo .. rowHi, without being read.
    int bandLo = 0, bandHi = kPlaneSide - 1;
    int rowLo = 0, rowHi = kPlaneSide - 1;
    enum class Result {
        Spectrum,          // SpecRe / SpecIm hold the transform
        Intensity,         // SpecRe holds im^2 + re^2 as ComputePsf leaves it; SpecIm work values
        FramedIntensity,   // the intensity goes to PsfImage, centred as ComputePsf centres its
                           // unit-sum image (index i at i + 256 below N / 2, at i - N + 256 from
                           // there; N >= 32); SpecRe and SpecIm hold work values
    };
    Result result = Result::Spectrum;
    // Intensity results: raised to the largest intensity, and the hook after
    // every eight rows.
    float* peak = nullptr;
    RowsHook afterRows{};
    FftDirection direction = FftDirection::Forward;
    // The transform's side; 0: the state's FftSize.
    int size = 0;
};

// The transform (no scaling) the plan describes.
void Transform2D(SimState& s, const TransformPlan& plan);

// In place on SpecRe / SpecIm over indices 0 .. N-1.
inline void Fft2D(SimState& s)
{
    Transform2D(s, {});
}

// The plain routine: one line at a time through LineRe / LineIm with Fft1D.
void Fft2DReference(SimState& s, FftDirection direction = FftDirection::Forward);

// The state's second thread for splitting transforms and other row work,
// made on first use; null when transforms are not split or the machine has
// one core.
HelperThread* TransformHelperOf(SimState& s);

// What the processor (and its operating system) can run, and which builds the
// state's kernel choice (SimState::Kernel) runs. AVX-512 implies AVX2 here.
bool CpuHasAvx2();
bool CpuHasAvx512();
bool KernelRuns(FftKernel k);
bool UseAvx2Kernels(const SimState& s);
bool UseAvx512Kernels(const SimState& s);

} // namespace qm
