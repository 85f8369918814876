#pragma once
// What the Ronchi and Foucault kinds share: the test computed on the last
// synthesis and painted through the gamma curve.

#include "engine/knifetest.h"
#include "pictures/picturerequest.h"

namespace qm {

// What both windows are: the pupil filling the window with the mask's
// controls along the top, an information line, Live seeing; nothing to zoom,
// balance or save as data.
constexpr KindTraits KnifeTestTraits(PictureKind kind)
{
    return {.kind = kind,
            .spinRole = SpinRole::Hidden,
            .zoomBar = false,
            .colourBalanceOnUpdate = false,
            .colourTool = false,
            .label = LabelUse::Result,
            .labelBelow = true,
            .liveSeeing = true,
            .starFigures = false,
            .data = DataPlane::None};
}

// The pupil through the mask as a grey picture of the window's size; the
// label says where the mask stands and how the pupil was sampled.
PictureResult ComputeKnifePicture(SimState& s, const PictureInputs& in, const KnifeTestMask& mask,
                                  const std::string& what);

} // namespace qm
