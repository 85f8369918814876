#pragma once
// The wavefront of the last synthesis for other programs: as a .wft file (the
// wavefront at focus, so "Do Not use null") and as a Zernike fit.

#include "engine/simstate.h"
#include "engine/zernike.h"

#include <string>

namespace qm {

// side x side samples across the pupil (0: the grid's own, 2 R + 1, but at
// least 201), in waves
// at the synthesis' wavelength; the telescope's diameter and radius of
// curvature (twice the focal length) in the trailing lines.
std::string WavefrontAsWft(const SimState& s, int side = 0);

// The least-squares fit over the open pupil of the ordering's first count
// terms (0: all of wyant's 49, else up to the ordering's count), at the
// synthesis' wavelength.
ZernikeFit FitWavefront(const SimState& s, ZernikeOrder order = ZernikeOrder::Wyant, int count = 0);

} // namespace qm
