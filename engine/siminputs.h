#pragma once
// What a computation starts from, in four parts: what the user sets, how the
// engine computes, what one picture asks, and what is worked out from the
// inputs and kept (tables, the seeing screen, measured data as read). One
// copyable value: a second engine state takes all of it by one assignment.

#include "engine/aligned.h"
#include "engine/params.h"
#include "engine/plane.h"
#include "engine/wftfile.h"
#include "engine/zernike.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// The wavelengths of a chromatic image at start: 486, 546 and 656 nm, one flag
// per whole nanometre from 400 to 700.
inline std::array<bool, 301> DefaultSelectedWavelengths()
{
    std::array<bool, 301> f{};
    f[486 - 400] = f[546 - 400] = f[656 - 400] = true;
    return f;
}

// What the engine reads from the main window's controls. The user interface keeps
// it current; the command-line renderer and the tests fill it directly.
struct PanelInputs {
    double ScreenCirclePx = 147.0;    // pixels of a 5 cm circle on the screen
    double ViewDistanceSpin = 57.0;   // cm
    double XShift = 0.0;              // mm, misalignment
    double YShift = 0.0;              // mm
    bool UseMeasuredOpd = false;      // the OPD files (one per colour) are used
    bool UseProfileBox = false;
    std::string OpdDirectory;         // the folder the OPD files are looked up in
    double GammaSpin = 0.45;
    double GammaSlopeSpin = 4.5;
};

// Which vector kernels the transform and the PSF mapping use. Auto picks the
// widest the processor has (AVX-512, else AVX2, else generic); the others let
// tests compare the builds. Avx512 runs the AVX2 build where it has no own code.
enum class FftKernel { Auto, Generic, Avx2, Avx512 };

inline constexpr int kGammaEntries = 1001;

// What the user sets: the telescope, the controls, the measured data and sets
// chosen, the colour star's wavelengths. The desktop edits these through the
// telescope model; the command line and the tests fill them directly.
struct UserInputs {
    ParamTable Params = DefaultParams();
    PanelInputs panel;
    std::uint16_t FftSize = 512;
    std::string BlueOpdFile, GreenOpdFile, RedOpdFile;
    std::string MirrorProfileFile;
    // A Zernike coefficient set, and an interferometry wavefront file on the
    // pupil (shared, never changed once made): each a source of its own, added
    // to every picture while used.
    ZernikeSet Zernike;
    std::shared_ptr<const MeasuredWavefront> Wft;
    bool UseWft = false;
    // One flag per whole nanometre from 400 to 700: the wavelengths a chromatic
    // image sums. The program starts with 486, 546 and 656 nm.
    std::array<bool, 301> SelectedWavelengths = DefaultSelectedWavelengths();
    // The last lateral and longitudinal colour entered in the chromatic controls.
    double ChromaLateralValue = 0.0;
    double ChromaShiftValue = 0.0;
};

// The measured-data file of a colour: 1 blue, 3 red, any other the primary
// (green) one.
inline const std::string& OpdFileOf(const UserInputs& in, int channel)
{
    return channel == 1 ? in.BlueOpdFile : channel == 3 ? in.RedOpdFile : in.GreenOpdFile;
}
inline std::string& OpdFileOf(UserInputs& in, int channel)
{
    return const_cast<std::string&>(OpdFileOf(std::as_const(in), channel));
}

// How the engine computes; tests compare the ways.
struct EngineChoices {
    FftKernel Kernel = FftKernel::Auto;
    // A wavefront of the radius alone, about the centre, is worked out once for
    // the eight mirror images of a sample (the same sums, so the same bits);
    // off, every sample is worked out itself.
    bool ShareRadialSamples = true;
    // Auto images a star from a fine pupil when the grid cannot carry its
    // wavefront; Never keeps every star on the grid, Always takes the fine pupil
    // for every star. FinePupilRadiusSetting, when not 0, is the fine pupil's
    // radius instead of the one the wavefront asks for.
    enum class FinePupilUse { Auto, Never, Always };
    FinePupilUse FinePupil = FinePupilUse::Auto;
    int FinePupilRadiusSetting = 0;
    // 0 draws each new seeing screen from the clock; any other value makes the
    // screens reproducible (tests, scripted atlases).
    std::uint32_t TurbulenceSeed = 0;
};

// What one picture asks of a synthesis beyond the user's inputs.
struct PictureChoices {
    // The wavelength (nm) of the synthesis.
    int Wavelength = 555;
    // The brightness reference of pictures shown on one scale (a pair, a slice).
    float FixedPsfMax = 0.0f;
    bool UseFixedPsfMax = false;
};

// Worked out from the inputs and kept: the sampling, the tables, the seeing
// screen, and the measured data as read from their files.
struct DerivedInputs {
    double ArcsecPerPixel = 0.1;
    int MaxAperture = 825;
    // The bit-reversal of each index for BitRevSize-point transforms; a
    // transform of another size rebuilds it.
    std::array<std::int32_t, kPlaneSide> BitRevTable{};
    int BitRevSize = 0;
    std::array<float, kGammaEntries> GammaTable{};
    double TurbRequested = 0.0;
    double TurbGenerated = 0.0;
    // The screen and the number of its drawing (0 for a new state's zero screen,
    // else a number no other drawing in the process has): a copy takes the
    // screen only when it is another drawing.
    ScreenPlane TurbScreen;
    int LastOpdChannel = 0;
    int OpdRadius = 0;
    int OpdWavelength = 0;
    bool OpdMaskPresent = false;
    Plane OpdMap, OpdMask;
    std::array<float, kPlaneSide> MirrorProfile{};
    float MirrorProfileScale = 1.0f;
};

struct SimInputs : UserInputs, EngineChoices, PictureChoices, DerivedInputs {};

} // namespace qm
