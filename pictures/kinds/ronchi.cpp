// ronchi: the pupil seen through a Ronchi grating near focus.
#include "pictures/kinds/kindglyph.h"
#include "pictures/kinds/knifepicture.h"

namespace qm {

namespace {

// The row order fixes what computeRonchi reads: in.controls[0] is lines per mm, [1] is the offset
// from focus and [2] is the grating angle.
constexpr std::array<KindControl, kMaxKindControls> kRonchiControls = {{
    {"--grating", "L", " l/mm", 0.5, 50.0, 0.1, 1, 3.9, "Grating lines per mm (clear and opaque bars of equal width)"},
    {"--offset", "MM", " mm", -30.0, 30.0, 0.5, 1, -8.0, "The grating's distance from focus in mm, outside focus positive"},
    {"--grating-angle", "DEG", " deg", 0.0, 180.0, 5.0, 0, 0.0, "The angle of the grating's lines (0: vertical)"},
}};

// Fills a grating mask from the three controls and passes it to ComputeKnifePicture. The label
// names the grating and its offset, which by the table's defaults is 3.9 lines/mm at -8 mm.
PictureResult computeRonchi(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    KnifeTestMask mask;
    mask.kind = KnifeTestMask::Kind::Grating;
    mask.linesPerMm = in.controls[0];
    mask.offsetMm = in.controls[1];
    mask.angleDeg = in.controls[2];
    return ComputeKnifePicture(s, in, mask,
                               "Grating " + FormatDouble(mask.linesPerMm) + " lines/mm at " +
                                   FormatDouble(mask.offsetMm) + " mm");
}

} // namespace

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    // A dark disc crossed by three light, bowed bands.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 50));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.setBrush(QColor(240, 240, 250));
    for (double x : {5.0, 11.0, 17.0}) {
        QPainterPath band;
        // Each band has a left edge curving right from top to bottom, then a 3-pixel step, then a
        // right edge curving back, closed into one shape.
        band.moveTo(x, 4);
        band.cubicTo(x + 2.5, 10, x + 2.5, 14, x, 20);
        band.lineTo(x + 3, 20);
        band.cubicTo(x + 5.5, 14, x + 5.5, 10, x + 3, 4);
        band.closeSubpath();
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 9, 9);
        // Cutting each band to the disc keeps its ends from showing outside the circle.
        p.drawPath(band.intersected(disc));
    }
}

} // namespace

extern const KindHandler kRonchiKind;
// Traits come from KnifeTestTraits, which the Foucault kind shares. This kind appears both on the
// tool bar and in the Wave menu.
const KindHandler kRonchiKind{
    .traits = KnifeTestTraits(PictureKind::Ronchi),
    .keyword = "ronchi",
    .caption = [](const std::string& scope, const std::string&, const std::string&) { return scope + " - Ronchi"; },
    .compute = computeRonchi,
    .commandLineWord = "ronchi",
    .commandLineHelp = "the Ronchi test: the pupil through a grating near focus (--grating, --offset, --grating-angle)",
    .commandLineOrder = 8,
    .controls = kRonchiControls,
    .command = {.button = "RonchiButton",
                .caption = "Ronchi",
                .glyph = drawGlyph,
                .hint = "The Ronchi test: the pupil through a grating near focus",
                .barOrder = 120,
                .waveItem = "&Ronchi Test",
                .waveItemName = "RonchiMenuitem",
                .waveOrder = 40},
};

} // namespace qm
