// quil: a planet picture seen through the telescope.
#include "pictures/picturerequest.h"

#include "engine/format.h"
#include "engine/planet.h"
#include "imagefiles/imagefiles.h"

#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

namespace qm {

// Loads the picture file into planet. On failure, the result carries the reader's status and a
// black size-by-size square for display and spare. On success, display is left for the caller to
// fill.
PictureResult LoadPlanetFile(const std::string& file, int size, QImage& planet)
{
    PictureResult r;
    r.status = LoadPicture(file, planet);
    if (!r.status) {
        // A file that does not read gives a black square and the reader's reason.
        r.display = QImage(size, size, QImage::Format_RGB32);
        r.display.fill(Qt::black);
        r.spare = r.display;
    }
    return r;
}

namespace {

// The largest side, in pixels, that a planet picture keeps before it is scaled down.
constexpr int kPlanetSide = 512;

// True for the 16-bit-per-channel formats, which keep detail that 8-bit RGB would drop.
bool deepFormat(const QImage& picture)
{
    switch (picture.format()) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
        return true;
    default:
        return false;
    }
}

} // namespace

// There are two paths. An 8-bit picture no larger than 512 on either side is kept as packed RGB
// bytes in picture.rgb. A deep or larger picture becomes floats on the 8-bit scale in
// picture.deep, scaled down with Lanczos3 when it is large.
PlanetSamples PlanetSamplesOf(const QImage& source)
{
    PlanetSamples out;
    const int w = source.width(), h = source.height();
    out.sourceWidth = w;
    out.sourceHeight = h;
    const bool deep = deepFormat(source);
    const bool large = w > kPlanetSide || h > kPlanetSide;
    PlanetPicture& picture = out.picture;
    if (!deep && !large) {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        picture = PlanetPicture{rgb.width(), rgb.height(), {}, {}};
        picture.rgb.reserve(std::size_t(rgb.width()) * rgb.height() * 3);
        // Only 3 * width bytes are copied from each row, since QImage pads every scan line to a
        // four-byte boundary.
        for (int y = 0; y < rgb.height(); ++y)
            picture.rgb.insert(picture.rgb.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
        return out;
    }
    // Floats on the 8-bit scale: a 16-bit sample v is v / 257.
    std::vector<float> samples(std::size_t(w) * h * 3);
    if (deep) {
        const QImage wide = source.convertToFormat(QImage::Format_RGBX64);
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                float* px = &samples[(std::size_t(y) * w + x) * 3];
                // Dividing by 257 maps 65535 to 255 exactly.
                px[0] = line[x].red() / 257.0f;
                px[1] = line[x].green() / 257.0f;
                px[2] = line[x].blue() / 257.0f;
            }
        }
    } else {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            const uchar* line = rgb.constScanLine(y);
            for (int i = 0; i < 3 * w; ++i)
                samples[std::size_t(y) * w * 3 + std::size_t(i)] = line[i];
        }
    }
    int dw = w, dh = h;
    if (large) {
        // The longer side is brought to 512: a 1024 x 768 picture gets scale 0.5 and becomes 512 x
        // 384.
        out.scale = double(kPlanetSide) / std::max(w, h);
        // The clamp keeps each side between 1 and 512. A 5000 x 3 strip at scale 0.1024 therefore
        // keeps a height of 1 instead of rounding to 0.
        dw = std::clamp(int(std::lround(w * out.scale)), 1, kPlanetSide);
        dh = std::clamp(int(std::lround(h * out.scale)), 1, kPlanetSide);
        samples = ResampleSamples(samples, w, h, 3, dw, dh, ResampleFilter::Lanczos3);
    }
    picture.width = dw;
    picture.height = dh;
    picture.deep = std::move(samples);
    return out;
}

// Empty when the picture was not scaled. Otherwise it gives both sizes and the resolution times
// the scale, rounded to three decimals, so a resolution of 10 at scale 0.5 is reported as 5.
std::string PlanetSamples::note(double resolution) const
{
    if (scale == 1.0)
        return {};
    return "scaled from " + std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) + " to " +
           std::to_string(picture.width) + " x " + std::to_string(picture.height) +
           " pixels (Lanczos); resolution " + FormatDouble(std::round(resolution * scale * 1000.0) / 1000.0) +
           " pixels per arc-second";
}

QImage PlanetSamples::image() const
{
    // The image is at least 1 x 1, so an empty picture still gives a black image.
    QImage out(std::max(1, picture.width), std::max(1, picture.height), QImage::Format_RGB32);
    out.fill(Qt::black);
    // Resampled floats are rounded and clamped to 0..255, since Lanczos filtering can overshoot
    // the source's range.
    auto byte = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t i = (std::size_t(y) * picture.width + x) * 3;
            out.setPixel(x, y, picture.deep.empty()
                                   ? qRgb(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2])
                                   : qRgb(byte(picture.deep[i]), byte(picture.deep[i + 1]), byte(picture.deep[i + 2])));
        }
    return out;
}

// Renders the planet through the telescope into DisplayDib and returns its centre crop of at most
// 512 x 512. The resolution is multiplied by the scale so that it still counts pixels per
// arc-second of the smaller picture.
PictureResult RenderPlanetPicture(SimState& s, const QImage& planet, double resolution, const PictureHooks& hooks)
{
    PictureResult r;
    const PlanetSamples samples = PlanetSamplesOf(planet);
    const PlanetPicture& picture = samples.picture;
    if (const std::string note = samples.note(resolution); !note.empty()) {
        r.notes.push_back(note);
        s.log(note);
    }
    resolution *= samples.scale;
    r.status = RenderPlanet(s, picture, resolution, hooks.work);
    r.finePupilRadius = s.FinePupilRadius;   // the last colour's star
    const int w = std::min(picture.width, 512), h = std::min(picture.height, 512);
    QImage out(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    out.fill(Qt::black);
    // The crop is centred on the middle of the render, so a 400-pixel-wide picture takes columns
    // 55 to 454. The bounds test below keeps reads inside the kDibSide square.
    const int left = 255 - w / 2, top = 255 - h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (left + x >= 0 && top + y >= 0 && left + x < kDibSide && top + y < kDibSide)
                out.setPixel(x, y, s.DisplayDib.at(left + x, top + y));
    r.display = out;
    r.spare = out;
    return r;
}

namespace {

PictureResult computeQuil(SimState& s, const PictureInputs& in, const PictureHooks& hooks)
{
    QImage planet;
    PictureResult r = LoadPlanetFile(in.planetFile, in.size, planet);
    if (!r.status)
        return r;
    // The planet's resolution holds for its render only.
    return RenderPlanetPicture(s, planet, in.planetResolution, hooks);
}

// Writes the planet resolution as one key=value line.
void quilStats(const SimState&, const PictureInputs& in, std::ostream& out)
{
    out << "planet_resolution=" << FormatFigure(in.planetResolution) << "\n";
}

} // namespace

extern const KindHandler kQuilKind;
// This kind has no command-line word or tool-bar command of its own; the planet kind's
// commandLineDraws names it.
const KindHandler kQuilKind{
    .traits = {.kind = PictureKind::Quil,
               .shape = PictureShape::FromFile,
               .label = LabelUse::FileName,
               .starFigures = false,
               .data = DataPlane::None},
    .keyword = "quil",
    .caption = [](const std::string&, const std::string& power, const std::string& file) {
        return power + " - " + file + " through the telescope";
    },
    .compute = computeQuil,
    .stats = quilStats,
};

} // namespace qm
