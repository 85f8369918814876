#include "pictures/slice.h"

#include "engine/fft.h"
#include "engine/secondengine.h"
#include "engine/nint.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "pictures/pixelfont.h"
#include "spectra/spectra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qm {

namespace {

constexpr QRgb kYellow = 0xffffff00u;
constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kWhite = 0xffffffffu;

bool validFftSize(int n)
{
    return n == 512 || n == 256 || n == 128;
}

QRgb dibPixel(const SimState& s, int x, int y)
{
    if (x < 0 || y < 0 || x >= kDibSide || y >= kDibSide)
        return kBlack;
    return s.DisplayDib.at(x, y) | 0xff000000u;
}

void setPixel(QImage& image, int x, int y, QRgb c)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = c;
}

// Copies the source rectangle [sx0, sx1) x [sy0, sy1) of DisplayDib onto the
// picture rectangle [dx0, dx1) x [dy0, dy1), each target pixel taking the
// source pixel it falls on. Source pixels outside the surface are black.
void stretchFromDib(const SimState& s, int sx0, int sy0, int sx1, int sy1, QImage& image, int dx0, int dy0,
                    int dx1, int dy1)
{
    const int sw = sx1 - sx0, sh = sy1 - sy0, dw = dx1 - dx0, dh = dy1 - dy0;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    for (int j = 0; j < dh; ++j) {
        const int sy = sy0 + int(std::int64_t(j) * sh / dh);
        for (int i = 0; i < dw; ++i)
            setPixel(image, dx0 + i, dy0 + j, dibPixel(s, sx0 + int(std::int64_t(i) * sw / dw), sy));
    }
}

double psfSample(const SimState& s, int x, int y)
{
    if (x < 0 || y < 0 || x >= kPlaneSide || y >= kPlaneSide)
        return 0.0;
    return s.PsfImage.at(x, y);
}

// The focus scale along the bottom edge: a tick per whole wave, a longer one
// at focus, and each figure on a box of the text background.
void drawScale(QImage& image, double R, int W, int y, QRgb text, QRgb background)
{
    const int half = W / 2;
    const int last = int(std::trunc(R));
    for (int t = -last; t <= last; ++t) {
        const int x = NintI(t / R * half) + half;
        for (int d = 1; d <= (t == 0 ? 5 : 3); ++d)
            setPixel(image, x, y - d, kYellow);
        const std::string figure = std::to_string(t);
        // The end figures are moved in so that they are read whole.
        const int boxWidth = PixelTextWidth(figure) + 2;
        const int left = std::clamp(x - 4, 0, std::max(0, image.width() - boxWidth)), top = y - 18;
        for (int by = 0; by < 13; ++by)
            for (int bx = 0; bx < boxWidth; ++bx)
                setPixel(image, left + bx, top + by, background);
        DrawPixelText(figure, left + 1, top + 3, [&](int px, int py) { setPixel(image, px, py, text); });
    }
}

// The star's centre on the display surface and in PsfImage.
constexpr int kStarCentre = 256;

// What one column needs and what it gives.
struct ColumnSpec {
    double R;
    int W, H;
    double P0;
    bool colour;
};

struct SliceColumn {
    Status status;
    int wavelength = 555;
    std::vector<QRgb> pixels;   // the H - 1 rows of the surface's column 256 the picture takes
    std::vector<double> psf;    // the H + 1 PSF values of the composite
    int finePupilRadius = 0;
};

// One column (band job / W, column job % W) on any state: the pupil at its
// focus, its star, the line through the star's centre, and what the picture's
// painting and the brightness reference read from it.
void computeColumn(SimState& s, const ColumnSpec& c, int job, SliceColumn& out)
{
    const int k = job / c.W, C = job % c.W;
    const double f = c.R * (C - c.W / 2) / (c.W / 2);
    // Each column of a band reads that band's file, not only the column where
    // the colour changes.
    out.status = SynthesizePupil(
        s, {.wavelength = 555, .focus = f, .opdChannel = c.colour ? k + 1 : 0, .freshChannel = c.colour});
    if (out.status) {
        // The column through the star's centre (256), its rows centred on
        // the star and inside the transform's frame (256 - N/2 .. 255 + N/2),
        // against a reference that falls from the peak at focus towards the
        // range's ends, so that the spread-out light stays visible.
        const float reference = float((1.0 - std::pow(0.9 * std::fabs(f + 0.02) / std::fabs(c.R), 1.0 / 8.0)) * c.P0);
        TransformPupilAndComputePsf(s, {.column = kStarCentre, .brightnessReference = reference});
        out.wavelength = s.Wavelength;
        out.finePupilRadius = s.FinePupilRadius;
        const int frameLo = kStarCentre - s.FftSize / 2, frameHi = kStarCentre + s.FftSize / 2 - 1;
        const int top = kStarCentre + 1 - c.H / 2;
        out.pixels.resize(std::size_t(c.H - 1));
        for (int j = 0; j < c.H - 1; ++j)
            out.pixels[std::size_t(j)] = dibPixel(s, kStarCentre, top + j);
        out.psf.resize(std::size_t(c.H + 1));
        for (int i = 0; i <= c.H; ++i) {
            const int y = top - 1 + i;
            out.psf[std::size_t(i)] = y >= frameLo && y <= frameHi ? psfSample(s, kStarCentre, y) : 0.0;
        }
    }
}

} // namespace

SliceGeometry SliceGeometryFor(const SliceSettings& settings)
{
    SliceGeometry g;
    g.width = NintI(settings.width);
    g.height = NintI(settings.height);
    if (settings.fftSize < g.height)
        g.height = settings.fftSize;
    const int W = g.width, H = g.height;
    g.picture = settings.colour ? QSize(2 * W, 3 * H) : QSize(W, H);
    g.window = settings.colour ? QSize(2 * W + 30, 3 * H + 96) : QSize(W + 30, H + 96);
    g.window = g.window.expandedTo(QSize(286, 224));
    return g;
}

namespace {

Status checkSliceSettings(const SliceSettings& settings, const SliceGeometry& g)
{
    const double R = settings.focusRange;
    if (!(R > 0.0) || !std::isfinite(R))
        return Status::failure("Focus range must be above 0");
    if (!validFftSize(settings.fftSize))
        return Status::failure("The FFT space must be 512, 256 or 128.");
    if (g.width < 2 || g.height < 2 || g.width > kPlaneSide - 1 || g.height > kPlaneSide - 1 ||
        !(settings.aperturePercent > 0.0))
        return Status::failure("The slice must be 64 to 512 pixels wide and high, with an aperture "
                               "above 0 per cent.");
    return Status::success();
}

// The slice's telescope: the chosen share of the largest aperture on the
// slice's grid, at focus, its star shown against its own peak.
SimInputs sliceTelescope(const SimInputs& telescope, const SliceSettings& settings)
{
    SimInputs value = telescope;
    value.FftSize = std::uint16_t(settings.fftSize);
    value.Params[prmAperture].Value = telescope.MaxAperture / (100.0 / settings.aperturePercent);
    value.Params[prmFocus].Value = 0.0;
    value.UseFixedPsfMax = false;
    return value;
}

// The slice's brightness reference, the peak at focus, which every column is
// shown against. Returns the peak, or the synthesis' refusal.
Status prepareSlice(SimState& s, double& peak)
{
    if (Status st = SynthesizePupil(s, 555); !st)
        return st;
    TransformPupilAndComputePsf(s);
    peak = s.PsfMax;
    return Status::success();
}

// The picture of a slice as its columns come in: each band's pixels, and for
// a colour slice the light of every column in its colour for the composite.
class SliceCanvas {
public:
    SliceCanvas(SimState& s, SliceResult& result, int W, int H, bool colour)
        : s_(s), result_(result), W_(W), H_(H), colour_(colour),
          acc_(std::size_t(W + 1) * (H + 1), {0.0f, 0.0f, 0.0f})
    {
    }

    // Adds column job (band job / W, column job % W); false when it failed.
    bool add(int job, SliceColumn& col)
    {
        if (!col.status) {
            result_.status = col.status;
            result_.stopped = true;
            return false;
        }
        const int k = job / W_, C = job % W_;
        result_.finePupilRadius = std::max(result_.finePupilRadius, col.finePupilRadius);
        if (colour_) {
            const double w = std::sqrt(Photopic(col.wavelength));
            const Rgb8 c = WavelengthToRGB(col.wavelength);
            for (int i = 0; i <= H_; ++i) {
                const double v = col.psf[std::size_t(i)] * w;
                auto& e = entry(C, i);
                e[0] += float(c.r * v);
                e[1] += float(c.g * v);
                e[2] += float(c.b * v);
            }
        }
        for (int j = 0; j < H_; ++j)
            setPixel(result_.picture, C, k * H_ + j, col.pixels[std::size_t(std::int64_t(j) * (H_ - 1) / H_)]);
        ++result_.columnsDone;
        return true;
    }

    // The composite: each colour to its share of the light, fourth roots to
    // show the faint cone, the brightest value white; drawn beside the green band.
    void paintComposite()
    {
        double sum[3] = {0.0, 0.0, 0.0};
        for (const auto& e : acc_)
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += e[ch];
        double M = 0.0;
        for (auto& e : acc_)
            for (int ch = 0; ch < 3; ++ch) {
                e[ch] = sum[ch] > 0.0 ? float(std::pow(e[ch] / sum[ch], 0.25)) : 0.0f;
                M = std::max(M, double(e[ch]));
            }
        if (M == 0.0)
            M = 1.0;
        for (int C = 0; C <= W_ && C < kDibSide; ++C)
            for (int i = 0; i <= H_ && i < kDibSide; ++i) {
                const auto& e = entry(C, i);
                std::uint32_t rgb = 0xff000000u;
                for (int ch = 0; ch < 3; ++ch)
                    rgb |= std::uint32_t(std::clamp(NintI(e[ch] / M * 255.0), 0, 255)) << (16 - 8 * ch);
                s_.DisplayDib.at(C, i) = rgb;
            }
        stretchFromDib(s_, 0, 0, W_ - 1, H_ - 1, result_.picture, W_ + 1, H_, 2 * W_ - 1, 2 * H_ - 1);
    }

    // The bands' colours and the composite named in their top-left corners.
    void nameBands()
    {
        QImage& picture = result_.picture;
        auto name = [&](const std::string& label, int x, int y) {
            const int w = PixelTextWidth(label) + 4;
            for (int j = y; j < std::min(picture.height(), y + kPixelTextHeight + 4); ++j)
                for (int i = x; i < std::min(picture.width(), x + w); ++i)
                    picture.setPixel(i, j, qRgb(24, 24, 24));
            DrawPixelText(label, x + 2, y + 2, [&](int px, int py) {
                if (px >= 0 && py >= 0 && px < picture.width() && py < picture.height())
                    picture.setPixel(px, py, qRgb(230, 230, 120));
            });
        };
        name("blue", 0, 0);
        name("green", 0, H_);
        name("red", 0, 2 * H_);
        name("composite", W_ + 1, H_);
    }

private:
    std::array<float, 3>& entry(int C, int i) { return acc_[std::size_t(C) * (H_ + 1) + i]; }

    SimState& s_;
    SliceResult& result_;
    const int W_, H_;
    const bool colour_;
    std::vector<std::array<float, 3>> acc_;
};

// Columns in order, band after band. A second engine state makes every other
// column on another core; this state makes the last one, so that it ends as
// the one-state loop leaves it, and the columns are added in order.
void makeColumns(SimState& s, const SliceSettings& settings, const ColumnSpec& spec, const SliceHooks& hooks,
                 SliceCanvas& canvas, SliceResult& result)
{
    const int jobs = (spec.colour ? 3 : 1) * spec.W;
    SecondEngine second(s, settings.twoEngines && jobs > 1);
    SliceColumn columns[2];   // this state's, the second's
    // One progress run over every column of every band.
    const int done = ShareItems(
        s, second, jobs, hooks.work,
        [&](SimState& state, int job, int slot) { computeColumn(state, spec, job, columns[slot]); },
        [&](int job, int slot, bool stepEnds) {
            const bool added = canvas.add(job, columns[slot]);
            if (stepEnds && hooks.columnDone)
                hooks.columnDone(result.picture);
            return added;
        });
    if (done < jobs)
        result.stopped = true;
}

} // namespace

SliceResult ComputeSlice(const SimState& telescope, const SliceSettings& settings, const SliceHooks& hooks)
{
    SliceResult result;
    const SliceGeometry g = SliceGeometryFor(settings);
    result.status = checkSliceSettings(settings, g);
    if (!result.status)
        return result;
    const int W = g.width, H = g.height;
    const bool colour = settings.colour;
    // A state of its own, made from the slice's telescope (its grid, aperture
    // and focus): the telescope's inputs are only read.
    const auto work = std::make_unique<SimState>(sliceTelescope(telescope, settings), telescope.onLog);
    SimState& s = *work;
    result.picture = QImage(g.picture, QImage::Format_RGB32);
    result.picture.fill(kBlack);
    double peak = 0.0;
    result.status = prepareSlice(s, peak);
    if (!result.status) {
        result.picture = QImage();
        return result;
    }
    SliceCanvas canvas(s, result, W, H, colour);
    makeColumns(s, settings, ColumnSpec{settings.focusRange, W, H, peak, colour}, hooks, canvas, result);
    if (colour) {
        canvas.paintComposite();
        drawScale(result.picture, settings.focusRange, W, 3 * H, kYellow, kBlack);
        canvas.nameBands();
    } else {
        drawScale(result.picture, settings.focusRange, W, H, kBlack, kWhite);
    }
    result.pupilRadius = s.PupilRadius;
    result.wavePv = s.WavePeak - s.WaveValley;
    result.waveRms = s.WaveRms;
    if (result.finePupilRadius > 0)
        s.log("Fine pupil: up to " + std::to_string(result.finePupilRadius) +
              " samples in radius for the columns the grid cannot carry");
    if (hooks.columnDone)
        hooks.columnDone(result.picture);
    return result;
}

} // namespace qm
