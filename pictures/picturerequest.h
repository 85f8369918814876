#pragma once
// One headless request for any picture kind: given the state, the kind and its
// inputs, it runs the kind's handler (kinds/<name>.cpp), which forms the
// pictures and the star figures, and says how it went. The image window and
// the command-line renderer both call it.

#include "engine/progress.h"
#include "engine/simstate.h"
#include "pictures/imagekinds.h"
#include "pictures/pictures.h"
#include "engine/format.h"
#include "engine/planet.h"
#include "engine/zernike.h"

#include <QImage>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

// Creation runs a kind's set-up computation; an update recomputes an existing
// picture.
enum class PicturePhase { Creation, Update };

struct PictureInputs {
    PictureKind kind = PictureKind::Star;
    PicturePhase phase = PicturePhase::Creation;
    int size = 256;          // the window's image size s: 512, 256 or 128
    double defocus = 2.0;    // intra: waves either side of focus
    int fringes = 10;        // inter: interference bars
    // double: the companion's separation (arc-seconds) and position angle
    // (degrees), and the two magnitudes.
    double separation = 2.0;
    int angle = 0;
    double magnitudeA = 0.0, magnitudeB = 0.0;
    DoubleStarView doubleView = DoubleStarView::Diagonal;   // the way round it is drawn
    bool wantMtf = false;    // form the MTF curves of the star (an MTF window is open)
    // planet and quil: the picture file and its resolution (pixels per arc-second)
    std::string planetFile;
    double planetResolution = 10.0;
    // chroma: compute wavelengths on a second engine state on another core
    // where there is one; the picture is the same either way.
    bool twoEngines = true;
    // wave: the measured-data file the map shows while measured data are used
    // (0 the primary one, 1 blue, 2 green, 3 red).
    int opdChannel = 0;
    // The values of the kind's own controls (KindHandler::controls).
    std::array<double, kMaxKindControls> controls{};
};

// The start values of a kind's own controls.
std::array<double, kMaxKindControls> DefaultControls(PictureKind kind);

struct StarFigures;

// Long computations report their progress and ask whether to go on between
// steps (the one convention of engine/progress.h).
struct PictureHooks {
    WorkProgress work;
    // Each monochromatic star of a chromatic image, as it is made; pass is the
    // OPD channel 0 .. 2 of a chromatic image from measured wavefronts, else -1.
    std::function<void(const StarFigures& star, int pass)> starDone;
};

// The figures of the last star of a computation. Its unit-sum PSF is left in
// SimState::PsfImage.
struct StarFigures {
    bool present = false;
    float peak = 0.0f;
    int sampleCount = 0;
    int wavelength = 555;   // nm, as the synthesis used it
    bool mtfComputed = false;
    MtfCurves mtf;
    // The fine pupil the star was imaged from (0: the grid) and the largest
    // step of W between neighbouring grid samples that asked for it.
    int finePupilRadius = 0;
    double pupilStep = 0.0;
};

struct PictureResult {
    QImage display;   // the picture to show
    QImage spare;     // the same before colour balance and zoom
    // The light of a star picture over its whole field, for zooming out
    // (ShownPicture); empty for the other kinds.
    PictureLight light;
    Status status;    // a refusal of the engine, with its reason
    StarFigures star;
    // Things the user should know about the picture (an empty pupil), one
    // sentence each, for the window's information line and the log.
    std::vector<std::string> notes;
    // The largest fine pupil any star of the picture was imaged from (0: all
    // on the grid), and the grid step that asked for it.
    int finePupilRadius = 0;
    double pupilStep = 0.0;
    // The kind's own information line (the wavefront map's radius, PV and RMS).
    std::string label;
    // The wavefront map's wavefront for other programs: its Zernike fit and
    // the .wft file's text.
    struct WavefrontExport {
        ZernikeFit fit;
        std::string wft;
    };
    std::shared_ptr<const WavefrontExport> wavefront;
    // A picture file shown smaller than it is: the factor.
    double pictureScale = 1.0;
};

PictureResult ComputePicture(SimState& s, const PictureInputs& in, const PictureHooks& hooks = {});

// The figures of the star the state holds now (and its MTF when asked).
StarFigures StarFiguresOf(SimState& s, bool wantMtf);

// The plane a picture saves as FITS data, taken from the state right after
// its computation: N x N values, row y (from the bottom of the picture as the
// window shows it) at y * N, and the keywords' figures. A wavefront is NaN
// outside the open pupil.
struct PictureData {
    DataPlane plane = DataPlane::None;
    int size = 0;
    std::vector<float> values;
    ParamTable params{};
    int wavelength = 555;
    double arcsecPerPixel = 0.1;
    int pupilRadius = 0;   // samples
    bool empty() const { return plane == DataPlane::None || values.empty(); }
};
PictureData DataOf(const SimState& s, DataPlane plane);
// It as a float32 FITS file with the telescope's keywords; empty with why set
// when it cannot be made.
std::string EncodePictureData(const PictureData& data, std::string& why);
// Writes it as a float32 FITS image with the telescope's keywords.
Status WritePictureData(const PictureData& data, const std::string& path);

// Reads a picture file; one that does not read gives a black square of the
// given size and the reader's reason.
PictureResult LoadPlanetFile(const std::string& file, int size, QImage& planet);

// The polychromatic star: one star per selected wavelength (or per OPD channel
// when measured wavefronts are used), each painted in its spectral colour, every
// colour balanced to equal light over the picture, the brightest channel at the
// top of the gamma curve. A stop (hooks.work) ends it at the next wavelength
// and the wavelengths done are painted. Leaves the picture in DisplayDib.
PictureResult ComputeChromaImage(SimState& s, const PictureInputs& in, const PictureHooks& hooks = {});

// The double star from the last synthesis' pupil: the star, and a copy shifted
// by the separation along the position angle (measured from the second plane
// axis) at 1 / (magnitude difference + 1) of the primary's peak. Paints
// DisplayDib and returns the centre square of side size. A companion brighter
// by a magnitude or more is drawn at 1 / (|difference| + 1), not at an infinite
// or negative brightness. forMtf keeps the intensity for ComputeMtf as
// TransformPupil does; light, when given, gets the pair's light over the
// whole surface.
QImage ComposeDoubleStar(SimState& s, int size, double separation, int angle, double magnitudeA,
                         double magnitudeB, bool forMtf = true, PictureLight* light = nullptr);

// The wavefront of the last synthesis in false colour (valley violet, peak red)
// with its colour bar, scale and centre mark; label gets "Pupil radius ...
// samples; P-V ... waves, RMS ... waves". Paints DisplayDib and returns its
// corner square.
QImage RenderWavefrontMap(SimState& s, int size, std::string& label);

// The interferogram of the last synthesis' wavefront against a reference tilted
// by fringes dark bars across the pupil, which stands clear of the picture's
// edges: a wave of error bends a bar by a whole bar. White where no light falls (outside the pupil, behind the obstruction,
// where measured data block it). Paints DisplayDib and returns its corner square.
QImage RenderInterferogram(SimState& s, int size, int fringes);

// The resolution a planet picture's file name gives: the name without folder
// and extension, its longest tail of digits and "_", each "_" read as the
// decimal point (jup12_5.bmp gives 12.5). With no tail, 10; a tail that is no
// number gives 10 and a note saying so.
struct NameResolution {
    double value = 10.0;
    std::string note;
    bool fromName = false;   // the name gave the value (held to the range or not)
};
NameResolution PlanetResolutionFromName(const std::string& path);
// The same held to the resolution box's range, 5 .. 20 pixels per
// arc-second, with a note when it had to be.
NameResolution PlanetResolutionInRange(NameResolution named);

// The planet as the telescope shows it: renders the picture (at most 512 x
// 512) at the planet resolution and returns the centre of DisplayDib at the
// picture's size. The telescope's inputs are only read.
PictureResult RenderPlanetPicture(SimState& s, const QImage& planet, double resolution,
                                  const PictureHooks& hooks = {});

// A picture's pixels as the planet render takes them: 8-bit pictures of at
// most 512 x 512 as they are; 16-bit samples keep their depth (as floats on
// the 8-bit scale), and a larger picture is scaled down with the Lanczos
// filter to fit 512 x 512, scale telling by how much (its resolution in
// pixels per arc-second goes down by the same factor).
struct PlanetSamples {
    PlanetPicture picture;
    double scale = 1.0;
    int sourceWidth = 0, sourceHeight = 0;
    // "scaled from 1024 x 768 to 512 x 384 pixels (Lanczos); 5 pixels per
    // arc-second", empty when not scaled.
    std::string note(double resolution) const;
    // The samples as an 8-bit picture for showing.
    QImage image() const;
};
PlanetSamples PlanetSamplesOf(const QImage& picture);

// What the last synthesis' pupil tells the user: no open sample at all.
std::vector<std::string> PupilNotes(const SimState& s);

} // namespace qm
