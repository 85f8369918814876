/*
 * Reads measured data from text files into the state: a wavefront grid whose first line gives the
 * wavelength in nm, followed by a,b,value records (a MASK line sends later records to the mask
 * plane), and a radial mirror profile whose gaps are filled linearly. Each loader reads the whole
 * file with a byte limit, then parses it line by line and reports the file and line of the first
 * bad record. The grid loader zeroes its planes before starting and again on failure; the profile
 * is built in a copy and stored only when every line parses.
 */
#include "engine/opdfiles.h"

#include "engine/numbers.h"

#include "engine/nint.h"
#include "engine/safefile.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

namespace qm {

namespace {

bool isBlank(std::string_view t)
{
    return TrimSpaces(t).empty();
}

// Reads one line without its terminator ("\n" or "\r\n").
bool readLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    // Strips a trailing carriage return so that files with CRLF line ends parse the same way.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string quoteText(std::string_view text)
{
    // Messages quote at most 60 characters of a line.
    constexpr std::size_t kMax = 60;
    std::string t(text.substr(0, kMax));
    if (text.size() > kMax)
        t += "...";
    return "\"" + t + "\"";
}

std::string where(const std::string& file, int lineNo)
{
    return file + ", line " + std::to_string(lineNo) + ": ";
}

constexpr double kFloatMax = std::numeric_limits<float>::max();

// A number that a single-precision plane can hold.
std::optional<double> parseSingle(std::string_view text)
{
    const auto v = ParseNumber(text);
    // Values beyond float's range are refused, so the later cast to float cannot overflow to
    // infinity.
    if (!v || std::fabs(*v) > kFloatMax)
        return std::nullopt;
    return v;
}

// The whole of a regular file of at most maxBytes bytes, or why not.
Status readRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& out)
{
    return ReadOutsideFile(path.string(), maxBytes, "a measured wavefront or profile", out);
}

struct OpdRecord {
    double a, b, v;
};

std::optional<OpdRecord> parseOpdRecord(std::string_view line)
{
    // Splits at the first two commas; the value takes the rest of the line, so a fourth field
    // makes its parse fail.
    const auto c1 = line.find(',');
    if (c1 == std::string_view::npos)
        return std::nullopt;
    const auto c2 = line.find(',', c1 + 1);
    if (c2 == std::string_view::npos)
        return std::nullopt;
    const auto a = ParseNumber(line.substr(0, c1));
    const auto b = ParseNumber(line.substr(c1 + 1, c2 - c1 - 1));
    const auto v = parseSingle(line.substr(c2 + 1));
    if (!a || !b || !v)
        return std::nullopt;
    return OpdRecord{*a, *b, *v};
}

} // namespace

std::optional<std::pair<float, float>> ParseCsvPair(std::string_view line)
{
    const auto comma = line.find(',');
    if (comma == std::string_view::npos || line.size() < comma + 2)
        return std::nullopt;
    const auto r = parseSingle(line.substr(0, comma));
    // The value's text stops before the line's last character, which is taken as a terminator:
    // "3,1.5;" reads the value "1.5".
    const auto v = parseSingle(line.substr(comma + 1, line.size() - comma - 2));
    if (!r || !v)
        return std::nullopt;
    return std::make_pair(static_cast<float>(*r), static_cast<float>(*v));
}

Status LoadOpdFile(SimState& s, const std::string& directory, const std::string& name)
{
    // Both planes start from zero, so an empty name or a path that is not a regular file leaves no
    // measured data and is not an error.
    s.OpdMap.copyFrom(s.ZeroPlane);
    s.OpdMask.copyFrom(s.ZeroPlane);
    if (name.empty())
        return Status::success();
    const std::filesystem::path path =
        directory.empty() ? std::filesystem::path(name) : std::filesystem::path(directory) / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Status::success();

    const std::string file = path.string();
    std::string content;
    if (Status st = readRegularFile(path, kMaxOpdBytes, content); !st)
        return st;
    std::istringstream in(content);

    // A parse error zeroes the planes again, so records stored before the bad line are discarded.
    auto fail = [&](std::string why) {
        s.OpdMap.copyFrom(s.ZeroPlane);
        s.OpdMask.copyFrom(s.ZeroPlane);
        return Status::failure(std::move(why));
    };

    std::string line;
    if (!readLine(in, line))
        return fail(file + ": the file is empty; the first line must give the wavelength in nm.");
    // The wavelength is the first line up to its first comma, or the whole line if there is none;
    // the bound keeps NintI within int.
    const auto w = ParseNumber(std::string_view(line).substr(0, line.find(',')));
    if (!w || std::fabs(*w) > 1e6)
        return fail(where(file, 1) + "the wavelength in nm is not a number: " + quoteText(line));
    const int wavelength = NintI(*w);

    int radius = 0;
    bool maskMode = false;
    int lineNo = 1;
    while (readLine(in, line)) {
        ++lineNo;
        // A line starting with MASK sends every later record to the mask plane, and nothing
        // switches back to the map.
        if (line.compare(0, 4, "MASK") == 0) {
            maskMode = true;
            continue;
        }
        if (isBlank(line))
            continue;
        const auto rec = parseOpdRecord(line);
        if (!rec)
            return fail(where(file, lineNo) +
                        "expected three comma-separated numbers a,b,value (the value within "
                        "the single-precision range) but found " + quoteText(line));
        const bool inRange = std::fabs(rec->a) <= 1e6 && std::fabs(rec->b) <= 1e6;
        // Coordinates too large to round become 1 << 20, which the range check below rejects.
        const long ia = inRange ? Nint(rec->a) : 1 << 20;
        const long ib = inRange ? Nint(rec->b) : 1 << 20;
        if (ia < -256 || ia > 256 || ib < -256 || ib > 256)
            return fail(where(file, lineNo) + "grid coordinates " + quoteText(line) +
                        " lie outside -256 .. 256.");
        // The radius is the largest rounded a seen; because it starts at 0, negative a never
        // raises it.
        if (radius < rec->a)
            radius = int(ia);
        Plane& target = maskMode ? s.OpdMask : s.OpdMap;
        // The offset of 256 puts a = b = 0 at the plane's centre; a repeated coordinate overwrites
        // the earlier value.
        target.at(int(256 + ia), int(256 + ib)) = static_cast<float>(rec->v);
    }

    // The wavelength, radius and mask flag are set only after every line has parsed.
    s.OpdWavelength = wavelength;
    s.OpdRadius = radius;
    s.OpdMaskPresent = maskMode;
    return Status::success();
}

Status LoadMirrorProfile(SimInputs& s, const std::string& path)
{
    std::string content;
    if (Status st = readRegularFile(path, kMaxProfileBytes, content); !st)
        return st;
    std::istringstream in(content);

    // Radii past the last record keep their current values.
    std::array<float, kPlaneSide> profile = s.MirrorProfile;
    float scale = 1.0f;
    int previous = -1;
    float previousValue = 0.0f;
    std::string line;
    // The first line is read and skipped as a header; only a file with no lines at all fails here.
    if (!readLine(in, line))
        return Status::failure(path + ": the file is empty.");
    int lineNo = 1;
    int records = 0;
    while (readLine(in, line)) {
        ++lineNo;
        if (isBlank(line))
            continue;
        const auto pair = ParseCsvPair(line);
        if (!pair)
            return Status::failure(where(path, lineNo) +
                                   "expected a radius, a comma and a value (numbers within the "
                                   "single-precision range) followed by one terminating "
                                   "character, but found " + quoteText(line));
        const auto [r, v] = *pair;
        // |r| is bounded before Nint sees it; a negative radius or one beyond 512 fails.
        const long k = std::fabs(r) <= 1e6f ? Nint(r) : -1;
        if (k < 0 || k > 512)
            return Status::failure(where(path, lineNo) + "radial position " + quoteText(line) +
                                   " lies outside 0 .. 512.");
        profile[k] = v;
        // Fills a gap after the previous record along the line between the two: 1.0 at 2 and 4.0
        // at 5 give 2.0 at 3 and 3.0 at 4. Records in falling order fill nothing.
        if (previous >= 0 && k - previous > 1) {
            for (long i = k - 1; i >= previous + 1; --i)
                profile[i] = static_cast<float>(
                    v - double(i - k) * (previousValue - v) / double(k - previous));
        }
        // Radii below the first record are zeroed.
        if (previous == -1)
            for (long i = 0; i < k; ++i)
                profile[i] = 0.0f;
        // The scale is the largest radius read, and never below 1.
        if (r > scale)
            scale = r;
        previousValue = v;
        previous = int(k);
        ++records;
    }
    if (records == 0)
        return Status::failure(path + ": the file holds no profile records.");

    s.MirrorProfile = profile;
    s.MirrorProfileScale = scale;
    s.MirrorProfileFile = path;
    return Status::success();
}

} // namespace qm
