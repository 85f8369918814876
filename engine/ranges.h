#pragma once
// The ranges a box of the windows and an option of the command line share,
// written once (the telescope's own parameters have theirs in params.h):
// lower and upper end, decimals (0: whole numbers) and the start value.

namespace qm {

struct NumberRange {
    double lo, hi;
    int decimals;
    double start;
};

inline constexpr NumberRange kShiftRange{-40, 40, 1, 0};                // misalignment, mm
inline constexpr NumberRange kDefocusRange{0, 10, 1, 2.0};              // intra/extra pair, waves
inline constexpr NumberRange kSeparationRange{0, 50, 1, 2.0};           // double star, arc-seconds
inline constexpr NumberRange kPositionAngleRange{0, 360, 0, 0};         // double star, degrees
inline constexpr NumberRange kMagnitudeRange{-30, 30, 2, 0};            // double star
inline constexpr NumberRange kFringesRange{1, 50, 0, 10};               // interferogram bars
inline constexpr NumberRange kZoomRange{5, 1000, 0, 250};               // eyepiece zoom position (250: 1x)
inline constexpr NumberRange kPlanetResolutionRange{5, 20, 1, 10};      // pixels per arc-second
inline constexpr NumberRange kGammaRange{0.1, 0.95, 2, 0.45};
inline constexpr NumberRange kGammaSlopeRange{0, 10, 2, 4.5};
inline constexpr NumberRange kScreenCircleRange{50, 370, 0, 147};       // pixels of a 5 cm circle
inline constexpr NumberRange kViewDistanceRange{1, 10000, 2, 57};       // cm
inline constexpr NumberRange kSliceFocusRange{0, 8, 1, 4};              // waves either side of focus
inline constexpr NumberRange kSliceWidthRange{64, 512, 0, 256};         // pixels
inline constexpr NumberRange kSliceHeightRange{64, 512, 0, 128};        // pixels
inline constexpr NumberRange kSliceApertureRange{10, 100, 0, 50};       // percent of the largest
inline constexpr NumberRange kConicRange{-1000, 1000, 4, -1};           // the --wft null's mirror

} // namespace qm
