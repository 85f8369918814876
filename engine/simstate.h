#pragma once
// The one simulation state of the program: the parameter table, the derived
// scalars, the work planes, the display surface and the bookkeeping of the
// turbulence screen and the measured wavefronts. The application owns one
// instance for the whole run and passes it by reference; tests build their own.

#include "engine/display.h"
#include "engine/finework.h"
#include "engine/params.h"
#include "engine/status.h"
#include "engine/helperthread.h"
#include "engine/plane.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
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
    double ApertureSpin = 100.0;      // mm
    double ResolutionSpin = 10.0;     // pixels per arc-second
    double RxSlider1 = 147.0;         // pixels of a 5 cm circle on the screen
    double ViewDistanceSpin = 57.0;   // cm
    double XShift = 0.0;              // mm, misalignment
    double YShift = 0.0;              // mm
    bool UseOPDcheckbox = false;
    bool UseProfileBox = false;
    std::string OpdDirectory;         // the folder the OPD files are looked up in
    double GammaSpin = 0.45;
    double GammaSlopeSpin = 4.5;
};

// Which vector kernels the transform and the PSF mapping use. Auto picks the
// widest the processor has (AVX-512, else AVX2, else generic); the others let
// tests compare the builds. Avx512 runs the AVX2 build where it has no own code.
enum class FftKernel { Auto, Generic, Avx2, Avx512 };

// Three channels of planet work, red, green and blue, each on cache lines.
using PlanetChannels = std::array<std::vector<float, CacheLineAllocator<float>>, 3>;

inline constexpr int kGammaEntries = 1001;

class SimState {
public:
    SimState();
    SimState(const SimState&) = delete;
    SimState& operator=(const SimState&) = delete;

    // --- parameters and inputs -------------------------------------------------
    ParamTable Params = DefaultParams();
    PanelInputs panel;
    std::uint16_t FftSize = 512;
    int Wavelength = 555;

    // --- derived scalars ---------------------------------------------------------
    double ArcsecPerPixel = 0.1;
    int MaxAperture = 825;
    double ViewMagnification = 0.0;
    int PupilRadius = 0;
    double WavePeak = 0.0;
    double WaveValley = 0.0;
    double WaveRms = 0.0;
    int PupilSampleCount = 0;
    float PsfMax = 0.0f;
    float PsfTotal = 0.0f;
    float LastPsfMax = 0.0f;
    float FixedPsfMax = 0.0f;
    bool UseFixedPsfMax = false;

    // --- work planes ------------------------------------------------------------------
    Plane ZeroPlane;
    // WaveMap, PupilRe and PupilIm are written by SynthesizePupil only, which
    // clears just the square its previous pupil occupied (PupilDirtyLo ..
    // PupilDirtyHi in both indices). Code that writes them otherwise must call
    // markPupilPlanesDirty().
    Plane WaveMap;
    Plane PupilRe, PupilIm;
    int PupilDirtyLo = 0;
    int PupilDirtyHi = -1;
    void markPupilPlanesDirty()
    {
        PupilDirtyLo = 0;
        PupilDirtyHi = kPlaneSide - 1;
    }
    Plane SpecRe, SpecIm;
    Plane PsfImage;
    Plane ConvRe, ConvIm;
    Plane TurbScreen;
    Plane OpdMap, OpdMask;
    // A wavefront of the radius alone, about the centre, is worked out once for
    // the eight mirror images of a sample (the same sums, so the same bits);
    // off, every sample is worked out itself (tests compare the two).
    bool ShareRadialSamples = true;
    struct RadialSample {
        double W;
        float re, im;
    };
    std::vector<RadialSample> RadialSamples;      // [max(|m|,|i|) * (R + 1) + min(|m|,|i|)]
    std::vector<std::uint8_t> RadialSampleKnown;  // the same indices: already worked out

    // --- star images from a fine pupil (finepupil.h) -------------------------------------
    // Auto images a star from a fine pupil when the grid cannot carry its
    // wavefront; Never keeps every star on the grid, Always takes the fine pupil
    // for every star (tests compare the two). FinePupilRadiusSetting, when not
    // 0, is the fine pupil's radius instead of the one the wavefront asks for.
    enum class FinePupilUse { Auto, Never, Always };
    FinePupilUse FinePupil = FinePupilUse::Auto;
    int FinePupilRadiusSetting = 0;
    // Of the last star: the largest step of W between neighbouring grid samples
    // (waves) and the fine pupil's radius (0 when it was imaged on the grid).
    double PupilStep = 0.0;
    int FinePupilRadius = 0;
    std::unique_ptr<FinePupilWork> FineWork;

    // --- 1-D transform buffers ----------------------------------------------------------
    std::array<float, kPlaneSide> LineRe{};
    std::array<float, kPlaneSide> LineIm{};
    std::array<std::int32_t, kPlaneSide> BitRevTable{};
    int FftSign = 1;
    FftKernel Kernel = FftKernel::Auto;
    // 512-point 2-D transforms share each pass with a second thread on a
    // machine with two cores (the result is the same); the thread is made on
    // first use and lives with the state.
    bool SplitTransforms = true;
    std::unique_ptr<HelperThread> TransformHelper;
    // The second engine state and its thread for work shared between two
    // cores (SecondEngine), kept so that their planes are not made again for
    // every picture.
    std::unique_ptr<SimState> SecondState;
    std::unique_ptr<HelperThread> SecondThread;

    // --- display ------------------------------------------------------------------------
    // The picture surface, DisplayDib.at(x, y):
    // each 0xffRRGGBB, so it can be shown without conversion.
    DisplaySurface DisplayDib;
    std::array<float, kGammaEntries> GammaTable{};

    // --- turbulence -----------------------------------------------------------------------
    double TurbRequested = 0.0;
    double TurbGenerated = 0.0;
    // Which drawing TurbScreen holds: 0 for the zero screen of a new state,
    // else a number no other drawing in the process has. TurbScreen is
    // written only by GenerateTurbulence (and copyInputsFrom), so two states
    // with the same number hold the same screen.
    std::uint64_t TurbScreenDrawing = 0;
    // 0 draws each new screen from the clock; any other value makes the screens
    // reproducible (tests, scripted atlases).
    std::uint32_t TurbulenceSeed = 0;

    // --- measured wavefronts ---------------------------------------------------------------
    std::string BlueOpdFile, GreenOpdFile, RedOpdFile;
    int OpdChannel = 0;
    int LastOpdChannel = 0;
    int PlanetChannel = 0;
    // Work buffers of RenderPlanet, kept so that later renders reuse their
    // memory instead of faulting in fresh pages.
    std::vector<double> PlanetRoots;
    PlanetChannels PlanetPlanes;
    int OpdRadius = 0;
    int OpdWavelength = 0;
    bool OpdMaskPresent = false;
    std::array<float, kPlaneSide> MirrorProfile{};
    float MirrorProfileScale = 1.0f;
    std::string MirrorProfileFile;

    // --- chromatic images -----------------------------------------------------------------
    // One flag per whole nanometre from 400 to 700: the wavelengths a chromatic
    // image sums. The program starts with 486, 546 and 656 nm.
    std::array<bool, 301> SelectedWavelengths = DefaultSelectedWavelengths();
    // The last lateral and longitudinal colour entered in the chromatic controls.
    double ChromaLateralValue = 0.0;
    double ChromaShiftValue = 0.0;

    // Set by Escape in any image window; long computations that poll it stop.
    bool AbortRequested = false;

    // --- what the engine tells the user interface ----------------------------------------
    std::string Label21;   // misalignment coma
    std::string Label22;   // misalignment astigmatism
    std::function<void(const std::string&)> onLog;
    std::function<void()> onHideIntro;

    // Makes this state a second engine for a computation split in two: the
    // telescope, the controls, the tables, the seeing screen, the measured
    // wavefront data and the brightness reference of from; nothing of the
    // user interface (no log, no callbacks).
    void copyInputsFrom(const SimState& from);

    void log(const std::string& line) const
    {
        if (onLog)
            onLog(line);
    }
};

} // namespace qm
