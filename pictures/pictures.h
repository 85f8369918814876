#pragma once
// Pure picture makers over the engine: the star picture, the intra/extra-focal
// pair, the eyepiece's zoom and colour levels. They return data; the windows
// and the command-line renderer show or write it. The measures of a computed
// star (profile, Strehl ratio, MTF) are the engine's.

#include "engine/finepupil.h"
#include "engine/starmeasures.h"
#include "engine/simstate.h"

#include <QImage>

#include <array>
#include <memory>

#include <string>
#include <vector>

namespace qm {

// Copies the pupil into SpecRe / SpecIm, transforms it and forms the PSF: PsfImage,
// PsfMax, PsfTotal, LastPsfMax and the grey picture in DisplayDib. With forMtf
// SpecRe keeps the intensity in transform order for ComputeMtf (a plane more
// to write; otherwise SpecRe holds work values).
void TransformPupil(SimState& s, bool forMtf = true);

// The size x size square of DisplayDib whose top-left pixel is (left, left);
// pixels outside the surface are black.
QImage DibSquare(const SimState& s, int size, int left);

// The star picture of side size with the star centre, DisplayDib pixel (256, 256),
// at (size / 2, size / 2).
QImage StarPicture(const SimState& s, int size);

// The light of a star picture over the whole field it was computed on, which
// may be wider than the picture: the intensity in the picture's brightness
// units (1 is white), halves x height x width values, each half row by row.
// originX, originY: where the picture's pixel (0, 0) of each half lies in its
// half's light. Empty for pictures that are not light (maps, planets).
struct PictureLight {
    int halves = 0;
    int width = 0, height = 0;
    int originX = 0, originY = 0;
    std::vector<float> values;
    // Per half: a star whose light reaches beyond the field (null where the
    // field holds it all), and the picture's brightness of one grid unit.
    std::vector<std::shared_ptr<const FineStar>> wider;
    std::vector<double> brightness;
    float at(int half, int x, int y) const
    {
        return values[(std::size_t(half) * height + y) * width + x];
    }
};

// The light of the star in PsfImage over the transform's N x N frame, on the
// brightness scale of the last picture (PsfMax after the fixed reference),
// for a picture whose pixel (0, 0) is DisplayDib's (left, left).
PictureLight FrameLight(const SimState& s, int left);

// The light widened to every half's whole star, when the field is too narrow
// for shown pixels of zoom factor z in a picture half of halfWidth x height:
// the stars whose light reaches beyond it are imaged again over a field that
// holds them. False when nothing changed.
bool WidenLight(SimState& s, PictureLight& light, int halfWidth, int height, float z);

// The intra/extra-focal pair, 2 size wide and size high: the image at -defocus
// waves on the left, at +defocus on the right, both on the brightness scale of the
// brighter one, each half at its own focus (the telescope's is not read). Runs two
// syntheses at 555 nm; the status is that of the first one that refused, if any.
struct PairResult {
    QImage picture;
    PictureLight light;   // the two frames: the -defocus half first
    Status status;
    int finePupilRadius = 0;   // the larger of the two stars' (0: both on the grid)
    double pupilStep = 0.0;
};
PairResult IntraExtraPair(SimState& s, int size, double defocus);


} // namespace qm

namespace qm {

// The colour levels of an image window: slider positions 0 .. 200 (100 neutral,
// smaller is brighter) and the three channel switches.
struct ColourLevels {
    int red = 100, green = 100, blue = 100, luminosity = 100;
    bool redOn = true, greenOn = true, blueOn = true;
    bool operator==(const ColourLevels&) const = default;
};

// Factor of a level value v = 200 - position: v / 100 up to 100, then rising to
// 12.111 at 200.
float LevelFactor(int v);

// The picture with each channel scaled by its level and the luminosity level,
// rounded and clamped to 0 .. 255; a switched-off channel is black.
QImage ColourBalanced(const QImage& source, const ColourLevels& levels);

// The zoom factor of a zoom bar position: position x 0.004 in single precision.
float ZoomFactor(int position);

// The picture as the eyepiece of zoom factor z shows it, colour levels
// applied: zooming in as Zoomed; zooming out with light, each shown pixel
// holds all the light that falls on it (the field beyond the picture
// included), the brightest white, through the gamma table, so a star at low
// power stays a bright point. Without light, or at z >= 1, Zoomed of the
// colour-balanced picture. The picture's pixels only: no words.
QImage ShownPicture(const QImage& picture, const PictureLight& light, const ColourLevels& levels, float z,
                    const std::array<float, kGammaEntries>& gamma);

// Which way round a double star is drawn: as sky charts show it (north up,
// east left), as a star diagonal shows it (north up, east right: mirrored),
// or as an inverting telescope without a diagonal shows it (south up, east
// right: turned half round).
enum class DoubleStarView { Sky, Diagonal, Inverted };
// Its words for the picture's information line and the tool.
const char* DoubleStarViewText(DoubleStarView view);
// The companion's direction in the picture for a position angle (degrees from
// north through east): the angle from the picture's up through its right.
int DrawnPositionAngle(DoubleStarView view, int positionAngle);

// A copy of a two-half picture with "intra" and "extra" in the top-right
// corners of its halves (the window's information line holds the top-left),
// white on a dark backing: what the window shows over the picture, and what
// is saved when the user asks for the words.
QImage WithHalfLabels(const QImage& picture);

// The picture as the eyepiece of zoom factor z shows it, at the picture's own
// size, magnified z times: zooming in, the centre 1 / z of the picture
// stretched over the whole; zooming out, the whole picture shrunk to z of its
// size and centred on black. Lanczos3 resampling; z = 1 gives the picture as it is.
QImage Zoomed(const QImage& picture, float z);

// The luminosity slider position that dims the view as the eye sees it: the
// exit pupil (aperture / magnification) against 1/32 inch sets the CIE
// lightness L, and the slider goes to 200 - L below L = 100, else 100.
int DimmedLuminosity(double apertureMm, float z, double magnification);

} // namespace qm
