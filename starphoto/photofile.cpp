/*
 * Turns a star photo file into fit::Photo frames of doubles, one value per pixel. FITS files are
 * read plane by plane and other pictures through the image loader; either way each pixel is the
 * chosen colour channel or the sum of the three. Each frame is flipped and then turned as
 * PhotoReading asks. CombineStarFrames reads every file of one photo and requires all frames to
 * share the first frame's size. It then shifts each frame by whole pixels onto the first frame's
 * star, averages them over the area they all cover, and marks pixels that were clipped. Notes
 * record what was assumed about each file.
 */
#include "starphoto/photofile.h"

#include "imagefiles/fits.h"
#include "imagefiles/imagefiles.h"

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace qm {

namespace {

bool isFits(const std::string& path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Endings are compared without regard to case, and the name must be longer than the ending, so
    // ".fits" alone is not taken as FITS.
    for (const std::string ending : {".fits", ".fit", ".fts"})
        if (lower.size() > ending.size() && lower.compare(lower.size() - ending.size(), std::string::npos, ending) == 0)
            return true;
    return false;
}

const char* channelName(PhotoChannel c)
{
    switch (c) {
    case PhotoChannel::Red: return "red";
    case PhotoChannel::Green: return "green";
    case PhotoChannel::Blue: return "blue";
    default: return "sum";
    }
}

// The chosen channel of a colour sample, or the three summed.
double pick(PhotoChannel c, double r, double g, double b)
{
    switch (c) {
    case PhotoChannel::Red: return r;
    case PhotoChannel::Green: return g;
    case PhotoChannel::Blue: return b;
    default: return r + g + b;
    }
}

// Turns a photo counter-clockwise (as displayed) by degrees: whole quarter
// turns exactly, other angles by bilinear interpolation on a frame of the
// same size (what falls outside reads as the nearest edge).
fit::Photo turned(const fit::Photo& in, double degrees)
{
    // The angle is brought into 0 .. 360, so -90 becomes 270.
    const double d = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    // Nothing to turn in a photo without two rows and two columns (and it is
    // refused as too small anyway).
    if (d == 0.0 || in.width < 2 || in.height < 2)
        return in;
    const double c = std::cos(d * std::numbers::pi / 180.0), s = std::sin(d * std::numbers::pi / 180.0);
    // Quarter turns swap width and height for 90 and 270 degrees, and they sample the nearest
    // pixel, which rounding makes exact despite sin and cos being slightly off.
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
            // x0 and y0 stop one short of the last column and row so that x0 + 1 and y0 + 1 exist.
            // Clamping fx and fy to 0..1 makes points beyond an edge read that edge's pixel.
            const int x0 = std::clamp(int(std::floor(px)), 0, in.width - 2);
            const int y0 = std::clamp(int(std::floor(py)), 0, in.height - 2);
            const double fx = std::clamp(px - x0, 0.0, 1.0), fy = std::clamp(py - y0, 0.0, 1.0);
            out.values[std::size_t(y) * out.width + x] =
                (1 - fy) * ((1 - fx) * in.at(x0, y0) + fx * in.at(x0 + 1, y0)) +
                fy * ((1 - fx) * in.at(x0, y0 + 1) + fx * in.at(x0 + 1, y0 + 1));
        }
    return out;
}

fit::Photo oriented(fit::Photo p, const PhotoReading& reading)
{
    // Flips are applied before the turn; the two do not commute, so swapping the order would
    // change the result for any turn other than 0.
    if (reading.flipX || reading.flipY) {
        fit::Photo f = p;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                f.values[std::size_t(y) * p.width + x] =
                    p.at(reading.flipX ? p.width - 1 - x : x, reading.flipY ? p.height - 1 - y : y);
        p = std::move(f);
    }
    return turned(p, reading.rotateDegrees);
}

Status readFits(const std::string& path, const PhotoReading& reading, std::vector<fit::Photo>& frames,
                std::vector<std::string>& notes)
{
    int w = 0, h = 0, planes = 0;
    std::vector<float> data;
    FitsPictureInfo info;
    // Non-finite samples read as 0.
    if (Status st = ReadFitsPicture(path, w, h, planes, data, &info, true); !st)
        return st;
    // Read as displayed: the first row is the bottom unless the header says the top.
    auto plane = [&](int k, int y, int x) {
        const int row = info.topDown ? y : h - 1 - y;
        const float v = data[(std::size_t(k) * h + row) * w + x];
        return std::isfinite(v) ? double(v) : 0.0;
    };
    // Exactly three planes are taken as one colour frame. Any other count gives that many grey
    // frames, one per plane.
    const bool colour = planes == 3;
    const int count = colour ? 1 : planes;
    for (int k = 0; k < count; ++k) {
        fit::Photo p;
        p.width = w;
        p.height = h;
        p.values.assign(std::size_t(w) * h, 0.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.values[std::size_t(y) * w + x] =
                    colour ? pick(reading.channel, plane(0, y, x), plane(1, y, x), plane(2, y, x)) : plane(k, y, x);
        frames.push_back(oriented(std::move(p), reading));
    }
    if (colour)
        notes.push_back(path + (reading.channel == PhotoChannel::Sum
                                    ? std::string(": the three colour planes are added.")
                                    : std::string(": the ") + channelName(reading.channel) + " plane is used."));
    else if (reading.channel != PhotoChannel::Sum)
        notes.push_back(path + ": a grey photo: the colour channel asked for does not apply.");
    if (planes > 1 && !colour)
        notes.push_back(path + ": " + std::to_string(planes) + " frames.");
    return Status::success();
}

Status readPicture(const std::string& path, const PhotoReading& reading, std::vector<fit::Photo>& frames,
                   std::vector<std::string>& notes)
{
    QImage picture;
    if (Status st = LoadPicture(path, picture); !st)
        return st;
    fit::Photo p;
    p.width = picture.width();
    p.height = picture.height();
    p.values.assign(std::size_t(p.width) * p.height, 0.0);
    const bool deep = picture.format() == QImage::Format_RGBX64;
    const bool grey = picture.isGrayscale();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double r, g, b;
            if (deep) {
                // 16-bit pictures are read at their full 16-bit depth from the scan line; every
                // other format goes through 8-bit pixel().
                const QRgba64 c = reinterpret_cast<const QRgba64*>(picture.constScanLine(y))[x];
                r = c.red(), g = c.green(), b = c.blue();
            } else {
                const QRgb c = picture.pixel(x, y);
                r = qRed(c), g = qGreen(c), b = qBlue(c);
            }
            p.values[std::size_t(y) * p.width + x] = pick(reading.channel, r, g, b);
        }
    frames.push_back(oriented(std::move(p), reading));
    if (!deep)
        notes.push_back(path + ": an 8-bit photo: the fit is right only if the camera saved it linearly "
                               "(gamma 1), as a raw or 16-bit file is.");
    // The channel note is left out for a grey picture, whose three channels are equal.
    if (reading.channel != PhotoChannel::Sum && !grey)
        notes.push_back(path + ": the " + std::string(channelName(reading.channel)) + " channel is used.");
    return Status::success();
}

} // namespace

Status ReadStarFrames(const std::string& path, const PhotoReading& reading, std::vector<fit::Photo>& frames,
                      std::vector<std::string>& notes)
{
    // The vector is cleared first, so it holds only this file's frames.
    frames.clear();
    return isFits(path) ? readFits(path, reading, frames, notes) : readPicture(path, reading, frames, notes);
}

Status CombineStarFrames(const std::vector<std::string>& paths, const PhotoReading& reading, fit::Photo& photo,
                         int& frameCount, std::vector<std::string>& notes)
{
    std::vector<fit::Photo> all;
    for (const std::string& path : paths) {
        std::vector<fit::Photo> frames;
        if (Status st = ReadStarFrames(path, reading, frames, notes); !st)
            return st;
        for (fit::Photo& f : frames) {
            // Every frame, from any file, must match the very first frame's size.
            if (!all.empty() && (f.width != all[0].width || f.height != all[0].height))
                return Status::failure(path + ": a frame of " + std::to_string(f.width) + " x " +
                                       std::to_string(f.height) + " pixels, not " + std::to_string(all[0].width) +
                                       " x " + std::to_string(all[0].height) + " as the first: frames of one photo " +
                                       "are averaged and must be of one size.");
            all.push_back(std::move(f));
        }
    }
    if (all.empty())
        return Status::failure("no photo given");
    frameCount = int(all.size());
    // A single frame is passed through as read, with no clipped marks and no note.
    if (all.size() == 1) {
        photo = std::move(all[0]);
        return Status::success();
    }
    // Each frame's star, where its light's centre lies in the frame.
    std::vector<int> dx(all.size(), 0), dy(all.size(), 0);
    double cx0 = 0.0, cy0 = 0.0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        // Where the star is; whether too much of it is clipped is asked of the average.
        fit::PreparedStar star;
        // A share of 1 lets a heavily clipped frame through here; only the average is judged on
        // clipping later.
        fit::PrepareOptions find;
        find.maxSaturatedShare = 1.0;
        if (Status st = fit::PrepareStar(all[k], find, star); !st)
            return Status::failure("frame " + std::to_string(k + 1) + " of " + std::to_string(all.size()) + ": " +
                                   st.message);
        // Centres are in frame pixels with y down, so the fitted centreY, counted upward, is
        // subtracted. Shifts are whole pixels relative to frame 1.
        const double cx = star.left + (star.side - 1) / 2.0 + star.centreX;
        const double cy = star.top + (star.side - 1) / 2.0 - star.centreY;
        if (k == 0) {
            cx0 = cx;
            cy0 = cy;
        }
        dx[k] = int(std::lround(cx - cx0));
        dy[k] = int(std::lround(cy - cy0));
    }
    // The area every moved frame covers, in the first frame's pixels.
    const int w = all[0].width, h = all[0].height;
    // Frame k's pixel (x + dx, y + dy) must lie inside it for every k. For example, dx of 0, 3 and
    // -2 in a 100-pixel row keep x from 2 to 97 (x1 = 97 is excluded). Less than 16 pixels either
    // way is refused.
    const int x0 = std::max(0, -*std::min_element(dx.begin(), dx.end()));
    const int x1 = std::min(w, w - *std::max_element(dx.begin(), dx.end()));
    const int y0 = std::max(0, -*std::min_element(dy.begin(), dy.end()));
    const int y1 = std::min(h, h - *std::max_element(dy.begin(), dy.end()));
    if (x1 - x0 < 16 || y1 - y0 < 16)
        return Status::failure("the star moves across the frame between frames: they cannot be averaged");
    photo = fit::Photo{};
    photo.width = x1 - x0;
    photo.height = y1 - y0;
    photo.values.assign(std::size_t(photo.width) * photo.height, 0.0);
    photo.clipped.assign(photo.values.size(), 0);
    for (std::size_t k = 0; k < all.size(); ++k) {
        // A frame's clipped pixels (a flat top at its largest value) stay
        // marked in the average, where they no longer stand out.
        const double top = *std::max_element(all[k].values.begin(), all[k].values.end());
        const bool flatTop = std::count(all[k].values.begin(), all[k].values.end(), top) >= 3;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double v = all[k].at(x + dx[k], y + dy[k]);
                const std::size_t i = std::size_t(y - y0) * photo.width + (x - x0);
                photo.values[i] += v / double(all.size());
                if (flatTop && v >= top)
                    photo.clipped[i] = 1;
            }
    }
    notes.push_back(std::to_string(all.size()) + " frames averaged, each moved onto the first's star.");
    return Status::success();
}

} // namespace qm
