// ronchi: the pupil seen through a Ronchi grating near focus.
#include "pictures/kinds/knifepicture.h"

namespace qm {

namespace {

constexpr std::array<KindControl, kMaxKindControls> kRonchiControls = {{
    {"--grating", "L", " l/mm", 0.5, 50.0, 0.1, 1, 3.9, "Grating lines per mm (clear and opaque bars of equal width)"},
    {"--offset", "MM", " mm", -30.0, 30.0, 0.5, 1, -8.0, "The grating's distance from focus in mm, outside focus positive"},
    {"--grating-angle", "DEG", " deg", 0.0, 180.0, 5.0, 0, 0.0, "The angle of the grating's lines (0: vertical)"},
}};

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

extern const KindHandler kRonchiKind;
const KindHandler kRonchiKind{
    .traits = KnifeTestTraits(PictureKind::Ronchi),
    .keyword = "ronchi",
    .caption = [](const std::string& scope, const std::string&, const std::string&) { return scope + " - Ronchi"; },
    .compute = computeRonchi,
    .commandLineWord = "ronchi",
    .commandLineHelp = "the Ronchi test: the pupil through a grating near focus (--grating, --offset, --grating-angle)",
    .commandLineOrder = 8,
    .controls = kRonchiControls,
};

} // namespace qm
