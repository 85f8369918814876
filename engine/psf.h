#pragma once
#include "engine/fft.h"
#include "engine/format.h"
#include "engine/simstate.h"

#include <optional>

namespace qm {

// What a transform of the pupil makes beside the intensity, its peak and total.
struct PsfRequest {
    // The grey star picture in DisplayDib; without it only the unit-sum PsfImage.
    bool drawPicture = true;
    // SpecRe keeps the intensity in transform order as well (for the MTF).
    bool keepIntensity = false;
    // >= 0 (with drawPicture, without keepIntensity): only the picture's
    // column X (0 <= X < 512) is painted; the rest of DisplayDib is left as it was.
    int column = -1;
    // The peak the picture's white stands for when it is brighter than the
    // star's own (pictures shown on one scale: compared telescopes, the halves
    // of a pair, the columns of a slice). Unset: the inputs' choice
    // (FixedPsfMax when UseFixedPsfMax).
    std::optional<float> brightnessReference;
};

// Intensity of the transformed pupil: peak, total, the centred unit-sum PsfImage
// and the grey star picture in DisplayDib. Logs the peak.
void ComputePsf(SimState& s);

// The star path: exactly what copying PupilRe / PupilIm into SpecRe / SpecIm,
// Fft2D and ComputePsf leave behind (PsfImage, the peak, total and picture),
// with the copy, the all-zero rows and columns and a separate intensity pass
// left out. With keepIntensity SpecRe holds the intensity over the transform's
// indices 0 .. N-1 as well, for the MTF; otherwise SpecRe, like SpecIm, holds
// work values.
void TransformPupilAndComputePsf(SimState& s, bool drawPicture = true, bool keepIntensity = false);
void TransformPupilAndComputePsf(SimState& s, const PsfRequest& request);

// The same for any source planes, read as a transform plan's band reads them: what copying
// them into the spectrum planes, Fft2D (in the given direction) and ComputePsf leave behind.
void TransformAndComputePsf(SimState& s, const Plane& srcRe, const Plane& srcIm, int bandLo, int bandHi,
                            bool drawPicture, bool keepIntensity = false,
                            FftDirection direction = FftDirection::Forward);

// The display transfer table from panel.GammaSpin and panel.GammaSlopeSpin.
void BuildGammaTable(SimState& s);


} // namespace qm
