/*
 * Reads a TIFF file into a QImage through libtiff. ReadTiffWithLibtiff installs handlers that keep
 * libtiff's last error for this thread, opens the file, reads its size and sample layout, and
 * checks the size before taking any memory. Contiguous 16-bit grey or RGB(A) samples with grey or
 * RGB photometric go through readDeep into a 16-bit-per-channel picture; everything else goes
 * through libtiff's conversion to 8-bit RGBA. Failure messages start with the path and prefer
 * libtiff's own last error over the local reason, and the picture is assigned only on success.
 */
#include "imagefiles/libtiffreader.h"

#include "imagefiles/picturelimits.h"

#include <QRgba64>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace qm {

namespace {


// libtiff reports through handlers: the last error of this thread is kept
// for the message, and warnings are dropped.
thread_local std::string t_lastError;

// The text is cut at 511 characters by vsnprintf; a null module leaves the message without its
// prefix.
void keepError(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    t_lastError = (module ? std::string(module) + ": " : std::string()) + text;
}

void dropWarning(const char*, const char*, va_list) {}

// Lets the unique_ptr close the file on every return, early failures included.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// 16-bit grey or RGB(A) samples, contiguous, in strips or tiles: read with
// their depth.
Status readDeep(TIFF* tif, std::uint32_t w, std::uint32_t h, std::uint16_t spp, QImage& out)
{
    // Each channel keeps 16 bits; the alpha of RGBA samples is not kept and every pixel is opaque.
    QImage image(int(w), int(h), QImage::Format_RGBX64);
    if (image.isNull())
        return Status::failure("too large a picture");
    auto put = [&](std::uint32_t x, std::uint32_t y, const std::uint16_t* s) {
        // A grey sample (spp 1) is used for all three channels; a fourth sample is skipped only
        // through the spp stride of the callers.
        const std::uint16_t r = s[0], g = spp >= 3 ? s[1] : s[0], b = spp >= 3 ? s[2] : s[0];
        reinterpret_cast<QRgba64*>(image.scanLine(int(y)))[x] = QRgba64::fromRgba64(r, g, b, 65535);
    };
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // The product is formed in 64 bits, so a huge declared tile is refused before its buffer
        // is allocated.
        if (tw == 0 || th == 0 || std::uint64_t(tw) * th > std::uint64_t(kMaxPicturePixels))
            return Status::failure("bad tile size");
        // Half the byte size plus one element, so an odd byte count still fits.
        std::vector<std::uint16_t> tile(std::size_t(TIFFTileSize(tif)) / 2 + 1);
        for (std::uint32_t ty = 0; ty < h; ty += th)
            for (std::uint32_t tx = 0; tx < w; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                    return Status::failure("a tile cannot be read");
                // Edge tiles are clipped: with w = 100 and tw = 64, the second tile fills x 64 ..
                // 99 while its rows are still indexed with stride tw.
                for (std::uint32_t y = ty; y < std::min(h, ty + th); ++y)
                    for (std::uint32_t x = tx; x < std::min(w, tx + tw); ++x)
                        put(x, y, &tile[(std::size_t(y - ty) * tw + (x - tx)) * spp]);
            }
    } else {
        const tmsize_t lineBytes = TIFFScanlineSize(tif);
        // A row must hold w × spp 16-bit samples: w = 10 and spp = 3 need at least 60 bytes.
        if (lineBytes < tmsize_t(std::uint64_t(w) * spp * 2))
            return Status::failure("bad row size");
        std::vector<std::uint16_t> line(std::size_t(lineBytes) / 2 + 1);
        for (std::uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                return Status::failure("row " + std::to_string(y) + " cannot be read");
            for (std::uint32_t x = 0; x < w; ++x)
                put(x, y, &line[std::size_t(x) * spp]);
        }
    }
    out = image;
    return Status::success();
}

} // namespace

Status ReadTiffWithLibtiff(const std::string& path, QImage& picture)
{
    TIFFSetErrorHandler(keepError);
    TIFFSetWarningHandler(dropWarning);
    // Cleared before opening, so a message from an earlier call is not reported for this file.
    t_lastError.clear();
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
    auto fail = [&](const std::string& why) {
        return Status::failure(path + ": " + (t_lastError.empty() ? why : t_lastError));
    };
    if (!tif)
        return fail("not a TIFF file libtiff reads");
    std::uint32_t w = 0, h = 0;
    std::uint16_t bps = 0, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (const Status st = CheckPictureSize(path, w, h); !st)
        return st;
    const bool deep = bps == 16 && planar == PLANARCONFIG_CONTIG && (spp == 1 || spp == 3 || spp == 4) &&
                      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB);
    if (deep) {
        // Cleared again, so a message raised while reading the tags does not replace readDeep's
        // reason.
        t_lastError.clear();
        if (Status st = readDeep(tif.get(), w, h, spp, picture); !st)
            return fail(st.message);
        return Status::success();
    }
    // Everything else through libtiff's own conversion to 8-bit RGBA.
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // The raster is top-left oriented, so raster row y maps straight to picture row y.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
        return fail("the picture cannot be decoded");
    QImage image(int(w), int(h), QImage::Format_RGB32);
    if (image.isNull())
        return fail("too large a picture");
    for (std::uint32_t y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t p = raster[std::size_t(y) * w + x];
            // Alpha in the RGBA value is dropped.
            line[x] = qRgb(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)));
        }
    }
    picture = image;
    return Status::success();
}

} // namespace qm
