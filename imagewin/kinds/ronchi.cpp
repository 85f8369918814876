// ronchi: the pupil seen through a Ronchi grating near focus.
#include "imagewin/kinds/knifepicture.h"

#include "engine/pupil.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {

// Runs SynthesizePupil first, then ComputeKnifeTest with the mask at the window's size. The result
// is read as in.size × in.size intensities in row-major order.
PictureResult ComputeKnifePicture(SimState& s, const PictureInputs& in, const KnifeTestMask& mask,
                                  const std::string& what)
{
    PictureResult r;
    r.status = SynthesizePupil(s, 555);
    // A failed synthesis returns a black square and skips the test entirely.
    if (!r.status) {
        r.display = QImage(in.size, in.size, QImage::Format_RGB32);
        r.display.fill(Qt::black);
        r.spare = r.display;
        return r;
    }
    const KnifeTestPicture test = ComputeKnifeTest(s, mask, in.size);
    QImage picture(in.size, in.size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // A failed test keeps the black picture and its status, and no label is set.
    if (!test.status) {
        r.status = test.status;
    } else {
        // Full white is the open pupil without a mask; the gamma curve's
        // grey levels looked up once for its 1001 entries.
        std::array<QRgb, kGammaEntries> grey;
        // Builds the table once, so each pixel costs one lookup instead of a multiply and a
        // rounding.
        for (std::size_t i = 0; i < grey.size(); ++i) {
            const int g = int(std::lround(s.GammaTable[i] * 255.0));
            grey[i] = qRgb(g, g, g);
        }
        for (int y = 0; y < in.size; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            const float* row = &test.intensity[std::size_t(y) * in.size];
            for (int x = 0; x < in.size; ++x)
                line[x] = grey[std::size_t(std::clamp(row[x], 0.0f, 1.0f) * 1000.0f + 0.5f)];
        }
        r.label = what + " (pupil " + std::to_string(test.pupilSamples) + " samples in radius)";
    }
    r.display = picture;
    r.spare = picture;
    // Notes are added only when the synthesis found no open pupil sample, and PupilNotes decides
    // the wording.
    if (s.PupilSampleCount == 0)
        r.notes = PupilNotes(s);
    return r;
}

namespace {

// computeRonchi reads these rows by position (0 grating, 1 offset, 2 angle), so their order must
// match its reads.
constexpr std::array<KindControl, kMaxKindControls> kRonchiControls = {{
    {"--grating", "L", " l/mm", 0.5, 50.0, 0.1, 1, 3.9, "Grating lines per mm (clear and opaque bars of equal width)"},
    {"--offset", "MM", " mm", -30.0, 30.0, 0.5, 1, -8.0, "The grating's distance from focus in mm, outside focus positive"},
    {"--grating-angle", "DEG", " deg", 0.0, 180.0, 5.0, 0, 0.0, "The angle of the grating's lines (0: vertical)"},
}};

// The three control values go into the mask in row order. The hooks are unused because the test
// reports no progress.
PictureResult computeRonchi(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    KnifeTestMask mask;
    mask.kind = KnifeTestMask::Kind::Grating;
    mask.linesPerMm = in.controls[0];
    mask.offsetMm = in.controls[1];
    mask.angleDeg = in.controls[2];
    // The label names the line density and the offset, each written with FormatDouble.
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
