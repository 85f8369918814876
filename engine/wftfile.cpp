/*
 * Reads, resamples and writes .wft wavefront files. ParseWft takes the text one non-blank line at
 * a time: the two side counts, then columns × rows values stored bottom row first, then keyword
 * lines handed to takeKeyword. It fills out only after the pupil, the wavelength and the null's
 * data check out. ReadWftFile caps the file's size before parsing. MeasuredWavefront resamples a
 * parsed file onto a fixed grid over the unit pupil, taking the null from WftNullCoefficient, and
 * at() reads that grid back; FormatWft writes the layout ParseWft reads.
 */
#include "engine/wftfile.h"
#include "engine/numbers.h"

#include "engine/format.h"
#include "engine/opdfiles.h"
#include "engine/safefile.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>

namespace qm {

namespace {

// The largest magnitude of a value taken (waves).
constexpr double kMaxWftValue = 1e6;

// The numbers after a keyword: count of them, each finite.
bool numbersAfter(std::string_view line, std::size_t skip, int count, double* out)
{
    // skip is the keyword's length, so the words start right after it; exactly count words are
    // read and any that follow are ignored.
    std::istringstream in{std::string(line.substr(skip))};
    std::string word;
    for (int i = 0; i < count; ++i) {
        if (!(in >> word))
            return false;
        const auto v = ParseNumber(word);
        // Values past 1e9 in magnitude are refused; on failure out may be partly written, and each
        // caller then discards it.
        if (!v || std::fabs(*v) > 1e9)
            return false;
        out[i] = *v;
    }
    return true;
}

// Case-blind prefix test: the cast to unsigned char keeps std::tolower defined for bytes above
// 127, and a line shorter than the keyword never matches. Only the head is compared, so "DIAMETER
// 200" is taken as DIAM and then refused on the word "ETER".
bool startsWith(std::string_view s, std::string_view head)
{
    if (s.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(head[i])))
            return false;
    return true;
}

// A keyword line after the values; false with why set when it is malformed.
bool takeKeyword(std::string_view line, WftFile& f, bool& pupilSeen, std::string& why)
{
    double v[4];
    if (startsWith(line, "outside ellipse")) {
        // The !(x > 0) form also refuses NaN; both radii must be positive because
        // MeasuredWavefront divides by them.
        if (!numbersAfter(line, 15, 4, v) || !(v[2] > 0) || !(v[3] > 0)) {
            why = "\"outside ellipse\" needs the centre and two radii above 0";
            return false;
        }
        f.cx = v[0], f.cy = v[1], f.rx = v[2], f.ry = v[3];
        pupilSeen = true;
    } else if (startsWith(line, "obstruction ellipse")) {
        if (!numbersAfter(line, 19, 4, v) || v[2] < 0 || v[3] < 0) {
            why = "\"obstruction ellipse\" needs the centre and two radii";
            return false;
        }
        // A zero radius on either axis means no obstruction, so the resampler never divides by a
        // zero orx or ory.
        f.obstructed = v[2] > 0 && v[3] > 0;
        f.ox = v[0], f.oy = v[1], f.orx = v[2], f.ory = v[3];
    } else if (startsWith(line, "DIAM")) {
        if (!numbersAfter(line, 4, 1, v) || !(v[0] > 0)) {
            why = "DIAM needs a diameter above 0 (mm)";
            return false;
        }
        f.diameter = v[0];
    } else if (startsWith(line, "ROC")) {
        if (!numbersAfter(line, 3, 1, v) || !(v[0] > 0)) {
            why = "ROC needs a radius of curvature above 0 (mm)";
            return false;
        }
        f.roc = v[0];
    } else if (startsWith(line, "Lambda")) {
        if (!numbersAfter(line, 6, 1, v) || v[0] < 100 || v[0] > 20000) {
            why = "Lambda needs a wavelength of 100 .. 20000 nm";
            return false;
        }
        f.lambda = v[0];
    } else if (startsWith(line, "Do Not use null")) {
        f.noNull = true;
    }
    // Other lines (ellipse_vertical_axis, notes of other programs) say
    // nothing this program uses.
    return true;
}

} // namespace

Status ParseWft(const std::string& fileName, std::string_view text, WftFile& out)
{
    WftFile f;
    int lineNumber = 0;
    std::size_t start = 0;
    // Yields the next non-blank trimmed line. lineNumber counts blank lines too, so messages name
    // the file's own line. The test start <= size lets a last line without a newline be read: for
    // "3\n", the line "3" leaves start at 2, the empty remainder moves it to 3, and the loop ends.
    auto nextLine = [&]() -> std::optional<std::string_view> {
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view line = TrimBlanks(text.substr(start, end - start));
            start = end + 1;
            ++lineNumber;
            if (!line.empty())
                return line;
        }
        return std::nullopt;
    };
    // Quotes only the line's first 80 characters.
    auto refuse = [&](std::string_view line, const std::string& why) {
        return Status::failure(fileName + ", line " + std::to_string(lineNumber) + ": \"" +
                               std::string(line.substr(0, 80)) + "\": " + why);
    };
    int side[2];
    for (int k = 0; k < 2; ++k) {
        const auto line = nextLine();
        if (!line)
            return Status::failure(fileName + ": not a wavefront file (no " + (k ? "rows" : "columns") + " line)");
        const auto n = ParseNumber(*line);
        // Only whole numbers from 2 to kMaxWftSide pass; a NaN fails the floor comparison, so it
        // is refused here too.
        if (!n || *n != std::floor(*n) || *n < 2 || *n > kMaxWftSide)
            return refuse(*line, std::string("the number of ") + (k ? "rows" : "columns") + " is not 2 .. " +
                                     std::to_string(kMaxWftSide));
        side[k] = int(*n);
    }
    f.columns = side[0];
    f.rows = side[1];
    // At the largest side this is 4096 × 4096 floats.
    f.values.resize(std::size_t(f.columns) * f.rows);
    // The file gives the map's top row first; values keeps the bottom row first.
    for (std::size_t n = 0; n < f.values.size(); ++n) {
        // Value n belongs to row n / columns counted from the top, so it is stored in row rows - 1
        // - that. With 3 columns and 2 rows, values 0..2 fill offsets 3..5 and values 3..5 fill
        // offsets 0..2.
        float& value = f.values[std::size_t(f.rows - 1 - int(n / std::size_t(f.columns))) * std::size_t(f.columns) +
                                n % std::size_t(f.columns)];
        const auto line = nextLine();
        if (!line)
            return Status::failure(fileName + ": " + std::to_string(f.columns) + " x " + std::to_string(f.rows) +
                                   " values announced, fewer given");
        const auto v = ParseNumber(*line);
        if (!v || std::fabs(*v) > kMaxWftValue)
            return refuse(*line, "not a wavefront value (waves)");
        value = static_cast<float>(*v);
    }
    bool pupilSeen = false;
    // Every non-blank line after the values goes to takeKeyword, so a repeated keyword overwrites
    // the earlier one, and a surplus value line, matching no keyword, is passed over.
    while (const auto line = nextLine()) {
        std::string why;
        if (!takeKeyword(*line, f, pupilSeen, why))
            return refuse(*line, why);
    }
    if (!pupilSeen)
        return Status::failure(fileName + ": no \"outside ellipse\" line: where the pupil lies is not said");
    if (!(f.lambda > 0))
        return Status::failure(fileName + ": no \"Lambda\" line: the values' wavelength is not said");
    // DIAM and ROC may be left out only when the null is switched off.
    if (!f.noNull && (!(f.diameter > 0) || !(f.roc > 0)))
        return Status::failure(fileName + ": the null needs DIAM and ROC (or a \"Do Not use null\" line)");
    // Only the centre must lie on the samples. Radii reaching past the grid are allowed, since
    // MeasuredWavefront treats off-grid samples as outside the pupil.
    if (f.cx < 0 || f.cy < 0 || f.cx > f.columns - 1 || f.cy > f.rows - 1)
        return Status::failure(fileName + ": the pupil's centre lies outside the " + std::to_string(f.columns) +
                               " x " + std::to_string(f.rows) + " values");
    // out is assigned only here, so a failure leaves the caller's WftFile unchanged.
    out = std::move(f);
    return Status::success();
}

Status ReadWftFile(const std::string& path, WftFile& out)
{
    std::string bytes;
    if (Status st = ReadOutsideFile(path, kMaxWftBytes, "a wavefront file", bytes); !st)
        return st;
    return ParseWft(path, bytes, out);
}

// Returns 0 without a radius of curvature or a wavelength, and also when the diameter is 0.
// Example: K = -1, D = 200 mm, R = 2000 mm and lambda = 550 nm give -1.6e15 / (384 · 8e9 · 550) ≈
// -0.947 waves.
double WftNullCoefficient(const WftFile& file, double conic)
{
    if (!(file.roc > 0) || !(file.lambda > 0))
        return 0.0;
    const double d2 = file.diameter * file.diameter;
    return conic * d2 * d2 * 1e6 / (384.0 * file.roc * file.roc * file.roc * file.lambda);
}

MeasuredWavefront::MeasuredWavefront(const WftFile& f, double conic, bool applyNull)
    : w_(std::size_t(kSide) * kSide, 0.0f), wavelength_(f.lambda)
{
    // w_ starts all zero, so grid points skipped below read as 0; the null is taken only when both
    // applyNull and the file allow it.
    null_ = applyNull && !f.noNull ? WftNullCoefficient(f, conic) : 0.0;
    // A file sample counts only if it lies on the grid, inside the pupil ellipse (with 1e-9 of
    // slack, so samples exactly on the rim count) and not strictly inside the obstruction ellipse.
    auto inside = [&f](int c, int k) {
        if (c < 0 || k < 0 || c >= f.columns || k >= f.rows)
            return false;
        const double u = (c - f.cx) / f.rx, v = (k - f.cy) / f.ry;
        if (u * u + v * v > 1.0 + 1e-9)
            return false;
        // Behind the obstruction the file's values carry no meaning either.
        if (!f.obstructed)
            return true;
        const double p = (c - f.ox) / f.orx, q = (k - f.oy) / f.ory;
        return p * p + q * q >= 1.0 - 1e-9;
    };
    auto value = [&f](int c, int k) { return double(f.values[std::size_t(k) * f.columns + c]); };
    for (int i = -kRadius; i <= kRadius; ++i)
        for (int j = -kRadius; j <= kRadius; ++j) {
            const double x = double(i) / kRadius, y = double(j) / kRadius;
            // A rim of two samples beyond the pupil, so that reading the grid
            // bilinearly at the pupil's edge never pulls in an empty sample.
            const double r2 = x * x + y * y, reach = 1.0 + 2.0 / kRadius;
            // reach is 1 + 2/128 pupil radii; points beyond it keep their 0.
            if (r2 > reach * reach)
                continue;
            // Columns run left to right on the map, where x runs right to left.
            const double c = f.cx - x * f.rx, k = f.cy + y * f.ry;
            // c and k are fractional file coordinates: x = 1 maps to column cx - rx, the pupil's
            // left edge on the map. (c0, k0) is the lower-left of the four neighbours, and a, b
            // are the fractions toward the next.
            const int c0 = int(std::floor(c)), k0 = int(std::floor(k));
            const double a = c - c0, b = k - k0;
            double sum = 0.0, weight = 0.0;
            for (int dc = 0; dc <= 1; ++dc)
                for (int dk = 0; dk <= 1; ++dk) {
                    // The weights are later divided by their sum, so a neighbour outside the pupil
                    // is dropped rather than counted as 0. A zero weight skips its neighbour,
                    // which also keeps an index one past the grid's edge from being read.
                    const double wgt = (dc ? a : 1 - a) * (dk ? b : 1 - b);
                    if (wgt > 0.0 && inside(c0 + dc, k0 + dk)) {
                        sum += wgt * value(c0 + dc, k0 + dk);
                        weight += wgt;
                    }
                }
            if (!(weight > 0.0)) {
                // At the rim: the nearest sample inside the pupil.
                double best = 1e300;
                // Searches the 6 × 6 block from c0 - 2 to c0 + 3; if no sample in it is inside, W
                // stays 0.
                for (int dc = -2; dc <= 3; ++dc)
                    for (int dk = -2; dk <= 3; ++dk)
                        if (inside(c0 + dc, k0 + dk)) {
                            const double d = std::hypot(c0 + dc - c, k0 + dk - k);
                            if (d < best) {
                                best = d;
                                sum = value(c0 + dc, k0 + dk);
                                weight = 1.0;
                            }
                        }
            }
            double W = weight > 0.0 ? sum / weight : 0.0;
            // 6 r^4 - 6 r^2 + 1 is the radial part of wyant Z8 (R_4^0); on the rim beyond r = 1
            // the same polynomial is carried on.
            if (null_ != 0.0)
                W -= null_ * (6.0 * r2 * r2 - 6.0 * r2 + 1.0);
            w_[std::size_t(i + kRadius) * kSide + std::size_t(j + kRadius)] = static_cast<float>(W);
        }
}

double MeasuredWavefront::at(double x, double y) const
{
    // Maps x in -1..1 to grid index 0..256; outside that range the index is clamped, so points
    // beyond the grid read its edge samples.
    const double u = std::clamp(x * kRadius + kRadius, 0.0, double(kSide - 1));
    const double v = std::clamp(y * kRadius + kRadius, 0.0, double(kSide - 1));
    // Capping at kSide - 2 keeps i + 1 on the grid: at x = 1, u = 256 gives i = 255 and a = 1,
    // which reads sample 256 alone.
    const int i = std::min(int(u), kSide - 2), j = std::min(int(v), kSide - 2);
    const double a = u - i, b = v - j;
    auto at = [this](int p, int q) { return double(w_[std::size_t(p) * kSide + std::size_t(q)]); };
    return (1 - a) * ((1 - b) * at(i, j) + b * at(i, j + 1)) + a * ((1 - b) * at(i + 1, j) + b * at(i + 1, j + 1));
}

std::string FormatWft(int side, double diameterMm, double rocMm, double lambdaNm, double obstruction,
                      const std::vector<float>& values)
{
    // Columns, then rows, both equal to side.
    std::string text = std::to_string(side) + "\n" + std::to_string(side) + "\n";
    // About a dozen characters per value, plus room for the trailing lines.
    text.reserve(text.size() + values.size() * 12 + 200);
    // The map's top row first, six significant digits a value.
    char number[32];
    for (int row = side - 1; row >= 0; --row)
        for (int c = 0; c < side; ++c) {
            const float v = values[std::size_t(row) * std::size_t(side) + std::size_t(c)];
            std::snprintf(number, sizeof number, "%.6g\n", double(v));
            text += number;
        }
    // The pupil fills the grid: side 201 gives a centre and radii of 100, and an obstruction of
    // 0.25 gives a radius of 25.
    const std::string c = FormatDouble((side - 1) / 2.0);
    text += "outside ellipse " + c + " " + c + " " + c + " " + c + "\n";
    if (obstruction > 0.0) {
        const std::string r = FormatDouble((side - 1) / 2.0 * obstruction);
        text += "obstruction ellipse " + c + " " + c + " " + r + " " + r + "\n";
    }
    text += "DIAM " + FormatDouble(diameterMm) + "\nROC " + FormatDouble(rocMm) + "\nLambda " +
            FormatDouble(lambdaNm) + "\nDo Not use null\n";
    return text;
}

} // namespace qm
