#include "cli/fit.h"

#include "engine/format.h"
#include "engine/opdfiles.h"
#include "engine/safefile.h"
#include "engine/zernike.h"
#include "fit/diagnosis.h"
#include "fit/fitstar.h"
#include "imagefiles/fits.h"
#include "imagefiles/imagefiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <ostream>

namespace qm {

namespace {

bool isFits(const std::string& path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ending : {".fits", ".fit", ".fts"})
        if (lower.size() > std::string(ending).size() &&
            lower.compare(lower.size() - std::string(ending).size(), std::string::npos, ending) == 0)
            return true;
    return false;
}

// Turns a photo counter-clockwise (as displayed) by degrees: whole quarter
// turns exactly, other angles by bilinear interpolation on a frame of the
// same size (what falls outside reads as the nearest edge).
fit::Photo turned(const fit::Photo& in, double degrees)
{
    const double d = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    // Nothing to turn in a photo without two rows and two columns (and it is
    // refused as too small anyway).
    if (d == 0.0 || in.width < 2 || in.height < 2)
        return in;
    const double c = std::cos(d * std::numbers::pi / 180.0), s = std::sin(d * std::numbers::pi / 180.0);
    const bool quarter = std::fmod(d, 90.0) == 0.0;
    const int turns = int(d / 90.0);
    fit::Photo out;
    out.width = quarter && turns % 2 == 1 ? in.height : in.width;
    out.height = quarter && turns % 2 == 1 ? in.width : in.height;
    out.values.assign(std::size_t(out.width) * out.height, 0.0);
    const double icx = (in.width - 1) / 2.0, icy = (in.height - 1) / 2.0;
    const double ocx = (out.width - 1) / 2.0, ocy = (out.height - 1) / 2.0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // The output pixel, y up, turned back by the angle.
            const double X = x - ocx, Y = -(y - ocy);
            const double sx = c * X + s * Y, sy = -s * X + c * Y;
            const double px = sx + icx, py = -sy + icy;
            if (quarter) {
                out.values[std::size_t(y) * out.width + x] =
                    in.at(std::clamp(int(std::lround(px)), 0, in.width - 1),
                          std::clamp(int(std::lround(py)), 0, in.height - 1));
                continue;
            }
            const int x0 = std::clamp(int(std::floor(px)), 0, in.width - 2);
            const int y0 = std::clamp(int(std::floor(py)), 0, in.height - 2);
            const double fx = std::clamp(px - x0, 0.0, 1.0), fy = std::clamp(py - y0, 0.0, 1.0);
            out.values[std::size_t(y) * out.width + x] =
                (1 - fy) * ((1 - fx) * in.at(x0, y0) + fx * in.at(x0 + 1, y0)) +
                fy * ((1 - fx) * in.at(x0, y0 + 1) + fx * in.at(x0 + 1, y0 + 1));
        }
    return out;
}

} // namespace

Status ReadStarPhoto(const std::string& path, bool flipX, bool flipY, double rotateDegrees, fit::Photo& photo,
                     std::vector<std::string>& notes)
{
    fit::Photo p;
    if (isFits(path)) {
        int w = 0, h = 0, planes = 0;
        std::vector<float> data;
        FitsPictureInfo info;
        if (Status st = ReadFitsPicture(path, w, h, planes, data, &info); !st)
            return st;
        p.width = w;
        p.height = h;
        p.values.assign(std::size_t(w) * h, 0.0);
        // The planes summed; the first row is the bottom unless the header says the top.
        for (int k = 0; k < planes; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float v = data[(std::size_t(k) * h + y) * w + x];
                    const int row = info.topDown ? y : h - 1 - y;
                    p.values[std::size_t(row) * w + x] += std::isfinite(v) ? double(v) : 0.0;
                }
        if (planes == 3)
            notes.push_back(path + ": the three colour planes are added.");
    } else {
        QImage picture;
        if (Status st = LoadPicture(path, picture); !st)
            return st;
        p.width = picture.width();
        p.height = picture.height();
        p.values.assign(std::size_t(p.width) * p.height, 0.0);
        const bool deep = picture.format() == QImage::Format_RGBX64;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                double v;
                if (deep) {
                    const QRgba64 c = reinterpret_cast<const QRgba64*>(picture.constScanLine(y))[x];
                    v = double(c.red()) + c.green() + c.blue();
                } else {
                    const QRgb c = picture.pixel(x, y);
                    v = double(qRed(c)) + qGreen(c) + qBlue(c);
                }
                p.values[std::size_t(y) * p.width + x] = v;
            }
        if (!deep)
            notes.push_back(path + ": an 8-bit photo: the fit is right only if the camera saved it linearly "
                                   "(gamma 1), as a raw or 16-bit file is.");
    }
    if (flipX || flipY) {
        fit::Photo f = p;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                f.values[std::size_t(y) * p.width + x] =
                    p.at(flipX ? p.width - 1 - x : x, flipY ? p.height - 1 - y : y);
        p = std::move(f);
    }
    photo = turned(p, rotateDegrees);
    return Status::success();
}

namespace {

struct FitRequest {
    std::string intra, extra, json, zernikeOut, report;
    double aperture = 0.0, focalLength = 0.0, focalRatio = 0.0, obstruction = -1.0;
    double pixelSize = 0.0, binning = 1.0, pixelScale = 0.0, wavelength = 550.0, gain = 0.0, rotate = 0.0;
    int terms = 11;
    bool flipX = false, flipY = false;
};

const char* kUsage =
    "Usage: quillmere-fit [--intra FILE] [--extra FILE] --aperture MM (--focal-length MM | --focal-ratio F)\n"
    "         --obstruction PCT (--pixel-size UM [--binning B] | --pixel-scale ARCSEC) [--wavelength NM]\n"
    "         [--gain E_PER_COUNT] [--terms 11|22] [--flip-x] [--flip-y] [--rotate DEG]\n"
    "         [--json OUT.json] [--zernike-out OUT.csv] [--report OUT.png]\n"
    "Fits the telescope's aberrations to photos of a defocused star (FITS, 16-bit TIFF, PNG or JPEG),\n"
    "intra-focal, extra-focal or both, and says what they mean.\n";

Status parse(const std::vector<std::string>& args, FitRequest& r, bool& help)
{
    struct Number {
        double* value;
        double lo, hi;
    };
    std::map<std::string, Number> numbers = {
        {"--aperture", {&r.aperture, 10.0, 10000.0}},       {"--focal-length", {&r.focalLength, 10.0, 1e6}},
        {"--focal-ratio", {&r.focalRatio, 0.5, 200.0}},     {"--obstruction", {&r.obstruction, 0.0, 90.0}},
        {"--pixel-size", {&r.pixelSize, 0.1, 100.0}},       {"--binning", {&r.binning, 1.0, 16.0}},
        {"--pixel-scale", {&r.pixelScale, 0.001, 100.0}},   {"--wavelength", {&r.wavelength, 300.0, 2500.0}},
        {"--gain", {&r.gain, 1e-4, 1e4}},                   {"--rotate", {&r.rotate, -360.0, 360.0}},
    };
    std::map<std::string, std::string*> files = {{"--intra", &r.intra},           {"--extra", &r.extra},
                                                 {"--json", &r.json},             {"--zernike-out", &r.zernikeOut},
                                                 {"--report", &r.report}};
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
        const bool isNumber = numbers.count(a) > 0, isFile = files.count(a) > 0;
        if (!isNumber && !isFile && a != "--terms")
            return Status::failure("unknown option " + a);
        if (i + 1 >= args.size())
            return Status::failure(a + " needs a value");
        const std::string& v = args[++i];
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
        if (!n || !(*n >= spec.lo && *n <= spec.hi))
            return Status::failure(a + " takes a number from " + FormatFigure(spec.lo) + " to " +
                                   FormatFigure(spec.hi) + ", not " + v);
        *spec.value = *n;
    }
    if (r.intra.empty() && r.extra.empty())
        return Status::failure("give a photo: --intra FILE, --extra FILE or both");
    if (!(r.aperture > 0.0))
        return Status::failure("--aperture MM is needed");
    if ((r.focalLength > 0.0) == (r.focalRatio > 0.0) && !(r.pixelScale > 0.0))
        return Status::failure("give one of --focal-length MM and --focal-ratio F");
    if (r.obstruction < 0.0)
        return Status::failure("--obstruction PCT is needed (0 for an unobstructed telescope)");
    if ((r.pixelSize > 0.0) == (r.pixelScale > 0.0))
        return Status::failure("give one of --pixel-size UM and --pixel-scale ARCSEC");
    return Status::success();
}

QJsonObject termObject(const std::vector<double>& values)
{
    QJsonObject o;
    for (std::size_t k = 0; k < values.size(); ++k)
        o.insert(QString::number(fit::kFirstNoll + int(k)), values[k]);
    return o;
}

// Photo, model and residual side by side: photo and model on one stretch
// (background to the photo's brightest), the residual in noise units (+-5).
QImage reportPicture(const fit::PreparedStar& star, const fit::PhotoFit& pf)
{
    const int s = star.side, scale = std::max(1, 256 / s);
    QImage out(3 * s * scale, s * scale, QImage::Format_RGB32);
    const double lo = pf.background, hi = *std::max_element(star.stamp.begin(), star.stamp.end());
    auto grey = [](double t) {
        const int g = std::clamp(int(std::lround(255.0 * std::clamp(t, 0.0, 1.0))), 0, 255);
        return qRgb(g, g, g);
    };
    for (int y = 0; y < s * scale; ++y)
        for (int x = 0; x < s * scale; ++x) {
            const std::size_t i = std::size_t(y / scale) * s + x / scale;
            out.setPixel(x, y, grey((star.stamp[i] - lo) / (hi - lo)));
            out.setPixel(s * scale + x, y, grey((pf.model[i] - lo) / (hi - lo)));
            const double sigma =
                std::sqrt(star.noise * star.noise + std::max(pf.model[i] - pf.background, 0.0) / pf.gain);
            const double r = star.use[i] ? (star.stamp[i] - pf.model[i]) / sigma : 0.0;
            const int v = std::clamp(int(std::lround(std::fabs(r) / 5.0 * 255.0)), 0, 255);
            out.setPixel(2 * s * scale + x, y, r >= 0 ? qRgb(v, 0, 0) : qRgb(0, 0, v));
        }
    return out;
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
    auto refuse = [&](const std::string& why) {
        err << "quillmere-fit: " << why << "\n";
        return 2;
    };
    fit::FitOptions options;
    options.optics.apertureMm = r.aperture;
    options.optics.wavelengthNm = r.wavelength;
    const double focal = r.focalLength > 0.0 ? r.focalLength : r.focalRatio * r.aperture;
    options.optics.pixelScaleArcsec =
        r.pixelScale > 0.0 ? r.pixelScale : 206.264806 * r.pixelSize * r.binning / focal;
    options.obstruction = r.obstruction / 100.0;
    options.lastNoll = r.terms;
    options.gain = r.gain;

    std::vector<std::string> notes;
    std::vector<fit::PreparedStar> stars;
    std::vector<fit::FocusSide> sides;
    for (const auto& [path, side] : {std::pair{r.intra, fit::FocusSide::Intra}, std::pair{r.extra, fit::FocusSide::Extra}}) {
        if (path.empty())
            continue;
        fit::Photo photo;
        if (Status st = ReadStarPhoto(path, r.flipX, r.flipY, r.rotate, photo, notes); !st)
            return refuse(st.message);
        fit::PreparedStar star;
        if (Status st = fit::PrepareStar(photo, {}, star); !st)
            return refuse(path + ": " + st.message + ".");
        if (star.saturated > 0)
            notes.push_back(path + ": " + std::to_string(star.saturated) +
                            " clipped pixels are left out of the fit.");
        stars.push_back(std::move(star));
        sides.push_back(side);
    }
    if (stars.size() == 2) {
        const double a = stars[0].outerRadius, b = stars[1].outerRadius;
        if (std::max(a, b) > 1.6 * std::min(a, b))
            return refuse("the intra- and extra-focal discs differ too much in size (" + FormatFigure(2 * a) +
                          " and " + FormatFigure(2 * b) +
                          " pixels across) for a pair taken equally far from focus: check which is which");
    }
    std::vector<fit::PhotoInput> inputs;
    for (std::size_t i = 0; i < stars.size(); ++i)
        inputs.push_back({&stars[i], sides[i]});
    fit::FitResult result;
    if (Status st = fit::FitStars(inputs, options, result); !st)
        return refuse(st.message);
    const fit::Diagnosis d = fit::Diagnose(result, options);

    // The set as a Zernike list the program reads: Noll, RMS-normalised,
    // waves at the fit's wavelength.
    std::vector<double> noll = result.params.noll;
    std::vector<OutputFile> files;
    QJsonObject json;
    json.insert("wavelength_nm", r.wavelength);
    json.insert("noll", termObject(noll));
    json.insert("sigma", termObject(result.sigma));
    json.insert("rms_waves", d.rmsWaves);
    json.insert("pv_waves", d.pvWaves);
    json.insert("strehl", d.strehl);
    json.insert("seeing_fwhm_arcsec", result.params.seeingArcsec);
    json.insert("pixel_scale_arcsec", options.optics.pixelScaleArcsec * result.params.scale);
    QJsonObject obstruction;
    obstruction.insert("diameter_pct", 100.0 * result.params.obstruction);
    obstruction.insert("offset_x_pct", 100.0 * result.params.offsetX);
    obstruction.insert("offset_y_pct", 100.0 * result.params.offsetY);
    json.insert("obstruction", obstruction);
    json.insert("chi2_dof", result.chi2dof);
    int saturated = 0;
    for (const auto& s : stars)
        saturated += s.saturated;
    json.insert("saturated_pixels", saturated);
    QJsonArray sentences;
    for (const std::string& s : d.sentences)
        sentences.append(QString::fromStdString(s));
    json.insert("diagnosis", sentences);
    QJsonArray photos;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        QJsonObject p;
        p.insert("side", sides[i] == fit::FocusSide::Intra ? "intra" : "extra");
        p.insert("defocus_waves", result.photos[i].defocus);
        p.insert("gain_e_per_count", result.photos[i].gain);
        p.insert("clipped_outliers", result.photos[i].clipped);
        photos.append(p);
    }
    json.insert("photos", photos);
    const std::string jsonText = QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
    if (!r.json.empty())
        files.push_back({r.json, jsonText});
    if (!r.zernikeOut.empty()) {
        ZernikeSet set;
        set.order = ZernikeOrder::Noll;
        set.wavelength = r.wavelength;
        set.coefficients.assign(std::size_t(ZernikeTermCount(ZernikeOrder::Noll)), 0.0);
        // Index 1 is piston; the fitted terms from Noll 4 (the photo's
        // defocus included, as the renderer takes it back).
        for (std::size_t k = 0; k < noll.size(); ++k)
            if (std::size_t(fit::kFirstNoll - 1) + k < set.coefficients.size())
                set.coefficients[std::size_t(fit::kFirstNoll - 1) + k] = noll[k];
        files.push_back({r.zernikeOut, FormatZernikeList(set, {"fitted by quillmere-fit"})});
    }
    if (!r.report.empty()) {
        QImage picture;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            const QImage row = reportPicture(stars[i], result.photos[i]);
            if (picture.isNull()) {
                picture = row;
                continue;
            }
            QImage both(std::max(picture.width(), row.width()), picture.height() + row.height(), QImage::Format_RGB32);
            both.fill(Qt::black);
            QPainter painter(&both);
            painter.drawImage(0, 0, picture);
            painter.drawImage(0, picture.height(), row);
            painter.end();
            picture = both;
        }
        files.push_back({r.report, EncodePicture(picture, PictureFormat::Png)});
    }
    if (!files.empty())
        if (Status st = WriteFilesAtomically(files); !st) {
            err << "quillmere-fit: " << st.message << "\n";
            return 1;
        }
    for (const std::string& n : notes)
        err << "quillmere-fit: " << n << "\n";
    out << jsonText;
    return 0;
}

} // namespace qm
