/*
 * Paints the pupil seen through the caller's mask as a grey square of the window's size. The pupil
 * is synthesised at 555 nm, ComputeKnifeTest applies the mask, and each intensity goes through the
 * gamma table. A failed synthesis or test leaves the picture black and returns that status without
 * a label.
 */
#include "pictures/kinds/knifepicture.h"

#include "engine/pupil.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {

PictureResult ComputeKnifePicture(SimState& s, const PictureInputs& in, const KnifeTestMask& mask,
                                  const std::string& what)
{
    PictureResult r;
    r.status = SynthesizePupil(s, 555);
    if (!r.status) {
        r.display = QImage(in.size, in.size, QImage::Format_RGB32);
        r.display.fill(Qt::black);
        r.spare = r.display;
        return r;
    }
    const KnifeTestPicture test = ComputeKnifeTest(s, mask, in.size);
    QImage picture(in.size, in.size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!test.status) {
        r.status = test.status;
    } else {
        // Full white is the open pupil without a mask; the gamma curve's
        // grey levels looked up once for its 1001 entries.
        std::array<QRgb, kGammaEntries> grey;
        for (std::size_t i = 0; i < grey.size(); ++i) {
            const int g = int(std::lround(s.GammaTable[i] * 255.0));
            grey[i] = qRgb(g, g, g);
        }
        for (int y = 0; y < in.size; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            const float* row = &test.intensity[std::size_t(y) * in.size];
            // Intensity is clamped to 0..1 and rounded to a table index: 0.4996 gives 500.1, so
            // entry 500.
            for (int x = 0; x < in.size; ++x)
                line[x] = grey[std::size_t(std::clamp(row[x], 0.0f, 1.0f) * 1000.0f + 0.5f)];
        }
        r.label = what + " (pupil " + std::to_string(test.pupilSamples) + " samples in radius)";
    }
    r.display = picture;
    r.spare = picture;
    // Pupil notes are added only when no sample fell inside the pupil.
    if (s.PupilSampleCount == 0)
        r.notes = PupilNotes(s);
    return r;
}

} // namespace qm
