#pragma once
#include "engine/simstate.h"

namespace qm {

// The air's turbulence as a Kolmogorov phase screen: an optical path in waves
// at 555 nm over the screen's plane, one sample every kScreenSampleMm of the
// aperture (the pupil reads it at 256 + x aperture 0.2 for x in pupil radii).
inline constexpr double kScreenSampleMm = 2.5;

// The Fried length r0 (mm, at 555 nm) a turbulence strength gives: 32 mm at
// strength 0.5, shrinking as strength^(-6/5) (the screen's path scales with
// the strength, and r0 goes as the path's -6/5 power). Infinite at 0.
double FriedLengthMm(double strength);

// The long-exposure seeing (full width at half maximum, arc-seconds) at
// 555 nm a strength gives: 0.98 lambda / r0.
double SeeingFwhmArcsec(double strength);

// Draws a new screen into TurbScreen when TurbRequested differs from the
// strength of the current one: the Fourier method on a 512-sample period
// (1.28 m) with four levels of subharmonics for the scales beyond it (Lane,
// Glindemann and Dainty 1992), so that its structure function follows
// 6.88 (r / r0)^(5/3) up to the largest aperture. A non-zero TurbulenceSeed
// always draws the same screen.
void GenerateTurbulence(SimState& s);

// The next synthesis draws a new screen whatever the strength: from seed
// (0: from the clock).
void NewSeeingScreen(SimState& s, std::uint32_t seed);

} // namespace qm
