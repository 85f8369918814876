/*
 * Loads and saves pictures as JPEG, BMP, TIFF, PNG and FITS, and resamples images and float
 * samples. Saving encodes to bytes in EncodePicture and writes them whole through
 * WriteFilesAtomically. LoadPicture picks a decoder from the name's extension, reads the bytes
 * with a size cap, and for BMP and PNG checks the size the header declares before any decoder sees
 * the pixels. FITS goes through ReadFitsPicture and is scaled to 16 bits. ResampleContributions
 * turns a FilterKernel into per-destination taps with mirrored edges, used by ResampleBitmap on
 * 8-bit RGB and by ResampleSamples, with normalised weights, on floats.
 */
#include "imagefiles/imagefiles.h"

#include "imagefiles/fits.h"

#include "engine/nint.h"
#include "engine/safefile.h"
#include "imagefiles/jpeg.h"
#include "imagefiles/libtiffreader.h"
#include "imagefiles/picturelimits.h"
#include "imagefiles/tiff.h"

#include <QBuffer>
#include <QRgba64>
#include <QImageReader>
#include <QImageWriter>

#include <QFile>

#include <cstring>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace qm {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The normalised sinc, sin(pi t) / (pi t); the t == 0 case gives the limit 1 instead of 0 / 0.
double sinc(double t)
{
    if (t == 0.0)
        return 1.0;
    t *= kPi;
    return std::sin(t) / t;
}

} // namespace

namespace {
Status tiffFromBytes(const std::string& path, const std::string& bytes, QImage& picture);
} // namespace

Status WriteTiff(const std::string& path, const QImage& picture)
{
    // Goes through EncodePicture's TIFF branch, so the file is 8-bit RGB with the picture's
    // Description text.
    return WriteFilesAtomically({{path, EncodePicture(picture, PictureFormat::Tiff)}});
}

Status ReadTiff(const std::string& path, QImage& picture)
{
    std::string bytes;
    if (Status st = ReadOutsideFile(path, kMaxPictureFileBytes, "a picture", bytes); !st)
        return st;
    return tiffFromBytes(path, bytes, picture);
}

namespace {

// The program's own TIFF reader on a file's bytes.
Status tiffFromBytes(const std::string& path, const std::string& bytes, QImage& picture)
{
    TiffPicture decoded;
    const Status st = ReadTiffBytes(path, bytes, decoded);
    if (!st)
        return st;
    // decoded.pixels is copied as one 4-byte value per pixel, width values a row, straight into
    // RGB32 rows, so its layout must match Format_RGB32.
    QImage image(decoded.width, decoded.height, QImage::Format_RGB32);
    // A null image here means the allocation failed.
    if (image.isNull())
        return Status::failure(path + ": out of memory for its pixels.");
    for (int y = 0; y < decoded.height; ++y)
        std::memcpy(image.scanLine(y), decoded.pixels.data() + std::size_t(y) * decoded.width,
                    std::size_t(decoded.width) * 4);
    picture = image;
    return st;
}

} // namespace

std::optional<PictureFormat> FormatForName(const std::string& name)
{
    const std::string ext = [&] {
        // The extension keeps its dot and is lower-cased for ASCII letters only: "star.JPG" gives
        // ".jpg".
        std::string e = std::filesystem::path(name).extension().string();
        for (char& c : e)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return e;
    }();
    if (ext == ".jpg" || ext == ".jpeg")
        return PictureFormat::Jpeg;
    if (ext == ".bmp")
        return PictureFormat::Bmp;
    if (ext == ".tif" || ext == ".tiff")
        return PictureFormat::Tiff;
    if (ext == ".png")
        return PictureFormat::Png;
    return std::nullopt;
}

namespace {

// The grey levels of a picture whose pixels are all grey, copied as they are
// (a format conversion would go through colour-space tables to the same bytes).
QImage greyBytes(const QImage& picture)
{
    // Only for a picture IsGrey has accepted: red, green and blue are equal, so blue alone is the
    // grey level.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = uchar(qBlue(in[x]));
    }
    return grey;
}

} // namespace

std::string EncodePicture(const QImage& picture, PictureFormat format)
{
    if (picture.isNull())
        return {};
    switch (format) {
    case PictureFormat::Jpeg:
        return EncodeJpeg(picture, 100);
    case PictureFormat::Tiff: {
        // A QImage row is padded to a multiple of four bytes: at width 5 its 15 bytes of RGB sit
        // in a 16-byte line, so each row's 3 x width bytes are copied packed.
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        std::string pixels;
        for (int y = 0; y < rgb.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), std::size_t(3) * rgb.width());
        return WriteTiffBytes(rgb.width(), rgb.height(), reinterpret_cast<const std::uint8_t*>(pixels.data()),
                              picture.text(QStringLiteral("Description")).toStdString());
    }
    case PictureFormat::Bmp: {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A failed save returns empty bytes, which WritePicture reports as a picture that cannot
        // be encoded.
        if (!picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"))
            return {};
        return bytes.toStdString();
    }
    case PictureFormat::Png: {
        // A grey picture is written as 8-bit grey. Compression runs 0 .. 100
        // here (zlib's levels scaled): the middle packs a star picture about
        // twenty times, as tightly as the strongest nearly, and fast.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setCompression(50);
        // The picture's text (what it shows) goes into text chunks.
        for (const QString& key : picture.textKeys())
            writer.setText(key, picture.text(key));
        // IsGrey scans every pixel; a single coloured pixel sends the whole picture down the RGB
        // path.
        const QImage out = IsGrey(picture) ? greyBytes(picture) : picture.convertToFormat(QImage::Format_RGB888);
        if (!writer.write(out))
            return {};
        return bytes.toStdString();
    }
    }
    return {};
}

bool IsGrey(const QImage& picture)
{
    if (picture.isNull())
        return false;
    // A 32-bit picture is used as it is, without a copy; in ARGB32 the alpha is not compared.
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = row[x];
            // The first pixel whose three channels differ decides; a picture with no pixels counts
            // as grey.
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                return false;
        }
    }
    return true;
}

std::string SavedName(const std::string& chosen, PictureFormat format)
{
    // Only TIFF changes the name: "star.tiff" or "star.tif" becomes "star.TIF"; other formats keep
    // the chosen name even when its extension differs.
    if (format != PictureFormat::Tiff)
        return chosen;
    std::filesystem::path p(chosen);
    p.replace_extension(".TIF");
    return p.string();
}

Status WritePicture(const QImage& picture, const std::string& path, PictureFormat format)
{
    const std::string bytes = EncodePicture(picture, format);
    // EncodePicture returns empty for a null picture or a failed encoder, and nothing is written
    // then.
    if (bytes.empty())
        return Status::failure("The picture cannot be encoded.");
    return WriteFilesAtomically({{path, bytes}});
}

Status SavePictureAs(const QImage& picture, const std::string& chosen, PictureFormat format)
{
    return WritePicture(picture, SavedName(chosen, format), format);
}

namespace {

// A FITS picture as a 16-bit picture: its values from their least to their
// largest over the full range, its first row at the bottom.
// The factor that brings a FITS picture's samples to the 16-bit scale of a
// TIFF holding the same data: 8-bit samples times 257, 16-bit ones as they
// are; wider integers and floats as counts up to 65535, floats of at most 1
// as fractions of full scale, and anything larger brought down to 65535.
double fitsToSixteenBits(int bitpix, float largest)
{
    // 8-bit samples go to 16 bits by 257, so 255 becomes 65535.
    if (bitpix == 8)
        return 257.0;
    if (bitpix == 16)
        return 1.0;
    // Floats whose largest value is at most 1 are fractions: 0.5 becomes 32768. Otherwise, with a
    // largest of 131070, the factor is 0.5 and the largest becomes 65535.
    if (bitpix < 0 && largest <= 1.0f)
        return 65535.0;
    return largest > 65535.0f ? 65535.0 / double(largest) : 1.0;
}

// A FITS picture as a 16-bit picture on the scale a TIFF of the same data
// would have, its first row at the bottom unless its ROWORDER says the top.
Status readFitsAsPicture(const std::string& path, QImage& picture)
{
    int w = 0, h = 0, planes = 0;
    std::vector<float> data;
    FitsPictureInfo info;
    if (Status st = ReadFitsPicture(path, w, h, planes, data, &info); !st)
        return st;
    // Undefined samples (NaN, infinities) show as 0.
    float largest = 0.0f;
    for (float& v : data) {
        if (!std::isfinite(v))
            v = 0.0f;
        largest = std::max(largest, v);
    }
    const double factor = fitsToSixteenBits(info.bitpix, largest);
    QImage image(w, h, QImage::Format_RGBX64);
    if (image.isNull())
        return Status::failure(path + ": out of memory for its pixels.");
    const std::size_t plane = std::size_t(w) * h;
    for (int y = 0; y < h; ++y) {
        // FITS stores the bottom row first, so data's row y fills picture row h - 1 - y unless
        // ROWORDER says the top comes first.
        auto* line = reinterpret_cast<QRgba64*>(image.scanLine(info.topDown ? y : h - 1 - y));
        for (int x = 0; x < w; ++x) {
            quint16 c[3];
            for (int k = 0; k < 3; ++k) {
                // One plane feeds all three channels, giving grey; with three planes, plane k is
                // channel k.
                const float v = data[std::size_t(planes == 3 ? k : 0) * plane + std::size_t(y) * w + x];
                // Rounded to the nearest level, then held to 0 .. 65535.
                c[k] = quint16(std::clamp(std::lround(double(v) * factor), 0L, 65535L));
            }
            line[x] = QRgba64::fromRgba64(c[0], c[1], c[2], 65535);
        }
    }
    picture = image;
    return Status::success();
}

bool isFitsName(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".fits" || ext == ".fit" || ext == ".fts";
}

} // namespace

namespace {

std::uint32_t bytesAt(const std::string& b, std::size_t at, int count, bool bigEndian)
{
    // Reads up to four bytes, in the order the header's byte order gives: the bytes 01 02 read as
    // 0x0102 big-endian and as 0x0201 little-endian. The caller checks the bounds.
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(b[at + std::size_t(bigEndian ? i : count - 1 - i)]);
        v = v << 8 | byte;
    }
    return v;
}

// The size a PNG or BMP header declares, read before any decoder sees the file.
std::optional<std::pair<long long, long long>> declaredSize(const std::string& b, bool bmp)
{
    // A PNG's eight-byte signature is followed by the first chunk's length and type; IHDR's width
    // and height follow at 16 and 20, big-endian, and 24 bytes cover both.
    if (!bmp && b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return std::pair<long long, long long>{bytesAt(b, 16, 4, true), bytesAt(b, 20, 4, true)};
    if (bmp && b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        // Offset 14 holds the size of the BMP's info header; 12 is the OS/2 form, with 16-bit
        // width and height at 18 and 20.
        if (bytesAt(b, 14, 4, false) == 12)   // the OS/2 header: 16-bit sizes
            return std::pair<long long, long long>{bytesAt(b, 18, 2, false), bytesAt(b, 20, 2, false)};
        // Other headers store signed 32-bit sizes; a negative height marks rows stored top-down,
        // so its magnitude is the height.
        const auto w = std::int32_t(bytesAt(b, 18, 4, false)), h = std::int32_t(bytesAt(b, 22, 4, false));
        return std::pair<long long, long long>{w, std::llabs(h)};
    }
    return std::nullopt;
}

// A BMP or PNG through Qt, its declared size checked before any pixel is read.
Status qtPicture(const std::string& path, const std::string& bytes, const char* format, QImage& picture)
{
    // fromRawData wraps bytes without copying; bytes outlives the reader, which is used only
    // inside this function.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const bool bmp = std::string(format) == "BMP";
    if (const auto size = declaredSize(bytes, bmp)) {
        if (Status st = CheckPictureSize(path, size->first, size->second); !st)
            return st;
        // Uncompressed rows must all be there: Qt would make up the missing ones.
        if (bmp && bytes.size() >= 34 && bytesAt(bytes, 14, 4, false) >= 40) {
            const std::uint32_t compression = bytesAt(bytes, 30, 4, false), bits = bytesAt(bytes, 28, 2, false);
            const double row = std::floor((double(bits) * double(size->first) + 31.0) / 32.0) * 4.0;
            // Compression 0 and 3 store rows uncompressed, so their length is known; offset 10
            // holds where the pixels start. Compressed files are not measured this way.
            if ((compression == 0 || compression == 3) &&
                double(bytesAt(bytes, 10, 4, false)) + row * double(size->second) > double(bytes.size()))
                return Status::failure(path + ": the file ends before the pixels its header declares.");
        }
    }
    // Only the named format's decoder: a GIF or anything else renamed .png is
    // refused rather than decoded by whichever plugin claims it.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    // For a file whose signature did not match above, this declared size is the first check before
    // decoding.
    const QSize declared = reader.size();
    if (!declared.isValid())
        return Status::failure(path + ": the picture cannot be decoded.");
    if (Status st = CheckPictureSize(path, declared.width(), declared.height()); !st)
        return st;
    QImage image;
    if (!reader.read(&image))
        return Status::failure(path + ": the picture cannot be decoded (" + reader.errorString().toStdString() + ").");
    // A decoder may give a size other than the one it declared.
    if (image.isNull())
        return Status::failure(path + ": the picture cannot be decoded.");
    if (Status st = CheckPictureSize(path, image.width(), image.height()); !st)
        return st;
    // 16 bits a sample keep their depth; everything else is 8-bit RGB.
    const bool deep = image.format() == QImage::Format_RGBX64 || image.format() == QImage::Format_RGBA64 ||
                      image.format() == QImage::Format_RGBA64_Premultiplied ||
                      image.format() == QImage::Format_Grayscale16;
    // Every deep format becomes RGBX64; all others become RGB32.
    picture = image.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    return Status::success();
}

} // namespace

Status LoadPicture(const std::string& path, QImage& picture)
{
    // FITS is chosen by name alone, and its own reader opens the file, so the bytes are not read
    // here.
    if (isFitsName(path))
        return readFitsAsPicture(path, picture);
    const auto format = FormatForName(path);
    std::string bytes;
    // The bytes are read before the format check, so a file that cannot be read reports that even
    // when its name has no known extension.
    if (Status st = ReadOutsideFile(path, kMaxPictureFileBytes, "a picture", bytes); !st)
        return st;
    if (!format)
        return Status::failure(path + ": not a JPEG, BMP, TIFF, PNG or FITS picture.");
    if (*format == PictureFormat::Tiff) {
        // The program's own reader first; what it refuses, libtiff may read.
        // A file neither reads keeps the own reader's message.
        const Status own = tiffFromBytes(path, bytes, picture);
        if (own)
            return own;
        bytes.clear();
        // libtiff opens the file by its path, not from the bytes already read.
        if (ReadTiffWithLibtiff(path, picture))
            return Status::success();
        // The own reader's words name the file where they can.
        if (own.message.find(path) == std::string::npos)
            return Status::failure(path + ": " + own.message + ".");
        return own;
    }
    if (*format == PictureFormat::Jpeg) {
        const Status st = DecodeJpeg(bytes, picture);
        return st ? st : Status::failure(path + ": " + st.message + ".");
    }
    return qtPicture(path, bytes, *format == PictureFormat::Bmp ? "BMP" : "PNG", picture);
}

// The support is the half-width beyond which the kernel is zero: Lanczos3 reaches 3 pixels each
// side, Box half a pixel.
FilterInfo FilterOf(ResampleFilter f)
{
    switch (f) {
    case ResampleFilter::Box: return {"Box", 0.5};
    case ResampleFilter::Triangle: return {"Triangle", 1.0};
    case ResampleFilter::Hermite: return {"Hermite", 1.0};
    case ResampleFilter::Bell: return {"Bell", 1.5};
    case ResampleFilter::BSpline: return {"B-Spline", 2.0};
    case ResampleFilter::Lanczos3: return {"Lanczos3", 3.0};
    case ResampleFilter::Mitchell: return {"Mitchell", 2.0};
    }
    return {"Box", 0.5};
}

double FilterKernel(ResampleFilter f, double x)
{
    const double a = std::fabs(x);
    switch (f) {
    case ResampleFilter::Box:
        // A half-open interval, so a point midway between two samples falls in only one box.
        return x > -0.5 && x <= 0.5 ? 1.0 : 0.0;
    case ResampleFilter::Triangle:
        return a < 1.0 ? 1.0 - a : 0.0;
    case ResampleFilter::Hermite:
        return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
    case ResampleFilter::Bell:
        if (a < 0.5)
            return 0.75 - a * a;
        return a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0.0;
    case ResampleFilter::BSpline:
        if (a < 1.0)
            return a * a * a / 2.0 - a * a + 2.0 / 3.0;
        return a < 2.0 ? (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0 : 0.0;
    case ResampleFilter::Lanczos3:
        return a < 3.0 ? sinc(a) * sinc(a / 3.0) : 0.0;
    case ResampleFilter::Mitchell:
        if (a < 1.0)
            return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
        return a < 2.0 ? (-7.0 / 3.0 * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0 : 0.0;
    }
    return 0.0;
}

// Returns no taps for a non-positive size. The weights are not normalised here, so their sum per
// destination pixel is only close to 1.
Contributions ResampleContributions(int sourceSize, int destinationSize, ResampleFilter filter)
{
    Contributions c;
    if (sourceSize <= 0 || destinationSize <= 0)
        return c;
    // A one-pixel destination has no span of its own to scale by: (1 - 1) / (n - 1)
    // would be 0 and put its centre at 0 / 0. It takes the sizes' ratio, as a
    // one-pixel source does.
    c.scale = sourceSize == 1 || destinationSize == 1 ? double(destinationSize) / sourceSize
                                                      : double(destinationSize - 1) / double(sourceSize - 1);
    const double support = FilterOf(filter).support;
    const bool shrinking = c.scale < 1.0;
    // When shrinking, the kernel is stretched by 1 / scale and its weights multiplied by scale, so
    // every source pixel in the wider window counts: 9 to 5 pixels gives scale 0.5 and a Triangle
    // reach of 2 pixels.
    const double width = shrinking ? support / c.scale : support;
    c.taps.resize(std::size_t(destinationSize));
    for (int i = 0; i < destinationSize; ++i) {
        const double centre = i / c.scale;
        for (int j = int(std::floor(centre - width)); j <= int(std::ceil(centre + width)); ++j) {
            const double weight = shrinking ? FilterKernel(filter, (centre - j) * c.scale) * c.scale
                                            : FilterKernel(filter, centre - j);
            if (weight == 0.0)
                continue;
            // Taps outside the source mirror back without repeating the edge pixel: with 4 pixels,
            // j = -2 reads 2 and j = 5 reads 2.
            int k = j;
            if (k < 0)
                k = -k;
            if (k >= sourceSize)
                k = 2 * sourceSize - 1 - k;
            // With a one-pixel source, j = 2 mirrors to -1, and the clamp brings it back to 0.
            k = std::clamp(k, 0, sourceSize - 1);   // a mirror of a tiny source can fall outside again
            c.taps[std::size_t(i)].emplace_back(k, weight);
        }
    }
    return c;
}

namespace {

std::uint8_t clampByte(double v)
{
    if (v > 255.0)
        return 255;
    if (v < 0.0)
        return 0;
    // NintI rounds the value once it is inside 0 .. 255.
    return std::uint8_t(NintI(v));
}

} // namespace

// The destination's size sets the target; a zero-sized destination is left as it is and counts as
// success. It works across, then down, keeping the destination's format, or RGB32 when it has
// none.
Status ResampleBitmap(const QImage& source, QImage& destination, ResampleFilter filter)
{
    if (source.width() < 1 || source.height() < 1)
        return Status::failure("Source bitmap too small");
    const QImage src = source.convertToFormat(QImage::Format_RGB888);
    const int ws = src.width(), hs = src.height();
    const int wd = destination.width(), hd = destination.height();
    if (wd < 1 || hd < 1)
        return Status::success();
    const Contributions across = ResampleContributions(ws, wd, filter);
    const Contributions down = ResampleContributions(hs, hd, filter);
    // The horizontal result is rounded to bytes before the vertical pass reads it.
    QImage middle(wd, hs, QImage::Format_RGB888);
    for (int y = 0; y < hs; ++y) {
        const std::uint8_t* in = src.constScanLine(y);
        std::uint8_t* out = middle.scanLine(y);
        for (int i = 0; i < wd; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                double sum = 0.0;
                for (const auto& [j, w] : across.taps[std::size_t(i)])
                    sum += in[3 * j + ch] * w;
                out[3 * i + ch] = clampByte(sum);
            }
    }
    QImage result(wd, hd, QImage::Format_RGB888);
    for (int i = 0; i < hd; ++i) {
        std::uint8_t* out = result.scanLine(i);
        for (int x = 0; x < wd; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double sum = 0.0;
                for (const auto& [j, w] : down.taps[std::size_t(i)])
                    sum += middle.constScanLine(j)[3 * x + ch] * w;
                out[3 * x + ch] = clampByte(sum);
            }
    }
    destination = result.convertToFormat(destination.format() == QImage::Format_Invalid ? QImage::Format_RGB32
                                                                                        : destination.format());
    return Status::success();
}

// Samples are interleaved, channels per pixel, rows of width pixels; invalid sizes or too few
// samples give an empty result.
std::vector<float> ResampleSamples(const std::vector<float>& source, int width, int height, int channels,
                                   int destinationWidth, int destinationHeight, ResampleFilter filter)
{
    if (width < 1 || height < 1 || channels < 1 || destinationWidth < 1 || destinationHeight < 1 ||
        source.size() < std::size_t(width) * height * channels)
        return {};
    // Each destination pixel's weights are scaled to sum to 1, so a constant field stays exactly
    // constant; a tap set summing to 0 is left as it is.
    auto pass = [filter](int from, int to) {
        Contributions c = ResampleContributions(from, to, filter);
        for (auto& taps : c.taps) {
            double sum = 0.0;
            for (const auto& t : taps)
                sum += t.second;
            if (sum != 0.0)
                for (auto& t : taps)
                    t.second /= sum;
        }
        return c;
    };
    const Contributions across = pass(width, destinationWidth), down = pass(height, destinationHeight);
    const std::size_t ch = std::size_t(channels);
    // The horizontal pass keeps doubles, destinationWidth x height x channels, so nothing is
    // rounded between passes.
    std::vector<double> rows(std::size_t(destinationWidth) * height * ch, 0.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < destinationWidth; ++x)
            for (const auto& [k, w] : across.taps[std::size_t(x)])
                for (std::size_t c = 0; c < ch; ++c)
                    rows[(std::size_t(y) * destinationWidth + x) * ch + c] +=
                        w * source[(std::size_t(y) * width + std::size_t(k)) * ch + c];
    std::vector<float> out(std::size_t(destinationWidth) * destinationHeight * ch, 0.0f);
    for (int y = 0; y < destinationHeight; ++y)
        for (int x = 0; x < destinationWidth; ++x)
            for (std::size_t c = 0; c < ch; ++c) {
                double v = 0.0;
                for (const auto& [k, w] : down.taps[std::size_t(y)])
                    v += w * rows[(std::size_t(k) * destinationWidth + x) * ch + c];
                // Negative lobes of Lanczos3 and Mitchell can undershoot near sharp edges; results
                // are held at 0 or above, with no upper bound.
                out[(std::size_t(y) * destinationWidth + x) * ch + c] = static_cast<float>(std::max(0.0, v));
            }
    return out;
}

} // namespace qm
