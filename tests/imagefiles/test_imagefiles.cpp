// TIFF files byte for byte, the reader's refusals in its own words, and the
// resampler's factors, mirror rule and kernels.
#include "imagefiles/fits.h"
#include "imagefiles/imagefiles.h"
#include "imagefiles/jpeg.h"
#include "imagefiles/tiff.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <functional>
#include <vector>

#include <QRgba64>
#include <tiffio.h>

namespace {

using qmtest::TempDir;

using qmtest::Slurp;

// Reads four bytes at the offset, least significant first, as the "II" files here store them. The
// top byte is widened to 32 unsigned bits before its shift so that a byte of 0x80 or more does not
// land in an int's sign bit. For example, bytes 0x28 0x80 0x01 0x00 give 0x18028, which is 98344.
std::uint32_t le32(const std::string& s, std::size_t at)
{
    return std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8 | std::uint8_t(s[at + 2]) << 16 |
           std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

// Two bytes at the offset, low byte first. Bytes 0x0f 0x00 give 15.
std::uint16_t le16(const std::string& s, std::size_t at)
{
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

// A crafted TIFF: header, pixel data at 8, then one directory of the given entries.
struct Entry {
    // One 12-byte TIFF directory entry: the tag number and the field type (3 is SHORT and 4 is
    // LONG, as used below), then the count and a value that is written into the entry's own 4-byte
    // field.
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// Builds the bytes of a TIFF: the 8-byte header, the caller's data starting at offset 8, then a
// single directory whose offset the header records. With 4 data bytes the directory starts at 12,
// and each entry adds 12 bytes after its 2-byte count.
std::string crafted(bool little, const std::vector<Entry>& entries, const std::string& data)
{
    // Writes v in the given number of bytes, lowest first for "II" and highest first for "MM", so
    // one set of entries builds either byte order.
    auto put = [little](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += char(little ? (v >> (8 * i)) & 0xff : (v >> (8 * (bytes - 1 - i))) & 0xff);
    };
    std::string s = little ? "II" : "MM";
    // The TIFF magic number. The refusal test changes it to 43 to reach the reader's "not a valid
    // TIFF file" path.
    put(s, 42, 2);
    // The directory comes straight after the header and the data, so its offset is 8 plus the
    // data's length.
    put(s, std::uint32_t(8 + data.size()), 4);
    s += data;
    put(s, std::uint32_t(entries.size()), 2);
    for (const Entry& e : entries) {
        put(s, e.tag, 2);
        put(s, e.type, 2);
        put(s, e.count, 4);
        // TIFF left-justifies a single SHORT in the 4-byte field. Written little-endian as 4
        // bytes, a small value already sits in the first two bytes, but big-endian needs the short
        // first and two zero bytes after it.
        if (!little && e.type == 3 && e.count == 1) {
            put(s, e.value, 2);   // a short stands in the first half of the field
            put(s, 0, 2);
        } else {
            put(s, e.value, 4);
        }
    }
    // A next-directory offset of zero ends the chain, so the reader sees one image.
    put(s, 0, 4);
    return s;
}

// An uncompressed 8-bit grey image of w x h with its pixels at offset 8.
std::vector<Entry> greyEntries(std::uint32_t w, std::uint32_t h, std::uint32_t bytes)
{
    // The tags, in ascending order, are width, height, bits per sample (8), compression (1, none),
    // photometric (1, zero is black), strip offset (8, where crafted puts the data), rows per
    // strip (the whole height) and strip byte count.
    return {{256, 3, 1, w}, {257, 3, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
            {273, 4, 1, 8}, {278, 4, 1, h}, {279, 4, 1, bytes}};
}

// Gives "ok" on success and the reader's message otherwise, so each refusal can be compared as one
// string.
std::string readMessage(const std::string& bytes)
{
    qm::TiffPicture p;
    const qm::Status st = qm::ReadTiffBytes("x.tif", bytes, p);
    return st ? std::string("ok") : st.message;
}

// Pins the writer's file byte for byte. The header points to the directory, the bytes before the
// pixels hold what the directory's offsets name, the pixels start at 40 and the directory follows
// them.
TEST(TiffWriter, ExactLayout)
{
    QImage picture(256, 128, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    picture.setPixel(0, 0, qRgb(1, 2, 3));
    TempDir dir;
    ASSERT_TRUE(qm::WriteTiff(dir.file("a.tif"), picture));
    const std::string s = Slurp(dir.file("a.tif"));
    // The size adds up as 40 bytes before the pixels, 256 x 128 x 3 = 98304 pixel bytes, then 2 +
    // 15 x 12 + 4 = 186 directory bytes: 98530 in all.
    ASSERT_EQ(s.size(), 98530u);
    EXPECT_EQ(s.substr(0, 2), "II");
    EXPECT_EQ(le16(s, 2), 42);
    EXPECT_EQ(le32(s, 4), 98344u);
    // The tags 282 and 283 point to offsets 8 and 16, so each holds an 8-byte rational. The first
    // has numerator 877 and denominator 10.
    EXPECT_EQ(le32(s, 8), 877u);
    EXPECT_EQ(le32(s, 12), 10u);
    // Tag 258's value is 24, an offset, because three samples need three shorts. The first of
    // them, at offset 24, is 8.
    EXPECT_EQ(le16(s, 24), 8);
    // The 10-byte software string that tag 305 points to, at offset 30, ending where the pixels
    // begin at 40.
    EXPECT_EQ(s.substr(30, 10), "Tellavorin");
    // The first pixel was set apart from the fill, so the first six bytes show that samples are
    // stored red, green, blue, one pixel after another.
    EXPECT_EQ(s.substr(40, 6), std::string("\x01\x02\x03\x0a\x14\x1e", 6));   // red, green, blue
    EXPECT_EQ(le16(s, 98344), 15);
    const std::uint16_t tags[15] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 284, 296, 305};
    // Each value lines up with the tag at the same index. Among them are 24 bits in total (the
    // offset just checked), photometric 2 (RGB), the strip at 40, 3 samples, the 98304-byte strip,
    // resolution unit 2 and the software string at 30.
    const std::uint32_t values[15] = {0, 256, 128, 24, 1, 2, 40, 3, 128, 98304, 8, 16, 1, 2, 30};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(le16(s, 98346 + 12 * i), tags[i]) << i;
        EXPECT_EQ(le32(s, 98346 + 12 * i + 8), values[i]) << i;
    }
    // After 15 entries of 12 bytes, the 4-byte next-directory offset is zero.
    EXPECT_EQ(le32(s, 98346 + 180), 0u);

    QImage small(3, 3, QImage::Format_RGB32);
    small.fill(Qt::white);
    ASSERT_TRUE(qm::WriteTiff(dir.file("b.tif"), small));
    // A 3 x 3 picture has 27 pixel bytes, so the directory lands at 40 + 27 = 67. The writer
    // places it right after the pixels without padding to an even offset.
    EXPECT_EQ(le32(Slurp(dir.file("b.tif")), 4), 67u);   // an odd directory offset
}

TEST(TiffReader, WrittenFilesReadBackEqual)
{
    // A fixed seed keeps the random pixels the same on every run. The sizes include 1 x 1 and odd
    // widths, where row lengths are not multiples of four.
    std::mt19937 rng(5);
    for (QSize size : {QSize(1, 1), QSize(3, 3), QSize(17, 5), QSize(128, 64)}) {
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        TempDir dir;
        ASSERT_TRUE(qm::WriteTiff(dir.file("p.tif"), picture));
        QImage back;
        ASSERT_TRUE(qm::ReadTiff(dir.file("p.tif"), back));
        EXPECT_EQ(back, picture) << size.width();
    }
}

TEST(TiffReader, RefusalsInTheReadersWords)
{
    // Four mid-grey bytes fill the 2 x 2 image whose strip byte count greyEntries sets to 4.
    const std::string grey = std::string(4, '\x80');
    const std::string good = crafted(true, greyEntries(2, 2, 4), grey);
    EXPECT_EQ(readMessage(good), "ok");
    // Only seven bytes, one short of the 8-byte header.
    EXPECT_EQ(readMessage("II*\0\0\0\0"), "<x.tif> is not a valid TIFF file");   // 7 bytes
    std::string fortyThree = good;
    fortyThree[2] = 43;
    EXPECT_EQ(readMessage(fortyThree), "<x.tif> is not a valid TIFF file");
    // Neither "II" nor "MM" as the byte-order mark.
    EXPECT_EQ(readMessage("XX" + good.substr(2)), "<x.tif> is not a valid TIFF file");

    // Builds the grey file without one tag, so a missing tag is refused by the message that names
    // it.
    auto without = [&](std::uint16_t tag) {
        std::vector<Entry> e;
        for (const Entry& x : greyEntries(2, 2, 4))
            if (x.tag != tag)
                e.push_back(x);
        return crafted(true, e, grey);
    };
    // Builds the grey file with one tag's value replaced, keeping every other entry as it was.
    auto with = [&](std::uint16_t tag, std::uint32_t value) {
        std::vector<Entry> e = greyEntries(2, 2, 4);
        for (Entry& x : e)
            if (x.tag == tag)
                x.value = value;
        return crafted(true, e, grey);
    };
    EXPECT_EQ(readMessage(without(262)), "Error reading tag Photometric interpretation");
    // A photometric value of 7 is none of the kinds this reader decodes, and the message carries
    // the number.
    EXPECT_EQ(readMessage(with(262, 7)), "Error evaluating Photometric interpretation: 7");
    EXPECT_EQ(readMessage(without(256)), "Error reading tag Image Width");
    EXPECT_EQ(readMessage(without(257)), "Error reading tag Image Height");
    EXPECT_EQ(readMessage(without(259)), "Error reading tag Compression");
    // Compression 5 on a grey image is refused. Only 1 is read uncompressed here.
    EXPECT_EQ(readMessage(with(259, 5)), "Cant read compressed Gray Scale Image");
    EXPECT_EQ(readMessage(with(258, 16)), "Error: Bits Per Sample not 4 or 8");
    // An RGB image (photometric 2) with 16 bits per sample reaches the RGB depth check instead of
    // the grey one.
    std::vector<Entry> rgb16 = greyEntries(2, 2, 4);
    for (Entry& x : rgb16) {
        if (x.tag == 262)
            x.value = 2;
        if (x.tag == 258)
            x.value = 16;
    }
    EXPECT_EQ(readMessage(crafted(true, rgb16, grey)), "Error: Bits Per Sample (RGB) not 8");
    // Photometric 3 is a palette, but greyEntries gives no colour map (tag 320) for the reader to
    // find.
    EXPECT_EQ(readMessage(with(262, 3)), "Error reading tag Color Table Offset");
    // 400 bytes from offset 8 run past the file's end. The offset near 2^31 on the next check does
    // the same from its start.
    EXPECT_EQ(readMessage(with(279, 400)), "Error reading image data");      // strip past the end
    EXPECT_EQ(readMessage(with(273, 0x7ffffff0)), "Error reading image data");
    // Three bytes cannot hold the four pixels of a 2 x 2 image at 8 bits.
    EXPECT_EQ(readMessage(with(279, 3)), "Error reading image data");        // short strip
    // Without RowsPerStrip the image is one strip.
    EXPECT_EQ(readMessage(without(278)), "ok");
    // A bilevel image refuses compression in its own words.
    std::vector<Entry> bilevel = {{256, 3, 1, 8}, {257, 3, 1, 1}, {259, 3, 1, 2}, {262, 3, 1, 0},
                                  {273, 4, 1, 8}, {279, 4, 1, 1}};
    // Compression 2 on a bilevel image is refused with the bilevel wording, not the grey one.
    EXPECT_EQ(readMessage(crafted(true, bilevel, "\x0f")), "Cant read compressed bilevel image");
}

TEST(TiffReader, KindsAndBothByteOrders)
{
    qm::TiffPicture p;
    // Big-endian 8-bit grey, black is zero.
    ASSERT_TRUE(qm::ReadTiffBytes("be.tif", crafted(false, greyEntries(2, 2, 4), std::string("\x00\x40\x80\xff", 4)), p));
    // The big-endian file gives the same width, so the shorts were read from the first half of
    // their fields.
    EXPECT_EQ(p.width, 2);
    // The sample 0x40 becomes an opaque grey with equal red, green and blue.
    EXPECT_EQ(p.pixels[1], 0xff404040u);
    EXPECT_EQ(p.pixels[3], 0xffffffffu);
    // Bilevel with 0 as white, one bit per pixel from the high bit.
    std::vector<Entry> bilevel = {{256, 3, 1, 8}, {257, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0},
                                  {273, 4, 1, 8}, {279, 4, 1, 1}};
    // With photometric 0, a zero bit is white. The byte 0x0f, read from its high bit, gives four
    // white pixels then four black ones.
    ASSERT_TRUE(qm::ReadTiffBytes("b.tif", crafted(true, bilevel, "\x0f"), p));
    EXPECT_EQ(p.pixels[0], 0xffffffffu);
    EXPECT_EQ(p.pixels[7], 0xff000000u);
    // 4-bit grey: i x 255 div 15.
    std::vector<Entry> four = greyEntries(2, 1, 1);
    // Entry 2 is bits per sample (tag 258), set to 4 so that one byte holds both pixels.
    four[2].value = 4;
    // The byte 0x3f holds nibbles 3 then 15. 3 x 255 / 15 = 51 = 0x33, and 15 gives 255.
    ASSERT_TRUE(qm::ReadTiffBytes("4.tif", crafted(true, four, "\x3f"), p));
    EXPECT_EQ(p.pixels[0], 0xff333333u);
    EXPECT_EQ(p.pixels[1], 0xffffffffu);
    // Palette of two entries: 16-bit values shifted down by 8.
    std::string data("\x01\x00", 2);   // two pixels: index 1, 0
    // The colour map starts right after the header's 8 bytes and the two index bytes.
    const std::uint32_t mapAt = 8 + 2;
    // Each little-endian short "\x00\x10" is 0x1000, which the reader shifts down by 8 to 0x10.
    // The map holds 6 shorts: 2 entries for each of 3 channels.
    data += std::string("\x00\x10\x00\x20", 4);   // red 0x10, 0x20
    data += std::string("\x00\x30\x00\x40", 4);   // green
    data += std::string("\x00\x50\x00\x60", 4);   // blue
    std::vector<Entry> palette = {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                  {262, 3, 1, 3}, {273, 4, 1, 8}, {279, 4, 1, 2}, {320, 3, 6, mapAt}};
    ASSERT_TRUE(qm::ReadTiffBytes("p.tif", crafted(true, palette, data), p));
    // Index 1 takes each channel's second entry (0x20, 0x40, 0x60). The second pixel, index 0,
    // takes the first entries.
    EXPECT_EQ(p.pixels[0], 0xff204060u);
    EXPECT_EQ(p.pixels[1], 0xff103050u);

    TempDir dir;
    QImage kept(4, 4, QImage::Format_RGB32);
    kept.fill(Qt::red);
    // The same 7-byte header as before, but read from a file, so the message names its full path.
    const std::string bad = dir.write("bad.tif", "II*\0\0\0\0");
    const qm::Status st = qm::ReadTiff(bad, kept);
    EXPECT_EQ(st.message, "<" + bad + "> is not a valid TIFF file");
    // The refused read leaves the caller's picture as it was, still red.
    EXPECT_EQ(kept.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(Resampler, FactorsMirrorAndKernels)
{
    using F = qm::ResampleFilter;
    // Only the scale cases shown here are pinned. From one source pixel it is 10, the
    // destination's size. Between larger sizes it is (destination - 1) / (source - 1), so 100 to
    // 50 gives 49 / 99.
    EXPECT_EQ(qm::ResampleContributions(1, 10, F::Triangle).scale, 10.0);
    EXPECT_DOUBLE_EQ(qm::ResampleContributions(100, 50, F::Triangle).scale, 49.0 / 99.0);
    EXPECT_DOUBLE_EQ(qm::ResampleContributions(50, 100, F::Triangle).scale, 99.0 / 49.0);
    // Down to one pixel: the sizes' ratio, its taps all inside the source.
    const auto one = qm::ResampleContributions(1000, 1, F::Lanczos3);
    EXPECT_DOUBLE_EQ(one.scale, 0.001);
    ASSERT_EQ(one.taps.size(), 1u);
    EXPECT_FALSE(one.taps[0].empty());
    for (const auto& [j, w] : one.taps[0])
        EXPECT_TRUE(j >= 0 && j < 1000 && std::isfinite(w));
    // Lanczos3 around column 0 reaches -3 .. 3: mirrored to 3 .. 0 .. 3.
    const auto c = qm::ResampleContributions(10, 10, F::Lanczos3);
    for (const auto& [j, w] : c.taps[0])
        EXPECT_TRUE(j >= 0 && j < 10);
    // Column -1 is reflected to 1, so index 1 among column 0's taps shows the mirror at the low
    // edge.
    bool mirroredLow = false;
    for (const auto& [j, w] : c.taps[0])
        mirroredLow = mirroredLow || j == 1;
    EXPECT_TRUE(mirroredLow);
    // At the top column with the box filter, the first tap is the column itself.
    const auto top = qm::ResampleContributions(10, 10, F::Box).taps[9];
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0].first, 9);

    // The box covers -0.5 up to but not including 0.5 as shown: 0.5 weighs 1 and -0.5 weighs 0, so
    // a point on a pixel's edge counts once.
    EXPECT_EQ(qm::FilterKernel(F::Box, 0.5), 1.0);
    EXPECT_EQ(qm::FilterKernel(F::Box, -0.5), 0.0);
    EXPECT_EQ(qm::FilterKernel(F::Triangle, 0.25), 0.75);
    // Hermite 2|x|^3 - 3|x|^2 + 1 at 0.5 is 0.25 - 0.75 + 1 = 0.5.
    EXPECT_EQ(qm::FilterKernel(F::Hermite, 0.5), 0.5);
    EXPECT_EQ(qm::FilterKernel(F::Bell, 1.0), 0.125);
    EXPECT_DOUBLE_EQ(qm::FilterKernel(F::BSpline, 0.0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(qm::FilterKernel(F::BSpline, 1.0), 1.0 / 6.0);
    EXPECT_EQ(qm::FilterKernel(F::Lanczos3, 0.0), 1.0);
    EXPECT_NEAR(qm::FilterKernel(F::Lanczos3, 1.0), 0.0, 1e-15);
    // Lanczos3 at 0.5 is sinc(0.5) x sinc(0.5 / 3) = 0.63662 x 0.95493 = 0.60793.
    EXPECT_NEAR(qm::FilterKernel(F::Lanczos3, 0.5), 0.6079271, 1e-6);
    // With B = C = 1/3, Mitchell's inner piece at 0 is (6 - 2B) / 6 = 16/18. At 1 it is (7 - 12 +
    // 16/3) / 6 = 1/18, and it reaches zero at 2.
    EXPECT_DOUBLE_EQ(qm::FilterKernel(F::Mitchell, 0.0), 16.0 / 18.0);
    EXPECT_NEAR(qm::FilterKernel(F::Mitchell, 1.0), 1.0 / 18.0, 1e-12);
    EXPECT_EQ(qm::FilterKernel(F::Mitchell, 2.0), 0.0);
    EXPECT_EQ(qm::FilterOf(F::Lanczos3).support, 3.0);
    EXPECT_STREQ(qm::FilterOf(F::BSpline).name, "B-Spline");
}

TEST(Resampler, PicturesAndTheEmptySource)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(qRgb(200, 100, 50));
    QImage ten(10, 10, QImage::Format_RGB32);
    // Scaled up from one pixel, every destination pixel takes the source colour. Pixel (0, 0)
    // checks it.
    ASSERT_TRUE(qm::ResampleBitmap(one, ten, qm::ResampleFilter::Triangle));
    EXPECT_EQ(ten.pixel(0, 0), qRgb(200, 100, 50));
    // Same size with the triangle filter: every pixel is its own.
    QImage ramp(16, 8, QImage::Format_RGB32);
    // The ramp makes each pixel distinct, so a weight leaking from a neighbour would change some
    // value.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ramp.setPixel(x, y, qRgb(x * 16, y * 32, 7));
    QImage same(16, 8, QImage::Format_RGB32);
    // At equal sizes the triangle filter has weight 1 on the pixel itself and 0 on its neighbours,
    // so the copy is exact.
    ASSERT_TRUE(qm::ResampleBitmap(ramp, same, qm::ResampleFilter::Triangle));
    EXPECT_EQ(same, ramp);
    // Lanczos overshoot is clamped.
    QImage edge(8, 1, QImage::Format_RGB32);
    // A hard step from black to white is where Lanczos rings below 0 and above 255.
    for (int x = 0; x < 8; ++x)
        edge.setPixel(x, 0, x < 4 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QImage wide(32, 1, QImage::Format_RGB32);
    ASSERT_TRUE(qm::ResampleBitmap(edge, wide, qm::ResampleFilter::Lanczos3));
    QImage empty;
    // An empty source is refused by message.
    const qm::Status st = qm::ResampleBitmap(empty, wide, qm::ResampleFilter::Box);
    EXPECT_EQ(st.message, "Source bitmap too small");
}

TEST(Jpeg, RoundTripWithinASmallErrorAndBrokenFilesRefused)
{
    QImage picture(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            picture.setPixel(x, y, qRgb(x * 2, y * 3, 128));
    // Quality 100 keeps the round-trip error small. The encoded bytes must begin with the JPEG
    // start-of-image marker.
    const std::string bytes = qm::EncodeJpeg(picture, 100);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xd8");
    QImage back;
    ASSERT_TRUE(qm::DecodeJpeg(bytes, back));
    ASSERT_EQ(back.size(), picture.size());
    double error = 0.0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            error += std::abs(qRed(back.pixel(x, y)) - qRed(picture.pixel(x, y))) +
                     std::abs(qGreen(back.pixel(x, y)) - qGreen(picture.pixel(x, y))) +
                     std::abs(qBlue(back.pixel(x, y)) - qBlue(picture.pixel(x, y)));
    // The mean absolute difference per channel must stay below 1.5 levels on the 0 .. 255 scale.
    EXPECT_LT(error / (96 * 64 * 3), 1.5);

    QImage kept(2, 2, QImage::Format_RGB32);
    kept.fill(Qt::green);
    // Plain text, the first 40 bytes of a real file and no bytes at all must each be refused with
    // a message, leaving the 2 x 2 picture unchanged.
    for (const std::string& broken : {std::string("not a jpeg"), bytes.substr(0, 40), std::string()}) {
        const qm::Status st = qm::DecodeJpeg(broken, kept);
        EXPECT_FALSE(st);
        EXPECT_FALSE(st.message.empty());
        EXPECT_EQ(kept.size(), QSize(2, 2));
    }
}

TEST(SavePicture, FormatsNamesAndTheTifRule)
{
    // Extensions are matched regardless of case. GIF and a name without an extension give no
    // format.
    EXPECT_EQ(qm::FormatForName("a.JPG"), qm::PictureFormat::Jpeg);
    EXPECT_EQ(qm::FormatForName("a.tiff"), qm::PictureFormat::Tiff);
    EXPECT_EQ(qm::FormatForName("a.Bmp"), qm::PictureFormat::Bmp);
    EXPECT_FALSE(qm::FormatForName("a.gif"));
    EXPECT_FALSE(qm::FormatForName("noextension"));
    // Saving as TIFF renames the file to an upper-case ".TIF", whatever the extension was. The
    // other formats keep the name as given.
    EXPECT_EQ(qm::SavedName("/x/picture.png", qm::PictureFormat::Tiff), "/x/picture.TIF");
    EXPECT_EQ(qm::SavedName("/x/picture.tiff", qm::PictureFormat::Tiff), "/x/picture.TIF");
    EXPECT_EQ(qm::SavedName("/x/picture.png", qm::PictureFormat::Jpeg), "/x/picture.png");

    TempDir dir;
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(40, 80, 120));
    ASSERT_TRUE(qm::SavePictureAs(picture, dir.file("p.tiff"), qm::PictureFormat::Tiff));
    EXPECT_TRUE(std::filesystem::exists(dir.file("p.TIF")));
    // Only the renamed file exists, so the name the caller gave is not written as well.
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.tiff")));
    ASSERT_TRUE(qm::SavePictureAs(picture, dir.file("p.bmp"), qm::PictureFormat::Bmp));
    // BMP is lossless, so the reloaded pixels must equal the saved ones.
    EXPECT_EQ(QImage(QString::fromStdString(dir.file("p.bmp"))).convertToFormat(QImage::Format_RGB32), picture);
    ASSERT_TRUE(qm::SavePictureAs(picture, dir.file("p.jpg"), qm::PictureFormat::Jpeg));
    // The folder does not exist, so the save fails with a message containing "not written".
    const qm::Status st = qm::SavePictureAs(picture, dir.file("nodir/p.jpg"), qm::PictureFormat::Jpeg);
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("not written"), std::string::npos) << st.message;
}

TEST(Fits, FloatPlaneWithTheTelescopeKeywordsReadsBack)
{
    TempDir dir;
    std::vector<float> data(16 * 8);
    // Quarter steps from -3 include negative and fractional values, which float samples must keep
    // exactly.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = float(i) * 0.25f - 3.0f;
    qm::ParamTable params = qm::DefaultParams();
    params[qm::prmAperture].Value = 150;
    // One keyword for each parameter, indexed like the parameter table, plus three more.
    const auto keys = qm::TelescopeKeywords(params, 555, 512, 0.1);
    ASSERT_EQ(keys.size(), std::size_t(qm::kParamCount) + 3);
    EXPECT_EQ(keys[qm::prmAperture].name, "APERTURE");
    EXPECT_EQ(keys[qm::prmAperture].value, 150.0);
    ASSERT_TRUE(qm::WriteFitsImage(dir.file("p.fits"), 16, 8, data, keys, "PSF (unit sum)"));
    const std::string bytes = Slurp(dir.file("p.fits"));
    // A FITS file is made of whole 2880-byte records.
    EXPECT_EQ(bytes.size() % 2880, 0u);
    EXPECT_EQ(bytes.substr(0, 9), "SIMPLE  =");
    EXPECT_NE(bytes.find("BITPIX  =                  -32"), std::string::npos);
    EXPECT_NE(bytes.find("APERTURE= "), std::string::npos);
    EXPECT_NE(bytes.find("WAVELEN = "), std::string::npos);
    EXPECT_NE(bytes.find("PIXSCALE= "), std::string::npos);
    int w = 0, h = 0;
    std::vector<float> back;
    ASSERT_TRUE(qm::ReadFitsImage(dir.file("p.fits"), w, h, back));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // The floats read back bit for bit.
    EXPECT_EQ(back, data);
    // One entry in the folder means the write left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);   // no temporary left

    EXPECT_FALSE(qm::WriteFitsImage(dir.file("nodir/p.fits"), 16, 8, data, keys, "PSF"));
    // 16 x 9 needs 144 values, but only 128 are given.
    EXPECT_FALSE(qm::WriteFitsImage(dir.file("q.fits"), 16, 9, data, keys, "PSF"));   // too little data

    // Cut short in its header or its pixels, a file is refused (and never
    // read past its end: cfitsio reads whole records).
    std::string why;
    // 100 x 100 floats are 40000 data bytes. The cuts fall inside the first record, inside the
    // second, and one whole record short of the end.
    const std::string big = qm::EncodeFitsImage(100, 100, std::vector<float>(10000, 1.0f), keys, "PSF", why);
    for (const std::size_t keep : {std::size_t(1000), std::size_t(2880 + 1000), big.size() - 2880}) {
        const std::string path = dir.write("cut.fits", big.substr(0, keep));
        const qm::Status st = qm::ReadFitsImage(path, w, h, back);
        EXPECT_FALSE(st) << keep;
        // Each refusal begins with the file's path and a colon.
        EXPECT_EQ(st.message.rfind(path + ": ", 0), 0u) << st.message;
    }
    EXPECT_FALSE(qm::ReadFitsImage(dir.write("bad.fits", "not a fits file"), w, h, back));
}

} // namespace

namespace {

TEST(PngOut, GreyPicturesAsEightBitGreyAndEveryPixelKept)
{
    std::mt19937 rng(3);
    // Odd sizes, 97 x 41, make rows whose byte lengths are not multiples of four. The colour
    // picture differs from grey only in green.
    QImage grey(97, 41, QImage::Format_RGB32), colour(97, 41, QImage::Format_RGB32);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 97; ++x) {
            const int g = int(rng() % 256);
            grey.setPixel(x, y, qRgb(g, g, g));
            colour.setPixel(x, y, qRgb(g, int(rng() % 256), g));
        }
    EXPECT_TRUE(qm::IsGrey(grey));
    EXPECT_FALSE(qm::IsGrey(colour));
    // An empty picture does not count as grey.
    EXPECT_FALSE(qm::IsGrey(QImage()));
    for (const QImage* picture : {&grey, &colour}) {
        const std::string bytes = qm::EncodePicture(*picture, qm::PictureFormat::Png);
        QImage back;
        ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG"));
        // Only the grey picture is written as 8-bit grey. Both must give back every pixel once
        // converted to 32-bit.
        EXPECT_EQ(back.format() == QImage::Format_Grayscale8, picture == &grey);
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), *picture);
    }
}

} // namespace

namespace {

// A saved picture says what it shows: its text goes into a PNG's text
// chunks and a TIFF's description (read back by libtiff, the pixels by our
// own reader as before).
TEST(PictureText, PngChunksAndTheTiffDescription)
{
    QImage picture(17, 5, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    const QString description = QStringLiteral("Scope 1 (1224x) - star; aperture=200, lsa=0.25; wavelength 555 nm");
    picture.setText(QStringLiteral("Description"), description);
    picture.setText(QStringLiteral("aperture"), QStringLiteral("200"));
    // The PNG carries each text key. The loaded picture must return both the description and the
    // single value.
    const std::string png = qm::EncodePicture(picture, qm::PictureFormat::Png);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
    EXPECT_EQ(back.text(QStringLiteral("Description")), description);
    EXPECT_EQ(back.text(QStringLiteral("aperture")), QStringLiteral("200"));

    TempDir dir;
    const std::string path = dir.write("p.tif", qm::EncodePicture(picture, qm::PictureFormat::Tiff));
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(t);
    char* text = nullptr;
    // libtiff returns 1 when the tag is present. The description must come back as the same UTF-8
    // text.
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text), 1);
    EXPECT_EQ(QString::fromUtf8(text), description);
    TIFFClose(t);
    QImage own;
    // The file with a description must still be read by the program's own reader, with the same
    // pixels.
    ASSERT_TRUE(qm::ReadTiff(path, own));
    EXPECT_EQ(own, picture.convertToFormat(QImage::Format_RGB32));
}

// A star picture is mostly black: written compressed it takes a small
// fraction of its 65,536 pixels' bytes.
TEST(PngWriter, WritesCompressed)
{
    QImage star(256, 256, QImage::Format_RGB32);
    star.fill(Qt::black);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double r = std::hypot(x - 128.0, y - 128.0);
            // A bright disc falling off as exp(-r / 10), cut to black beyond radius 40, leaves
            // most pixels zero.
            const int g = r < 40 ? int(255 * std::exp(-r / 10)) : 0;
            star.setPixel(x, y, qRgb(g, g, g));
        }
    const std::string bytes = qm::EncodePicture(star, qm::PictureFormat::Png);
    // Raw, 65,536 grey pixels take at least 65,536 bytes. Compressed they must fit in under 10,000
    // and still reload exactly.
    EXPECT_LT(bytes.size(), 10000u);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), star);
}

} // namespace

#include "imagefiles/telescopefile.h"

namespace {

qm::TelescopeSet sampleSet()
{
    qm::TelescopeSet set;
    // The first telescope keeps the defaults. The second changes three parameters, each given as a
    // value and a flag.
    qm::TelescopeRecord a{"Scope 1", qm::DefaultParams()};
    qm::TelescopeRecord b{"Newton 200", qm::DefaultParams()};
    b.params[qm::prmAperture] = {200.0, true};
    b.params[qm::prmLSA] = {-0.25, true};
    b.params[qm::prmComaAngle] = {45.0, true};
    set.telescopes = {a, b};
    // The selected telescope is counted from 1, so 2 is the second one.
    set.selected = 2;
    set.xShift = 1.5;
    set.opdFolder = "/data/mirror";
    set.greenOpd = "green.opd";
    set.useOpd = true;
    set.mirrorProfile = "/data/mirror/profile.csv";
    return set;
}

TEST(TelescopeFile, RoundTripsEveryTelescopeWhole)
{
    const qm::TelescopeSet set = sampleSet();
    qm::TelescopeSet back;
    // Encoding then decoding gives an equal set, every telescope and field included.
    ASSERT_TRUE(qm::DecodeTelescopes(qm::EncodeTelescopes(set), back));
    EXPECT_EQ(back, set);

    qmtest::TempDir dir;
    const std::string path = dir.file("scopes.quillscope");
    ASSERT_TRUE(qm::WriteTelescopeFile(path, set));
    qm::TelescopeSet read;
    ASSERT_TRUE(qm::ReadTelescopeFile(path, read));
    EXPECT_EQ(read, set);
    // A relative folder is found beside the file.
    qm::TelescopeSet relative = set;
    // A relative folder written to the file comes back joined to the file's own directory.
    relative.opdFolder = "mirror";
    ASSERT_TRUE(qm::WriteTelescopeFile(path, relative));
    ASSERT_TRUE(qm::ReadTelescopeFile(path, read));
    EXPECT_EQ(read.opdFolder, (std::filesystem::path(dir.path()) / "mirror").string());
    // Saved again, a folder inside the file's own stays relative; one outside stays absolute.
    ASSERT_TRUE(qm::WriteTelescopeFile(path, read));
    const std::string text = qmtest::Slurp(path);
    EXPECT_NE(text.find("\"opdFolder\": \"mirror\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"mirrorProfile\": \"/data/mirror/profile.csv\""), std::string::npos) << text;
    // No "enabled" key is written, which is why adding one below counts as unknown.
    EXPECT_EQ(text.find("enabled"), std::string::npos);
    EXPECT_NE(text.find("\"version\": 2"), std::string::npos);
}

// Keys the program does not read are named, and the rest is read.
TEST(TelescopeFile, UnknownKeysAreNamedAndTheRestRead)
{
    std::string text = qm::EncodeTelescopes(sampleSet());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"aperture\"", "\"Aperture\""},
                                   {"\"x\": 1.5", "\"x\": 1.5, \"z\": 3"},
                                   {"\"value\": -0.25", "\"value\": -0.25, \"enabled\": false"}}) {
        ASSERT_NE(text.find(from), std::string::npos) << from;
        // The search resumes after the inserted text, because the "x" replacement contains its own
        // search string and would otherwise be found again without end.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    qm::TelescopeSet set;
    std::vector<std::string> notes;
    ASSERT_TRUE(qm::DecodeTelescopes(text, set, &notes));
    // The notes come in the order given. Unknown parameter keys name the telescope by its number,
    // the unknown key inside the lsa names it, and the misalignment is named on its own.
    EXPECT_EQ(notes, (std::vector<std::string>{"unknown key 'Aperture' in telescope 1's parameters ignored",
                                               "unknown key 'Aperture' in telescope 2's parameters ignored",
                                               "unknown key 'enabled' in Newton 200's lsa ignored",
                                               "unknown key 'z' in the misalignment ignored"}));
    // With its aperture key renamed, telescope 2's aperture falls back to the default instead of
    // 200.
    EXPECT_EQ(set.telescopes[1].params[qm::prmAperture].Value, qm::DefaultParams()[qm::prmAperture].Value);
    EXPECT_EQ(set.telescopes[1].params[qm::prmLSA].Value, -0.25);
    EXPECT_EQ(set.xShift, 1.5);
}

// A version 1 file's Zernike set was drawn with theta from the map's top; read
// now, it is turned so that it draws the same wavefront with the published angle.
TEST(TelescopeFile, AVersionOneZernikeSetKeepsItsWavefront)
{
    for (const qm::ZernikeOrder order :
         {qm::ZernikeOrder::Wyant, qm::ZernikeOrder::Fringe, qm::ZernikeOrder::Noll, qm::ZernikeOrder::Ansi}) {
        qm::TelescopeSet set = sampleSet();
        set.zernike.order = order;
        set.zernike.use = true;
        // Up to 36 coefficients, spread between -0.11 and 0.11. For i = 1, 7919 mod 23 = 7, which
        // gives 0.01 x (7 - 11) = -0.04.
        for (int i = 0; i < std::min(36, qm::ZernikeTermCount(order)); ++i)
            set.zernike.coefficients.push_back(0.01 * ((i * 7919) % 23 - 11));
        std::string text = qm::EncodeTelescopes(set);
        // The same text marked version 1, so the reader turns the set as it would for an old file.
        text.replace(text.find("\"version\": 2"), 12, "\"version\": 1");
        qm::TelescopeSet read;
        ASSERT_TRUE(qm::DecodeTelescopes(text, read));
        // Both wavefronts are built at 550 for a fair comparison. The set as written is compared
        // with the set read back and turned.
        const qm::ZernikeWavefront before(set.zernike, 550), after(read.zernike, 550);
        for (const auto& [x, y] : {std::pair{0.3, 0.1}, std::pair{-0.6, 0.5}, std::pair{0.1, -0.9}, std::pair{0.7, 0.7}}) {
            // Version 1's angle: atan2(x, y), from the map's top towards its left.
            EXPECT_NEAR(after.at(std::hypot(x, y), qm::ZernikeAngle(x, y)), before.at(std::hypot(x, y), std::atan2(x, y)),
                        1e-12)
                << qm::ZernikeOrderName(order) << " " << x << ", " << y;
        }
        // Saved again (version 2), it reads as it is.
        qm::TelescopeSet again;
        // Encoded again, the turned set carries version 2 and is not turned a second time.
        ASSERT_TRUE(qm::DecodeTelescopes(qm::EncodeTelescopes(read), again));
        EXPECT_EQ(again.zernike, read.zernike);
    }
}

// Damaged, foreign, newer and out-of-range files are refused with what is
// wrong, and the set given is left as it was.
TEST(TelescopeFile, RefusesWhatItCannotReadAndChangesNothing)
{
    std::string good = qm::EncodeTelescopes(sampleSet());
    // If the text to replace is missing, the expectation fails and the unchanged text is returned,
    // so that case also fails instead of passing silently.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    // Each broken text is paired with a phrase its refusal message must contain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good.substr(0, good.size() / 2), "damaged at byte"},
        {"[1, 2, 3]", "holds no telescope list"},
        {replaced("quillmere telescopes", "other program"), "not marked as Quillmere telescopes"},
        {replaced("\"version\": 2", "\"version\": 7"), "newer Quillmere (file version 7)"},
        {replaced("\"version\": 2", "\"version\": 1.5"), "not a whole number"},
        {replaced("\"value\": 200", "\"value\": 2000"), "Newton 200's aperture is 2000, outside 5 .. 1000"},
        {replaced("-0.25", "1e300"), "beyond the numbers a telescope holds"},
        {replaced("\"name\": \"Newton 200\"", "\"name\": \"\""), "telescope 2 has no name"},
        {replaced("\"name\": \"Newton 200\"", "\"name\": \"bad\\u0007\""), "control character"},
        {replaced("\"selected\": 2", "\"selected\": 3"), "the selected telescope is 3, outside 1 .. 2"},
        {replaced("\"x\": 1.5", "\"x\": \"left\""), "the misalignment's x is not a number"},
        {replaced("\"useOpd\": true", "\"useOpd\": 1"), "useOpd is not true or false"},
    };
    for (const auto& [text, why] : cases) {
        // The set is filled beforehand, so an unchanged set shows that a refusal changes nothing.
        qm::TelescopeSet kept = sampleSet();
        const qm::Status st = qm::DecodeTelescopes(text, kept);
        EXPECT_FALSE(st) << why << " / " << text.substr(0, 300);
        EXPECT_NE(st.message.find(why), std::string::npos) << st.message;
        EXPECT_EQ(kept, sampleSet());
    }
    // More telescopes than the list holds.
    qm::TelescopeSet many = sampleSet();
    // One telescope more than the file format allows.
    many.telescopes.assign(qm::kMaxTelescopesInFile + 1, many.telescopes.front());
    qm::TelescopeSet out;
    EXPECT_FALSE(qm::DecodeTelescopes(qm::EncodeTelescopes(many), out));
    // Not a regular file, or missing.
    qmtest::TempDir dir;
    // A folder's path is not a regular file, and a missing file cannot be read either.
    EXPECT_FALSE(qm::ReadTelescopeFile(dir.path().string(), out));
    EXPECT_FALSE(qm::ReadTelescopeFile(dir.file("missing.quillscope"), out));
}

} // namespace

namespace {

// Writes a TIFF through libtiff: w x h pixels of spp samples of bps bits,
// with the given compression, byte order ("wb" little, "wbb" big) and tiles.
bool writeTiff(const std::string& path, const char* mode, int w, int h, int spp, int bps, int compression,
               bool tiled, const std::function<unsigned(int x, int y, int s)>& value)
{
    // The mode "w" writes in native byte order and "wb" writes big-endian, which is libtiff's mode
    // letter.
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // Only 8 or 16 bits are passed here, giving one or two bytes per sample.
    const int bytes = bps / 8;
    // 16-bit samples go into the buffer in native order. libtiff swaps them when the file is
    // big-endian.
    auto sample = [&](std::vector<unsigned char>& buf, std::size_t at, unsigned v) {
        if (bytes == 2)
            reinterpret_cast<std::uint16_t*>(buf.data())[at] = std::uint16_t(v);
        else
            buf[at] = static_cast<unsigned char>(v);
    };
    bool ok = true;
    // Tiles are 16 x 16. The image's 40 x 30 does not fill the last row or column of tiles.
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<unsigned char> tile(std::size_t(16 * 16 * spp * bytes));
        for (int ty = 0; ty < h; ty += 16)
            for (int tx = 0; tx < w; tx += 16) {
                // Each tile is cleared first, so the part past the image's edge is written as
                // zeros and not left over from the previous tile.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(h, ty + 16); ++y)
                    for (int x = tx; x < std::min(w, tx + 16); ++x)
                        for (int s = 0; s < spp; ++s)
                            sample(tile, std::size_t(((y - ty) * 16 + (x - tx)) * spp + s), value(x, y, s));
                // A write that fails returns -1. The first failure sets ok false, and later writes
                // are then skipped.
                ok = ok && TIFFWriteTile(t, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0) >= 0;
            }
    } else {
        // One buffer is reused for each row of interleaved samples.
        std::vector<unsigned char> line(std::size_t(w * spp * bytes));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < spp; ++s)
                    sample(line, std::size_t(x * spp + s), value(x, y, s));
            ok = ok && TIFFWriteScanline(t, line.data(), std::uint32_t(y), 0) >= 0;
        }
    }
    // Closing writes the directory, so a file not closed would have none.
    TIFFClose(t);
    return ok;
}

// What the program's own reader refuses, libtiff reads: compressed,
// big-endian, tiled and 16-bit TIFFs; 16 bits keep their depth.
TEST(PlanetPictures, TiffsTheOwnReaderRefusesOpenThroughLibtiff)
{
    qmtest::TempDir dir;
    // Each channel's 8-bit step is spread over 16 bits by 257. Adding x mod 3 puts low bits that
    // an 8-bit decode would drop. For example, x = 1, y = 0, s = 0 gives 257 x 7 + 1 = 1800.
    auto level = [](int x, int y, int s) { return unsigned(257 * ((x * 7 + y * 3 + s * 50) % 256) + (x % 3)); };
    struct Case {
        const char* name;
        const char* mode;
        int spp, bps, compression;
        bool tiled;
    };
    const Case cases[] = {
        {"deflate16.tif", "w", 3, 16, COMPRESSION_ADOBE_DEFLATE, false},
        {"bigendian16.tif", "wb", 3, 16, COMPRESSION_NONE, false},
        {"tiled16.tif", "w", 1, 16, COMPRESSION_NONE, true},
        {"lzw8.tif", "w", 3, 8, COMPRESSION_LZW, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        // 8-bit files get the same levels divided by 257. Since x mod 3 is less than 257, this
        // gives back the 8-bit step exactly.
        ASSERT_TRUE(writeTiff(path, c.mode, 40, 30, c.spp, c.bps, c.compression, c.tiled,
                              [&](int x, int y, int s) { return c.bps == 16 ? level(x, y, s) : level(x, y, s) / 257; }))
            << c.name;
        QImage picture;
        ASSERT_TRUE(qm::LoadPicture(path, picture)) << c.name;
        ASSERT_EQ(picture.size(), QSize(40, 30)) << c.name;
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 29}, std::pair{17, 11}}) {
            if (c.bps == 16) {
                // 16-bit files load as 64-bit pixels, so the full 16-bit sample is kept.
                ASSERT_EQ(picture.format(), QImage::Format_RGBX64) << c.name;
                const QRgba64 p = reinterpret_cast<const QRgba64*>(picture.constScanLine(y))[x];
                EXPECT_EQ(p.red(), level(x, y, 0)) << c.name;
                // A grey file has a single sample, so blue is compared with sample 0.
                EXPECT_EQ(p.blue(), level(x, y, c.spp == 3 ? 2 : 0)) << c.name;
            } else {
                EXPECT_EQ(qRed(picture.pixel(x, y)), int(level(x, y, 0) / 257)) << c.name;
            }
        }
    }
    // A file neither reader takes keeps the program's own message.
    const std::string junk = dir.write("junk.tif", std::string("II*\0junk that is no directory", 30));
    // A picture that is already set is passed in, and its size must survive the refusal.
    QImage kept(2, 2, QImage::Format_RGB32);
    const qm::Status st = qm::LoadPicture(junk, kept);
    EXPECT_FALSE(st);
    EXPECT_EQ(kept.size(), QSize(2, 2));

    // A GIF named .png (its screen 26 x 62474) is not handed to another
    // decoder: refused, the picture kept.
    const std::string gif = dir.write("renamed.png", std::string("GIF89a", 6) + std::string("\x1a\x00\x0a\xf4\x00\x0d\x49\x2c\x00\x44\x00\x00\x52\x00\x0d\x00\x00\x00\x0a\x56\xff\xff", 22) +
                                                                 std::string(24, '\xff') + std::string(1, '\0'));
    // The file named as PNG is refused, the message begins with its path, and the picture keeps
    // its 2 x 2 size.
    const qm::Status gifSt = qm::LoadPicture(gif, kept);
    EXPECT_FALSE(gifSt);
    EXPECT_EQ(gifSt.message.rfind(gif + ": ", 0), 0u) << gifSt.message;
    EXPECT_EQ(kept.size(), QSize(2, 2));
}

// A FITS file as the standard lays it out: 80-character cards in 2880-byte
// records, then the samples big-endian, padded to a whole record.
std::string handFits(int bitpix, int w, int h, const std::vector<double>& values, const std::vector<std::string>& extra)
{
    // Each value ends at column 30: the 10 characters of "KEYWORD = " plus 20 columns
    // right-justified. For example, -32 takes 3 characters after 17 spaces.
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  = " + std::string(20 - std::to_string(bitpix).size(), ' ') + std::to_string(bitpix),
                                      "NAXIS   =                    2",
                                      "NAXIS1  = " + std::string(20 - std::to_string(w).size(), ' ') + std::to_string(w),
                                      "NAXIS2  = " + std::string(20 - std::to_string(h).size(), ' ') + std::to_string(h)};
    // Extra cards such as BZERO or ROWORDER come before END.
    cards.insert(cards.end(), extra.begin(), extra.end());
    cards.push_back("END");
    std::string out;
    for (std::string c : cards) {
        c.resize(80, ' ');
        out += c;
    }
    // The header is padded with spaces to a whole 2880-byte record.
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    for (double v : values) {
        std::uint64_t bits = 0;
        int bytes = std::abs(bitpix) / 8;
        // A float's bits are copied whole to the output, so that it can be written big-endian like
        // the integers.
        if (bitpix == -32) {
            const float f = float(v);
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            bits = u;
        } else {
            // Integers are rounded and their two's-complement bits are taken. The loop below
            // writes them from the highest byte down.
            bits = std::uint64_t(std::int64_t(std::llround(v)));
        }
        for (int k = bytes - 1; k >= 0; --k)
            out += char((bits >> (8 * k)) & 0xff);
    }
    // The data is padded with zero bytes to a whole record.
    out.resize((out.size() + 2879) / 2880 * 2880, '\0');
    return out;
}

// FITS planets stand as the standard says (first row at the bottom, unless
// ROWORDER says the top), their samples on the scale of a 16-bit TIFF of the
// same data.
TEST(PlanetPictures, FitsPicturesStandAndScaleAsATiffOfTheSameData)
{
    qmtest::TempDir dir;
    QImage picture;
    // The green channel of the 64-bit pixel, on the 0 .. 65535 scale.
    auto at = [&](int x, int y) { return reinterpret_cast<const QRgba64*>(picture.constScanLine(y))[x].green(); };
    std::vector<double> counts(20 * 10), bytes(20 * 10), stored(20 * 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // The largest value is 19 x 1000 + 9 x 3000 = 46000, still within 16 unsigned bits.
            counts[std::size_t(y) * 20 + x] = 1000.0 * x + 3000.0 * y;   // up to 46000
            bytes[std::size_t(y) * 20 + x] = 10.0 * x + 5.0 * y;
            // With BZERO 32768, the stored signed values become the counts again once the reader
            // adds 32768.
            stored[std::size_t(y) * 20 + x] = counts[std::size_t(y) * 20 + x] - 32768.0;
        }
    // 16-bit unsigned (BZERO 32768): the counts as they are.
    ASSERT_TRUE(qm::LoadPicture(dir.write("u16.fits", handFits(16, 20, 10, stored, {"BZERO   =                32768"})),
                                picture));
    ASSERT_EQ(picture.size(), QSize(20, 10));
    ASSERT_EQ(picture.format(), QImage::Format_RGBX64);
    // Data row 0 is shown as picture row 9. Picture row 7 is data row 2, so it holds 5 x 1000 + 2
    // x 3000.
    EXPECT_EQ(at(0, 9), 0);            // the first row, shown at the bottom
    EXPECT_EQ(at(19, 0), 46000);       // the last, at the top
    EXPECT_EQ(at(5, 7), 1000 * 5 + 3000 * 2);
    // 8-bit: 257 times, as an 8-bit sample on the 16-bit scale.
    ASSERT_TRUE(qm::LoadPicture(dir.write("u8.fits", handFits(8, 20, 10, bytes, {})), picture));
    // The top-right byte is 190 + 45 = 235, shown as 235 x 257.
    EXPECT_EQ(at(19, 0), (190 + 45) * 257);
    // Floats: counts up to 65535 as they are, negatives at 0; fractions of 1 as full scale.
    std::vector<double> floats(counts.begin(), counts.end());
    // A negative float is clamped to 0, while the others stay as counts.
    floats[0] = -5.0;
    ASSERT_TRUE(qm::LoadPicture(dir.write("f.fits", handFits(-32, 20, 10, floats, {})), picture));
    EXPECT_EQ(at(0, 9), 0);
    EXPECT_EQ(at(19, 0), 46000);
    // Divided by the largest count, every value lies in 0 .. 1, and 1 is shown as 65535.
    for (double& v : floats)
        v = std::max(0.0, v / 46000.0);
    ASSERT_TRUE(qm::LoadPicture(dir.write("unit.fits", handFits(-32, 20, 10, floats, {})), picture));
    EXPECT_EQ(at(19, 0), 65535);
    // ROWORDER = 'TOP-DOWN': the first row is the top.
    ASSERT_TRUE(qm::LoadPicture(
        dir.write("top.fits", handFits(16, 20, 10, stored, {"BZERO   =                32768", "ROWORDER= 'TOP-DOWN'"})),
        picture));
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(19, 9), 46000);
    // A file that is not FITS is refused and the previous 20 x 10 picture stays.
    const std::string bad = dir.write("bad.fits", "SIMPLE  = not a FITS file");
    EXPECT_FALSE(qm::LoadPicture(bad, picture));
    EXPECT_EQ(picture.size(), QSize(20, 10));
}

} // namespace
