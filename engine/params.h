#pragma once
// The parameter table of a telescope: 18 entries of (value, enabled) in a
// fixed order, from resolution to focal ratio.

#include <array>
#include <cstddef>
#include <string>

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

// The user's list holds at most this many telescopes (and so does a telescope file).
inline constexpr int kMaxListedTelescopes = 50;

// A telescope of the user's list, as the list and telescope files hold it.
struct NamedTelescope {
    std::string name;
    ParamTable params = DefaultParams();
    bool operator==(const NamedTelescope&) const = default;
};

// The largest magnitude of the values without a natural limit (the
// aberrations in waves).
inline constexpr double kUnlimitedParam = 1e9;

// What a parameter may hold: its keyword in telescope files, its range
// (inclusive) and the decimals the panel shows and the value is held to.
struct ParamRange {
    const char* keyword;
    double lo, hi;
    int decimals;
};

// In the order of the parameter table: the one place these ranges are set
// (the panel's boxes, the command line's options and telescope files read them).
inline constexpr std::array<ParamRange, kParamCount> kParamRanges = {{
    {"resolution", 5, 20, 2},
    {"aperture", 5, 1000, 0},
    {"obstruction", 0, 95, 2},
    {"focus", -20, 20, 2},
    {"coma", -kUnlimitedParam, kUnlimitedParam, 2},
    {"comaAngle", 0, 360, 0},
    {"astig", -kUnlimitedParam, kUnlimitedParam, 2},
    {"astigAngle", 0, 360, 0},
    {"lsa", -kUnlimitedParam, kUnlimitedParam, 2},
    {"hsa", -kUnlimitedParam, kUnlimitedParam, 2},
    {"pinch", -kUnlimitedParam, kUnlimitedParam, 2},
    {"pinchAngle", 0, 360, 0},
    {"tube", -kUnlimitedParam, kUnlimitedParam, 2},
    {"tubeRadius", 0.1, 0.9, 2},
    {"chromaLateral", -kUnlimitedParam, kUnlimitedParam, 2},
    {"chromaShift", -kUnlimitedParam, kUnlimitedParam, 2},
    {"turbulence", 0, 2, 2},
    {"focalRatio", 3.5, 20, 2},
}};

} // namespace qm
