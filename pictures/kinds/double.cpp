// double: the star with a companion at a separation and position angle.
#include "pictures/picturerequest.h"
#include "pictures/kinds/kindglyph.h"

#include "engine/pupil.h"

#include "engine/format.h"
#include "engine/nint.h"

#include <algorithm>
#include <cmath>

namespace qm {

// Draws the primary star and adds, at every display pixel, the same PSF read at an offset
// position, so the companion is a scaled copy of the primary's image. If a PictureLight is given,
// it also receives the unclipped intensities.
QImage ComposeDoubleStar(SimState& s, int size, double separation, int angle, double magnitudeA,
                         double magnitudeB, bool forMtf, PictureLight* light)
{
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    // The angle is turned by 90 degrees before the cosine and sine. An angle of 0 therefore gives
    // dx = 0 and dy = d.
    const double a = (angle + 90) * kDegree;
    TransformPupil(s, forMtf);
    // At the scale the star is drawn at, which the pupil's whole samples set.
    const double d = separation / StarArcsecPerSample(s);
    const double dx = std::cos(a) * d, dy = std::sin(a) * d;
    // A zero or non-finite peak or total would make e useless, so the picture is left black
    // instead.
    if (!(s.PsfMax > 0.0f) || !(s.PsfTotal > 0.0f)) {
        std::fill(s.DisplayDib.begin(), s.DisplayDib.end(), 0xff000000u);
        return StarPicture(s, size);
    }
    // e turns the unit-sum plane into peak-1 intensity.
    const double e = double(s.PsfMax) / double(s.PsfTotal);
    double difference = magnitudeB - magnitudeA;
    // A difference of -1 or less is flipped to its size. With A = 5 and B = 3, -2 becomes 2 and k
    // = 3e, so the companion peaks at one third of the primary's 1. With B = 7 the result is the
    // same.
    if (difference + 1.0 <= 0.0)
        difference = -difference;
    const double k = (difference + 1.0) * e;
    // The light plane covers the whole display surface, one half, row-major with y before x, and
    // its origin is at the corner of the centred size × size crop.
    if (light) {
        light->halves = 1;
        light->width = light->height = kDibSide;
        light->originX = light->originY = 256 - size / 2;
        light->values.assign(std::size_t(kDibSide) * kDibSide, 0.0f);
    }
    for (int x = 0; x < kDibSide; ++x)
        for (int y = 0; y < kDibSide; ++y) {
            double v = s.PsfImage.at(x, y) / e;
            const double u = x + dx, t = y + dy;
            // The companion is read only where the shifted point lies inside the plane, rounded to
            // the nearest sample.
            if (u < 511 && t < 511 && u >= 0 && t >= 0)
                v += s.PsfImage.at(NintI(u), NintI(t)) / k;
            if (light)
                light->values[std::size_t(y) * kDibSide + x] = static_cast<float>(v);
            // Values above 1 are clipped to white before the gamma table is indexed by
            // thousandths.
            const std::uint32_t g =
                v > 1.0 ? 255u : std::uint32_t(NintI(s.GammaTable[std::size_t(NintI(v * 1000.0))] * 255.0));
            s.DisplayDib.at(x, y) = 0xff000000u | g << 16 | g << 8 | g;
        }
    return StarPicture(s, size);
}

namespace {

PictureResult computeDouble(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    PictureResult r;
    r.status = SynthesizePupil(s, 555);
    r.spare = ComposeDoubleStar(s, in.size, in.separation, DrawnPositionAngle(in.doubleView, in.angle),
                                in.magnitudeA, in.magnitudeB, in.wantMtf, &r.light);
    // Which way round: the position angle means nothing without it.
    const std::string view = DoubleStarViewText(in.doubleView);
    // A separation of 2.347 and an angle of 45 append "; PA 45°, 2.35\"" to the view's text, cut
    // before its first " (".
    r.label = view.substr(0, view.find(" (")) + "; PA " + std::to_string(in.angle) + "\u00b0, " +
              FormatDouble(Nint(in.separation * 100.0) * 0.01) + "\"";
    r.display = r.spare;
    r.notes = PupilNotes(s);
    // The figures describe the single star that the last transform left in the state, not the
    // composed pair.
    r.star = StarFiguresOf(s, in.wantMtf);
    return r;
}

} // namespace

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    StarBlob(p, {8, 14}, 7, QColor(255, 220, 120));
    StarBlob(p, {17, 8}, 5, QColor(140, 180, 255));
}

} // namespace

extern const KindHandler kDoubleKind;
// The traits enable the double-star table and put the computation's label over the picture.
const KindHandler kDoubleKind{
    .traits = {.kind = PictureKind::Double, .doubleStarTable = true, .label = LabelUse::Result},
    .keyword = "double",
    .caption = [](const std::string&, const std::string& power, const std::string&) {
        return power + " - double star";
    },
    .compute = computeDouble,
    .commandLineWord = "double",
    .commandLineHelp = "the star with a companion",
    .commandLineOrder = 4,
    .command = {.button = "RxSpeedButton1",
                .caption = "Double",
                .glyph = drawGlyph,
                .hint = "Create a double star image",
                .barOrder = 30},
};

} // namespace qm
