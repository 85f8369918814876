#pragma once
// The Ronchi and Foucault tests on a star: the pupil seen through a mask in a
// plane near focus. The pupil field (the wavefront of the last synthesis,
// every term, seeing and measured data included) with the defocus that moves
// the observing plane by d from focus (|d| / (8 F^2 lambda) waves of r^2,
// positive d outside focus as the panel's focus is), transformed to that
// plane, multiplied by the mask, transformed back to the pupil; the intensity
// there is the picture.
//
// Directions in the mask plane are those of the pupil as the wavefront map
// shows it (x to the right, y down): inside focus a zone on the left of the
// pupil still sends its light to the left.

#include "engine/simstate.h"

#include <string>
#include <vector>

namespace qm {

struct KnifeTestMask {
    enum class Kind { Grating, Knife };
    Kind kind = Kind::Grating;
    double offsetMm = -8.0;        // the mask plane's distance from focus, outside positive
    double linesPerMm = 3.9;       // grating: clear and opaque bars of equal width
    double angleDeg = 0.0;         // grating: 0 = vertical lines; knife: 0 = it comes from the left,
                                   // turning counter-clockwise on the picture
    double knifeMicrometres = 0.0; // knife: its edge's distance from the axis
};

// The pupil as the test shows it: side x side samples over the pupil's
// square, the pupil's radius radius samples about the centre (side - 1) / 2,
// element (x, y) of the map's picture coordinates at y * side + x (x right,
// y down); intensity 1 is the open pupil without a mask, 0 outside it.
struct KnifeTestPicture {
    Status status;
    int side = 0;
    int radius = 0;
    std::vector<float> intensity;
    // The sampling that was chosen: the grid's pupil radius, the largest
    // change of W between neighbouring samples (waves), and the mask plane's
    // sample (mm).
    int pupilSamples = 0;
    double largestStep = 0.0;
    double planeSampleMm = 0.0;
};

// Sampling: N = 512; the pupil's radius R makes the largest change of W
// between neighbouring samples at most a third of a wave (so the light lands
// well within the plane the transform holds, without wrapping) and
// leaves a grating period at least eight samples of the mask plane and the
// knife's edge inside it. A mask no radius can sample is refused with the
// reason. The last synthesis' wavefront is used at 555 nm.
KnifeTestPicture ComputeKnifeTest(SimState& s, const KnifeTestMask& mask, int side);

} // namespace qm
