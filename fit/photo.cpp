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

    // The brightest place after a 3 x 3 median (which a hot pixel or a cosmic
    // ray's streak does not pass) and a 5 x 5 mean.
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
    std::vector<double> smooth(photo.values.size(), 0.0);
    double best = -INFINITY;
    int bx = 0, by = 0;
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
            smooth[std::size_t(y) * w + x] = sum / n;
            if (sum / n > best) {
                best = sum / n;
                bx = x;
                by = y;
            }
        }
    const double smoothNoise = skyNoise / 5.0;
    if (!(best - sky > 10.0 * smoothNoise) || !(skyNoise > 0.0))
        return Status::failure("no star found: nothing stands out of the background");

    // The star: the pixels connected to the brightest place whose mean lies
    // above a tenth of its height over the sky (and well above the noise).
    const double level = sky + std::max(0.1 * (best - sky), 5.0 * smoothNoise);
    std::vector<unsigned char> lit(photo.values.size(), 0);
    std::vector<int> stack = {by * w + bx};
    lit[std::size_t(by) * w + bx] = 1;
    int x0 = bx, x1 = bx, y0 = by, y1 = by;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                continue;
            const std::size_t j = std::size_t(yy) * w + xx;
            if (!lit[j] && smooth[j] > level) {
                lit[j] = 1;
                stack.push_back(int(j));
            }
        }
    }
    if (x0 <= 2 || y0 <= 2 || x1 >= w - 3 || y1 >= h - 3)
        return Status::failure("the star's disc touches the frame's edge: centre the star, or take a larger frame");

    // The light's centre and the disc's radial profile about it.
    double sx = 0.0, sy = 0.0, s = 0.0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (lit[std::size_t(y) * w + x]) {
                const double v = photo.at(x, y) - sky;
                sx += v * x;
                sy += v * y;
                s += v;
            }
    if (!(s > 0.0))
        return Status::failure("no star found: nothing stands out of the background");
    const double cx = sx / s, cy = sy / s;
    const int reach = std::max(x1 - x0, y1 - y0) + 4;
    std::vector<double> ring(std::size_t(reach) + 1, 0.0), count(ring.size(), 0.0);
    for (int y = std::max(0, int(cy) - reach); y <= std::min(h - 1, int(cy) + reach); ++y)
        for (int x = std::max(0, int(cx) - reach); x <= std::min(w - 1, int(cx) + reach); ++x) {
            const int r = int(std::lround(std::hypot(x - cx, y - cy)));
            if (r <= reach) {
                ring[std::size_t(r)] += smooth[std::size_t(y) * w + x] - sky;
                count[std::size_t(r)] += 1.0;
            }
        }
    double plateau = 0.0;
    for (std::size_t r = 0; r < ring.size(); ++r) {
        ring[r] = count[r] > 0.0 ? ring[r] / count[r] : 0.0;
        plateau = std::max(plateau, ring[r]);
    }
    double outer = 0.0;
    for (std::size_t r = ring.size() - 1; r >= 1; --r)
        if (ring[r - 1] >= plateau / 2 && ring[r] < plateau / 2) {
            outer = double(r - 1) + (ring[r - 1] - plateau / 2) / (ring[r - 1] - ring[r]);
            break;
        }
    if (outer * 2.0 < 10.0)
        return Status::failure("the star is in focus or nearly (its disc is " + figure(outer * 2.0) +
                               " pixels across): defocus until the star is a ring 30 to 150 pixels across");
    double inner = 0.0;
    if (ring[0] < plateau / 2)
        for (std::size_t r = 1; r < ring.size(); ++r)
            if (ring[r] >= plateau / 2) {
                inner = double(r - 1) + (plateau / 2 - ring[r - 1]) / (ring[r] - ring[r - 1]);
                break;
            }

    // The stamp: the disc with a margin of a third of its radius and 8
    // pixels, or as much of that as the frame holds; at least 3 pixels of sky
    // (for the background) beyond the disc's edge.
    const int ix = int(std::lround(cx)), iy = int(std::lround(cy));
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

    // Clipped pixels: at or above the stated level, or a flat top of several
    // pixels at the photo's largest value.
    double clip = options.saturation;
    if (!(clip > 0.0)) {
        const double top = *std::max_element(photo.values.begin(), photo.values.end());
        const auto atTop = std::count(out.stamp.begin(), out.stamp.end(), top);
        clip = atTop >= 3 ? top : INFINITY;
    }
    out.use.assign(out.stamp.size(), 1);
    int litInStamp = 0;
    for (std::size_t i = 0; i < out.stamp.size(); ++i) {
        const int px = out.left + int(i % std::size_t(side)), py = out.top + int(i / std::size_t(side));
        const bool marked = photo.clipped.size() == photo.values.size() &&
                            photo.clipped[std::size_t(py) * photo.width + px] != 0;
        if (out.stamp[i] >= clip || marked) {
            out.use[i] = 0;
            ++out.saturated;
        }
        litInStamp += out.stamp[i] > bg + 5.0 * out.noise;
    }
    if (out.saturated > options.maxSaturatedShare * std::max(litInStamp, 1))
        return Status::failure(figure(out.saturated) + " of the star's " + figure(litInStamp) +
                               " lit pixels are clipped: take a shorter exposure");

    double flux = 0.0;
    for (double v : out.stamp)
        flux += v - bg;
    out.flux = flux;
    out.centreX = (cx - left) - (side / 2.0 - 0.5);
    out.centreY = -((cy - top) - (side / 2.0 - 0.5));
    out.outerRadius = outer;
    out.innerRadius = inner;
    // The hole's centre: the centroid of the dark inside the disc.
    if (inner > 0.0) {
        double hx = 0.0, hy = 0.0, hs = 0.0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double X = x - (side / 2.0 - 0.5) - out.centreX, Y = -(y - (side / 2.0 - 0.5)) - out.centreY;
                if (std::hypot(X, Y) > 0.8 * outer)
                    continue;
                const double dark = std::max(0.0, plateau - (out.stamp[std::size_t(y) * side + x] - bg));
                hx += dark * X;
                hy += dark * Y;
                hs += dark;
            }
        if (hs > 0.0) {
            out.holeX = hx / hs;
            out.holeY = hy / hs;
        }
    }
    return Status::success();
}

} // namespace qm::fit
