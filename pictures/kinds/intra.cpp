// intra: the intra-focal (left) and extra-focal (right) pair.
#include "pictures/picturerequest.h"
#include "engine/ranges.h"
#include "pictures/kinds/kindglyph.h"

namespace qm {

namespace {

// This is the defocus spin box. Its limits, decimals and starting value come from kDefocusRange,
// and each step moves it by 0.1 wave.
constexpr SpinSettings kDefocus{kDefocusRange.lo, kDefocusRange.hi, 0.1, kDefocusRange.decimals, kDefocusRange.start,
                                "Defocus in waves"};

// One call to IntraExtraPair makes both halves at the window size and the chosen defocus. Its
// status, fine pupil radius and pupil step pass into the result, so ComputePicture can log the
// fine-pupil line from them.
PictureResult computeIntra(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    PictureResult r;
    PairResult pair = IntraExtraPair(s, in.size, in.defocus);
    r.status = pair.status;
    r.finePupilRadius = pair.finePupilRadius;
    r.pupilStep = pair.pupilStep;
    r.notes = PupilNotes(s);
    // The pair's last star (-defocus) is the one the plot windows see.
    r.star = StarFiguresOf(s, in.wantMtf);
    // Display and spare hold the same pair picture. The light is moved out, since pair goes out of
    // scope on return.
    r.display = pair.picture;
    r.spare = pair.picture;
    r.light = std::move(pair.light);
    return r;
}

} // namespace

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    // Two dark discs sit side by side with light centres, one for each out-of-focus image.
    p.setPen(QPen(QColor(220, 220, 240), 2));
    p.setBrush(QColor(60, 60, 80));
    p.drawEllipse(QPointF(7, 12), 5.5, 5.5);
    p.drawEllipse(QPointF(17, 12), 5.5, 5.5);
    p.setBrush(QColor(220, 220, 240));
    p.drawEllipse(QPointF(7, 12), 1.5, 1.5);
    p.drawEllipse(QPointF(17, 12), 1.5, 1.5);
}

} // namespace

extern const KindHandler kIntraKind;
const KindHandler kIntraKind{
    .traits = {.kind = PictureKind::Intra,
               .shape = PictureShape::DoubleWidth,
               .spinRole = SpinRole::Defocus,
               .spin = kDefocus,
               .defocusSlider = true,
               .label = LabelUse::Fixed,
               .labelText = "Focus (waves)",
               .liveSeeing = true,
               .films = true},
    .keyword = "intra",
    .caption = [](const std::string&, const std::string& power, const std::string&) {
        // Only the power string enters the caption.
        return power + " - intra/extra";
    },
    .compute = computeIntra,
    .commandLineWord = "intra",
    .commandLineHelp = "the intra-focal (left) and extra-focal (right) pair",
    .commandLineOrder = 2,
    .command = {.button = "RxSpeedButton2",
                .caption = "Intra/Extra",
                .glyph = drawGlyph,
                .hint = "Create Intra/Extra focal images",
                .barOrder = 40},
};

} // namespace qm
