/*
 * Maps each picture kind to its handler and answers the program's questions about kinds from those
 * handlers. The kind list macro is expanded twice, once to declare every handler and once to fill
 * a pointer table whose order matches the enum, so HandlerOf indexes it directly. Every other
 * lookup goes through HandlerOf: keyword and command-line word searches scan the kinds in list
 * order, and CommandLineKinds sorts the offered kinds for --help. The file ends with the picture
 * size, caption and eyepiece arithmetic the image window uses.
 */
#include "pictures/imagekinds.h"

#include "engine/nint.h"

#include <algorithm>

namespace qm {

// Each handler is defined as an extern const object in its own kind file; this declaration lets
// the table below take its address.
#define QM_KIND_DECLARATION(name, handler) extern const KindHandler handler;
QM_PICTURE_KINDS(QM_KIND_DECLARATION)
#undef QM_KIND_DECLARATION

namespace {

// Built from the same list as the PictureKind enum, so entry i is the handler of the kind with
// value i.
constexpr std::array<const KindHandler*, kAllPictureKinds.size()> kHandlers = {
#define QM_KIND_POINTER(name, handler) &handler,
    QM_PICTURE_KINDS(QM_KIND_POINTER)
#undef QM_KIND_POINTER
};

} // namespace

const KindHandler& HandlerOf(PictureKind kind)
{
    // There is no range check, so kind must be one of the enumerators.
    return *kHandlers[static_cast<std::size_t>(kind)];
}

const KindTraits& TraitsOf(PictureKind kind)
{
    return HandlerOf(kind).traits;
}

std::string_view KindKeyword(PictureKind kind)
{
    return HandlerOf(kind).keyword;
}

std::optional<PictureKind> KindFromKeyword(std::string_view keyword)
{
    // The first kind whose keyword matches exactly wins, and nullopt comes back when none does.
    for (PictureKind k : kAllPictureKinds)
        if (KindKeyword(k) == keyword)
            return k;
    return std::nullopt;
}

std::vector<PictureKind> CommandLineKinds()
{
    std::vector<PictureKind> kinds;
    for (PictureKind k : kAllPictureKinds)
        if (HandlerOf(k).commandLineWord)
            kinds.push_back(k);
    // The sort is stable, so kinds with equal commandLineOrder keep their place in the kind list.
    std::stable_sort(kinds.begin(), kinds.end(), [](PictureKind a, PictureKind b) {
        return HandlerOf(a).commandLineOrder < HandlerOf(b).commandLineOrder;
    });
    return kinds;
}

const KindHandler& CommandLineHandler(PictureKind kind)
{
    const KindHandler& h = HandlerOf(kind);
    // The redirection goes one step only: the handler it names is used as it is.
    return h.commandLineDraws ? HandlerOf(*h.commandLineDraws) : h;
}

std::optional<PictureKind> KindFromCommandLineWord(std::string_view word)
{
    // Only kinds with a non-null command-line word are searched.
    for (PictureKind k : CommandLineKinds())
        if (HandlerOf(k).commandLineWord == word)
            return k;
    return std::nullopt;
}

std::vector<PictureKind> KindsWithOption(std::string_view option)
{
    std::vector<PictureKind> kinds;
    // A kind is added once for each of its controls that carries the option.
    for (PictureKind k : CommandLineKinds())
        for (const KindControl& c : HandlerOf(k).controls)
            if (c.option && c.option == option)
                kinds.push_back(k);
    return kinds;
}

PictureSize PictureSizeFor(PictureKind kind, int s)
{
    return TraitsOf(kind).shape == PictureShape::DoubleWidth ? PictureSize{2 * s, s}
                                                             : PictureSize{s, s};
}

std::string ImageCaption(PictureKind kind, const std::string& scopeName, double magnification,
                         const std::string& fileName)
{
    // A magnification of 1224.4 with "Scope 1" gives "Scope 1 (1224x)", which the kind's caption
    // function then extends.
    const std::string power = scopeName + " (" + std::to_string(Nint(magnification)) + "x)";
    return HandlerOf(kind).caption(scopeName, power, fileName);
}

std::optional<long> EyepieceTenths(double apertureMm, double focalRatio, int zoomPosition,
                                   double magnification)
{
    // For example, aperture 200 mm, f/6, zoom position 250 and magnification 100 give a
    // denominator of 100 and 6 × 2000 / 100 = 120 tenths, a 12 mm eyepiece.
    const double denominator = zoomPosition * magnification * 0.004;
    // The negated test also rejects a NaN denominator, not only zero or negative ones.
    if (!(denominator > 0.0))
        return std::nullopt;
    const double e = focalRatio * (apertureMm * 10.0) / denominator;
    // Keeps an infinite or huge quotient from reaching the conversion to long.
    if (!(e < 1e15))
        return std::nullopt;
    return Nint(e);
}

} // namespace qm
