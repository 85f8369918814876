/*
 * Turns the quillmere-render argument list into a RenderRequest, or into one refusal message.
 * ParseRenderArgs first pre-scans for --scope, then walks the arguments with ArgReader and offers
 * each one to a chain of take steps. A step returns nullopt when the argument is not its own, an
 * empty string when it accepted it, or a refusal, and the first refusal ends the parse. Choices
 * that depend on other options (--size, --distance, the kind's own controls, the wavelength grid)
 * wait in Pending or kindOptions and are checked once every argument has been read. The
 * number-option table drives both the parsing and the usage text, and every echoed value passes
 * through PrintableValue or ShortValue.
 */
#include "cli/renderargs.h"
#include "engine/ranges.h"
#include "engine/numbers.h"

#include "engine/nint.h"
#include "engine/opdfiles.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "engine/safefile.h"
#include "engine/zernike.h"
#include "spectra/spectra.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

namespace qm {

namespace {

// The largest magnitude the panel's unbounded boxes hold.
constexpr double kUnlimited = kUnlimitedParam;

// An option's values: inclusive, +-kUnlimited where the panel sets no limit,
// held to the panel's decimals.
struct Limits {
    double lo, hi;
    int decimals;
};

// A range shared with a box of the windows.
constexpr Limits limitsOf(const NumberRange& r)
{
    return {r.lo, r.hi, r.decimals};
}

// A telescope parameter's own range.
constexpr Limits limitsOf(int index)
{
    return {kParamRanges[std::size_t(index)].lo, kParamRanges[std::size_t(index)].hi,
            kParamRanges[std::size_t(index)].decimals};
}

// One row of the number table. name is matched exactly against the argument, meta is the
// placeholder shown in the usage text, and help ends with the default in brackets.
struct NumberOption {
    const char* name;
    const char* meta;
    Limits limits;
    // Receives the value after takeNumber has checked it against limits and rounded it to
    // limits.decimals. Setters that convert with int() truncate any fraction the range's decimals
    // still allow.
    std::function<void(RenderRequest&, double)> apply;
    const char* help;
};

void setParam(RenderRequest& r, int index, double v)
{
    SetParam(r.params, index, v);
}

// Built once, on the first call, as a function-local static. The order of the rows is the order of
// the usage listing. Adding a row makes the option parse and appear in --help, with no other
// change needed.
const std::vector<NumberOption>& numberOptions()
{
    static const std::vector<NumberOption> options = {
        {"--aperture", "MM", limitsOf(prmAperture), [](RenderRequest& r, double v) { setParam(r, prmAperture, v); }, "aperture in mm (100)"},
        {"--obstruction", "PCT", limitsOf(prmObstruction), [](RenderRequest& r, double v) { setParam(r, prmObstruction, v); }, "central obstruction, percent of the diameter (20)"},
        {"--focal-ratio", "F", limitsOf(prmFocalRatio), [](RenderRequest& r, double v) { setParam(r, prmFocalRatio, v); }, "focal ratio (10)"},
        {"--resolution", "PX_PER_ARCSEC", limitsOf(prmResolution), [](RenderRequest& r, double v) { setParam(r, prmResolution, v); }, "picture pixels per arc-second (10)"},
        {"--focus", "W", limitsOf(prmFocus), [](RenderRequest& r, double v) { setParam(r, prmFocus, v); }, "defocus in waves (0)"},
        {"--coma", "W", limitsOf(prmComa), [](RenderRequest& r, double v) { setParam(r, prmComa, v); }, "coma in waves (0)"},
        {"--coma-angle", "DEG", limitsOf(prmComaAngle), [](RenderRequest& r, double v) { setParam(r, prmComaAngle, v); }, "coma orientation (0)"},
        {"--astig", "W", limitsOf(prmAstig), [](RenderRequest& r, double v) { setParam(r, prmAstig, v); }, "astigmatism in waves (0)"},
        {"--astig-angle", "DEG", limitsOf(prmAstigAngle), [](RenderRequest& r, double v) { setParam(r, prmAstigAngle, v); }, "astigmatism orientation (0)"},
        {"--lsa", "W", limitsOf(prmLSA), [](RenderRequest& r, double v) { setParam(r, prmLSA, v); }, "third-order spherical aberration in waves (0)"},
        {"--hsa", "W", limitsOf(prmHSA), [](RenderRequest& r, double v) { setParam(r, prmHSA, v); }, "fifth-order spherical aberration in waves (0)"},
        {"--pinch", "W", limitsOf(prmPinch), [](RenderRequest& r, double v) { setParam(r, prmPinch, v); }, "pinched optics in waves (0)"},
        {"--pinch-angle", "DEG", limitsOf(prmPinchAngle), [](RenderRequest& r, double v) { setParam(r, prmPinchAngle, v); }, "pinch orientation (0)"},
        {"--tube", "W", limitsOf(prmTube), [](RenderRequest& r, double v) { setParam(r, prmTube, v); }, "tube current in waves (0)"},
        {"--tube-radius", "R", limitsOf(prmTubeRadius), [](RenderRequest& r, double v) { setParam(r, prmTubeRadius, v); }, "start of the tube current, fraction of the radius (0.3)"},
        {"--turbulence", "T", limitsOf(prmTurbulence), [](RenderRequest& r, double v) { setParam(r, prmTurbulence, v); }, "seeing strength (0)"},
        {"--x-shift", "MM", limitsOf(kShiftRange), [](RenderRequest& r, double v) { r.panel.XShift = v; }, "misalignment along x in mm (0)"},
        {"--y-shift", "MM", limitsOf(kShiftRange), [](RenderRequest& r, double v) { r.panel.YShift = v; }, "misalignment along y in mm (0)"},
        {"--defocus", "W", limitsOf(kDefocusRange), [](RenderRequest& r, double v) { r.defocus = v; }, "intra only: defocus of the pair in waves (2.0)"},
        {"--lateral", "L", limitsOf(prmChromaLateral), [](RenderRequest& r, double v) { setParam(r, prmChromaLateral, v); }, "lateral colour in waves (0)"},
        {"--longitudinal", "S", limitsOf(prmChromaShift), [](RenderRequest& r, double v) { setParam(r, prmChromaShift, v); }, "longitudinal colour in waves (0)"},
        {"--separation", "ARCSEC", limitsOf(kSeparationRange), [](RenderRequest& r, double v) { r.separation = v; }, "double only: separation of the companion (2.0)"},
        {"--angle", "DEG", limitsOf(kPositionAngleRange), [](RenderRequest& r, double v) { r.angle = int(v); }, "double only: position angle of the companion (0)"},
        {"--mag-a", "M", limitsOf(kMagnitudeRange), [](RenderRequest& r, double v) { r.magnitudeA = v; }, "double only: magnitude of the primary (0)"},
        {"--mag-b", "M", limitsOf(kMagnitudeRange), [](RenderRequest& r, double v) { r.magnitudeB = v; }, "double only: magnitude of the companion (0)"},
        {"--fringes", "F", limitsOf(kFringesRange), [](RenderRequest& r, double v) { r.fringes = int(v); }, "inter only: interference bars across the pupil (10)"},
        {"--zoom", "POS", limitsOf(kZoomRange), [](RenderRequest& r, double v) { r.zoom = int(v); }, "eyepiece zoom of star, chroma, double and intra pictures, 250 is 1x (250)"},
        {"--planet-resolution", "PX", limitsOf(kPlanetResolutionRange), [](RenderRequest& r, double v) { r.planetResolution = v; }, "planet only: pixels per arc-second of the picture (from its name, else 10)"},
        {"--frames", "N", {1, 1000, 0}, [](RenderRequest& r, double v) { r.frames = int(v); }, "star and intra only: N frames of boiling seeing, -o NAME.EXT gives NAME-001.EXT, ... (off)"},
        {"--seed", "N", {0, 4294967295.0, 0}, [](RenderRequest& r, double v) { r.seed = std::uint32_t(v); }, "turbulence screen seed, 0 from the clock (0)"},
        {"--gamma", "G", limitsOf(kGammaRange), [](RenderRequest& r, double v) { r.panel.GammaSpin = v; }, "display gamma (0.45)"},
        {"--gamma-slope", "K", limitsOf(kGammaSlopeRange), [](RenderRequest& r, double v) { r.panel.GammaSlopeSpin = v; }, "slope of the gamma curve's linear toe (4.5)"},
        {"--circle", "PX", limitsOf(kScreenCircleRange), [](RenderRequest& r, double v) { r.panel.ScreenCirclePx = v; }, "screen pixels of a 5 cm circle (147)"},
        {"--range", "W", limitsOf(kSliceFocusRange), [](RenderRequest& r, double v) { r.sliceRange = v; }, "slice only: focus range either side of focus, waves (4)"},
        {"--width", "PX", limitsOf(kSliceWidthRange), [](RenderRequest& r, double v) { r.sliceWidth = int(v); }, "slice only: picture width (256)"},
        {"--height", "PX", limitsOf(kSliceHeightRange), [](RenderRequest& r, double v) { r.sliceHeight = int(v); }, "slice only: picture height, at most the slice FFT (128)"},
        {"--slice-aperture", "PCT", limitsOf(kSliceApertureRange), [](RenderRequest& r, double v) { r.sliceAperture = int(v); }, "slice only: aperture, percent of the largest (50)"},
        {"--y-rotation", "DEG", {0, 359, 0}, [](RenderRequest& r, double v) { r.yRotation = v; }, "wave3d only: elevation of the view (45)"},
        {"--z-rotation", "DEG", {0, 359, 0}, [](RenderRequest& r, double v) { r.zRotation = v; }, "wave3d only: azimuth of the view (45)"},
        {"--zernike-wavelength", "NM", {100, 20000, 1}, [](RenderRequest& r, double v) { r.zernikeWavelength = v; }, "the Zernike coefficients' wavelength (the file's, else 550)"},
        {"--conic", "K", limitsOf(kConicRange), [](RenderRequest& r, double v) { r.conic = v; r.conicGiven = true; }, "the mirror's conic for the --wft null (-1, a paraboloid)"},
    };
    // takeNumber takes the last row whose name matches, so names must stay distinct for a row to
    // be reachable.
    return options;
}

std::string rangeText(const NumberOption& o)
{
    // A lower limit at or below -kUnlimited marks a box with no limit, and its range is shown as
    // fixed text rather than formatted from the limits.
    if (o.limits.lo <= -kUnlimited)
        return "-1e9 .. 1e9";
    return FormatDouble(o.limits.lo) + " .. " + FormatDouble(o.limits.hi);
}

// An option name: "--" and more, or "-" and one letter. "-1" and "-inf" are values.
bool isOptionName(const std::string& a)
{
    // "--" on its own has size 2, so it fails this test and also the next one (its second
    // character is not a letter). It therefore counts as a value.
    if (a.size() > 2 && a[0] == '-' && a[1] == '-')
        return true;
    // "-o" is a name. "-1" and "-5" are not, because a digit is not a letter. "-inf" is not,
    // because it has one dash and more than one letter.
    return a.size() == 2 && a[0] == '-' && std::isalpha(static_cast<unsigned char>(a[1]));
}

// The fields of a comma-separated value ("a,,b" has an empty middle field).
std::vector<std::string> commaFields(const std::string& v)
{
    // Always returns one more field than there are commas. "a,,b" gives {"a", "", "b"}, and a
    // trailing comma gives an empty last field.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = v.find(',', start);
        fields.push_back(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// A whole number from lo to hi.
std::optional<int> wholeNumber(const std::string& text, int lo, int hi)
{
    const auto n = ParseNumber(text);
    // Fractions and out-of-range values are refused before the int conversion, so the conversion
    // stays within lo .. hi. A NaN fails the floor comparison, and an infinity fails the range
    // test.
    if (!n || *n != std::floor(*n) || *n < lo || *n > hi)
        return std::nullopt;
    return int(*n);
}

// 512, 256 or 128.
std::optional<int> transformSize(const std::string& text)
{
    const auto n = ParseNumber(text);
    // Only exact values are taken, so any text ParseNumber reads as 128, 256 or 512 passes, and
    // everything else, such as 300, is refused.
    if (!n || (*n != 512 && *n != 256 && *n != 128))
        return std::nullopt;
    return int(*n);
}

// Text that reads as infinity or not-a-number, which the options never take.
bool isNonFinite(const std::string& v)
{
    // Signs and spaces are dropped wherever they stand, and the rest is lowercased. "-Inf", "+
    // NaN" and "INFINITY" all match. The result only chooses the wording of notANumber.
    std::string t;
    for (char c : v)
        if (c != '+' && c != '-' && c != ' ')
            t += char(std::tolower(static_cast<unsigned char>(c)));
    return t == "inf" || t == "infinity" || t == "nan";
}

double quantise(double v, int decimals)
{
    // Scales by 10^decimals, passes the product through Nint and scales back. Callers keep v near
    // the range first, so the scaled value stays small.
    const double f = std::pow(10.0, decimals);
    return Nint(v * f) / f;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // Only s is lowercased, so tail must be written in lowercase. "PIC.PNG" then matches ".png".
    if (s.size() < tail.size())
        return false;
    std::string end = s.substr(s.size() - tail.size());
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

// Only the message is filled. The success paths in ParseRenderArgs are the ones that set ok.
ParseOutcome failure(std::string message)
{
    ParseOutcome o;
    o.error = std::move(message);
    return o;
}

} // namespace

// ASCII printables pass unchanged. C0 controls and DEL become \xNN in lowercase hex, so a tab
// becomes "\x09". A multi-byte sequence is kept whole only when it is well-formed. Otherwise just
// its first byte is escaped and the scan resumes at the next byte, so each stray continuation byte
// is escaped on its own turn. The result is printable on a terminal and holds no control
// characters.
std::string PrintableValue(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    auto escape = [](std::string& out, unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                escape(out, c);
            else
                out += char(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is kept, except the C1 controls U+0080 .. U+009F.
        const int len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        // i + len <= n keeps the continuation checks inside the string when a sequence is cut off
        // at its end.
        bool valid = len > 0 && i + len <= n;
        for (int k = 1; valid && k < len; ++k)
            valid = (p[i + k] & 0xc0) == 0x80;
        if (valid && len == 3)
            valid = !(c == 0xe0 && p[i + 1] < 0xa0) && !(c == 0xed && p[i + 1] >= 0xa0);
        if (valid && len == 4)
            valid = !(c == 0xf0 && p[i + 1] < 0x90) && !(c == 0xf4 && p[i + 1] >= 0x90);
        // Drops U+0080 .. U+009F. "\xc2\x85" becomes the text \xc2\x85, the lead escaped here and
        // the continuation escaped on the next pass.
        if (valid && len == 2 && c == 0xc2 && p[i + 1] < 0xa0)
            valid = false;
        if (!valid) {
            escape(out, c);
            ++i;
            continue;
        }
        out.append(text, i, std::size_t(len));
        i += std::size_t(len);
    }
    return out;
}

std::string ShortValue(const std::string& text)
{
    // Keeps escaped values of up to 80 bytes unchanged. A 200-byte ASCII value becomes its first
    // 48 bytes, "...", its last 16 bytes and " (200 bytes)". The count is of the raw text, not of
    // the escaped text.
    const std::string shown = PrintableValue(text);
    constexpr std::size_t kMost = 80, kHead = 48, kTail = 16;
    if (shown.size() <= kMost)
        return shown;
    // Cut between characters: never inside a UTF-8 sequence.
    auto boundary = [&](std::size_t at) {
        // Backs up over continuation bytes (10xxxxxx) to a lead byte. Escapes are plain ASCII and
        // are never split across a cut. The head can come out shorter than 48 bytes, and the tail
        // longer than 16.
        while (at > 0 && at < shown.size() && (static_cast<unsigned char>(shown[at]) & 0xc0) == 0x80)
            --at;
        return at;
    };
    // shown.size() is above 80 here, so shown.size() - kTail cannot wrap below zero.
    const std::size_t head = boundary(kHead), tail = boundary(shown.size() - kTail);
    return shown.substr(0, head) + "..." + shown.substr(tail) + " (" + std::to_string(text.size()) + " bytes)";
}

// Assembles the help text from the kinds' handlers, a fixed block, the number table and each
// kind's own controls. What --help lists therefore follows what the parser accepts.
std::string RenderUsage()
{
    std::ostringstream u;
    u << "Usage: quillmere-render KIND [options] -o FILE\n"
         "Renders what the eyepiece shows for a star test.\n\n"
         "KIND\n";
    for (PictureKind k : CommandLineKinds()) {
        std::string word = std::string("  ") + HandlerOf(k).commandLineWord;
        // Pads to at least 11 columns and always leaves one space. "  star" (6 characters) becomes
        // 11, and a word of 10 or more characters gets a single space.
        word.resize(std::max<std::size_t>(word.size() + 1, 11), ' ');
        u << word << HandlerOf(k).commandLineHelp << "\n";
    }
    u << "  slice    the through-focus side view (--range, --width, --height, --slice-fft, --slice-aperture)\n"
         "  wave3d   the wavefront as a 3-D surface (--y-rotation, --z-rotation, --distance, --size)\n\n"
         "Output\n"
         "  -o FILE             picture to write, .png, .bmp, .jpg (quality 100), .tif or .tiff\n"
         "  --stats             print key=value figures of the computation\n"
         "  --labels            intra only: write \"intra\" and \"extra\" on the picture (the pure picture otherwise)\n"
         "  --profile FILE.csv  PSF profile and encircled energy\n"
         "  --mtf FILE.csv      MTF along both grid axes\n"
         "  --fits FILE         the PSF, each pixel's share of the star's light (or the wavefront\n"
         "                      of wave), as a float32 FITS image\n\n"
         "Telescope (default in brackets)\n"
         "  --fft N             transform size 512, 256 or 128 (512)\n"
         "  --levels R,G,B,L    colour balance levels 0 .. 200 each (100,100,100,100)\n"
         "  --wavelengths LIST  chroma only: whole nm 400 .. 700, comma-separated (486,546,656)\n"
         "  --from NM --to NM --step NM\n"
         "                      chroma only: every multiple of STEP above 400 nm after FROM up to TO\n"
         "  --size S            picture side 512, 256 or 128 (256); wave3d: 64 .. 2048 (360)\n"
         "  --distance D        viewing distance in cm, 1 .. 10000 (57); wave3d: view distance 0 .. 10 (5)\n"
         "  --slice-fft N       slice only: transform size 512, 256 or 128 (128)\n\n"
         "Measured wavefronts\n"
         "  --opd-folder DIR    folder the OPD file names are looked up in (the current one)\n"
         "  --green-opd FILE    the primary OPD file; --blue-opd, --red-opd the other colours\n"
         "  --use-opd           use the OPD files (chroma and slice then show the three colours)\n"
         "  --mirror-profile FILE  a radial mirror profile (nm of wavefront)\n"
         "  --use-profile       use the mirror profile\n"
         "  --zernike FILE      a Zernike list (one coefficient a line, or term,coefficient lines) added to the terms\n"
         "  --zernike-order O   its ordering: wyant, fringe, noll or ansi (the file's, else wyant)\n"
         "  --zernike-only      the Zernike set replaces the panel's error terms (focus, colour, seeing stay)\n"
         "  --wft FILE          an interferometry wavefront file (.wft) added to the terms\n"
         "  --no-null           take the .wft as it is, without subtracting its centre-of-curvature null\n"
         "  --wft-out FILE      wave only: the wavefront as a .wft\n"
         "  --zernike-out FILE  wave only: the wavefront's Zernike fit (wyant, 49 terms) as a list\n\n"
         "Telescope files\n"
         "  --telescope FILE    the telescope, misalignment and measured wavefronts of a .quillscope file;\n"
         "                      options after it override its values\n"
         "  --scope S           which telescope of the file, by name or number (the file's selected one)\n";
    for (const auto& o : numberOptions()) {
        std::string left = std::string("  ") + o.name + " " + o.meta;
        // The same padding rule applies, with a 22-column field for the option and its
        // placeholder.
        left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
        u << left << o.help << "; " << rangeText(o) << "\n";
    }
    // Each kind's own controls.
    for (PictureKind k : CommandLineKinds())
        for (const KindControl& c : HandlerOf(k).controls) {
            // A control without an option name has no command-line form and always keeps its start
            // value (see takeKindControls).
            if (!c.option)
                continue;
            std::string left = std::string("  ") + c.option + " " + c.meta;
            left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
            // A control option shared by several kinds is listed once under each of them, with
            // that kind's range and start value.
            u << left << HandlerOf(k).commandLineWord << " only: " << c.hint << "; " << FormatDouble(c.lo) << " .. "
              << FormatDouble(c.hi) << " (" << FormatDouble(c.value) << ")\n";
        }
    u << "\nBad input exits with status 2 and writes nothing.\n";
    return u.str();
}

namespace {

// The arguments, read one after another.
class ArgReader {
public:
    // Holds a reference to the argument vector, so the vector must outlive the reader and every
    // pointer value() returns.
    explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
    // i_ starts at size_t(-1), and the first call wraps it to 0 (unsigned wrap-around is defined).
    // current() is valid only after next() has returned true.
    bool next() { return ++i_ < args_.size(); }
    const std::string& current() const { return args_[i_]; }
    // The next argument as the current option's value, unless there is none
    // or it is the next option ("-" and a letter; "-1" is a value).
    const std::string* value()
    {
        // A value that looks like an option name is not consumed. "--aperture --focus 1" reports
        // --aperture's value as missing and goes on to read --focus.
        if (i_ + 1 >= args_.size() || isOptionName(args_[i_ + 1]))
            return nullptr;
        // Advances the cursor, so the value is never offered to the take steps as an argument of
        // its own.
        return &args_[++i_];
    }

private:
    const std::vector<std::string>& args_;
    std::size_t i_ = std::size_t(-1);
};

// What the options say before the checks that need all of them.
struct Pending {
    // Filled by the pre-scan, so a --scope given after --telescope still selects the telescope.
    std::string scope;   // the telescope --scope names, wherever it stands
    // Once a kind has been read, any further bare word is refused.
    bool kindSeen = false;
    bool listGiven = false;
    // Fields not given keep these values. --step 10 alone grids 400 .. 700 nm by 10.
    int grid[3] = {400, 700, 25};   // from, to, step: the chromatic window's defaults
    bool gridGiven = false;
    // Kept as raw text because --size and --distance are read differently for wave3d, and the kind
    // can come after them.
    std::string sizeText, distanceText;
    bool sizeGiven = false, distanceGiven = false;
};

// A step of the parse: nullopt when the argument is not its own, else the
// refusal (empty when accepted).
using Taken = std::optional<std::string>;

// Only the wording depends on isNonFinite: "inf" reads "is not a finite number", and "abc" reads
// "is not a number".
std::string notANumber(const std::string& option, const std::string& v, const std::string& allowed)
{
    return option + ": \"" + ShortValue(v) + "\" is not " + (isNonFinite(v) ? "a finite number" : "a number") +
           "; allowed: " + allowed;
}

// The telescope file is read where --telescope stands, and its values are written straight into
// req. Options after it are applied over what it sets, while options before it can be replaced by
// the file.
Taken takeTelescope(const std::string& a, ArgReader& in, const Pending& p, RenderRequest& req,
                    const TelescopeLoader& loadTelescope)
{
    // The value of --scope was already taken by the pre-scan. Here it is only consumed and checked
    // to be present and non-empty.
    if (a == "--scope") {
        const std::string* v = in.value();
        return !v || v->empty() ? "--scope: missing telescope name or number" : "";
    }
    if (a != "--telescope")
        return std::nullopt;
    const std::string* v = in.value();
    if (!v || v->empty())
        return "--telescope: missing file name";
    // An empty loader lets in-process callers parse without any file access.
    if (!loadTelescope)
        return "--telescope: telescope files are not read here";
    if (const Status st = loadTelescope(*v, p.scope, req); !st)
        return "--telescope: " + PrintableValue(st.message);
    return "";
}

// Switches and options that name a file or a folder.
Taken takeNamesAndSwitches(const std::string& a, ArgReader& in, RenderRequest& req)
{
    // Repeating a switch is harmless, because each one only sets its flag to true.
    if (a == "--stats" || a == "--use-opd" || a == "--use-profile" || a == "--zernike-only" || a == "--no-null" ||
        a == "--labels") {
        (a == "--stats"          ? req.stats
         : a == "--labels"       ? req.labels
         : a == "--use-opd"      ? req.panel.UseMeasuredOpd
         : a == "--use-profile"  ? req.panel.UseProfileBox
         : a == "--zernike-only" ? req.zernikeOnly
                                 : req.noNull) = true;
        return "";
    }
    if (a == "--zernike-order") {
        const std::string* v = in.value();
        if (!v || !ZernikeOrderFromName(*v))
            return a + ": \"" + ShortValue(v ? *v : "") + "\" is not allowed; allowed: wyant, fringe, noll, ansi";
        // Only the name is stored; ParseRenderArgs checks later that --zernike accompanies it.
        req.zernikeOrder = *v;
        return "";
    }
    // Pairs each option name with the field its file or folder name goes into. A repeated option
    // overwrites the earlier name.
    const std::pair<const char*, std::string*> files[] = {
        {"-o", &req.output}, {"--profile", &req.profileCsv}, {"--mtf", &req.mtfCsv}, {"--input", &req.input},
        {"--fits", &req.fits}, {"--opd-folder", &req.opdFolder}, {"--green-opd", &req.greenOpd},
        {"--blue-opd", &req.blueOpd}, {"--red-opd", &req.redOpd}, {"--mirror-profile", &req.mirrorProfile},
        {"--zernike", &req.zernikeFile}, {"--wft", &req.wftFile}, {"--wft-out", &req.wftOut},
        {"--zernike-out", &req.zernikeOut}};
    const auto f = std::find_if(std::begin(files), std::end(files), [&](const auto& f) { return a == f.first; });
    if (f == std::end(files))
        return std::nullopt;
    const std::string* v = in.value();
    if (!v || v->empty())
        return a + (a == "--opd-folder" ? ": missing folder name" : ": missing file name");
    *f->second = *v;
    return "";
}

// The chromatic picture's wavelengths: a list, or a grid by --from, --to, --step.
Taken takeWavelengths(const std::string& a, ArgReader& in, Pending& p, RenderRequest& req)
{
    if (a == "--wavelengths") {
        const std::string* v = in.value();
        const std::string allowed = "allowed: whole nm from 400 to 700, separated by commas";
        if (!v)
            return a + ": missing value; " + allowed;
        // Clears the whole set first, so a list replaces the defaults, and only the last
        // --wavelengths counts.
        req.wavelengths.fill(false);
        for (const std::string& item : commaFields(*v)) {
            const auto nm = wholeNumber(item, 400, 700);
            if (!nm)
                return a + ": \"" + ShortValue(item) + "\" is not allowed; " + allowed;
            // 400 nm maps to index 0 and 700 nm to index 300. Listing the same value twice sets
            // one entry.
            req.wavelengths[std::size_t(*nm - 400)] = true;
        }
        p.listGiven = true;
        return "";
    }
    if (a != "--from" && a != "--to" && a != "--step")
        return std::nullopt;
    const std::string* v = in.value();
    const bool step = a == "--step";
    const std::string allowed = step ? "allowed: whole nm from 0 to 300" : "allowed: whole nm from 400 to 700";
    if (!v)
        return a + ": missing value; " + allowed;
    const auto nm = step ? wholeNumber(*v, 0, 300) : wholeNumber(*v, 400, 700);
    if (!nm)
        return a + ": \"" + ShortValue(*v) + "\" is not allowed; " + allowed;
    // Only the grid fields are stored here. The set itself is built after all arguments, so
    // --from, --to and --step may come in any order.
    p.grid[a == "--from" ? 0 : a == "--to" ? 1 : 2] = *nm;
    p.gridGiven = true;
    return "";
}

// The colour levels, the transform sizes, and --size and --distance (which
// mean other things for wave3d: checked once the kind is known).
Taken takeShapeOptions(const std::string& a, ArgReader& in, Pending& p, RenderRequest& req)
{
    if (a == "--size" || a == "--distance") {
        const std::string* v = in.value();
        if (!v)
            return a + ": missing value";
        (a == "--size" ? p.sizeText : p.distanceText) = *v;
        (a == "--size" ? p.sizeGiven : p.distanceGiven) = true;
        return "";
    }
    if (a == "--levels") {
        const std::string* v = in.value();
        const std::string allowed = "allowed: R,G,B,L, each 0 .. 200 (100 neutral, smaller brighter)";
        if (!v)
            return a + ": missing value; " + allowed;
        const std::vector<std::string> fields = commaFields(*v);
        // Exactly four fields are needed. "100,100,100" and "100,100,100,100,1" are both refused,
        // and the whole value is echoed.
        if (fields.size() != 4)
            return a + ": \"" + ShortValue(*v) + "\" is not allowed; " + allowed;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto n = wholeNumber(fields[k], 0, 200);
            if (!n)
                return a + ": \"" + ShortValue(*v) + "\" is not allowed; " + allowed;
            // Fields are written in R, G, B, L order. A refusal can leave earlier fields set, but
            // the parse then fails.
            req.levels[k] = *n;
        }
        return "";
    }
    if (a != "--fft" && a != "--slice-fft")
        return std::nullopt;
    const std::string* v = in.value();
    if (!v)
        return a + ": missing value; allowed: 512, 256, 128";
    const auto n = transformSize(*v);
    if (!n)
        return a + ": \"" + ShortValue(*v) + "\" is not allowed; allowed: 512, 256, 128";
    (a == "--fft" ? req.fftSize : req.sliceFft) = *n;
    return "";
}

// An option of the number table, its value within the option's range.
Taken takeNumber(const std::string& a, ArgReader& in, RenderRequest& req)
{
    // A bare word, or "-" alone, is left for takeKind, which refuses it as an unknown kind when a
    // kind was already read. "-5" reaches the lookup and comes back as an unknown option.
    if (a.rfind("-", 0) != 0 || a.size() <= 1)
        return std::nullopt;
    const NumberOption* opt = nullptr;
    for (const auto& o : numberOptions())
        if (a == o.name)
            opt = &o;
    // The table wins over kind controls that share a name. A later occurrence of a kind option
    // replaces the earlier text.
    if (!opt && !KindsWithOption(a).empty()) {
        // A kind's own control: its range is the kind's, checked once the kind is known.
        const std::string* v = in.value();
        if (!v)
            return a + ": missing value";
        req.kindOptions[a] = *v;
        return "";
    }
    if (!opt)
        return "unknown option " + ShortValue(a) + " (see --help)";
    const std::string* v = in.value();
    if (!v)
        return a + ": missing value; allowed: " + rangeText(*opt);
    const auto num = ParseNumber(*v);
    if (!num)
        return notANumber(a, *v, rangeText(*opt));
    // The range is checked before rounding to the panel's decimals, which
    // could not hold a value beyond it.
    if (*num < opt->limits.lo - 1.0 || *num > opt->limits.hi + 1.0)
        return a + ": " + ShortValue(*v) + " is out of range; allowed: " + rangeText(*opt);
    // With no decimals, a fraction is refused rather than rounded, so --width 255.5 is an error.
    if (opt->limits.decimals == 0 && *num != std::floor(*num))
        return a + ": " + ShortValue(*v) + " is not a whole number; allowed: whole numbers " + rangeText(*opt);
    const double q = quantise(*num, opt->limits.decimals);
    if (q < opt->limits.lo || q > opt->limits.hi)
        return a + ": " + ShortValue(*v) + " is out of range; allowed: " + rangeText(*opt);
    opt->apply(req, q);
    return "";
}

std::string kindList()
{
    // The predicate takes every kind, and the two views follow because they have no kind handler.
    return CommandLineWords([](const KindTraits&) { return true; }) + ", slice, wave3d";
}

// The kind: the first argument that is no option.
std::string takeKind(const std::string& a, Pending& p, RenderRequest& req)
{
    if (p.kindSeen)
        return "unexpected argument \"" + ShortValue(a) + "\" (see --help)";
    if (a == "slice" || a == "wave3d") {
        // For slice and wave3d, req.kind keeps its default, which takeKindControls and
        // checkKindRules then look up.
        req.view = a == "slice" ? RenderView::Slice : RenderView::Wave3d;
    } else {
        const auto kind = KindFromCommandLineWord(a);
        if (!kind)
            return "KIND: \"" + ShortValue(a) + "\" is not a kind; allowed: " + kindList();
        req.kind = *kind;
    }
    p.kindSeen = true;
    return "";
}

std::string checkSizeAndDistance(const Pending& p, RenderRequest& req)
{
    // Runs after the whole parse, so "--size 512 wave3d" is read with the wave3d meaning.
    const bool wave3d = req.view == RenderView::Wave3d;
    if (p.sizeGiven) {
        const auto n = ParseNumber(p.sizeText);
        if (wave3d) {
            if (!n || *n != std::floor(*n) || *n < 64 || *n > 2048)
                return "--size: \"" + ShortValue(p.sizeText) + "\" is not allowed; allowed: 64 .. 2048";
            req.wave3dSize = int(*n);
        } else {
            // Other views take only the three transform sizes. 1024 is refused here, although
            // wave3d would accept it.
            const auto side = transformSize(p.sizeText);
            if (!side)
                return "--size: \"" + ShortValue(p.sizeText) + "\" is not allowed; allowed: 512, 256, 128";
            req.size = *side;
        }
    }
    if (p.distanceGiven) {
        const double lo = wave3d ? 0.0 : kViewDistanceRange.lo, hi = wave3d ? 10.0 : kViewDistanceRange.hi;
        const std::string allowed = FormatDouble(lo) + " .. " + FormatDouble(hi);
        const auto d = ParseNumber(p.distanceText);
        if (!d)
            return notANumber("--distance", p.distanceText, allowed);
        // Clamping to one step beyond the limits keeps quantise bounded and still fails the test
        // that follows. For wave3d, --distance 50 clamps to 11 and is refused.
        const double q = quantise(std::clamp(*d, lo - 1.0, hi + 1.0), wave3d ? 1 : kViewDistanceRange.decimals);
        if (q < lo || q > hi)
            return "--distance: " + ShortValue(p.distanceText) + " is out of range; allowed: " + allowed;
        (wave3d ? req.viewDistance : req.panel.ViewDistanceSpin) = q;
    }
    // An empty string means nothing was refused.
    return {};
}

// "a, b and c" for "a, b, c".
std::string lastWithAnd(std::string list)
{
    // Only the last ", " is replaced: "a, b, c" becomes "a, b and c", and a single item stays as
    // it is.
    if (const auto comma = list.rfind(", "); comma != std::string::npos)
        list.replace(comma, 2, " and ");
    return list;
}

// The kind's own controls from their options, each within its range; the
// others at their start values.
std::string takeKindControls(RenderRequest& req)
{
    // Every control first takes its kind's start value, so controls not given on the command line
    // keep it. This also runs for slice and wave3d, using the default kind.
    const KindHandler& h = HandlerOf(req.kind);
    for (int i = 0; i < kMaxKindControls; ++i)
        req.controls[std::size_t(i)] = h.controls[std::size_t(i)].value;
    for (const auto& [name, text] : req.kindOptions) {
        const KindControl* control = nullptr;
        int index = 0;
        for (int i = 0; i < kMaxKindControls; ++i)
            if (h.controls[std::size_t(i)].option && name == h.controls[std::size_t(i)].option) {
                control = &h.controls[std::size_t(i)];
                index = i;
            }
        // Kind options are refused entirely for slice and wave3d. The message names every kind
        // that takes the option, for example "allowed with a and b only".
        if (!control || req.view != RenderView::Picture) {
            std::string words;
            for (PictureKind k : KindsWithOption(name))
                words += (words.empty() ? "" : ", ") + std::string(HandlerOf(k).commandLineWord);
            return name + ": allowed with " + lastWithAnd(words) + " only";
        }
        const std::string allowed = FormatDouble(control->lo) + " .. " + FormatDouble(control->hi);
        const auto v = ParseNumber(text);
        if (!v)
            return notANumber(name, text, allowed);
        if (control->decimals == 0 && *v != std::floor(*v))
            return name + ": " + ShortValue(text) + " is not a whole number; allowed: whole numbers " + allowed;
        // As in checkSizeAndDistance, clamping to one step past the range bounds quantise, and any
        // clamped value fails the test below.
        const double q = quantise(std::clamp(*v, control->lo - 1.0, control->hi + 1.0), control->decimals);
        if (q < control->lo || q > control->hi)
            return name + ": " + ShortValue(text) + " is out of range; allowed: " + allowed;
        // The value is stored at the control's own index, so the order of req.controls follows the
        // handler's control table.
        req.controls[std::size_t(index)] = q;
    }
    return {};
}

// What the kind makes decides which outputs and options it takes.
std::string checkKindRules(const RenderRequest& req)
{
    // The checks run in a fixed order, and the first one that fails decides the message for a
    // combination of options.
    const bool picture = req.view == RenderView::Picture;
    const bool data = !req.fits.empty(), curves = !req.profileCsv.empty() || !req.mtfCsv.empty();
    // --fits is named first, then --profile, then --mtf, when slice or wave3d is given any of
    // them.
    if (!picture && (data || curves))
        return std::string(data ? "--fits" : !req.profileCsv.empty() ? "--profile" : "--mtf") +
               ": allowed only with the pictures " +
               lastWithAnd(CommandLineWords([](const KindTraits& t) { return t.starFigures || t.data != DataPlane::None; }));
    const KindHandler& h = CommandLineHandler(req.kind);
    const std::string word = HandlerOf(req.kind).commandLineWord;
    if (picture && data && h.traits.data == DataPlane::None)
        return "--fits: this picture has no data plane; allowed with " +
               CommandLineWords([](const KindTraits& t) { return t.data != DataPlane::None; });
    if (req.labels && (!picture || h.traits.shape != PictureShape::DoubleWidth))
        return "--labels: allowed with " +
               lastWithAnd(CommandLineWords([](const KindTraits& t) { return t.shape == PictureShape::DoubleWidth; })) +
               " only";
    // frames > 0 is read as --frames having been given; its range starts at 1.
    if (req.frames > 0 && (!picture || !h.traits.films))
        return "--frames: allowed with " + lastWithAnd(CommandLineWords([](const KindTraits& t) { return t.films; })) +
               " only";
    if (req.frames > 0 && (data || curves))
        return "--frames: writes pictures only; leave out --fits, --profile and --mtf";
    const bool wavefrontOut = !req.wftOut.empty() || !req.zernikeOut.empty();
    // The wavefront outputs need a picture whose data plane is the wavefront, and no --frames.
    if (wavefrontOut && (!picture || h.traits.data != DataPlane::Wavefront || req.frames > 0))
        return std::string(req.wftOut.empty() ? "--zernike-out" : "--wft-out") + ": allowed with " +
               CommandLineWords([](const KindTraits& t) { return t.data == DataPlane::Wavefront; }) + " only";
    // A picture shaped from a file cannot be made without --input.
    if (picture && h.traits.shape == PictureShape::FromFile && req.input.empty())
        return "--input: missing; " + word + " needs the picture file (BMP, JPEG, TIFF, PNG or FITS)";
    if (picture && curves && !h.traits.starFigures)
        return std::string(req.profileCsv.empty() ? "--mtf" : "--profile") +
               ": this picture has no star to evaluate; allowed with " +
               CommandLineWords([](const KindTraits& t) { return t.starFigures; });
    return {};
}

std::string checkOutputs(const RenderRequest& req)
{
    // -o is checked first, so its refusal shows before any name clash.
    if (req.output.empty())
        return "-o: missing output file; allowed: a name ending in .png, .bmp, .jpg, .tif or .tiff";
    // The comparison ignores case, so "OUT.PNG" passes. .jpeg is accepted too, although the
    // message lists .jpg only.
    if (!endsWith(req.output, ".png") && !endsWith(req.output, ".bmp") && !endsWith(req.output, ".jpg") &&
        !endsWith(req.output, ".jpeg") && !endsWith(req.output, ".tif") && !endsWith(req.output, ".tiff"))
        return "-o: \"" + PrintableValue(req.output) + "\" must end in .png, .bmp, .jpg, .tif or .tiff";
    // Two outputs under one name would overwrite each other.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"-o", &req.output}, {"--profile", &req.profileCsv}, {"--mtf", &req.mtfCsv}, {"--fits", &req.fits},
        {"--wft-out", &req.wftOut}, {"--zernike-out", &req.zernikeOut}};
    // There are six outputs, giving fifteen pairs. Only names given on both sides are compared, as
    // SameFile judges them, and the refusal names the later option of the pair.
    constexpr std::size_t kOutputs = std::size(outputs);
    for (std::size_t i = 0; i < kOutputs; ++i)
        for (std::size_t j = i + 1; j < kOutputs; ++j)
            if (!outputs[i].second->empty() && !outputs[j].second->empty() &&
                SameFile(*outputs[i].second, *outputs[j].second))
                return std::string(outputs[j].first) + ": \"" + PrintableValue(*outputs[j].second) +
                       "\" is also the file of " + outputs[i].first + "; give each output its own name";
    return {};
}

// The aperture must fit the grid at the shortest wavelength the sampling allows.
std::string checkAperture(const RenderRequest& req)
{
    // Reads the final resolution and FFT size, so the order in which the options were given does
    // not matter.
    const double res = req.params[prmResolution].Value;
    const int maxAperture = MaxApertureFor(res);
    if (req.params[prmAperture].Value > maxAperture)
        return "--aperture: " + FormatDouble(req.params[prmAperture].Value) +
               " mm is above the largest aperture at resolution " + FormatDouble(res) + "; allowed: 5 .. " +
               std::to_string(std::min(maxAperture, 1000));
    // A pupil radius below one grid sample is refused, so a small aperture at a low resolution and
    // a small FFT size fails here.
    if (PupilRadiusFor(req.params[prmAperture].Value, res, req.fftSize, 555) < 1)
        return "--aperture: " + FormatDouble(req.params[prmAperture].Value) + " mm gives a pupil below one sample at --resolution " +
               FormatDouble(res) + " and --fft " + std::to_string(req.fftSize) +
               "; allowed: a larger aperture, a lower resolution or a larger FFT size";
    return {};
}

} // namespace

ParseOutcome ParseRenderArgs(const std::vector<std::string>& args, const TelescopeLoader& loadTelescope)
{
    ParseOutcome outcome;
    RenderRequest& req = outcome.request;
    Pending p;
    // The pre-scan overwrites on each --scope, so the last one wins. It takes the next argument
    // whatever it looks like, and takeTelescope then checks it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--scope")
            p.scope = args[i + 1];
    ArgReader in(args);
    while (in.next()) {
        const std::string& a = in.current();
        // --help returns at once with ok set, and later arguments are never read. A refusal
        // earlier in the list is still reported instead.
        if (a == "--help" || a == "-h") {
            outcome.help = true;
            outcome.ok = true;
            return outcome;
        }
        // The order of the chain matters. takeNumber comes before takeKind so that no dashed word
        // is read as a kind, and takeKind always answers, so taken holds a value after the chain.
        Taken taken = takeTelescope(a, in, p, req, loadTelescope);
        if (!taken)
            taken = takeNamesAndSwitches(a, in, req);
        if (!taken)
            taken = takeWavelengths(a, in, p, req);
        if (!taken)
            taken = takeShapeOptions(a, in, p, req);
        if (!taken)
            taken = takeNumber(a, in, req);
        if (!taken)
            taken = takeKind(a, p, req);
        if (!taken->empty())
            return failure(*taken);
    }
    if (!p.kindSeen)
        return failure("KIND: missing; allowed: " + kindList() + " (see --help)");
    // The initializer list runs all three checks before any result is looked at. takeKindControls
    // therefore writes req.controls even when an earlier check refuses, and the first refusal in
    // this order is the one reported.
    for (const std::string& refusal : {checkSizeAndDistance(p, req), checkKindRules(req), takeKindControls(req)})
        if (!refusal.empty())
            return failure(refusal);
    if (p.listGiven && p.gridGiven)
        return failure("--wavelengths: give either a list or --from, --to and --step, not both");
    // zernikeWavelength > 0 stands for "given", because the option's range starts at 100.
    if (req.zernikeFile.empty() && (req.zernikeOnly || !req.zernikeOrder.empty() || req.zernikeWavelength > 0))
        return failure(std::string(req.zernikeOnly ? "--zernike-only" : !req.zernikeOrder.empty() ? "--zernike-order"
                                                                                               : "--zernike-wavelength") +
                       ": allowed with --zernike FILE only");
    if (req.wftFile.empty() && (req.noNull || req.conicGiven))
        return failure(std::string(req.noNull ? "--no-null" : "--conic") + ": allowed with --wft FILE only");
    if (p.gridGiven) {
        // The grid replaces the default wavelength set only when --from, --to or --step was given.
        // A list and a grid together were refused just above.
        req.wavelengths = *WavelengthGrid(p.grid[0], p.grid[1], p.grid[2]);
        if (std::none_of(req.wavelengths.begin(), req.wavelengths.end(), [](bool b) { return b; }))
            return failure("--from, --to, --step: " + std::to_string(p.grid[0]) + " to " + std::to_string(p.grid[1]) +
                           " nm by " + std::to_string(p.grid[2]) +
                           " selects no wavelength; allowed: a STEP of 1 .. 300 with a multiple of it above 400 nm "
                           "after FROM and up to TO");
    }
    // Only the slice view is limited here; the other views never read sliceHeight.
    if (req.view == RenderView::Slice && req.sliceHeight > req.sliceFft)
        return failure("--height: " + std::to_string(req.sliceHeight) + " is above the slice's transform of " +
                       std::to_string(req.sliceFft) + " rows; allowed: 64 .. " + std::to_string(req.sliceFft) +
                       " (or a larger --slice-fft)");
    // The outputs and the aperture are checked last, once every option that affects them is final.
    for (const std::string& refusal : {checkOutputs(req), checkAperture(req)})
        if (!refusal.empty())
            return failure(refusal);
    outcome.ok = true;
    return outcome;
}

} // namespace qm
