// inter: the interferogram against a tilted reference.
#include "pictures/kinds/kindtools.h"
#include "engine/ranges.h"
#include "pictures/picturerequest.h"

#include "engine/nint.h"
#include "engine/pupil.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qm {

namespace {

constexpr SpinSettings kFringes{kFringesRange.lo, kFringesRange.hi, 1.0, kFringesRange.decimals, kFringesRange.start,
                                "Number of interferometric-bars"};

PictureResult computeInter(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    PictureResult r;
    // An update shows the current wavefront; the window's creation makes it.
    if (in.phase == PicturePhase::Creation)
        r.status = SynthesizePupil(s, 555);
    r.spare = RenderInterferogram(s, in.size, in.fringes);
    r.display = r.spare;
    r.label = "Bars across the pupil: " + std::to_string(in.fringes);
    if (s.PupilSampleCount == 0)
        r.notes = PupilNotes(s);
    return r;
}

} // namespace

QImage RenderInterferogram(SimState& s, int size, int fringes)
{
    constexpr double kPi = 3.14159265358979323846;
    const int c = size / 2;
    // The pupil stands clear of the picture's edges, so its rim (where a
    // turned edge shows) is seen whole.
    const int R = c - std::max(4, size / 32);
    // Each pixel reads the wavefront at its own pupil point, mirrored in both
    // axes like the map: the terms evaluated there, measured data interpolated.
    const PupilSampler sampler(s);
    const double o = sampler.obstruction(), sx = sampler.shiftX(), sy = sampler.shiftY();
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y) {
            const double u = double(x - c) / R, v = double(y - c) / R;
            // fringes dark bars across the pupil's diameter
            const double t = double(x - c) / (2.0 * R) * fringes;
            PaintDib(s, x, y, 0xffffff);
            if (!(u * u + v * v <= 1.0))
                continue;
            // No light behind the obstruction or where measured data block it.
            const double px = -u, py = -v;
            if ((px + sx) * (px + sx) + (py + sy) * (py + sy) < o * o)
                continue;
            double mask = 1.0;
            const double W = sampler.wave(px, py, mask);
            if (mask < 1.0)
                continue;
            // W in waves: a wave of error bends a fringe by a whole fringe.
            const std::uint32_t g = std::uint32_t(NintI((std::cos(2.0 * kPi * (t + W)) + 1.0) * 127.0));
            PaintDib(s, x, y, g << 16 | g << 8 | g);
        }
    return DibSquare(s, size, 0);
}

extern const KindHandler kInterKind;
const KindHandler kInterKind{
    .traits = {.kind = PictureKind::Inter,
               .spinRole = SpinRole::Fringes,
               .spin = kFringes,
               .zoomBar = false,
               .colourBalanceOnUpdate = false,
               .colourTool = false,
               .label = LabelUse::Result,
               .darkLabel = true,
               .starFigures = false,
               .data = DataPlane::None},
    .keyword = "inter",
    .caption = [](const std::string& scope, const std::string&, const std::string&) {
        return scope + " - interferogram";
    },
    .compute = computeInter,
    .commandLineWord = "inter",
    .commandLineHelp = "the interferogram",
    .commandLineOrder = 6,
    .command = {.waveItem = "&Interferometric",
                .waveItemName = "Interferomenuitem",
                .waveOrder = 30},
};

} // namespace qm
