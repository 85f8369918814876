// planet: a picture file as it is, to be seen through the telescope (quil).
#include "pictures/picturerequest.h"
#include "engine/ranges.h"
#include "engine/numbers.h"
#include "pictures/kinds/kindglyph.h"

#include "engine/format.h"
#include "engine/opdfiles.h"

#include <algorithm>
#include <cctype>

namespace qm {

// Reads a resolution from the end of a file name. The directory and extension are dropped, the run
// of digits and underscores at the end is taken, and each underscore becomes a decimal point, so
// mars12_5.bmp gives the tail 12.5.
NameResolution PlanetResolutionFromName(const std::string& path)
{
    NameResolution r;
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    std::size_t start = name.size();
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(name[start - 1])) || name[start - 1] == '_'))
        --start;
    std::string tail = name.substr(start);
    // A name with no such tail returns the default result, with no note and with fromName unset.
    if (tail.empty())
        return r;
    for (char& c : tail)
        if (c == '_')
            c = '.';
    const auto v = ParseNumber(tail);
    // A tail that does not parse, or that is zero or less, keeps the default value and only adds
    // the note.
    if (!v || !(*v > 0.0)) {
        r.note = "the name's tail \"" + tail + "\" is no resolution; 10 pixels per arc-second taken";
        return r;
    }
    r.value = *v;
    r.fromName = true;
    return r;
}

// Holds a resolution to 5 .. 20 pixels per arc-second. A value of 25 becomes 20 with a note saying
// so, and that note replaces any earlier one. A value inside the range passes unchanged.
NameResolution PlanetResolutionInRange(NameResolution named)
{
    const double held = std::clamp(named.value, 5.0, 20.0);
    if (held != named.value) {
        named.note = "the name's resolution " + FormatDouble(named.value) +
                     " is outside 5 .. 20 pixels per arc-second; " + FormatDouble(held) + " taken";
        named.value = held;
    }
    return named;
}

namespace {

constexpr SpinSettings kPlanetResolution{kPlanetResolutionRange.lo, kPlanetResolutionRange.hi, 0.1,
                                         kPlanetResolutionRange.decimals, kPlanetResolutionRange.start,
                                         "Resolution control"};

// Shows the picture file itself, without the telescope. A file that fails to load returns
// LoadPlanetFile's black square and status.
PictureResult computePlanet(SimState&, const PictureInputs& in, const PictureHooks&)
{
    QImage planet;
    PictureResult r = LoadPlanetFile(in.planetFile, in.size, planet);
    if (!r.status)
        return r;
    // A picture too large for the render is shown as the render takes it.
    const PlanetSamples samples = PlanetSamplesOf(planet);
    // At scale 1 the source is shown as it is. Otherwise the resampled samples are painted, and
    // pictureScale records the factor.
    r.display = samples.scale == 1.0 ? planet.convertToFormat(QImage::Format_RGB32) : samples.image();
    r.spare = r.display;
    r.pictureScale = samples.scale;
    // The note appears only when the picture was scaled.
    if (const std::string note = samples.note(in.planetResolution); !note.empty())
        r.notes.push_back(note);
    return r;
}

} // namespace

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    // A tan disc crossed by two dark bands.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 160, 90));
    p.drawEllipse(QPointF(12, 12), 7, 7);
    p.setPen(QPen(QColor(120, 80, 40), 1.2));
    p.drawLine(QPointF(6, 10), QPointF(18, 10));
    p.drawLine(QPointF(5.5, 14), QPointF(18.5, 14));
}

} // namespace

extern const KindHandler kPlanetKind;
// On the command line this kind draws the quil picture instead. In the window, the resolution can
// come from the file name, and an update shows the picture through the telescope.
const KindHandler kPlanetKind{
    .traits = {.kind = PictureKind::Planet,
               .shape = PictureShape::FromFile,
               .spinRole = SpinRole::PlanetResolution,
               .spin = kPlanetResolution,
               .zoomBar = false,
               .colourBalanceOnUpdate = false,
               .colourTool = false,
               .followsTelescope = false,
               .label = LabelUse::FileNameAndSize,
               .starFigures = false,
               .data = DataPlane::None,
               .throughTelescope = false,
               .measuring = true,
               .resolutionFromName = true,
               .updateShowsThroughTelescope = true},
    .keyword = "planet",
    .caption = [](const std::string&, const std::string&, const std::string& file) { return "Planet - " + file; },
    .compute = computePlanet,
    // The command line has no window to update: its planet is the picture
    // through the telescope at once.
    .commandLineWord = "planet",
    .commandLineHelp = "the picture --input FILE (BMP, JPEG, TIFF, PNG, FITS) through the telescope",
    .commandLineOrder = 7,
    .commandLineDraws = PictureKind::Quil,
    .command = {.button = "PlanetImageButton",
                .caption = "Planet",
                .glyph = drawGlyph,
                .hint = "Load a planetary image",
                .barOrder = 50},
};

} // namespace qm
