/*
 * Runs quillmere-fit: parse turns the arguments into a FitRequest, checking each number's range
 * and which options must come together, and FitMain converts that into a StarTestRequest, deriving
 * the focal length from the ratio and the pixel scale from the pixel size when needed.
 * ReadStarTest does the fit, then the chosen JSON, Zernike CSV and PNG report are written in one
 * WriteFilesAtomically call. The JSON always goes to standard output, and the fit's notes go to
 * standard error only after a successful write. Exit 2 means bad arguments or a refused fit, 1 an
 * unwritten output, 0 success.
 */
#include "cli/fit.h"
#include "engine/numbers.h"

#include "engine/format.h"
#include "engine/opdfiles.h"
#include "engine/safefile.h"
#include "engine/zernike.h"
#include "imagefiles/imagefiles.h"
#include "starphoto/analysis.h"

#include <map>
#include <ostream>

namespace qm {

namespace {

// Zero in a numeric field means "not given". Obstruction starts at -1 instead, because 0 is a
// valid answer (unobstructed), so the check after parsing can still tell that it was left out.
struct FitRequest {
    std::vector<std::string> intra, extra;
    std::string json, zernikeOut, report, channel = "sum";
    double aperture = 0.0, focalLength = 0.0, focalRatio = 0.0, obstruction = -1.0;
    double pixelSize = 0.0, binning = 1.0, pixelScale = 0.0, wavelength = 550.0, gain = 0.0, rotate = 0.0;
    int terms = 11;
    bool flipX = false, flipY = false;
};

const char* kUsage =
    "Usage: quillmere-fit [--intra FILE] [--extra FILE] --aperture MM (--focal-length MM | --focal-ratio F)\n"
    "         --obstruction PCT (--pixel-size UM [--binning B] | --pixel-scale ARCSEC) [--wavelength NM]\n"
    "         [--gain E_PER_COUNT] [--terms 11|22] [--flip-x] [--flip-y] [--rotate DEG]\n"
    "         [--json OUT.json] [--zernike-out OUT.csv] [--report OUT.png] [--channel sum|red|green|blue]\n"
    "Fits the telescope's aberrations to photos of a defocused star (FITS, 16-bit TIFF, PNG or JPEG),\n"
    "intra-focal, extra-focal or both, and says what they mean. --intra and --extra may each be given\n"
    "several times (and a FITS cube holds several frames): the frames of a side are averaged.\n";

// Each option except the two flips takes the next argument as its value. --help returns success at
// once, so arguments after it are never checked.
Status parse(const std::vector<std::string>& args, FitRequest& r, bool& help)
{
    struct Number {
        double* value;
        double lo, hi;
    };
    // Inclusive ranges for each numeric option. An option given twice keeps its last value.
    std::map<std::string, Number> numbers = {
        {"--aperture", {&r.aperture, 10.0, 10000.0}},       {"--focal-length", {&r.focalLength, 10.0, 1e6}},
        {"--focal-ratio", {&r.focalRatio, 0.5, 200.0}},     {"--obstruction", {&r.obstruction, 0.0, 90.0}},
        {"--pixel-size", {&r.pixelSize, 0.1, 100.0}},       {"--binning", {&r.binning, 1.0, 16.0}},
        {"--pixel-scale", {&r.pixelScale, 0.001, 100.0}},   {"--wavelength", {&r.wavelength, 300.0, 2500.0}},
        {"--gain", {&r.gain, 1e-4, 1e4}},                   {"--rotate", {&r.rotate, -360.0, 360.0}},
    };
    // --channel shares this table because it takes a plain string. Its allowed words are checked
    // only after the loop.
    std::map<std::string, std::string*> files = {{"--json", &r.json},
                                                 {"--zernike-out", &r.zernikeOut},
                                                 {"--report", &r.report},
                                                 {"--channel", &r.channel}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            help = true;
            return Status::success();
        }
        if (a == "--flip-x" || a == "--flip-y") {
            (a == "--flip-x" ? r.flipX : r.flipY) = true;
            continue;
        }
        const bool isPhoto = a == "--intra" || a == "--extra";
        const bool isNumber = numbers.count(a) > 0, isFile = files.count(a) > 0;
        // --terms is not in the numbers table because it takes only 11 or 22, not a range.
        if (!isNumber && !isFile && !isPhoto && a != "--terms")
            return Status::failure("unknown option " + a);
        // An option at the very end with no value fails here, e.g. a trailing "--json".
        if (i + 1 >= args.size())
            return Status::failure(a + " needs a value");
        const std::string& v = args[++i];
        if (isPhoto) {
            if (v.empty())
                return Status::failure(a + " needs a file name");
            (a == "--intra" ? r.intra : r.extra).push_back(v);
            continue;
        }
        if (isFile) {
            if (v.empty())
                return Status::failure(a + " needs a file name");
            *files[a] = v;
            continue;
        }
        const auto n = ParseNumber(v);
        if (a == "--terms") {
            if (!n || (*n != 11.0 && *n != 22.0))
                return Status::failure("--terms takes 11 or 22, not " + v);
            r.terms = int(*n);
            continue;
        }
        const Number& spec = numbers[a];
        // Written as a negation, so a NaN value also fails the range test.
        if (!n || !(*n >= spec.lo && *n <= spec.hi))
            return Status::failure(a + " takes a number from " + FormatFigure(spec.lo) + " to " +
                                   FormatFigure(spec.hi) + ", not " + v);
        *spec.value = *n;
    }
    // These whole-request checks run only after every option is read, so option order on the line
    // does not matter.
    if (r.intra.empty() && r.extra.empty())
        return Status::failure("give a photo: --intra FILE, --extra FILE or both");
    if (!(r.aperture > 0.0))
        return Status::failure("--aperture MM is needed");
    // Fails when both or neither focal option is given, e.g. --focal-length 1000 --focal-ratio 5.
    // With --pixel-scale the check is skipped, since the scale no longer needs a focal length.
    if ((r.focalLength > 0.0) == (r.focalRatio > 0.0) && !(r.pixelScale > 0.0))
        return Status::failure("give one of --focal-length MM and --focal-ratio F");
    if (r.obstruction < 0.0)
        return Status::failure("--obstruction PCT is needed (0 for an unobstructed telescope)");
    // Exactly one of pixel size and pixel scale; both or neither is refused.
    if ((r.pixelSize > 0.0) == (r.pixelScale > 0.0))
        return Status::failure("give one of --pixel-size UM and --pixel-scale ARCSEC");
    if (r.channel != "sum" && r.channel != "red" && r.channel != "green" && r.channel != "blue")
        return Status::failure("--channel takes sum, red, green or blue, not " + r.channel);
    return Status::success();
}

} // namespace

int FitMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    FitRequest r;
    bool help = false;
    if (Status st = parse(args, r, help); !st) {
        err << "quillmere-fit: " << st.message << "\n" << kUsage;
        return 2;
    }
    if (help) {
        out << kUsage;
        return 0;
    }
    // Refusals after parsing print only the reason, without the usage text, and exit 2.
    auto refuse = [&](const std::string& why) {
        err << "quillmere-fit: " << why << "\n";
        return 2;
    };
    StarTestRequest request;
    request.intra = r.intra;
    request.extra = r.extra;
    request.apertureMm = r.aperture;
    // From the ratio when no length is given: f/5 on a 200 mm aperture gives 1000 mm.
    request.focalLengthMm = r.focalLength > 0.0 ? r.focalLength : r.focalRatio * r.aperture;
    request.obstructionPct = r.obstruction;
    // A given --pixel-scale wins. Otherwise it comes from pixel size, binning and the focal length
    // just worked out.
    request.pixelScaleArcsec =
        r.pixelScale > 0.0 ? r.pixelScale : PixelScaleArcsec(r.pixelSize, r.binning, request.focalLengthMm);
    request.wavelengthNm = r.wavelength;
    request.gain = r.gain;
    request.terms = r.terms;
    request.reading.flipX = r.flipX;
    request.reading.flipY = r.flipY;
    request.reading.rotateDegrees = r.rotate;
    // parse has already rejected every other word, so the Sum fallback is reached only for "sum".
    request.reading.channel = r.channel == "red"     ? PhotoChannel::Red
                              : r.channel == "green" ? PhotoChannel::Green
                              : r.channel == "blue"  ? PhotoChannel::Blue
                                                     : PhotoChannel::Sum;
    StarTestReading reading;
    if (Status st = ReadStarTest(request, reading); !st)
        return refuse(st.message);

    std::vector<OutputFile> files;
    // Built even without --json, because the same text is printed to standard output at the end.
    const std::string jsonText = StarTestJson(reading);
    if (!r.json.empty())
        files.push_back({r.json, jsonText});
    // The set with the photo's defocus: it renders the photo back.
    if (!r.zernikeOut.empty())
        files.push_back({r.zernikeOut, FormatZernikeList(FittedZernikeSet(reading, true), {"fitted by quillmere-fit"})});
    if (!r.report.empty())
        files.push_back({r.report, EncodePicture(StarTestReport(reading), PictureFormat::Png)});
    // With no output files asked for, nothing is written and the run still succeeds.
    if (!files.empty())
        if (Status st = WriteFilesAtomically(files); !st) {
            err << "quillmere-fit: " << st.message << "\n";
            return 1;
        }
    // Notes are printed only after the outputs are safely written, so a failed write shows just
    // its error.
    for (const std::string& n : reading.notes)
        err << "quillmere-fit: " << n << "\n";
    out << jsonText;
    return 0;
}

} // namespace qm
