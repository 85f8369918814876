#pragma once
// The parameter table of a telescope: 18 entries of (value, enabled) in a
// fixed order, from resolution to focal ratio.

#include <array>

namespace qm {

enum ParamIndex : int {
    prmResolution = 0,
    prmAperture,
    prmObstruction,
    prmFocus,
    prmComa,
    prmComaAngle,
    prmAstig,
    prmAstigAngle,
    prmLSA,
    prmHSA,
    prmPinch,
    prmPinchAngle,
    prmTube,
    prmTubeRadius,
    prmChromaLateral,
    prmChromaShift,
    prmTurbulence,
    prmFocalRatio,
    kParamCount
};

struct Param {
    double Value = 0.0;
    bool Enabled = false;
    bool operator==(const Param&) const = default;
};

using ParamTable = std::array<Param, kParamCount>;

// The parameter table of a new telescope: the panel's start values.
ParamTable DefaultParams();

} // namespace qm
