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
#include "engine/siminputs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qm {

// Three channels of planet work, red, green and blue, each on cache lines.
using PlanetChannels = std::array<std::vector<float, CacheLineAllocator<float>>, 3>;

// What the last synthesis and its star leave to read: the pupil's figures,
// the star's brightness and the fine pupil's sampling. A computation made on
// a state of its own hands them to its caller's by one assignment.
struct SynthesisRecord {
    // The focus (waves) the last synthesis was asked for in place of the
    // telescope's; NaN when it took the telescope's.
    double SynthesisFocus = std::numeric_limits<double>::quiet_NaN();
    double ViewMagnification = 0.0;
    int PupilRadius = 0;
    double WavePeak = 0.0;
    double WaveValley = 0.0;
    double WaveRms = 0.0;
    int PupilSampleCount = 0;
    float PsfMax = 0.0f;
    float PsfTotal = 0.0f;
    float LastPsfMax = 0.0f;
    // Of the last star: the largest step of W between neighbouring grid samples
    // (waves) and the fine pupil's radius (0 when it was imaged on the grid).
    double PupilStep = 0.0;
    int FinePupilRadius = 0;
};

// The state is built from named parts: the inputs (SimInputs, one copyable
// value a second state takes by one assignment), the record of the last
// synthesis, and below, the work planes, the display and the workspace, which
// are never copied.
class SimState : public SimInputs, public SynthesisRecord {
public:
    SimState();
    // A state for these inputs: its tables (bit reversal, gamma) follow them.
    // Its log lines go to `log` (none when empty).
    explicit SimState(const SimInputs& inputs, std::function<void(const std::string&)> log = nullptr);
    SimState(const SimState&) = delete;
    SimState& operator=(const SimState&) = delete;

    // How many pupils this state has synthesised (a picture makes one; tests count them).
    long PupilSyntheses = 0;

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
    struct RadialSample {
        double W;
        float re, im;
    };
    std::vector<RadialSample> RadialSamples;      // [max(|m|,|i|) * (R + 1) + min(|m|,|i|)]
    std::vector<std::uint8_t> RadialSampleKnown;  // the same indices: already worked out

    // --- star images from a fine pupil (finepupil.h) -------------------------------------
    std::unique_ptr<FinePupilWork> FineWork;

    // --- seeing (turbulence.h) ----------------------------------------------------------------
    // Each Fourier draw makes two independent screens; the second waits here,
    // in waves at 555 nm for strength 1 (a screen scales with the strength),
    // for the next clock-seeded draw. Empty when there is none.
    std::vector<float> TurbSpare;

    // --- 1-D transform buffers ----------------------------------------------------------
    std::array<float, kPlaneSide> LineRe{};
    std::array<float, kPlaneSide> LineIm{};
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
    // The planet's state, on its own grid and sampling (RenderPlanet), kept
    // for the same reason.
    std::unique_ptr<SimState> PlanetState;

    // --- display ------------------------------------------------------------------------
    // The picture surface, DisplayDib.at(x, y):
    // each 0xffRRGGBB, so it can be shown without conversion.
    DisplaySurface DisplayDib;

    // --- turbulence -----------------------------------------------------------------------

    // --- measured wavefronts ---------------------------------------------------------------
    // Work buffers of RenderPlanet, kept so that later renders reuse their
    // memory instead of faulting in fresh pages.
    std::vector<double> PlanetRoots;
    PlanetChannels PlanetPlanes;

    // --- what the engine tells the user interface ----------------------------------------
    std::function<void(const std::string&)> onLog;

    // Takes a computation's inputs (a second engine's for a computation split
    // in two, a scratch state's): the telescope, the controls, the tables, the
    // seeing screen, the measured wavefront data and the brightness reference;
    // nothing of the user interface (no log, no callbacks).
    void copyInputsFrom(const SimInputs& from);

    void log(const std::string& line) const
    {
        if (onLog)
            onLog(line);
    }
};

} // namespace qm
