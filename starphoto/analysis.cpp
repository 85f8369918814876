/*
 * Reads a star test and renders what it yields. ReadStarTest checks the request, then for each
 * side that has files it averages them into one photo (CombineStarFrames) and cuts out the star
 * (fit::PrepareStar). It then fits all prepared stars together (fit::FitStars) and diagnoses the
 * fit. The reading is built in a local and moved into out only after every step succeeds. The
 * other functions take a finished reading: its JSON, its Zernike set, the telescope for the panel,
 * the report picture and the radial profiles. These index r.photos and r.fit.photos side by side,
 * so a photo index is checked against both.
 */
#include "starphoto/analysis.h"

#include "engine/format.h"
#include "engine/simstate.h"
#include "engine/wavefrontexport.h"
#include "pictures/pixelfont.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

std::string FormatFixedFigure(double v)
{
    return QString::number(v, 'f', 1).toStdString();
}

} // namespace

// 206.264806 is the number of arc-seconds in a radian (206264.806) scaled for micrometres over
// millimetres. For example, 3.76 um pixels, unbinned, at 1000 mm give 206.264806 x 3.76 / 1000 =
// 0.776 arcsec.
double PixelScaleArcsec(double pixelUm, double binning, double focalLengthMm)
{
    return 206.264806 * pixelUm * binning / focalLengthMm;
}

int StarTestReading::saturatedPixels() const
{
    int n = 0;
    // Adds up each photo's clipped pixels; a reading with no photos gives 0.
    for (const StarTestPhoto& p : photos)
        n += p.star.saturated;
    return n;
}

Status ReadStarTest(const StarTestRequest& request, StarTestReading& out, const WorkProgress& work)
{
    StarTestReading r;
    r.request = request;
    if (request.intra.empty() && request.extra.empty())
        return Status::failure("give a photo: intra-focal, extra-focal or both");
    // The negated tests also reject NaN, and the finite check on the sum rejects an infinite value
    // in any one of the three.
    if (!(request.apertureMm > 0.0) || !(request.pixelScaleArcsec > 0.0) || !(request.wavelengthNm > 0.0) ||
        !std::isfinite(request.apertureMm + request.pixelScaleArcsec + request.wavelengthNm))
        return Status::failure("the aperture, the pixel scale and the wavelength must be positive");
    if (request.terms != 11 && request.terms != 22)
        return Status::failure("the fit takes the terms to Noll 11 or to Noll 22");
    r.options.optics.apertureMm = request.apertureMm;
    r.options.optics.wavelengthNm = request.wavelengthNm;
    r.options.optics.pixelScaleArcsec = request.pixelScaleArcsec;
    // The percentage is held to 0..95 and stored as a fraction, so 120 % becomes 0.95.
    r.options.obstruction = std::clamp(request.obstructionPct, 0.0, 95.0) / 100.0;
    r.options.lastNoll = request.terms;
    r.options.gain = request.gain;

    // Intra is taken before extra, so when both are given photos[0] is the intra-focal one. A side
    // with no files adds no photo.
    for (const auto& [paths, side] :
         {std::pair{&request.intra, fit::FocusSide::Intra}, std::pair{&request.extra, fit::FocusSide::Extra}}) {
        if (paths->empty())
            continue;
        StarTestPhoto p;
        p.name = paths->front();
        p.side = side;
        fit::Photo photo;
        if (Status st = CombineStarFrames(*paths, request.reading, photo, p.frames, r.notes); !st)
            return st;
        // Only the preparation's message gets the photo's name in front; a failure from combining
        // the frames is passed on as it is.
        if (Status st = fit::PrepareStar(photo, {}, p.star); !st)
            return Status::failure(p.name + ": " + st.message + ".");
        r.notes.push_back(p.name + ": the star's disc is " + FormatFixedFigure(2.0 * p.star.outerRadius) +
                          " pixels across, cut out as " + std::to_string(p.star.side) + " x " +
                          std::to_string(p.star.side) + " pixels from (" + std::to_string(p.star.left) + ", " +
                          std::to_string(p.star.top) + ").");
        if (p.star.saturated > 0)
            r.notes.push_back(p.name + ": " + std::to_string(p.star.saturated) +
                              " clipped pixels are left out of the fit.");
        r.photos.push_back(std::move(p));
    }
    // Equal defocus on both sides should give discs of about one size. For example, discs of 40
    // and 70 pixels across are refused because 70 > 1.6 x 40 = 64.
    if (r.photos.size() == 2) {
        const double a = r.photos[0].star.outerRadius, b = r.photos[1].star.outerRadius;
        if (std::max(a, b) > 1.6 * std::min(a, b))
            return Status::failure("the intra- and extra-focal discs differ too much in size (" + FormatFigure(2 * a) +
                                   " and " + FormatFigure(2 * b) +
                                   " pixels across) for a pair taken equally far from focus: check which is which");
    }
    // The inputs point into r.photos, so r.photos must not change until FitStars returns. The
    // average of N frames has N times a frame's electrons per count, so the stated gain is
    // multiplied by the frame count. A gain of 0 is passed on as 0 (estimated).
    std::vector<fit::PhotoInput> inputs;
    for (const StarTestPhoto& p : r.photos)
        inputs.push_back({&p.star, p.side, request.gain > 0.0 ? request.gain * p.frames : 0.0});
    // Only this copy gets the progress hook; r.options is kept without it, and the hook refers to
    // work by reference, so it is valid only during FitStars.
    fit::FitOptions options = r.options;
    if (work.progress || work.keepGoing)
        options.progress = [&work](double share) {
            // The fit's share from 0 to 1 is reported in thousandths, e.g. 0.4375 as 438 of 1000.
            work.report(int(std::lround(1000.0 * share)), 1000);
            return work.goOn();
        };
    if (Status st = fit::FitStars(inputs, options, r.fit); !st)
        return st;
    r.diagnosis = fit::Diagnose(r.fit, r.options);
    out = std::move(r);
    return Status::success();
}

namespace {

// values[0] is Noll kFirstNoll, so each key is the term's Noll number as text.
QJsonObject termObject(const std::vector<double>& values)
{
    QJsonObject o;
    for (std::size_t k = 0; k < values.size(); ++k)
        o.insert(QString::number(fit::kFirstNoll + int(k)), values[k]);
    return o;
}

} // namespace

std::string StarTestJson(const StarTestReading& r)
{
    const fit::FitResult& f = r.fit;
    QJsonObject json;
    json.insert("wavelength_nm", r.request.wavelengthNm);
    json.insert("noll", termObject(f.params.noll));
    json.insert("sigma", termObject(f.sigma));
    json.insert("rms_waves", r.diagnosis.rmsWaves);
    json.insert("pv_waves", r.diagnosis.pvWaves);
    json.insert("strehl", r.diagnosis.strehl);
    json.insert("seeing_fwhm_arcsec", f.params.seeingArcsec);
    // The fit rescales the stated pixel scale, and the scale reported is the stated one times that
    // factor.
    json.insert("pixel_scale_arcsec", r.options.optics.pixelScaleArcsec * f.params.scale);
    QJsonObject obstruction;
    obstruction.insert("diameter_pct", 100.0 * f.params.obstruction);
    obstruction.insert("offset_x_pct", 100.0 * f.params.offsetX);
    obstruction.insert("offset_y_pct", 100.0 * f.params.offsetY);
    json.insert("obstruction", obstruction);
    json.insert("chi2_dof", f.chi2dof);
    json.insert("saturated_pixels", r.saturatedPixels());
    QJsonArray sentences;
    for (const std::string& s : r.diagnosis.sentences)
        sentences.append(QString::fromStdString(s));
    json.insert("diagnosis", sentences);
    QJsonArray photos;
    // Photos and their fits are paired by index, only as far as the shorter list goes.
    for (std::size_t i = 0; i < r.photos.size() && i < f.photos.size(); ++i) {
        QJsonObject p;
        p.insert("file", QString::fromStdString(r.photos[i].name));
        p.insert("side", r.photos[i].side == fit::FocusSide::Intra ? "intra" : "extra");
        p.insert("frames", r.photos[i].frames);
        p.insert("defocus_waves", f.photos[i].defocus);
        p.insert("gain_e_per_count", f.photos[i].gain);
        p.insert("clipped_outliers", f.photos[i].clipped);
        photos.append(p);
    }
    json.insert("photos", photos);
    QJsonArray notes;
    for (const std::string& n : r.notes)
        notes.append(QString::fromStdString(n));
    json.insert("notes", notes);
    return QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}

// Coefficient j holds Noll j + 1, and noll[k] holds Noll kFirstNoll + k. Starting at k = 1 leaves
// out noll[0], the first fitted term (defocus), which then stays 0. Terms beyond the Noll set's
// length are dropped.
ZernikeSet FittedZernikeSet(const StarTestReading& r, bool withDefocus)
{
    ZernikeSet set;
    set.order = ZernikeOrder::Noll;
    set.wavelength = r.request.wavelengthNm;
    set.coefficients.assign(std::size_t(ZernikeTermCount(ZernikeOrder::Noll)), 0.0);
    // Index 0 is piston; the fitted terms from Noll 4.
    const std::vector<double>& noll = r.fit.params.noll;
    for (std::size_t k = withDefocus ? 0 : 1; k < noll.size(); ++k)
        if (std::size_t(fit::kFirstNoll - 1) + k < set.coefficients.size())
            set.coefficients[std::size_t(fit::kFirstNoll - 1) + k] = noll[k];
    return set;
}

FittedTelescope TelescopeFromReading(const StarTestReading& r)
{
    FittedTelescope t;
    t.params = DefaultParams();
    // Every parameter from the obstruction onward except the tube radius is set to 0 before
    // aperture, focal ratio and obstruction are filled in below.
    for (int i = prmObstruction; i < kParamCount; ++i)
        if (i != prmTubeRadius)
            SetParam(t.params, i, 0.0);
    // Each value is held within its panel range. A note is added only when holding it moved the
    // value by more than a relative 1e-9, so tiny rounding gives no note.
    auto inRange = [&](int index, double value, const char* what, const char* unit) {
        const ParamRange& range = kParamRanges[std::size_t(index)];
        const double held = std::clamp(value, range.lo, range.hi);
        if (std::fabs(held - value) > 1e-9 * std::max(1.0, std::fabs(value)))
            t.notes.push_back(std::string("The ") + what + " of " + FormatFigure(value) + unit +
                              " is beyond the panel's range: the telescope takes " + FormatFigure(held) + unit + ".");
        SetParam(t.params, index, held);
    };
    const StarTestRequest& q = r.request;
    inRange(prmAperture, q.apertureMm, "aperture", " mm");
    inRange(prmFocalRatio, q.focalLengthMm / q.apertureMm, "focal ratio", "");
    inRange(prmObstruction, 100.0 * r.fit.params.obstruction, "obstruction", " %");
    // The shift scales from the held aperture, not the requested one. For example, an offset of
    // 0.05 of the radius at 200 mm is 5.0 mm, and the result is kept within +-40 mm.
    const double radiusMm = t.params[prmAperture].Value / 2.0;
    t.xShiftMm = std::clamp(std::round(10.0 * r.fit.params.offsetX * radiusMm) / 10.0, -40.0, 40.0);
    // The panel's shift moves the obstruction to (x, -y) of the wavefront
    // map's frame, where the fit's offset is (x, y).
    t.yShiftMm = std::clamp(std::round(-10.0 * r.fit.params.offsetY * radiusMm) / 10.0, -40.0, 40.0);

    const ZernikeSet target = FittedZernikeSet(r, false);
    t.zernike = target;
    t.zernike.use = true;
    t.zernike.replacesTerms = true;
    // With no shift the fitted set is used as it is, and residualRms stays 0.
    if (t.xShiftMm == 0.0 && t.yShiftMm == 0.0)
        return t;
    // The telescope's wavefront with the shift, fitted over its aperture,
    // and the set moved by what is missing, until they agree.
    SimInputs inputs;
    inputs.Params = t.params;
    inputs.Wavelength = int(std::lround(q.wavelengthNm));
    inputs.panel.XShift = t.xShiftMm;
    inputs.panel.YShift = t.yShiftMm;
    const int count = int(target.coefficients.size());
    // Each pass simulates the telescope with the current set and shift, fits up to 22 Noll terms,
    // and adds each term's miss to the set. Index 3 (Noll 4) upward is compared. The loop stops
    // after six passes or when the largest miss is below 1e-5 waves. residualRms is the root of
    // the summed squared misses of the last pass measured.
    for (int pass = 0; pass < 6; ++pass) {
        inputs.Zernike = t.zernike;
        const auto state = std::make_unique<const SimState>(inputs);
        const ZernikeFit fit = FitWavefront(*state, ZernikeOrder::Noll, std::min(count, 22));
        double worst = 0.0, sum2 = 0.0;
        for (std::size_t j = 3; j < fit.set.coefficients.size() && j < target.coefficients.size(); ++j) {
            // The set's wavelength is the fit's; the state's is its nearest whole nanometre.
            const double got = fit.set.coefficients[j] * fit.set.wavelength / target.wavelength;
            const double miss = target.coefficients[j] - got;
            t.zernike.coefficients[j] += miss;
            worst = std::max(worst, std::fabs(miss));
            sum2 += miss * miss;
        }
        t.residualRms = std::sqrt(sum2);
        if (worst < 1e-5)
            break;
    }
    return t;
}

// Returns an empty image for an index missing from either list. Each stamp pixel becomes a zoom x
// zoom block in three panels side by side: the photo, the model and the residual.
QImage StarTestRow(const StarTestReading& r, std::size_t photo, int zoom)
{
    if (photo >= r.photos.size() || photo >= r.fit.photos.size())
        return {};
    const fit::PreparedStar& star = r.photos[photo].star;
    const fit::PhotoFit& pf = r.fit.photos[photo];
    const int s = star.side, z = std::max(1, zoom);
    QImage out(3 * s * z, s * z, QImage::Format_RGB32);
    const double lo = pf.background, hi = *std::max_element(star.stamp.begin(), star.stamp.end());
    // A stamp no brighter than the background gets a span of 1 so the stretch never divides by
    // zero.
    const double span = hi > lo ? hi - lo : 1.0;
    auto grey = [](double t) {
        const int g = std::clamp(int(std::lround(255.0 * std::clamp(t, 0.0, 1.0))), 0, 255);
        return qRgb(g, g, g);
    };
    for (int y = 0; y < s * z; ++y)
        for (int x = 0; x < s * z; ++x) {
            const std::size_t i = std::size_t(y / z) * s + x / z;
            out.setPixel(x, y, grey((star.stamp[i] - lo) / span));
            out.setPixel(s * z + x, y, grey((pf.model[i] - lo) / span));
            // Noise is the read noise combined with the model's shot noise above background, in
            // counts. The residual e is in those units and reaches full brightness at 5 sigma,
            // e.g. e = 2.5 gives 128 in red. Pixels not used by the fit give e = 0 and show black.
            const double sigma =
                std::sqrt(star.noise * star.noise + std::max(pf.model[i] - pf.background, 0.0) / pf.gain);
            const double e = star.use[i] && sigma > 0.0 ? (star.stamp[i] - pf.model[i]) / sigma : 0.0;
            const int v = std::clamp(int(std::lround(std::fabs(e) / 5.0 * 255.0)), 0, 255);
            out.setPixel(2 * s * z + x, y, e >= 0 ? qRgb(v, 0, 0) : qRgb(0, 0, v));
        }
    return out;
}

namespace {

std::string fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals).toStdString();
}

// Pixels of the text that fall off the image are skipped.
void drawText(QImage& image, const std::string& text, int x, int y, QRgb colour)
{
    DrawPixelText(text, x, y, [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < image.width() && py < image.height())
            image.setPixel(px, py, colour);
    });
}

} // namespace

QImage StarTestReport(const StarTestReading& r)
{
    constexpr int kLine = kPixelTextHeight + 5, kPad = 8;
    std::vector<QImage> rows;
    int width = 0, height = 0;
    for (std::size_t i = 0; i < r.photos.size(); ++i) {
        const int side = r.photos[i].star.side;
        // Zoom is 256 / side, at least 1, so each panel is close to 256 pixels across. For
        // example, side 40 gives zoom 6 and panels 240 pixels wide.
        rows.push_back(StarTestRow(r, i, std::max(1, 256 / std::max(side, 1))));
        width = std::max(width, rows.back().width());
        height += rows.back().height() + kLine;
    }
    std::vector<std::string> lines;
    const fit::FitResult& f = r.fit;
    lines.push_back("rms " + fixed(r.diagnosis.rmsWaves, 3) + "  p-v " + fixed(r.diagnosis.pvWaves, 3) +
                    " waves at " + FormatFigure(r.request.wavelengthNm) + " nm   strehl " +
                    fixed(r.diagnosis.strehl, 2) + "   seeing " + fixed(f.params.seeingArcsec, 2) + " arcsec");
    std::string terms;
    // Listing starts at k = 1, past the first fitted term (defocus), and a line is closed after
    // every sixth term and after the last.
    for (std::size_t k = 1; k < f.params.noll.size(); ++k) {
        terms.append("z").append(std::to_string(fit::kFirstNoll + int(k)));
        terms.append(" ").append(fixed(f.params.noll[k], 3)).append("   ");
        if (k % 6 == 0 || k + 1 == f.params.noll.size()) {
            lines.push_back(terms);
            terms.clear();
        }
    }
    // The total height is each row plus its caption line, then the figures' lines between two
    // paddings; the width is at least 520 for the text.
    height += kPad + int(lines.size()) * kLine + kPad;
    width = std::max(width, 520);
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(qRgb(16, 16, 16));
    int y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int third = rows[i].width() / 3;
        const std::string side = r.photos[i].side == fit::FocusSide::Intra ? "intra" : "extra";
        drawText(out, side + " photo", 4, y + 3, qRgb(230, 230, 230));
        drawText(out, "model", third + 4, y + 3, qRgb(230, 230, 230));
        drawText(out, "residual +-5 sigma", 2 * third + 4, y + 3, qRgb(230, 230, 230));
        y += kLine;
        // The painter lives only for one row and is ended before the next caption is drawn pixel
        // by pixel.
        QPainter painter(&out);
        painter.drawImage(0, y, rows[i]);
        painter.end();
        y += rows[i].height();
    }
    y += kPad;
    for (const std::string& line : lines) {
        drawText(out, line, 4, y, qRgb(230, 230, 230));
        y += kLine;
    }
    return out;
}

std::vector<ProfilePoint> StarTestProfile(const StarTestReading& r, std::size_t photo)
{
    std::vector<ProfilePoint> out;
    if (photo >= r.photos.size() || photo >= r.fit.photos.size())
        return out;
    const fit::PreparedStar& star = r.photos[photo].star;
    const fit::PhotoFit& pf = r.fit.photos[photo];
    const int s = star.side;
    // The centre is the cut-out's middle moved by the fitted offset, with the fit's y counted
    // upward, hence the minus. For example, with side 41 the centre is (20 + x, 20 - y).
    const double cx = (s - 1) / 2.0 + pf.x, cy = (s - 1) / 2.0 - pf.y;
    const int rings = s / 2 + 1;
    std::vector<double> a(std::size_t(rings), 0.0), b(std::size_t(rings), 0.0), n(std::size_t(rings), 0.0);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            const std::size_t i = std::size_t(y) * s + x;
            // The ring index is the distance truncated, so ring k holds distances k up to k + 1
            // and is reported at k + 0.5. Pixels the fit left out, and those beyond side / 2, are
            // skipped, and a ring that ends up with no pixels gives no point.
            const int k = int(std::hypot(x - cx, y - cy));
            if (!star.use[i] || k >= rings)
                continue;
            a[std::size_t(k)] += star.stamp[i] - pf.background;
            b[std::size_t(k)] += pf.model[i] - pf.background;
            n[std::size_t(k)] += 1.0;
        }
    for (int k = 0; k < rings; ++k)
        if (n[std::size_t(k)] > 0.0)
            out.push_back({k + 0.5, a[std::size_t(k)] / n[std::size_t(k)], b[std::size_t(k)] / n[std::size_t(k)]});
    return out;
}

} // namespace qm
