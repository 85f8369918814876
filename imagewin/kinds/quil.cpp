// quil: a planet picture seen through the telescope.
#include "imagewin/picturerequest.h"

#include "engine/format.h"
#include "engine/planet.h"
#include "imagefiles/imagefiles.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace qm {

// On success display and spare stay empty, and the caller renders the loaded picture; on failure
// the status carries the reader's reason.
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

PictureResult RenderPlanetPicture(SimState& s, const QImage& planet, double resolution, bool restoreResolution,
                                  const PictureHooks& hooks)
{
    PictureResult r;
    // RGB888 packs 3 bytes per pixel. Only 3 × width bytes are copied from each scanline, so any
    // row padding is left out of picture.rgb.
    const QImage rgb = planet.convertToFormat(QImage::Format_RGB888);
    PlanetPicture picture{rgb.width(), rgb.height(), {}};
    picture.rgb.reserve(std::size_t(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        picture.rgb.insert(picture.rgb.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
    // Adapts the engine's one-argument progress to the hook's percent-of-100 form; it stays empty
    // when there is no hook.
    std::function<void(int)> progress;
    if (hooks.progress)
        progress = [&hooks](int percent) { hooks.progress(percent, 100); };
    r.status = RenderPlanet(s, picture, resolution, restoreResolution, progress);
    // A failed render of a picture wider than 512 returns with no display image at all.
    if (!r.status && picture.width > 512)
        return r;
    // At most 512 by 512 is taken, centred on DisplayDib: w = 512 gives left = -1, so column 0
    // fails the bounds test and stays black.
    const int w = std::min(picture.width, 512), h = std::min(picture.height, 512);
    // std::max keeps the image valid when the picture has zero width or height.
    QImage out(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    out.fill(Qt::black);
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

// A file that does not read returns its black square at once without rendering.
PictureResult computeQuil(SimState& s, const PictureInputs& in, const PictureHooks& hooks)
{
    QImage planet;
    PictureResult r = LoadPlanetFile(in.planetFile, in.size, planet);
    if (!r.status)
        return r;
    // A new view restores the panel's resolution; an update keeps the planet's.
    return RenderPlanetPicture(s, planet, in.planetResolution, in.phase == PicturePhase::Creation, hooks);
}

// Writes a single line giving the panel's resolution through FormatFigure.
void quilStats(const SimState&, const PictureInputs& in, std::ostream& out)
{
    out << "planet_resolution=" << FormatFigure(in.planetResolution) << "\n";
}

} // namespace

extern const KindHandler kQuilKind;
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
