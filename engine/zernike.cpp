/*
 * Zernike polynomials under four index orderings: evaluated, named, rotated, read and written as
 * lists, and fitted to samples. infoOf is the one table of each ordering's name, first index, term
 * count and normalisation, and ZernikeTermOf maps an index to its (n, m, sine). ZernikeWavefront
 * turns a ZernikeSet into per-term amplitudes and radial coefficients once, so its at() is cheap
 * to call repeatedly; FiguresOfZernikeSet and FitZernike both build on it. ParseZernikeList takes
 * either one coefficient per line or "term,coefficient" lines, with an optional header overriding
 * the default order and wavelength.
 */
#include "engine/zernike.h"
#include "engine/numbers.h"

#include "engine/format.h"
#include "engine/opdfiles.h"
#include "engine/params.h"
#include "engine/safefile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

namespace qm {

namespace {

// Also sizes the power and angle arrays in ZernikeWavefront::at, so no term may exceed degree 20.
constexpr int kMaxDegree = 20;   // Noll and ANSI terms up to this radial degree
constexpr std::size_t kMaxZernikeBytes = 1u << 20;

struct OrderInfo {
    std::string_view name;
    int first;
    int count;
    bool rms;
};

OrderInfo infoOf(ZernikeOrder order)
{
    // 21 · 22 / 2 = 231 terms for degrees 0 through 20.
    constexpr int kDegreeTerms = (kMaxDegree + 1) * (kMaxDegree + 2) / 2;
    switch (order) {
    // wyant is 0-based with 49 terms and fringe 1-based with 37. noll and ansi run through every
    // term up to kMaxDegree, and they are the only RMS-normalised orderings.
    case ZernikeOrder::Wyant: return {"wyant", 0, 49, false};
    case ZernikeOrder::Fringe: return {"fringe", 1, 37, false};
    case ZernikeOrder::Noll: return {"noll", 1, kDegreeTerms, true};
    case ZernikeOrder::Ansi: return {"ansi", 0, kDegreeTerms, true};
    }
    // Reached only for a value outside the enum's four members.
    return {"wyant", 0, 49, false};
}

// The 0-based order of the interferometry programs: for k = 0 .. 6, m = k down
// to 1 as the cosine then the sine term of degree 2k - m, then m = 0 of degree 2k.
ZernikeTerm wyantTerm(int index)
{
    // i counts the terms in layout order. Index 0 is piston {0,0}; 1 and 2 are tilt {1,1} cos and
    // sin; 3 is defocus {2,0}; 4 and 5 are astigmatism {2,2}; 6 and 7 are coma {3,1}; 8 is
    // spherical {4,0}. Each k adds 2k + 1 terms, 49 in all up to k = 6, the last being {12,0}.
    // Indices beyond that return a default term.
    int i = 0;
    for (int k = 0; k <= 6; ++k) {
        for (int m = k; m >= 1; --m)
            for (bool sine : {false, true})
                if (i++ == index)
                    return {2 * k - m, m, sine};
        if (i++ == index)
            return {2 * k, 0, false};
    }
    return {};
}

ZernikeTerm nollTerm(int j)
{
    // Finds the degree n and the position rest (0 .. n) of j within it by removing n + 1 terms per
    // degree. Within a degree, m rises in pairs starting from n % 2, and an odd j takes the sine.
    // j = 4: n = 2, rest 0, m = 0, defocus; j = 5: n = 2, rest 1, m = 2, sine.
    int n = 0, rest = j - 1;
    while (rest > n) {
        ++n;
        rest -= n;
    }
    const int m = n % 2 + 2 * ((rest + (n + 1) % 2) / 2);
    return {n, m, m != 0 && j % 2 == 1};
}

ZernikeTerm ansiTerm(int j)
{
    // n is the largest degree with n(n + 1)/2 <= j, and m = 2j - n(n + 2) runs from -n to n in
    // steps of 2 across the degree; a negative m is the sine term. j = 1: n = 1, m = -1, tilt
    // sine; j = 4: n = 2, m = 0, defocus.
    int n = 0;
    while ((n + 1) * (n + 2) / 2 <= j)
        ++n;
    const int m = 2 * j - n * (n + 2);
    return {n, std::abs(m), m < 0};
}

double factorial(int k)
{
    // Computed in double; with n up to 20 the largest value needed is 20!, far beyond a 32-bit
    // int.
    double f = 1.0;
    for (int i = 2; i <= k; ++i)
        f *= i;
    return f;
}

// The coefficients of r^0 .. r^n of R_n^m.
std::vector<double> radialCoefficients(int n, int m)
{
    // Only the powers n, n - 2, .., m are set, and n - m must be even. Example R_4^0: k = 0 gives
    // 6 r^4, k = 1 gives -6 r^2, k = 2 gives 1.
    std::vector<double> c(std::size_t(n) + 1, 0.0);
    for (int k = 0; k <= (n - m) / 2; ++k)
        c[std::size_t(n - 2 * k)] = (k % 2 ? -1.0 : 1.0) * factorial(n - k) /
                                    (factorial(k) * factorial((n + m) / 2 - k) * factorial((n - m) / 2 - k));
    return c;
}

} // namespace

std::string_view ZernikeOrderName(ZernikeOrder order)
{
    return infoOf(order).name;
}

std::optional<ZernikeOrder> ZernikeOrderFromName(std::string_view name)
{
    // Names must match exactly, including case.
    for (ZernikeOrder o : {ZernikeOrder::Wyant, ZernikeOrder::Fringe, ZernikeOrder::Noll, ZernikeOrder::Ansi})
        if (infoOf(o).name == name)
            return o;
    return std::nullopt;
}

int ZernikeFirstIndex(ZernikeOrder order)
{
    return infoOf(order).first;
}

int ZernikeTermCount(ZernikeOrder order)
{
    return infoOf(order).count;
}

bool ZernikeRmsNormalised(ZernikeOrder order)
{
    return infoOf(order).rms;
}

std::optional<ZernikeTerm> ZernikeTermOf(ZernikeOrder order, int index)
{
    const OrderInfo info = infoOf(order);
    if (index < info.first || index >= info.first + info.count)
        return std::nullopt;
    switch (order) {
    case ZernikeOrder::Wyant: return wyantTerm(index);
    // Fringe index i is wyant i - 1 for 1 .. 36; index 37 jumps to {12,0}, which is wyant 48.
    case ZernikeOrder::Fringe: return index == 37 ? ZernikeTerm{12, 0, false} : wyantTerm(index - 1);
    case ZernikeOrder::Noll: return nollTerm(index);
    case ZernikeOrder::Ansi: return ansiTerm(index);
    }
    return std::nullopt;
}

std::string ZernikeTermName(ZernikeOrder order, int index)
{
    std::string name(1, 'Z');
    name += std::to_string(index);
    const auto t = ZernikeTermOf(order, index);
    if (!t)
        return name;
    // Only n = 0, 2 and 4 have names; any other m = 0 term reads "spherical n=N". The 13 entries
    // cover n up to 12, and the t->n < 13 test is checked before indexing.
    static const char* const kRadial[] = {"piston",          "", "defocus",       "", "spherical",
                                          "",                "", "",              "", "",
                                          "",                "", ""};
    static const char* const kShape[] = {"", "tilt", "astigmatism", "trefoil", "quadrafoil", "pentafoil", "hexafoil"};
    std::string what;
    if (t->m == 0) {
        what = t->n < 13 && *kRadial[t->n] ? kRadial[t->n] : "spherical n=" + std::to_string(t->n);
    } else {
        // The lowest degree of each angular frequency has the shape's name;
        // coma is the lowest of m = 1 after tilt.
        const int order = (t->n - t->m) / 2;
        // The order (n - m)/2 decides whether n is appended: it is appended when the order is
        // above 0, or above 1 for m = 1. Wyant 4 becomes "Z4 astigmatism (cos)", and {4, 2, sine}
        // becomes "astigmatism n=4 (sin)".
        if (t->m == 1 && order == 1)
            what = "coma";
        else if (t->m < 7)
            what = kShape[t->m];
        else
            what = "m=" + std::to_string(t->m);
        if (order > (t->m == 1 ? 1 : 0))
            what += " n=" + std::to_string(t->n);
        what += t->sine ? " (sin)" : " (cos)";
    }
    name += ' ';
    name += what;
    return name;
}

double ZernikeValue(const ZernikeTerm& t, double r, double theta)
{
    // Rebuilds the coefficients on every call, where ZernikeWavefront keeps them; the radial sum
    // uses Horner's rule from the highest power down.
    const std::vector<double> c = radialCoefficients(t.n, t.m);
    double radial = 0.0;
    for (int k = t.n; k >= 0; --k)
        radial = radial * r + c[std::size_t(k)];
    if (t.m == 0)
        return radial;
    return radial * (t.sine ? std::sin(t.m * theta) : std::cos(t.m * theta));
}

double ZernikeRms(const ZernikeTerm& t)
{
    // The RMS over the unit disc of the peak-normalised term: defocus (n = 2) gives 1/sqrt(3) ≈
    // 0.577, and astigmatism (n = 2, m = 2) gives 1/sqrt(6).
    const double w = t.m == 0 ? t.n + 1.0 : 2.0 * (t.n + 1.0);
    return 1.0 / std::sqrt(w);
}

ZernikeSet TurnedZernikeSet(const ZernikeSet& set, double radians)
{
    // m = 0 terms are round, so they are copied unchanged.
    ZernikeSet out = set;
    const int first = ZernikeFirstIndex(set.order), count = ZernikeTermCount(set.order);
    // A linear search, so turning a full noll or ansi set takes on the order of count² term
    // lookups.
    auto indexOf = [&](int n, int m, bool sine) {
        for (int i = 0; i < count; ++i)
            if (ZernikeTermOf(set.order, first + i) == ZernikeTerm{n, m, sine})
                return i;
        return -1;
    };
    auto coefficient = [&set](int i) {
        return i >= 0 && std::size_t(i) < set.coefficients.size() ? set.coefficients[std::size_t(i)] : 0.0;
    };
    for (int i = 0; i < count; ++i) {
        const auto t = ZernikeTermOf(set.order, first + i);
        // Each cosine term is handled together with its sine partner; sine terms are reached only
        // through their cosine.
        if (!t || t->m == 0 || t->sine)
            continue;
        const int j = indexOf(t->n, t->m, true);
        const double a = coefficient(i), b = coefficient(j);
        if (a == 0.0 && b == 0.0)
            continue;
        // a cos m(theta - t) + b sin m(theta - t) in terms of cos m theta and
        // sin m theta; quarter turns exactly.
        double c = std::cos(t->m * radians), sn = std::sin(t->m * radians);
        // For an exact multiple of a quarter turn, m · quarters mod 4 picks exact values of 1, 0
        // and -1, leaving no tiny residue from cos(pi/2). The +4 keeps the remainder non-negative
        // for negative turns, and the 1e6 bound keeps the long conversion in range. Example: a
        // quarter turn of astigmatism (m = 2) gives k = 2 and c = -1, so both of its terms flip
        // sign.
        const double quarters = radians / (std::numbers::pi / 2);
        if (quarters == std::round(quarters) && std::fabs(quarters) < 1e6) {
            const long k = ((long(quarters) * t->m) % 4 + 4) % 4;
            c = k == 0 ? 1.0 : k == 2 ? -1.0 : 0.0;
            sn = k == 1 ? 1.0 : k == 3 ? -1.0 : 0.0;
        }
        // Expanding a cos m(θ − t) + b sin m(θ − t) gives a c − b s for the cos mθ part and a s +
        // b c for the sin mθ part, so the pattern turns by +radians.
        const double turnedA = a * c - b * sn, turnedB = a * sn + b * c;
        const int last = std::max(i, j);
        // The output can be longer than the input when a pair's sine partner lay past its end.
        // When the ordering has no partner (j = -1), b is 0 and turnedB is dropped.
        if (out.coefficients.size() <= std::size_t(last))
            out.coefficients.resize(std::size_t(last) + 1, 0.0);
        out.coefficients[std::size_t(i)] = turnedA;
        if (j >= 0)
            out.coefficients[std::size_t(j)] = turnedB;
    }
    return out;
}

int ZernikeSet::termCount() const
{
    // Counts the non-zero coefficients, not the vector's length.
    return int(std::count_if(coefficients.begin(), coefficients.end(), [](double c) { return c != 0.0; }));
}

ZernikeWavefront::ZernikeWavefront(const ZernikeSet& set, double wavelengthNm)
{
    const int first = ZernikeFirstIndex(set.order);
    const bool rms = ZernikeRmsNormalised(set.order);
    // Coefficients are waves at the set's wavelength: the same path difference
    // is fewer waves at a longer wavelength.
    const double scale = wavelengthNm > 0.0 ? set.wavelength / wavelengthNm : 1.0;
    // Example: a set at 632.8 nm drawn at 550 nm is scaled by 632.8 / 550 ≈ 1.15. A non-positive
    // wavelengthNm leaves the waves unscaled.
    for (std::size_t i = 0; i < set.coefficients.size(); ++i) {
        const double c = set.coefficients[i];
        const auto t = ZernikeTermOf(set.order, first + int(i));
        // Zero and out-of-range terms are left out, so at() sums only the terms that contribute.
        if (c == 0.0 || !t)
            continue;
        // An RMS-normalised term is sqrt(w) times the peak-normalised one.
        const double amplitude = c * scale * (rms ? 1.0 / ZernikeRms(*t) : 1.0);
        // Each term keeps its radial coefficients, so at() need not rebuild them.
        terms_.push_back({t->m, t->sine, amplitude, radialCoefficients(t->n, t->m)});
        maxM_ = std::max(maxM_, t->m);
        maxN_ = std::max(maxN_, t->n);
        radialOnly_ = radialOnly_ && t->m == 0;
    }
}

double ZernikeWavefront::at(double r, double theta) const
{
    // The arrays are value-initialised, so sinm[0] is 0 and powers past maxN_ stay 0.
    std::array<double, kMaxDegree + 1> power{}, cosm{}, sinm{};
    power[0] = 1.0;
    for (int k = 1; k <= maxN_; ++k)
        power[std::size_t(k)] = power[std::size_t(k - 1)] * r;
    if (maxM_ > 0) {
        const double c = std::cos(theta), s = std::sin(theta);
        cosm[0] = 1.0;
        cosm[1] = c;
        sinm[1] = s;
        for (int m = 2; m <= maxM_; ++m) {
            // Angle-addition recurrence: cos mθ and sin mθ come from those of (m - 1)θ, so one
            // sine and one cosine call serve every m.
            cosm[std::size_t(m)] = cosm[std::size_t(m - 1)] * c - sinm[std::size_t(m - 1)] * s;
            sinm[std::size_t(m)] = sinm[std::size_t(m - 1)] * c + cosm[std::size_t(m - 1)] * s;
        }
    }
    double W = 0.0;
    for (const Term& t : terms_) {
        double radial = 0.0;
        for (std::size_t k = 0; k < t.radial.size(); ++k)
            radial += t.radial[k] * power[k];
        const double angular = t.m == 0 ? 1.0 : t.sine ? sinm[std::size_t(t.m)] : cosm[std::size_t(t.m)];
        W += t.amplitude * radial * angular;
    }
    return W;
}

namespace {

// The header "# order=NAME wavelength=NM": what it sets, or why not.
Status parseHeader(const std::string& line, ZernikeSet& set)
{
    // substr(1) drops the '#'. Words without '=' and unknown keys are passed over, and a later key
    // overwrites an earlier one.
    std::istringstream words(line.substr(1));
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "order") {
            const auto o = ZernikeOrderFromName(value);
            if (!o)
                return Status::failure("the order \"" + value + "\" is none of wyant, fringe, noll, ansi");
            set.order = *o;
        } else if (key == "wavelength") {
            const auto nm = ParseNumber(value);
            // The same 100 .. 20000 nm range as a .wft Lambda line.
            if (!nm || *nm < 100.0 || *nm > 20000.0)
                return Status::failure("the wavelength \"" + value + "\" is not 100 .. 20000 nm");
            set.wavelength = *nm;
        }
    }
    return Status::success();
}

// A coefficient: a finite number of at most kMaxZernikeWaves waves.
std::optional<double> coefficient(const std::string& text)
{
    const auto v = ParseNumber(text);
    if (!v || std::fabs(*v) > kMaxZernikeWaves)
        return std::nullopt;
    return v;
}

} // namespace

ZernikeSetFigures FiguresOfZernikeSet(const ZernikeSet& set)
{
    ZernikeSetFigures f;
    // Evaluated at the set's own wavelength, so every figure is in waves of it; an empty set
    // leaves f at its defaults.
    const ZernikeWavefront w(set, set.wavelength);
    if (w.empty())
        return f;
    // A 201 x 201 grid over the disc: figures to a few parts in a thousand.
    constexpr int kHalf = 100;
    // About 31 400 points (π · 100²) fall inside r <= 1.
    double sum = 0.0, sum2 = 0.0, lo = INFINITY, hi = -INFINITY, re = 0.0, im = 0.0;
    int n = 0;
    for (int j = -kHalf; j <= kHalf; ++j)
        for (int i = -kHalf; i <= kHalf; ++i) {
            const double x = double(i) / kHalf, y = double(j) / kHalf, r = std::hypot(x, y);
            if (r > 1.0)
                continue;
            const double W = w.at(r, std::atan2(y, x));
            sum += W;
            sum2 += W * W;
            lo = std::min(lo, W);
            hi = std::max(hi, W);
            re += std::cos(2.0 * std::numbers::pi * W);
            im += std::sin(2.0 * std::numbers::pi * W);
            ++n;
        }
    const double mean = sum / n;
    // The population standard deviation, so piston is taken out; the max guards against a slightly
    // negative difference from rounding.
    f.rms = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    f.pv = hi - lo;
    // The squared magnitude of the mean of e^{2πiW}: the Strehl ratio of the sampled pupil without
    // Maréchal's approximation. A flat wavefront gives 1.
    f.strehl = (re * re + im * im) / (double(n) * n);
    return f;
}

Status ParseZernikeList(const std::string& fileName, std::string_view text, ZernikeOrder defaultOrder,
                        double defaultWavelength, ZernikeSet& out)
{
    // Starting from out keeps any field this parser does not set; the order and wavelength
    // defaults may then be overridden by the header.
    ZernikeSet set = out;
    set.order = defaultOrder;
    set.wavelength = defaultWavelength;
    set.coefficients.clear();
    std::map<int, double> byTerm;   // CSV lines
    std::vector<double> plain;      // one coefficient a line
    bool headerSeen = false, dataSeen = false;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line(TrimBlanks(text.substr(start, end - start)));
        start = end + 1;
        ++lineNumber;
        auto refuse = [&](const std::string& why) {
            return Status::failure(fileName + ", line " + std::to_string(lineNumber) + ": \"" +
                                   line.substr(0, 80) + "\": " + why);
        };
        if (line.empty())
            continue;
        if (line[0] == '#') {
            // Only the first '#' line holding '=' before any data is taken as the header; every
            // other '#' line is a comment.
            if (!dataSeen && !headerSeen && line.find('=') != std::string::npos) {
                if (Status st = parseHeader(line, set); !st)
                    return refuse(st.message);
                headerSeen = true;
            }
            continue;
        }
        const auto comma = line.find(',');
        if (comma == std::string::npos) {
            // The two layouts cannot be mixed: plain lines fill the terms in turn from the
            // ordering's first index, while CSV lines name their terms.
            if (!byTerm.empty())
                return refuse("a plain coefficient among \"term,coefficient\" lines");
            const auto c = coefficient(line);
            if (!c)
                return refuse("not a coefficient (a number of waves from -1000 to 1000)");
            plain.push_back(*c);
        } else {
            // term and value are trimmed separately. A column-names line is skipped only before
            // any data and only when neither side parses as a number, so "4,x" goes on and is
            // refused below as not a coefficient.
            const std::string term(TrimBlanks(std::string_view(line).substr(0, comma)));
            const std::string value(TrimBlanks(std::string_view(line).substr(comma + 1)));
            // A first line of column names ("term,coefficient").
            if (!dataSeen && !ParseNumber(term) && !ParseNumber(value))
                continue;
            if (!plain.empty())
                return refuse("a \"term,coefficient\" line among plain coefficients");
            const auto index = ParseNumber(term);
            if (!index || *index != std::floor(*index))
                return refuse("the term is not a whole number");
            // The bound keeps int(*index) from overflowing; the real range check waits until the
            // order is final.
            if (std::fabs(*index) > 1e6)
                return refuse("the term is outside every order's terms");
            const auto c = coefficient(value);
            if (!c)
                return refuse("not a coefficient (a number of waves from -1000 to 1000)");
            // The map keeps the terms sorted and refuses a second line for the same term.
            if (!byTerm.emplace(int(*index), *c).second)
                return refuse("term " + term + " is given twice");
        }
        dataSeen = true;
    }
    // The header may have changed the order, so ranges are checked here against the final one.
    const int first = ZernikeFirstIndex(set.order), count = ZernikeTermCount(set.order);
    if (plain.size() > std::size_t(count))
        return Status::failure(fileName + ": " + std::to_string(plain.size()) + " coefficients, more than the " +
                               std::to_string(count) + " terms of the " + std::string(ZernikeOrderName(set.order)) +
                               " order");
    set.coefficients = plain;
    for (const auto& [term, c] : byTerm) {
        if (term < first || term >= first + count)
            return Status::failure(fileName + ": term " + std::to_string(term) + " is outside the " +
                                   std::string(ZernikeOrderName(set.order)) + " order's " + std::to_string(first) +
                                   " .. " + std::to_string(first + count - 1));
        // Gaps between named terms stay 0. Example: noll terms 4 and 11 give 11 coefficients, at
        // positions 3 and 10.
        if (set.coefficients.size() <= std::size_t(term - first))
            set.coefficients.resize(std::size_t(term - first) + 1, 0.0);
        set.coefficients[std::size_t(term - first)] = c;
    }
    if (set.coefficients.empty())
        return Status::failure(fileName + ": no coefficients");
    out = std::move(set);
    return Status::success();
}

Status ReadZernikeFile(const std::string& path, ZernikeOrder defaultOrder, double defaultWavelength,
                       ZernikeSet& out)
{
    std::string bytes;
    if (Status st = ReadOutsideFile(path, kMaxZernikeBytes, "a Zernike list", bytes); !st)
        return st;
    return ParseZernikeList(path, bytes, defaultOrder, defaultWavelength, out);
}

std::string FormatZernikeList(const ZernikeSet& set, const std::vector<std::string>& notes)
{
    // ParseZernikeList can read this text back. The header line, holding '=', comes first; each
    // note becomes a '#' line that is read as a comment even if it holds '=', because the header
    // was already seen; the column-names line is skipped on reading. Every coefficient is written,
    // zeros included, numbered from the ordering's first index.
    std::string text = "# order=" + std::string(ZernikeOrderName(set.order)) +
                       " wavelength=" + FormatDouble(set.wavelength) + "\n";
    for (const std::string& note : notes)
        text += "# " + note + "\n";
    text += "term,coefficient\n";
    const int first = ZernikeFirstIndex(set.order);
    for (std::size_t i = 0; i < set.coefficients.size(); ++i)
        text += std::to_string(first + int(i)) + "," + FormatFigure(set.coefficients[i]) + "\n";
    return text;
}

Status WriteZernikeFile(const std::string& path, const ZernikeSet& set, const std::vector<std::string>& notes)
{
    return WriteFilesAtomically({{path, FormatZernikeList(set, notes)}});
}

ZernikeFit FitZernike(const std::vector<WaveSample>& samples, ZernikeOrder order, int count, double wavelength)
{
    ZernikeFit fit;
    fit.set.order = order;
    fit.set.wavelength = wavelength;
    // A negative count fits no terms, and one above the ordering's term count is cut to it.
    count = std::clamp(count, 0, ZernikeTermCount(order));
    const int first = ZernikeFirstIndex(order);
    std::vector<ZernikeTerm> terms;
    for (int i = 0; i < count; ++i)
        terms.push_back(*ZernikeTermOf(order, first + i));
    const std::size_t k = terms.size();
    // Every term's value at every sample, each term alone with unit amplitude.
    std::vector<ZernikeWavefront> basis;
    for (int i = 0; i < count; ++i) {
        ZernikeSet unit;
        unit.order = order;
        unit.coefficients.assign(std::size_t(i) + 1, 0.0);
        // For RMS orderings the unit coefficient is ZernikeRms, which ZernikeWavefront divides
        // back out, so each basis term has peak amplitude 1 in every ordering. Passing the set's
        // own wavelength keeps the scale at 1.
        unit.coefficients[std::size_t(i)] = ZernikeRmsNormalised(order) ? ZernikeRms(terms[std::size_t(i)]) : 1.0;
        basis.emplace_back(unit, unit.wavelength);
    }
    auto valueOf = [&basis](std::size_t i, double r, double theta) {
        return basis[i].empty() ? 0.0 : basis[i].at(r, theta);
    };
    // The normal equations of the peak-normalised terms.
    std::vector<double> a(k * k, 0.0), b(k, 0.0), z(k);
    // Accumulates the lower triangle of ZᵀZ and the vector ZᵀW over the samples; the mirroring
    // loop below fills in the upper triangle.
    for (const WaveSample& p : samples) {
        const double r = std::sqrt(p.x * p.x + p.y * p.y), theta = ZernikeAngle(p.x, p.y);
        for (std::size_t i = 0; i < k; ++i)
            z[i] = valueOf(i, r, theta);
        for (std::size_t i = 0; i < k; ++i) {
            b[i] += z[i] * p.w;
            for (std::size_t j = 0; j <= i; ++j)
                a[i * k + j] += z[i] * z[j];
        }
    }
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i + 1; j < k; ++j)
            a[i * k + j] = a[j * k + i];
    // Gaussian elimination with partial pivoting; a term the samples cannot
    // tell apart from the others (a singular column) gets 0.
    std::vector<double> x(k, 0.0);
    std::vector<std::size_t> pivotOf(k, k);
    std::vector<bool> used(k, false);
    // Gauss–Jordan elimination: the pivot column is cleared from every other row, not only those
    // below it, so each pivot row ends up holding its own column alone among the pivoted ones. The
    // threshold grows with the sample count because the entries of ZᵀZ are sums over the samples.
    for (std::size_t col = 0; col < k; ++col) {
        std::size_t best = k;
        double bestValue = 1e-9 * std::max(1.0, double(samples.size()));
        for (std::size_t row = 0; row < k; ++row)
            if (!used[row] && std::fabs(a[row * k + col]) > bestValue) {
                best = row;
                bestValue = std::fabs(a[row * k + col]);
            }
        if (best == k)
            continue;
        used[best] = true;
        pivotOf[col] = best;
        for (std::size_t row = 0; row < k; ++row) {
            if (row == best)
                continue;
            const double f = a[row * k + col] / a[best * k + col];
            if (f == 0.0)
                continue;
            for (std::size_t j = 0; j < k; ++j)
                a[row * k + j] -= f * a[best * k + j];
            b[row] -= f * b[best];
        }
    }
    // Columns without a pivot keep x = 0, so their leftover entries in pivot rows do not change
    // the solved values.
    for (std::size_t col = 0; col < k; ++col)
        if (pivotOf[col] < k)
            x[col] = b[pivotOf[col]] / a[pivotOf[col] * k + col];
    // The residual, then the coefficients in the ordering's normalisation.
    double sum2 = 0.0;
    // The RMS of what the fitted terms leave, taken about zero rather than about its mean.
    for (const WaveSample& p : samples) {
        const double r = std::sqrt(p.x * p.x + p.y * p.y), theta = ZernikeAngle(p.x, p.y);
        double w = p.w;
        for (std::size_t i = 0; i < k; ++i)
            w -= x[i] * valueOf(i, r, theta);
        sum2 += w * w;
    }
    // With no samples the residual is 0, and since no pivot is found, every coefficient is 0 too.
    fit.residualRms = samples.empty() ? 0.0 : std::sqrt(sum2 / double(samples.size()));
    const bool rms = ZernikeRmsNormalised(order);
    fit.set.coefficients.resize(k);
    // Converted back to the ordering's normalisation: a noll defocus of peak 1 wave is stored as
    // 1/sqrt(3) ≈ 0.577.
    for (std::size_t i = 0; i < k; ++i)
        fit.set.coefficients[i] = rms ? x[i] * ZernikeRms(terms[i]) : x[i];
    return fit;
}

} // namespace qm
