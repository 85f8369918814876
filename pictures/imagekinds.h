#pragma once
// The kinds of picture an image window can hold. Each kind has one handler
// (kinds/<name>.cpp): its keyword (the word the rest of the program and the
// command line use), its traits (how big the picture is, what the window's
// spin box means, which controls show, what it exports), its caption, its
// computation and its command-line help. The image window, the picture
// request and the command line ask the handler; nothing else tells kinds apart.

#include "pictures/kinds/kindlist.h"

class QPainter;

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class PictureKind {
#define QM_KIND_ENUMERATOR(name, handler) name,
    QM_PICTURE_KINDS(QM_KIND_ENUMERATOR)
#undef QM_KIND_ENUMERATOR
};

inline constexpr std::array kAllPictureKinds = {
#define QM_KIND_ENTRY(name, handler) PictureKind::name,
    QM_PICTURE_KINDS(QM_KIND_ENTRY)
#undef QM_KIND_ENTRY
};

// "star", "chroma", "double", "intra", "wave", "inter", "planet", "quil".
std::string_view KindKeyword(PictureKind kind);
// The kind of an exact lower-case keyword; nullopt for anything else.
std::optional<PictureKind> KindFromKeyword(std::string_view keyword);

// What the window's spin box stands for.
enum class SpinRole {
    EyepieceReadout,    // focal length of the eyepiece that gives the shown magnification
    Defocus,            // waves either side of focus (intra/extra pair)
    Fringes,            // number of interference bars
    PlanetResolution,   // pixels per arc-second of a loaded planet picture
    Hidden,
};

struct SpinSettings {
    double minimum = 0.0, maximum = 10.0, step = 0.1;
    int decimals = 1;
    double value = 2.0;
    const char* hint = "Eyepiece Focal length in mm";
};

// How the picture's size follows the window's image size s.
enum class PictureShape {
    Square,        // s x s
    DoubleWidth,   // 2s x s: two pictures side by side
    FromFile,      // the loaded picture's own size
};

// What the information line over the picture shows.
enum class LabelUse {
    None,              // hidden unless a computation has something to say
    Fixed,             // labelText
    TelescopeName,     // "Telescope " and the number (on update)
    Result,            // the information line of the computation
    FileName,          // the picture file's name
    FileNameAndSize,   // the picture file's name and its size, "earth.bmp(320x240)"
};

// The plane a picture saves as FITS data ("FITS data" in Save Image, --fits).
enum class DataPlane {
    None,
    Psf,         // the last star's unit-sum PSF, N x N around the centre
    Wavefront,   // the wavefront plane, N x N, in waves
};

struct KindTraits {
    PictureKind kind;
    PictureShape shape = PictureShape::Square;
    SpinRole spinRole = SpinRole::EyepieceReadout;
    SpinSettings spin{};
    bool zoomBar = true;                 // the zoom scroll bar is shown
    bool colourBalanceOnUpdate = true;   // an update ends with the colour balance
    bool colourTool = true;              // the RGBL button is enabled
    bool defocusSlider = false;          // RxSlider1 is shown
    bool followsTelescope = true;        // activation selects the window's telescope
    bool doubleStarTable = false;        // the double-star table button is enabled
    LabelUse label = LabelUse::None;
    const char* labelText = "";
    bool darkLabel = false;              // black text, over a light picture
    bool labelBelow = false;             // the line under the picture (a pupil filling it)
    bool liveSeeing = false;             // the Live button: boiling seeing
    bool films = false;                  // --frames makes a film of it
    bool starFigures = true;             // a star to evaluate: profile, Strehl, MTF
    DataPlane data = DataPlane::Psf;
    bool throughTelescope = true;        // made by the telescope: names the measured data it used
    bool colourPasses = false;           // measured data: the three colours' files, one pass each
    bool measuring = false;              // double-clicks measure distances on the picture
    bool resolutionFromName = false;     // the spin starts at the resolution the file's name gives
    bool updateShowsThroughTelescope = false;   // Update opens the picture seen through the telescope
};

// A control of a kind's window beyond the spin box, and its command-line
// option: the window's spin box (its suffix and hint), the option's name and
// the value's range, step, decimals and start.
struct KindControl {
    const char* option = nullptr;   // "--grating"; nullptr: no control
    const char* meta = "";
    const char* suffix = "";
    double lo = 0.0, hi = 0.0, step = 1.0;
    int decimals = 1;
    double value = 0.0;
    const char* hint = "";
};
inline constexpr int kMaxKindControls = 3;

// Where a view's command sits in the main window: a tool-bar button (its
// object name, caption, glyph and hint, at its place along the bar) and an
// item of the bar's Wave menu (its text and object name, at its place there).
struct CommandPlace {
    const char* button = nullptr;   // the button's object name; nullptr: no button
    const char* caption = "";
    void (*glyph)(QPainter&) = nullptr;
    const char* hint = "";
    int barOrder = 0;
    const char* waveItem = nullptr;   // the menu item's text; nullptr: not in the Wave menu
    const char* waveItemName = "";
    int waveOrder = 0;
};

struct PictureInputs;
struct PictureHooks;
struct PictureResult;
struct SimState;

// Everything about one kind of picture.
struct KindHandler {
    KindTraits traits;
    std::string_view keyword;
    // The window's caption from the telescope's name, its power part
    // ("Scope 1 (1224x)") and the picture file's name.
    std::string (*caption)(const std::string& scopeName, const std::string& power, const std::string& fileName);
    // Runs the engine and forms the picture (ComputePicture asks this).
    PictureResult (*compute)(SimState& s, const PictureInputs& in, const PictureHooks& hooks);
    // The command line: the kind's word there, its line of --help (nullptr:
    // not offered), its place in the list of kinds, and what --stats adds.
    const char* commandLineWord = nullptr;
    const char* commandLineHelp = nullptr;
    int commandLineOrder = 0;
    void (*stats)(const SimState& s, const PictureInputs& in, std::ostream& out) = nullptr;
    // The kind whose picture the command-line word draws, when not this one.
    std::optional<PictureKind> commandLineDraws = std::nullopt;
    // The kind's own controls (the window's boxes, the command line's options).
    std::array<KindControl, kMaxKindControls> controls{};
    // Where the main window offers it.
    CommandPlace command{};
};

// The kinds one of whose controls has this option name.
std::vector<PictureKind> KindsWithOption(std::string_view option);

const KindHandler& HandlerOf(PictureKind kind);
const KindTraits& TraitsOf(PictureKind kind);

// The kinds the command line offers, in the order of its --help, and the
// kind of one of its words.
std::vector<PictureKind> CommandLineKinds();
// The handler that draws a command-line kind's picture.
const KindHandler& CommandLineHandler(PictureKind kind);
std::optional<PictureKind> KindFromCommandLineWord(std::string_view word);
// The command-line words of the kinds that pass a test, comma-separated in
// --help's order ("star, intra, chroma, double").
template <typename Test> std::string CommandLineWords(Test test);

struct PictureSize {
    int width, height;
};
// Side s of the window's image size: picture width and height (FromFile kinds
// start square until their file is read).
PictureSize PictureSizeFor(PictureKind kind, int s);

// Caption of an image window: the telescope's name, " (", the magnification
// rounded half to even and "x)", and what the window shows ("Scope 1 (1224x)
// - intra/extra"); the maps without the magnification ("Scope 1 -
// wavefront"), a loaded planet by its file name ("Planet - earth.bmp").
std::string ImageCaption(PictureKind kind, const std::string& scopeName, double magnification,
                         const std::string& fileName = {});

// Eyepiece focal length in tenths of a millimetre that gives the shown
// magnification: aperture (mm) times focal ratio over magnification times zoom
// factor (zoom position x 0.004). nullopt when the magnification is not positive.
std::optional<long> EyepieceTenths(double apertureMm, double focalRatio, int zoomPosition,
                                   double magnification);

template <typename Test> std::string CommandLineWords(Test test)
{
    std::string words;
    for (PictureKind k : CommandLineKinds())
        if (test(CommandLineHandler(k).traits))
            words += (words.empty() ? "" : ", ") + std::string(HandlerOf(k).commandLineWord);
    return words;
}

} // namespace qm
