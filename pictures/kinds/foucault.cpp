// foucault: the pupil seen past a knife edge near focus.
#include "pictures/kinds/kindglyph.h"
#include "pictures/kinds/knifepicture.h"

namespace qm {

namespace {

// The order matters: computeFoucault reads control 0 as the offset in mm, 1 as the knife position
// in µm and 2 as the knife angle. Each entry gives the option, its meta word, the spin box suffix,
// range, step, decimals, start value and hint.
constexpr std::array<KindControl, kMaxKindControls> kFoucaultControls = {{
    {"--offset", "MM", " mm", -10.0, 10.0, 0.1, 2, 0.0, "The knife's distance from focus in mm, outside focus positive"},
    {"--knife-position", "UM", " µm", -500.0, 500.0, 1.0, 0, 0.0,
     "The knife edge's distance from the axis in micrometres (into the beam positive)"},
    {"--knife-angle", "DEG", " deg", 0.0, 360.0, 5.0, 0, 0.0,
     "The side the knife comes from (0: the left, turning counter-clockwise)"},
}};

// Only the knife mask and the label are specific to this kind, and ComputeKnifePicture does the
// rest of the work.
PictureResult computeFoucault(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    KnifeTestMask mask;
    mask.kind = KnifeTestMask::Kind::Knife;
    mask.offsetMm = in.controls[0];
    mask.knifeMicrometres = in.controls[1];
    mask.angleDeg = in.controls[2];
    // The label shows the offset and the knife position, but not the angle.
    return ComputeKnifePicture(s, in, mask,
                               "Knife at " + FormatDouble(mask.offsetMm) + " mm, " +
                                   FormatDouble(mask.knifeMicrometres) + " µm");
}

} // namespace

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    p.setPen(Qt::NoPen);
    // Shades the disc from dark at the left to light at the right, with a brown bar at the left
    // edge.
    QLinearGradient shade(3, 0, 21, 0);
    shade.setColorAt(0, QColor(40, 40, 50));
    shade.setColorAt(1, QColor(235, 235, 245));
    p.setBrush(shade);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.setBrush(QColor(120, 90, 60));
    p.drawRect(QRectF(1, 2, 4, 20));
}

} // namespace

extern const KindHandler kFoucaultKind;
// The traits come from KnifeTestTraits, shared with the other knife-edge kinds. The caption omits
// the magnification, and the kind is offered both as a tool-bar button and as a Wave menu item.
const KindHandler kFoucaultKind{
    .traits = KnifeTestTraits(PictureKind::Foucault),
    .keyword = "foucault",
    .caption = [](const std::string& scope, const std::string&, const std::string&) { return scope + " - Foucault"; },
    .compute = computeFoucault,
    .commandLineWord = "foucault",
    .commandLineHelp =
        "the Foucault test: the pupil past a knife edge near focus (--offset, --knife-position, --knife-angle)",
    .commandLineOrder = 9,
    .controls = kFoucaultControls,
    .command = {.button = "FoucaultButton",
                .caption = "Foucault",
                .glyph = drawGlyph,
                .hint = "The Foucault test: the pupil past a knife edge near focus",
                .barOrder = 130,
                .waveItem = "&Foucault Test",
                .waveItemName = "FoucaultMenuitem",
                .waveOrder = 50},
};

} // namespace qm
