/*
 * Turns the engine state into shown pictures. After a pupil transform has filled DisplayDib and
 * PsfImage, DibSquare and StarPicture cut squares out of DisplayDib, while FrameLight keeps the
 * same star as light in picture brightness units. WidenLight can re-image that light over a larger
 * field. IntraExtraPair runs this sequence twice, once per focus, so each half must be read out of
 * the shared state before the next synthesis overwrites it. For display, ShownPicture sums the
 * light per shown pixel when zooming out; otherwise it colour-balances the pixels with
 * ColourBalanced and resamples them with Zoomed.
 */
#include "pictures/pictures.h"

#include "engine/fft.h"
#include "engine/nint.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "imagefiles/imagefiles.h"
#include "pictures/pixelfont.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace qm {

void TransformPupil(SimState& s, bool forMtf)
{
    TransformPupilAndComputePsf(s, true, forMtf);
}

QImage DibSquare(const SimState& s, int size, int left)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::black);
    // Rows outside the surface are skipped and stay black from the fill. Columns are clipped to c0
    // .. c1: with left = -10, c0 = 10, so the first ten pixels of each row stay black.
    for (int row = 0; row < size; ++row) {
        const int Y = left + row;
        if (Y < 0 || Y >= kDibSide)
            continue;
        const int c0 = std::max(0, -left);
        const int c1 = std::min(size, kDibSide - left);
        if (c1 <= c0)
            continue;
        const std::uint32_t* src = s.DisplayDib.row(Y) + left + c0;
        auto* dst = reinterpret_cast<std::uint32_t*>(img.scanLine(row)) + c0;
        std::memcpy(dst, src, std::size_t(c1 - c0) * sizeof(std::uint32_t));
    }
    return img;
}

QImage StarPicture(const SimState& s, int size)
{
    // For size 128, left = 192, so DisplayDib pixel 256 lands at 128 = size / 2.
    return DibSquare(s, size, 256 - size / 2);
}

PictureLight FrameLight(const SimState& s, int left)
{
    PictureLight l;
    const int n = s.FftSize;
    // Any other transform size gives halves = 0, so ShownPicture falls back to Zoomed.
    if (n != 512 && n != 256 && n != 128)
        return l;
    // The N x N frame is centred on DisplayDib pixel 256. With N = 256, lo = 128; a pair of size
    // 128 has left = 191, which gives an origin of 63.
    const int lo = 256 - n / 2;
    l.halves = 1;
    l.width = l.height = n;
    l.originX = l.originY = left - lo;
    // The picture maps I / (PsfMax + 1e-5) to grey; PsfImage holds I / PsfTotal.
    const double scale = double(s.PsfTotal) / (double(s.PsfMax) + 1e-5);
    l.values.resize(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            l.values[std::size_t(y) * n + x] = static_cast<float>(s.PsfImage.at(lo + x, lo + y) * scale);
    l.wider = {LastFineStarBeyondFrame(s)};
    // Dividing a unit-sum grid value by PsfMax gives its picture brightness; WidenLight uses this
    // to scale a re-imaged fine star.
    l.brightness = {1.0 / (double(s.PsfMax) + 1e-5)};
    return l;
}

bool WidenLight(SimState& s, PictureLight& light, int halfWidth, int height, float z)
{
    // The check on wider's size keeps wider and brightness indexable by every half below.
    if (light.halves < 1 || !(z > 0.0f) || light.wider.size() != std::size_t(light.halves))
        return false;
    // The field the shown pixels cover, in samples from the picture's centre.
    const double needX = halfWidth / 2.0 / z, needY = height / 2.0 / z;
    // How far the light reaches from the picture's centre toward its nearer edge; the field needs
    // widening only when the shown pixels need more than this.
    const double haveX = std::min(light.originX + halfWidth / 2.0, light.width - light.originX - halfWidth / 2.0);
    const double haveY = std::min(light.originY + height / 2.0, light.height - light.originY - height / 2.0);
    int side = 0;
    for (const auto& star : light.wider)
        if (star && (needX > haveX || needY > haveY))
            side = std::max(side, 2 * std::min(star->reach, int(std::ceil(std::max(needX, needY)))));
    side = std::min((side + 31) / 32 * 32, kMaxFieldSide);
    // Unless the new side exceeds both the width and the height, nothing is rebuilt and the caller
    // keeps its light.
    if (side <= light.width || side <= light.height)
        return false;
    // Every half on the same field: the stars imaged again, the others'
    // frames in its middle.
    PictureLight wide;
    wide.halves = light.halves;
    wide.width = wide.height = side;
    // The old frame is centred in the new one, and the origins shift by the same amount so picture
    // pixel (0, 0) keeps its place in the light.
    const int shiftX = (side - light.width) / 2, shiftY = (side - light.height) / 2;
    wide.originX = light.originX + shiftX;
    wide.originY = light.originY + shiftY;
    wide.values.assign(std::size_t(light.halves) * side * side, 0.0f);
    wide.wider = light.wider;
    wide.brightness = light.brightness;
    for (int half = 0; half < light.halves; ++half) {
        float* into = wide.values.data() + std::size_t(half) * side * side;
        const auto& star = light.wider[std::size_t(half)];
        if (star && side > light.width) {
            const std::vector<float> field = FineStarField(s, *star, side);
            const float b = static_cast<float>(light.brightness[std::size_t(half)]);
            for (std::size_t i = 0; i < field.size() && i < std::size_t(side) * side; ++i)
                into[i] = field[i] * b;
        } else {
            // Halves without a wider star keep only their old frame; the surrounding ring stays
            // zero.
            for (int y = 0; y < light.height; ++y)
                for (int x = 0; x < light.width; ++x)
                    into[std::size_t(y + shiftY) * side + x + shiftX] = light.at(half, x, y);
        }
    }
    light = std::move(wide);
    return true;
}

PairResult IntraExtraPair(SimState& s, int size, double defocus)
{
    PairResult result;
    result.picture = QImage(2 * size, size, QImage::Format_RGB32);
    result.picture.fill(Qt::black);
    // Each half is cut from DisplayDib at (left, left). FrameLight uses the same left so that the
    // light and the pixels agree.
    const int left = 255 - size / 2;
    // Both halves are shown on one scale: the +defocus half's white (its peak,
    // or a brighter reference the caller set for pictures compared on one
    // scale) is the -defocus half's reference.
    auto render = [&](double focus, int targetX, std::optional<float> reference) {
        // Each half at its own focus; the telescope's is not touched.
        const Status st = SynthesizePupil(s, {.wavelength = 555, .focus = focus});
        // result.status is overwritten only while it still holds no refusal, so the first refusal
        // wins.
        if (!st && result.status)
            result.status = st;
        TransformPupilAndComputePsf(s, {.brightnessReference = reference});
        result.finePupilRadius = std::max(result.finePupilRadius, s.FinePupilRadius);
        result.pupilStep = std::max(result.pupilStep, s.PupilStep);
        // The light of the half, the -defocus half first.
        const PictureLight light = FrameLight(s, left);
        // The first half rendered sizes the pair's light to two frames. Each later half copies
        // into the slot chosen by its screen position.
        if (result.light.halves == 0) {
            result.light = light;
            result.light.halves = 2;
            result.light.values.resize(light.values.size() * 2);
            result.light.wider.resize(2);
            result.light.brightness.resize(2);
        }
        // A half drawn at x = 0 is the left, -defocus half, so it fills slot 0 as PairResult's
        // light promises.
        const int which = targetX == 0 ? 0 : 1;
        std::copy(light.values.begin(), light.values.end(),
                  result.light.values.begin() + which * std::ptrdiff_t(light.values.size()));
        result.light.wider[std::size_t(which)] = light.wider.front();
        result.light.brightness[std::size_t(which)] = light.brightness.front();
        const QImage half = DibSquare(s, size, left);
        for (int row = 0; row < size; ++row)
            std::memcpy(result.picture.scanLine(row) + targetX * 4, half.constScanLine(row),
                        std::size_t(size) * 4);
    };

    // The +defocus half runs first, and its PsfMax becomes the -defocus half's brightness
    // reference, so both halves share one scale. Swapping these two calls changes which half sets
    // white.
    render(+defocus, size, std::nullopt);
    render(-defocus, 0, s.PsfMax);
    return result;
}

} // namespace qm

namespace qm {

float LevelFactor(int v)
{
    // A value of 100 gives 1.0, 150 gives 50 / 9 + 1 ≈ 6.556, and 200 gives ≈ 12.111.
    return v <= 100 ? float(v) * 0.01f : float(v - 100) * (1.0f / 9.0f) + 1.0f;
}

QImage ColourBalanced(const QImage& source, const ColourLevels& l)
{
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    QImage out(src.size(), QImage::Format_RGB32);
    // Slider positions become level values here. Position 100 gives a factor of 1, and a
    // switched-off channel gets LevelFactor(0) = 0, which makes it black.
    const float fl = LevelFactor(200 - l.luminosity);
    const float fr = LevelFactor(l.redOn ? 200 - l.red : 0);
    const float fg = LevelFactor(l.greenOn ? 200 - l.green : 0);
    const float fb = LevelFactor(l.blueOn ? 200 - l.blue : 0);
    // Each channel value maps through its own 256-entry table.
    auto table = [fl](float f) {
        std::array<int, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[v] = std::clamp<int>(NintI(float(v) * f * fl), 0, 255);
        return t;
    };
    const auto tr = table(fr), tg = table(fg), tb = table(fb);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            o[x] = qRgb(tr[qRed(in[x])], tg[qGreen(in[x])], tb[qBlue(in[x])]);
    }
    return out;
}

float ZoomFactor(int position)
{
    // Position 250 gives z = 1.0, which Zoomed returns unchanged.
    return float(position) * 0.004f;
}

QImage Zoomed(const QImage& picture, float z)
{
    // A z of zero, a negative z or a NaN z returns the picture as it is.
    if (z == 1.0f || picture.isNull() || !(z > 0.0f))
        return picture;
    const int w = picture.width(), h = picture.height();
    if (z > 1.0f) {
        // The centre 1 / z of the picture over the whole window: magnification z.
        const int wa = std::max(1, NintI(w / double(z))), ha = std::max(1, NintI(h / double(z)));
        const QImage part = picture.copy(w / 2 - wa / 2, h / 2 - ha / 2, wa, ha);
        QImage out(w, h, QImage::Format_RGB32);
        ResampleBitmap(part, out, ResampleFilter::Lanczos3);
        return out;
    }
    // With z = 0.5, a 512-pixel-wide picture shrinks to 256 and is drawn at x = 128 on black.
    const int wb = std::max(1, NintI(w * double(z))), hb = std::max(1, NintI(h * double(z)));
    QImage small(wb, hb, QImage::Format_RGB32);
    ResampleBitmap(picture, small, ResampleFilter::Lanczos3);
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(QPoint(w / 2 - wb / 2, h / 2 - hb / 2), small);
    return out;
}

namespace {

// Where the shown pixels' edges fall in a half's light along one axis:
// pixel i of count covers [(i - count / 2) / z + count / 2 + origin, ...) up to
// the next pixel's edge. Each pixel gets the samples it covers with the
// covered share of each.
struct Footprint {
    std::vector<int> first;                       // per shown pixel, into taps
    std::vector<std::pair<int, float>> taps;     // (sample, share)
};

// first gets count + 1 entries, so pixel i's taps are first[i] .. first[i + 1]. The last entry is
// that end marker.
Footprint footprints(int count, int origin, int samples, float z)
{
    Footprint f;
    for (int i = 0; i <= count; ++i) {
        if (i == count) {
            f.first.push_back(int(f.taps.size()));
            break;
        }
        f.first.push_back(int(f.taps.size()));
        // Shares are not normalised, so a pixel sums all the light it covers. With count 256, z =
        // 0.5 and origin 0, pixel 128 spans samples 128 .. 130 and takes both at share 1, while
        // pixel 0 spans -128 .. -126 and gets no taps.
        const double a = (i - count / 2.0) / z + count / 2.0 + origin;
        const double b = (i + 1 - count / 2.0) / z + count / 2.0 + origin;
        for (int k = std::max(0, int(std::floor(a))); k < std::min(samples, int(std::ceil(b))); ++k) {
            const double share = std::min(b, k + 1.0) - std::max(a, double(k));
            if (share > 0.0)
                f.taps.push_back({k, float(share)});
        }
    }
    return f;
}

// Each shown pixel the light that falls on it, the brightest white.
QImage shrunkLight(QSize size, const PictureLight& light, float z, const std::array<float, kGammaEntries>& gamma)
{
    const int halfW = size.width() / light.halves, h = size.height();
    const Footprint fx = footprints(halfW, light.originX, light.width, z);
    const Footprint fy = footprints(h, light.originY, light.height, z);
    std::vector<double> sums(std::size_t(size.width()) * h, 0.0);
    std::vector<double> rows(std::size_t(light.width));
    double brightest = 0.0;
    // The sum is separable: rows is first filled with the y-weighted sum of the light rows for
    // output row j, then each output pixel sums its x taps from rows.
    for (int half = 0; half < light.halves; ++half)
        for (int j = 0; j < h; ++j) {
            std::fill(rows.begin(), rows.end(), 0.0);
            for (int t = fy.first[std::size_t(j)]; t < fy.first[std::size_t(j) + 1]; ++t) {
                const auto [y, wy] = fy.taps[std::size_t(t)];
                const float* line = &light.values[(std::size_t(half) * light.height + y) * light.width];
                for (int x = 0; x < light.width; ++x)
                    rows[std::size_t(x)] += double(wy) * line[x];
            }
            for (int i = 0; i < halfW; ++i) {
                double v = 0.0;
                for (int t = fx.first[std::size_t(i)]; t < fx.first[std::size_t(i) + 1]; ++t)
                    v += double(fx.taps[std::size_t(t)].second) * rows[std::size_t(fx.taps[std::size_t(t)].first)];
                sums[std::size_t(j) * size.width() + half * halfW + i] = v;
                brightest = std::max(brightest, v);
            }
        }
    QImage out(size, QImage::Format_RGB32);
    // One brightest value across every half sets white, so the two halves of a pair stay
    // comparable. With no light, scale is 0 and every pixel takes gamma[0].
    const double scale = brightest > 0.0 ? 1.0 / brightest : 0.0;
    for (int j = 0; j < h; ++j) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
        for (int i = 0; i < size.width(); ++i) {
            const double q = std::clamp(sums[std::size_t(j) * size.width() + i] * scale, 0.0, 1.0);
            // q lies between 0 and 1, so the gamma index runs from 0 to 1000.
            const int g = std::clamp(NintI(gamma[std::size_t(NintI(q * 1000.0))] * 255.0), 0, 255);
            line[i] = qRgb(g, g, g);
        }
    }
    return out;
}

} // namespace

QImage WithHalfLabels(const QImage& source)
{
    QImage picture = source.convertToFormat(QImage::Format_RGB32);
    const int w = picture.width(), h = picture.height();
    auto label = [&](const std::string& text, int x) {
        const int tw = PixelTextWidth(text);
        // The backing box is tw + 4 wide and held inside the picture. Each label is placed 6
        // pixels in from the right end of its half.
        const int left = std::clamp(x, 0, std::max(0, w - tw - 4)), top = 2;
        for (int y = top; y < std::min(h, top + kPixelTextHeight + 4); ++y)
            for (int i = left; i < std::min(w, left + tw + 4); ++i)
                picture.setPixel(i, y, qRgb(24, 24, 24));
        DrawPixelText(text, left + 2, top + 2, [&](int px, int py) {
            if (px >= 0 && py >= 0 && px < w && py < h)
                picture.setPixel(px, py, qRgb(255, 255, 255));
        });
    };
    label("intra", w / 2 - PixelTextWidth("intra") - 6);
    label("extra", w - PixelTextWidth("extra") - 6);
    return picture;
}

QImage ShownPicture(const QImage& picture, const PictureLight& light, const ColourLevels& levels, float z,
                    const std::array<float, kGammaEntries>& gamma)
{
    QImage shown;
    // The light path is taken only when zooming out, and only when the picture splits evenly into
    // the light's halves.
    const bool fromLight = light.halves > 0 && z > 0.0f && z < 1.0f && !light.values.empty() &&
                           picture.width() % light.halves == 0;
    if (fromLight) {
        shown = shrunkLight(picture.size(), light, z, gamma);
        // Colour balancing is skipped when the levels equal their defaults, which are neutral.
        if (!(levels == ColourLevels{}))
            shown = ColourBalanced(shown, levels);
    } else {
        shown = levels == ColourLevels{} ? picture : ColourBalanced(picture, levels);
        shown = Zoomed(shown, z);
    }
    return shown;
}

const char* DoubleStarViewText(DoubleStarView view)
{
    switch (view) {
    case DoubleStarView::Sky: return "North up, east left (as charts show the sky)";
    case DoubleStarView::Diagonal: return "North up, east right (as a star diagonal shows it)";
    case DoubleStarView::Inverted: return "South up, east right (as an inverting telescope shows it)";
    }
    // Reached only for a value outside the three views.
    return "";
}

int DrawnPositionAngle(DoubleStarView view, int positionAngle)
{
    // This normalises negative angles too: -30 gives 330.
    const int pa = ((positionAngle % 360) + 360) % 360;
    switch (view) {
    // For Sky, 90 gives 270. For Inverted, 0 gives 180 and 90 stays 90.
    case DoubleStarView::Sky: return (360 - pa) % 360;        // east is left: mirrored
    case DoubleStarView::Diagonal: return pa;
    case DoubleStarView::Inverted: return (540 - pa) % 360;   // the sky turned half round
    }
    return pa;
}

int DimmedLuminosity(double apertureMm, float z, double magnification)
{
    // The exit pupil, aperture / (z x magnification), is measured in units of 1/32 inch, and its
    // square serves as the relative luminance Y.
    const float y = float(std::pow(32.0 * apertureMm / 25.4 / (double(z) * magnification), 2.0));
    const long l = Nint(116.0 * std::cbrt(double(y)) - 16.0);
    // With 100 mm at magnification 400 and z = 1, Y ≈ 0.0992 and L ≈ 37.7, so L rounds to 38 and
    // the slider goes to 162. At L ≥ 100 the view stays neutral, and a negative L is clamped to
    // 200.
    return l < 100 ? int(std::clamp<long>(200 - l, 0, 200)) : 100;
}

} // namespace qm
