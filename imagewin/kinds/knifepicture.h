#pragma once
// What the Ronchi and Foucault kinds share: the test computed on the last
// synthesis and painted through the gamma curve.

#include "engine/knifetest.h"
#include "imagewin/picturerequest.h"

namespace qm {

// The pupil through the mask as a grey picture of the window's size; the
// label says where the mask stands and how the pupil was sampled.
PictureResult ComputeKnifePicture(SimState& s, const PictureInputs& in, const KnifeTestMask& mask,
                                  const std::string& what);

} // namespace qm
