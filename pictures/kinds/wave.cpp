// wave: the wavefront in false colour, with its scale.
#include "pictures/kinds/kindtools.h"
#include "pictures/picturerequest.h"

#include "engine/pupil.h"
#include "engine/wavefrontexport.h"
#include "pictures/pixelfont.h"

#include "engine/format.h"
#include "engine/nint.h"
#include "spectra/spectra.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The wave map sample of a picture point at normalised pupil coordinates
// (u, v): the picture is mirrored in both axes against the wavefront plane.
// Indices are held inside the plane.
double waveSample(const SimState& s, double u, double v)
{
    const int half = s.FftSize / 2, R = s.PupilRadius;
    const int i = std::clamp(NintI(half - 1 - u * R), 0, kPlaneSide - 1);
    const int j = std::clamp(NintI(half - 1 - v * R), 0, kPlaneSide - 1);
    return s.WaveMap.at(i, j);
}

std::uint32_t packed(Rgb8 c)
{
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

// Writes the scale's figures with their top-left at (x, y) in black.
void drawFigures(SimState& s, int x, int y, const std::string& text)
{
    DrawPixelText(text, x, y, [&s](int px, int py) { PaintDib(s, px, py, 0x000000); });
}

// The colour bar down the right edge: the peak at its top and the valley at
// its bottom, with the unit under the peak, and the figures of its tenths
// between them where they leave those clear. Figures end just left of the bar.
void drawScale(SimState& s, int size, double range)
{
    for (int i = 0; i < size; ++i) {
        const std::uint32_t bar = packed(WavelengthToRGB(double(size - i) / size * 250.0 + 400.0));
        for (int x = size - 3; x < size; ++x)
            PaintDib(s, x, i, bar);
    }
    auto figure = [&](double value) { return FormatDouble(Nint(value * 100.0) * 0.01); };
    auto rightAligned = [&](const std::string& text, int top) {
        drawFigures(s, size - 6 - PixelTextWidth(text), top, text);
    };
    const int line = kPixelTextHeight + 2;
    rightAligned(figure(s.WavePeak), 1);
    rightAligned("waves", 1 + line);
    rightAligned(figure(s.WaveValley), size - line);
    const int topClear = 1 + 2 * line, bottomClear = size - line - 2;
    for (int k = 1; k <= 9; ++k) {
        const double value = range * k * 0.1 + s.WaveValley;
        const int row = size - NintI(k * size * 0.1);
        PaintDib(s, size - 5, row, 0x000000);
        PaintDib(s, size - 4, row, 0x000000);
        if (row - 4 >= topClear && row + 4 <= bottomClear)
            rightAligned(figure(value), row - 3);
    }
}

PictureResult computeWave(SimState& s, const PictureInputs& in, const PictureHooks&)
{
    PictureResult r;
    // A colour's own file is read for every picture and update of it.
    r.status = SynthesizePupil(s, {.wavelength = 555, .opdChannel = in.opdChannel, .freshChannel = in.opdChannel != 0});
    r.spare = RenderWavefrontMap(s, in.size, r.label);
    r.display = r.spare;
    if (r.status && s.PupilSampleCount > 0)
        r.wavefront = std::make_shared<const PictureResult::WavefrontExport>(
            PictureResult::WavefrontExport{FitWavefront(s), WavefrontAsWft(s)});
    // A map shows its pupil radius itself; only an empty pupil needs a word.
    if (s.PupilSampleCount == 0)
        r.notes = PupilNotes(s);
    return r;
}

// The wavefront's peak to valley; a flat wavefront still gets a range to divide by.
double waveRangeOf(const SimState& s)
{
    return s.WavePeak == s.WaveValley ? (s.WavePeak + 1e-5) - s.WaveValley : s.WavePeak - s.WaveValley;
}

} // namespace

QImage RenderWavefrontMap(SimState& s, int size, std::string& label)
{
    const double half = s.Params[prmAperture].Value * 0.5;
    const double sx = half > 0.0 ? s.panel.XShift / half : 0.0;
    const double sy = half > 0.0 ? s.panel.YShift / half : 0.0;
    const double obstruction = s.Params[prmObstruction].Value * 0.01;
    const double range = waveRangeOf(s);
    const int c = size / 2;
    // The map stands left of the scale's figures and below the information
    // line, so that nothing is written over it: centre (c - 20, c), radius
    // c - 26.
    const int cx = c - 20, cy = c, radius = std::max(1, c - 26);
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y) {
            const double u = double(x - cx) / radius, v = double(y - cy) / radius;
            PaintDib(s, x, y, 0xffffff);
            const double rho = std::sqrt(u * u + v * v);
            const double rhoS = std::sqrt((u - sx) * (u - sx) + (v - sy) * (v - sy));
            if (rho < 1.0 && !(obstruction > rhoS)) {
                const double W = waveSample(s, u, v);
                const long nm = Nint((W - s.WaveValley) / range * 255.0) + 400;
                PaintDib(s, x, y, packed(WavelengthToRGB(double(nm))));
            }
        }
    PaintDib(s, cx, cy, 0x000000);
    drawScale(s, size, range);
    label = "Pupil radius " + std::to_string(s.PupilRadius) + " samples; P-V " +
            FormatDouble(Nint(range * 1000.0) * 0.001) + " waves, RMS " + FormatDouble(Nint(s.WaveRms * 1000.0) * 0.001) +
            " waves";
    return DibSquare(s, size, 0);
}

extern const KindHandler kWaveKind;
const KindHandler kWaveKind{
    .traits = {.kind = PictureKind::Wave,
               .spinRole = SpinRole::Hidden,
               .zoomBar = false,
               .colourBalanceOnUpdate = false,
               .colourTool = false,
               .label = LabelUse::Result,
               .darkLabel = true,
               .starFigures = false,
               .data = DataPlane::Wavefront},
    .keyword = "wave",
    .caption = [](const std::string& scope, const std::string&, const std::string&) {
        return scope + " - wavefront";
    },
    .compute = computeWave,
    .commandLineWord = "wave",
    .commandLineHelp = "the wavefront in false colour",
    .commandLineOrder = 5,
    .command = {.waveItem = "&Wavefront",
                .waveItemName = "WaveMenuitem",
                .waveOrder = 10},
};

} // namespace qm
