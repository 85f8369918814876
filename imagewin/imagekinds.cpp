/*
 * Keeps one keyword and one row of traits per picture kind in two fixed arrays, indexed by the
 * kind's integer value. KindKeyword and TraitsOf index those arrays directly, and KindFromKeyword
 * scans every kind for a match. PictureSizeFor, ImageCaption and EyepieceTenths derive a picture's
 * size, the window caption and the eyepiece readout from a kind and the window's figures.
 */
#include "imagewin/imagekinds.h"

#include "engine/nint.h"

namespace qm {

namespace {

// Takes every SpinSettings default: a range of 0 to 10 in steps of 0.1, one decimal, a starting
// value of 2.0 and the eyepiece hint.
constexpr SpinSettings kEyepiece{};
// The fields run minimum, maximum, step, decimals, value, hint; for example, fringes run from 1 to
// 50 in whole steps and start at 10.
constexpr SpinSettings kDefocus{0.0, 10.0, 0.1, 1, 2.0, "Defocus in waves"};
constexpr SpinSettings kFringes{1.0, 50.0, 1.0, 0, 10.0, "Number of interferometric-bars"};
constexpr SpinSettings kPlanetResolution{5.0, 20.0, 0.1, 1, 10.0, "Resolution control"};

// One row per kind, in the order of PictureKind.
constexpr std::array<KindTraits, 8> kTraits = {{
    // kind               shape                      spin role                   spin               zoom   balance colour slider follows table  label                     text             dark   computed
    {PictureKind::Star,   PictureShape::Square,      SpinRole::EyepieceReadout,  kEyepiece,         true,  true,  true,  false, true,  false, LabelUse::None,          "",              false, true},
    {PictureKind::Chroma, PictureShape::Square,      SpinRole::EyepieceReadout,  kEyepiece,         true,  true,  true,  false, true,  false, LabelUse::None,          "",              false, true},
    {PictureKind::Double, PictureShape::Square,      SpinRole::EyepieceReadout,  kEyepiece,         true,  true,  true,  false, true,  true,  LabelUse::None,          "",              false, true},
    {PictureKind::Intra,  PictureShape::DoubleWidth, SpinRole::Defocus,          kDefocus,          true,  true,  true,  true,  true,  false, LabelUse::Fixed,         "Focus (waves)", false, true},
    {PictureKind::Wave,   PictureShape::Square,      SpinRole::Hidden,           kEyepiece,         false, false, false, false, true,  false, LabelUse::Result,        "",              true,  true},
    {PictureKind::Inter,  PictureShape::Square,      SpinRole::Fringes,          kFringes,          false, false, false, false, true,  false, LabelUse::TelescopeName, "",              true,  true},
    {PictureKind::Planet, PictureShape::FromFile,    SpinRole::PlanetResolution, kPlanetResolution, false, false, false, false, false, false, LabelUse::FileName,      "",              false, true},
    {PictureKind::Quil,   PictureShape::FromFile,    SpinRole::EyepieceReadout,  kEyepiece,         true,  true,  true,  false, true,  false, LabelUse::FileName,      "",              false, true},
}};

// Must stay in PictureKind order, because KindKeyword picks an entry by the enum's integer value.
constexpr std::array<std::string_view, 8> kKeywords = {"star", "chroma", "double", "intra",
                                                       "wave", "inter",  "planet", "quil"};

} // namespace

std::string_view KindKeyword(PictureKind kind)
{
    // There is no range check, so kind must be one of the eight enumerators.
    return kKeywords[static_cast<std::size_t>(kind)];
}

std::optional<PictureKind> KindFromKeyword(std::string_view keyword)
{
    // The match is exact and case-sensitive, so "Star" or " star" gives nullopt.
    for (PictureKind k : kAllPictureKinds)
        if (KindKeyword(k) == keyword)
            return k;
    return std::nullopt;
}

const KindTraits& TraitsOf(PictureKind kind)
{
    // Only the array position is used here; the row's own kind field is not checked.
    return kTraits[static_cast<std::size_t>(kind)];
}

PictureSize PictureSizeFor(PictureKind kind, int s)
{
    // FromFile kinds get s by s here; for example, Intra with s = 256 gives 512 by 256.
    return TraitsOf(kind).shape == PictureShape::DoubleWidth ? PictureSize{2 * s, s}
                                                             : PictureSize{s, s};
}

std::string ImageCaption(PictureKind kind, const std::string& scopeName, double magnification,
                         const std::string& fileName)
{
    // With scopeName "Scope 1" and magnification 1223.6, Nint gives 1224 and power becomes "Scope
    // 1 (1224x )".
    const std::string power = scopeName + " (" + std::to_string(Nint(magnification)) + "x )";
    switch (kind) {
    case PictureKind::Star: return power + " - star";
    case PictureKind::Chroma: return power + " - colour star";
    case PictureKind::Double: return power + " - double star";
    case PictureKind::Intra: return power + " - intra/extra";
    // The two map kinds leave out the magnification, and Planet below uses only the file name.
    case PictureKind::Wave: return scopeName + " - wavefront";
    case PictureKind::Inter: return scopeName + " - interferogram";
    case PictureKind::Planet: return "Planet - " + fileName;
    case PictureKind::Quil: return power + " - " + fileName + " through the telescope";
    }
    // Reached only for a value outside the eight enumerators.
    return power;
}

std::optional<long> EyepieceTenths(double apertureMm, double focalRatio, int zoomPosition,
                                   double magnification)
{
    // zoomPosition times 0.004 is the zoom factor. Writing the test as !(d > 0) rejects zero,
    // negative and NaN denominators alike.
    const double denominator = zoomPosition * magnification * 0.004;
    if (!(denominator > 0.0))
        return std::nullopt;
    // Aperture times 10 gives tenths of a millimetre, so the result is the focal length in tenths
    // over the total magnification; for example, 200 mm at f/5 with zoom position 250 and
    // magnification 100 gives 10000 / 100 = 100, which is 10 mm.
    const double e = focalRatio * (apertureMm * 10.0) / denominator;
    // Rejects infinite, NaN or huge values before they are converted to long.
    if (!(e < 1e15))
        return std::nullopt;
    return Nint(e);
}

} // namespace qm
