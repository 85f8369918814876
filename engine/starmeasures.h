#pragma once
// The measures of a computed star: its radial profile and encircled energy,
// its Strehl ratio and its MTF along the grid axes.

#include "engine/simstate.h"

#include <vector>

namespace qm {

// Radial profile of a centred unit-sum PSF plane (each sample's share of all
// the star's light, in the frame or not): ring means scaled so that the centre
// equals the Strehl ratio, and the share of the light inside each ring radius.
struct PsfProfile {
    double strehl = 0.0;
    std::vector<double> radiusArcsec;   // N div 8 points, ring i at i / resolution
    std::vector<double> psf;
    std::vector<double> encircled;
};
PsfProfile RadialProfile(const Plane& psf, float peak, int sampleCount, int fftSize,
                         double resolution);

// Strehl ratio of a PSF: the peak over the peak of a perfect pupil of the same
// sampling, (sqrt(peak) / count)^2.
double StrehlRatio(float peak, int sampleCount);

// MTF along the two grid axes from the intensity that TransformPupil left in
// SpecRe (SpecIm and SpecRe are overwritten). N/2 points each.
struct MtfCurves {
    std::vector<float> frequency;
    std::vector<float> curve1;   // along the second plane index
    std::vector<float> curve2;   // along the first plane index
    bool undersampled = false;   // curve1 still above 0.05 at its last point
};
MtfCurves ComputeMtf(SimState& s);

} // namespace qm
