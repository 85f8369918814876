#pragma once
// Small picture files whose headers claim far more pixels than they hold: a
// real 8 x 8 picture of each format with its declared size rewritten (and its
// checksums made good again, so that only the size is wrong).

#include "imagefiles/fits.h"
#include "imagefiles/imagefiles.h"
#include "imagefiles/jpeg.h"

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qmtest {

inline QImage SmallPicture()
{
    QImage p(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            p.setPixel(x, y, qRgb(x * 30, y * 30, 100));
    return p;
}

inline void PutBig16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

inline void PutBig32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

inline void PutLittle32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = char(v >> (8 * i));
}

// PNG's CRC-32 (ISO 3309), bit by bit.
inline std::uint32_t Crc32(const std::string& bytes, std::size_t from, std::size_t count)
{
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = from; i < from + count; ++i) {
        c ^= static_cast<unsigned char>(bytes[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// A JPEG whose frame header says width x height (each below 65536).
inline std::string JpegClaiming(unsigned width, unsigned height)
{
    std::string b = qm::EncodeJpeg(SmallPicture(), 90);
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (static_cast<unsigned char>(b[i]) == 0xff && static_cast<unsigned char>(b[i + 1]) == 0xc0) {
            PutBig16(b, i + 5, height);
            PutBig16(b, i + 7, width);
            return b;
        }
    return {};
}

// A PNG whose IHDR says width x height, its CRC recomputed.
inline std::string PngClaiming(std::uint32_t width, std::uint32_t height)
{
    std::string b = qm::EncodePicture(SmallPicture(), qm::PictureFormat::Png);
    PutBig32(b, 16, width);
    PutBig32(b, 20, height);
    PutBig32(b, 29, Crc32(b, 12, 17));
    return b;
}

// A BMP whose info header says width x height.
inline std::string BmpClaiming(std::uint32_t width, std::uint32_t height)
{
    std::string b = qm::EncodePicture(SmallPicture(), qm::PictureFormat::Bmp);
    PutLittle32(b, 18, width);
    PutLittle32(b, 22, height);
    return b;
}

// The program's TIFF layout with ImageWidth and ImageLength rewritten.
inline std::string TiffClaiming(unsigned width, unsigned height)
{
    std::string b = qm::EncodePicture(SmallPicture(), qm::PictureFormat::Tiff);
    const std::size_t directory = 40 + 3 * 8 * 8;
    b[directory + 2 + 12 + 8] = char(width & 0xff);
    b[directory + 2 + 12 + 9] = char(width >> 8);
    b[directory + 2 + 24 + 8] = char(height & 0xff);
    b[directory + 2 + 24 + 9] = char(height >> 8);
    return b;
}

// A FITS image whose NAXIS1 and NAXIS2 cards say width x height.
inline std::string FitsClaiming(long width, long height)
{
    std::string why;
    std::string b = qm::EncodeFitsImage(8, 8, std::vector<float>(64, 1.0f), {}, "test", why);
    for (auto [key, value] : {std::pair{"NAXIS1  =", width}, std::pair{"NAXIS2  =", height}}) {
        const std::size_t at = b.find(key);
        if (at == std::string::npos)
            return {};
        char field[21];
        std::snprintf(field, sizeof field, "%20ld", value);
        b.replace(at + 10, 20, field);
    }
    return b;
}

} // namespace qmtest
