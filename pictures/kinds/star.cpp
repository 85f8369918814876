// star: the star image at 555 nm.
#include "pictures/picturerequest.h"
#include "pictures/kinds/kindglyph.h"

#include "engine/pupil.h"

#include <cstdio>

namespace qm {

namespace {

// Synthesises the pupil at 555 nm, transforms it to the star, and fills the pictures from the
// result. Display is the centred square cut from the display surface, spare comes from
// StarPicture, and light comes from FrameLight.
PictureResult computeStar(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    PictureResult r;
    r.status = SynthesizePupil(s, 555);
    TransformPupil(s, in.wantMtf);
    r.notes = PupilNotes(s);
    r.star = StarFiguresOf(s, in.wantMtf);
    r.display = DibSquare(s, in.size, 255 - in.size / 2);
    r.spare = StarPicture(s, in.size);
    r.light = FrameLight(s, 256 - in.size / 2);
    // The information line: the figure a star tester judges the star by.
    if (r.star.sampleCount > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Strehl %.2f at %d nm", StrehlRatio(r.star.peak, r.star.sampleCount),
                      r.star.wavelength);
        r.label = line;
    }
    return r;
}

} // namespace

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    // A yellow star blob with a thin ring around its core.
    StarBlob(p, {12, 12}, 10, QColor(255, 230, 120));
    p.setPen(QPen(QColor(255, 200, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 7, 7);
}

} // namespace

extern const KindHandler kStarKind;
// Star comes first in both the command-line order and the tool-bar order.
const KindHandler kStarKind{
    .traits = {.kind = PictureKind::Star, .label = LabelUse::Result, .liveSeeing = true, .films = true},
    .keyword = "star",
    .caption = [](const std::string&, const std::string& power, const std::string&) { return power + " - star"; },
    .compute = computeStar,
    .commandLineWord = "star",
    .commandLineHelp = "the star image at 555 nm",
    .commandLineOrder = 1,
    .command = {.button = "StarImageButton",
                .caption = "Star",
                .glyph = drawGlyph,
                .hint = "Create a Star-Test Image",
                .barOrder = 10},
};

} // namespace qm
