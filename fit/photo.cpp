#include "fit/photo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace qm::fit {

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    return v[mid];
}

// The median and the robust standard deviation (1.4826 x the median absolute
// deviation) of some values.
std::pair<double, double> robustLevel(const std::vector<double>& v)
{
    const double m = median(v);
    std::vector<double> d(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        d[i] = std::fabs(v[i] - m);
    return {m, 1.4826 * median(d)};
}

std::string figure(double v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.0f", v);
    return s;
}

// The photo after a 3 x 3 median (which a hot pixel or a cosmic ray's streak
// does not pass) and a 5 x 5 mean, and its brightest place.
struct Smoothed {
    std::vector<double> values;
    double best = -INFINITY;
    int x = 0, y = 0;
};

Smoothed smoothed(const Photo& photo)
{
    const int w = photo.width, h = photo.height;
    std::vector<double> quiet(photo.values.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v[9];
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    v[n++] = photo.at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
            std::nth_element(v, v + 4, v + 9);
            quiet[std::size_t(y) * w + x] = v[4];
        }
    Smoothed out;
    out.values.assign(photo.values.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            int n = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                        continue;
                    sum += quiet[std::size_t(yy) * w + xx];
                    ++n;
                }
            out.values[std::size_t(y) * w + x] = sum / n;
            if (sum / n > out.best) {
                out.best = sum / n;
                out.x = x;
                out.y = y;
            }
        }
    return out;
}

// The pixels connected to (bx, by) whose smoothed value lies above level, and
// the box that holds them.
struct Region {
    std::vector<unsigned char> lit;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

Region connectedAbove(const std::vector<double>& smooth, int w, int h, int bx, int by, double level)
{
    Region r;
    r.lit.assign(smooth.size(), 0);
    std::vector<int> stack = {by * w + bx};
    r.lit[std::size_t(by) * w + bx] = 1;
    r.x0 = r.x1 = bx;
    r.y0 = r.y1 = by;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        r.x0 = std::min(r.x0, x);
        r.x1 = std::max(r.x1, x);
        r.y0 = std::min(r.y0, y);
        r.y1 = std::max(r.y1, y);
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                continue;
            const std::size_t j = std::size_t(yy) * w + xx;
            if (!r.lit[j] && smooth[j] > level) {
                r.lit[j] = 1;
                stack.push_back(int(j));
            }
        }
    }
    return r;
}

// The disc: the light's centre, and from the radial profile about it the
// plateau and the radii where it falls to half (outer edge, and the hole's
// edge when there is a hole).
struct Disc {
    double cx = 0.0, cy = 0.0;
    double plateau = 0.0, outer = 0.0, inner = 0.0;
};

bool discOf(const Photo& photo, const std::vector<double>& smooth, const Region& region, double sky, Disc& d)
{
    const int w = photo.width, h = photo.height;
    double sx = 0.0, sy = 0.0, s = 0.0;
    for (int y = region.y0; y <= region.y1; ++y)
        for (int x = region.x0; x <= region.x1; ++x)
            if (region.lit[std::size_t(y) * w + x]) {
                const double v = photo.at(x, y) - sky;
                sx += v * x;
                sy += v * y;
                s += v;
            }
    if (!(s > 0.0))
        return false;
    d.cx = sx / s;
    d.cy = sy / s;
    const int reach = std::max(region.x1 - region.x0, region.y1 - region.y0) + 4;
    std::vector<double> ring(std::size_t(reach) + 1, 0.0), count(ring.size(), 0.0);
    for (int y = std::max(0, int(d.cy) - reach); y <= std::min(h - 1, int(d.cy) + reach); ++y)
        for (int x = std::max(0, int(d.cx) - reach); x <= std::min(w - 1, int(d.cx) + reach); ++x) {
            const int r = int(std::lround(std::hypot(x - d.cx, y - d.cy)));
            if (r <= reach) {
                ring[std::size_t(r)] += smooth[std::size_t(y) * w + x] - sky;
                count[std::size_t(r)] += 1.0;
            }
        }
    for (std::size_t r = 0; r < ring.size(); ++r) {
        ring[r] = count[r] > 0.0 ? ring[r] / count[r] : 0.0;
        d.plateau = std::max(d.plateau, ring[r]);
    }
    const double half = d.plateau / 2;
    for (std::size_t r = ring.size() - 1; r >= 1; --r)
        if (ring[r - 1] >= half && ring[r] < half) {
            d.outer = double(r - 1) + (ring[r - 1] - half) / (ring[r - 1] - ring[r]);
            break;
        }
    if (ring[0] < half)
        for (std::size_t r = 1; r < ring.size(); ++r)
            if (ring[r] >= half) {
                d.inner = double(r - 1) + (half - ring[r - 1]) / (ring[r] - ring[r - 1]);
                break;
            }
    return true;
}

// Marks the stamp's clipped pixels as not to be used: at or above the stated
// level, marked clipped by the reader, or a flat top of several pixels at the
// photo's largest value. Returns the stamp's lit pixels.
int markClipped(const Photo& photo, const PrepareOptions& options, PreparedStar& out)
{
    double clip = options.saturation;
    if (!(clip > 0.0)) {
        const double top = *std::max_element(photo.values.begin(), photo.values.end());
        const auto atTop = std::count(out.stamp.begin(), out.stamp.end(), top);
        clip = atTop >= 3 ? top : INFINITY;
    }
    out.use.assign(out.stamp.size(), 1);
    int litInStamp = 0;
    const std::size_t side = std::size_t(out.side);
    for (std::size_t i = 0; i < out.stamp.size(); ++i) {
        const int px = out.left + int(i % side), py = out.top + int(i / side);
        const bool marked = photo.clipped.size() == photo.values.size() &&
                            photo.clipped[std::size_t(py) * photo.width + px] != 0;
        if (out.stamp[i] >= clip || marked) {
            out.use[i] = 0;
            ++out.saturated;
        }
        litInStamp += out.stamp[i] > out.background + 5.0 * out.noise;
    }
    return litInStamp;
}

// The hole's centre: the centroid of the dark inside the disc.
void findHole(const Disc& disc, PreparedStar& out)
{
    const int side = out.side;
    double hx = 0.0, hy = 0.0, hs = 0.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double X = x - (side / 2.0 - 0.5) - out.centreX, Y = -(y - (side / 2.0 - 0.5)) - out.centreY;
            if (std::hypot(X, Y) > 0.8 * disc.outer)
                continue;
            const double dark = std::max(0.0, disc.plateau - (out.stamp[std::size_t(y) * side + x] - out.background));
            hx += dark * X;
            hy += dark * Y;
            hs += dark;
        }
    if (hs > 0.0) {
        out.holeX = hx / hs;
        out.holeY = hy / hs;
    }
}

} // namespace

Status PrepareStar(const Photo& photo, const PrepareOptions& options, PreparedStar& out)
{
    const int w = photo.width, h = photo.height;
    if (w < 8 || h < 8 || photo.values.size() != std::size_t(w) * h)
        return Status::failure("the photo is empty or smaller than 8 x 8 pixels");
    for (double v : photo.values)
        if (!std::isfinite(v))
            return Status::failure("the photo holds values that are not numbers");

    // The sky: the whole photo's median and spread (the star covers little of it).
    auto [sky, skyNoise] = robustLevel(photo.values);
    // A flat photo has no spread to find a star against.
    if (!(skyNoise > 0.0)) {
        std::vector<double> d;
        for (double v : photo.values)
            if (v != sky)
                d.push_back(std::fabs(v - sky));
        skyNoise = d.empty() ? 0.0 : std::max(median(d), 1e-12);
    }

    const Smoothed smooth = smoothed(photo);
    const double smoothNoise = skyNoise / 5.0;
    if (!(smooth.best - sky > 10.0 * smoothNoise) || !(skyNoise > 0.0))
        return Status::failure("no star found: nothing stands out of the background");

    // The star: the pixels connected to the brightest place whose mean lies
    // above a tenth of its height over the sky (and well above the noise).
    const double level = sky + std::max(0.1 * (smooth.best - sky), 5.0 * smoothNoise);
    const Region region = connectedAbove(smooth.values, w, h, smooth.x, smooth.y, level);
    if (region.x0 <= 2 || region.y0 <= 2 || region.x1 >= w - 3 || region.y1 >= h - 3)
        return Status::failure("the star's disc touches the frame's edge: centre the star, or take a larger frame");

    Disc disc;
    if (!discOf(photo, smooth.values, region, sky, disc))
        return Status::failure("no star found: nothing stands out of the background");
    const double outer = disc.outer;
    if (outer * 2.0 < 10.0)
        return Status::failure("the star is in focus or nearly (its disc is " + figure(outer * 2.0) +
                               " pixels across): defocus until the star is a ring 30 to 150 pixels across");

    // The stamp: the disc with a margin of a third of its radius and 8
    // pixels, or as much of that as the frame holds; at least 3 pixels of sky
    // (for the background) beyond the disc's edge.
    const int ix = int(std::lround(disc.cx)), iy = int(std::lround(disc.cy));
    const int room = std::min(std::min(ix, iy), std::min(w - ix, h - iy));
    const int half = std::min(int(std::ceil(outer * 1.35 + 8.0)), room);
    if (half < outer + 3.0)
        return Status::failure("the star's disc lies too near the frame's edge for a margin around it: centre the "
                               "star, or take a larger frame");
    const int side = 2 * half;
    const int left = ix - half, top = iy - half;
    out = PreparedStar{};
    out.side = side;
    out.left = left;
    out.top = top;
    out.stamp.resize(std::size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            out.stamp[std::size_t(y) * side + x] = photo.at(left + x, top + y);

    // The background and its noise from the stamp's border, two pixels deep.
    std::vector<double> border;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (x < 2 || y < 2 || x >= side - 2 || y >= side - 2)
                border.push_back(out.stamp[std::size_t(y) * side + x]);
    auto [bg, bgNoise] = robustLevel(border);
    out.background = bg;
    out.noise = bgNoise > 0.0 ? bgNoise : skyNoise;

    const int litInStamp = markClipped(photo, options, out);
    if (out.saturated > options.maxSaturatedShare * std::max(litInStamp, 1))
        return Status::failure(figure(out.saturated) + " of the star's " + figure(litInStamp) +
                               " lit pixels are clipped: take a shorter exposure");

    double flux = 0.0;
    for (double v : out.stamp)
        flux += v - bg;
    out.flux = flux;
    out.centreX = (disc.cx - left) - (side / 2.0 - 0.5);
    out.centreY = -((disc.cy - top) - (side / 2.0 - 0.5));
    out.outerRadius = outer;
    out.innerRadius = disc.inner;
    if (disc.inner > 0.0)
        findHole(disc, out);
    return Status::success();
}

} // namespace qm::fit
