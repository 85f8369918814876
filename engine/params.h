#pragma once
// The parameter table of a telescope: 18 entries of (value, enabled) in a
// fixed order, from resolution to focal ratio.

#include <array>
#include <cstddef>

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

// Sets an entry as the panel's boxes do: the value, and the entry enabled
// exactly when the value is not 0.
inline void SetParam(ParamTable& table, int index, double value)
{
    table[std::size_t(index)].Value = value;
    table[std::size_t(index)].Enabled = value != 0.0;
}

// The parameter table of a new telescope: the panel's start values.
ParamTable DefaultParams();

} // namespace qm
