/*
 * Writes uncompressed 8-bit RGB pictures as little-endian TIFF, and reads the first picture of a
 * TIFF file. TFileTiff::parse checks the header and follows the directory chain, keeping each
 * directory's entries and its strips as offset and byte-count pairs. ReadTiffBytes then takes
 * directory 0 through readLayout (model and bits), readColourTable, the size limits, gatherStrips
 * and decodeRows, giving opaque ARGB pixels. Only uncompressed data in one plane of strips is
 * decoded; anything else is refused with a message.
 */
#include "imagefiles/tiff.h"

#include "imagefiles/picturelimits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

namespace qm {

namespace {

// The TIFF tag numbers this writer and reader use.
enum Tag : std::uint16_t {
    NewSubfileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    ImageDescription = 270,
    StripOffsets = 273,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    ResolutionUnit = 296,
    Software = 305,
    ColorMap = 320,
};

// TIFF field types used in the directory entries.
enum Type : std::uint16_t { tASCII = 2, tSHORT = 3, tLONG = 4, tRATIONAL = 5 };

// Always little-endian, matching the "II" the writer puts at the start.
void put16(std::string& s, std::uint16_t v)
{
    s += char(v & 0xff);
    s += char(v >> 8);
}

void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xff);
}

} // namespace

std::string WriteTiffBytes(int width, int height, const std::uint8_t* rgb, const std::string& description)
{
    // Negative sizes become 0, giving a picture with no pixel bytes.
    const std::uint32_t w = std::uint32_t(std::max(0, width)), h = std::uint32_t(std::max(0, height));
    const std::uint32_t pixelBytes = 3 * w * h;
    std::string s;
    s.reserve(226 + pixelBytes);
    // The header's directory offset points just past the pixels, at 40 + pixelBytes.
    s += "II";
    put16(s, 42);
    put32(s, 40 + pixelBytes);
    // The X resolution rational is at byte 8 and the Y resolution rational at byte 16; the
    // XResolution and YResolution entries below point there.
    put32(s, 877);
    put32(s, 10);
    put32(s, 877);
    put32(s, 10);
    // The three 8-bit sample sizes do not fit in a 4-byte field, so they lie at byte 24, where
    // BitsPerSample points.
    put16(s, 8);
    put16(s, 8);
    put16(s, 8);
    // A 10-byte software name at byte 30, with no terminating NUL, so the pixels begin at byte 40.
    s += "Tellavorin";
    // rgb must hold 3 * width * height bytes, row after row with no padding.
    s.append(reinterpret_cast<const char*>(rgb), pixelBytes);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // One strip holds every row, so RowsPerStrip is h. The 226 reserved above is 40 header bytes,
    // the 2-byte entry count, 15 entries of 12 bytes and the 4-byte next offset.
    std::vector<Entry> entries = {
        {NewSubfileType, tLONG, 1, 0},      {ImageWidth, tSHORT, 1, w},
        {ImageLength, tSHORT, 1, h},        {BitsPerSample, tSHORT, 3, 24},
        {Compression, tSHORT, 1, 1},        {Photometric, tSHORT, 1, 2},
        {StripOffsets, tLONG, 1, 40},       {SamplesPerPixel, tSHORT, 1, 3},
        {RowsPerStrip, tLONG, 1, h},        {StripByteCounts, tLONG, 1, pixelBytes},
        {XResolution, tRATIONAL, 1, 8},     {YResolution, tRATIONAL, 1, 16},
        {PlanarConfiguration, tSHORT, 1, 1}, {ResolutionUnit, tSHORT, 1, 2},
        {Software, tASCII, 10, 30},
    };
    // What the picture shows, as text after the directory (tags stay in
    // ascending order: 270 follows the photometric interpretation).
    std::string text = description.substr(0, 65535);
    // NULs are removed because an ASCII field ends at its first NUL; the count above includes the
    // one terminating NUL added after the directory.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    if (!text.empty()) {
        // The text lies right after the 16-entry directory. For example, a 2 x 1 picture has
        // pixelBytes 6, so the directory is at 46 and the text at 46 + 2 + 192 + 4 = 244.
        const std::uint32_t at = 40 + pixelBytes + 2 + 16 * 12 + 4;
        entries.insert(entries.begin() + 6, Entry{ImageDescription, tASCII, std::uint32_t(text.size() + 1), at});
    }
    put16(s, std::uint16_t(entries.size()));
    for (const Entry& e : entries) {
        put16(s, e.tag);
        put16(s, e.type);
        put32(s, e.count);
        put32(s, e.value);
    }
    // A next-directory offset of 0 ends the chain after this one picture.
    put32(s, 0);
    if (!text.empty()) {
        s += text;
        s += '\0';
    }
    return s;
}

// Scans every entry, so when a tag appears twice the last one wins; a missing tag gives null.
const TiffEntry* TGraphicTiff::find(std::uint16_t tag) const
{
    const TiffEntry* found = nullptr;
    for (const TiffEntry& e : Entries)
        if (e.tag == tag)
            found = &e;
    return found;
}

// Out-of-range reads give 0 instead of reading past the bytes; callers that need to tell the
// difference check has() first.
std::uint16_t TFileTiff::u16(std::size_t at) const
{
    if (!has(at, 2))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
    return LittleEndian ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t TFileTiff::u32(std::size_t at) const
{
    if (!has(at, 4))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
    return LittleEndian ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                              std::uint32_t(p[3]) << 24
                        : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                              std::uint32_t(p[3]);
}

const TGraphicTiff* TFileTiff::directory(int index) const
{
    return index >= 0 && index < count() ? &Directories[std::size_t(index)] : nullptr;
}

// Resets all state before reading, so a rejected file leaves Valid false and no directories. Valid
// means only that the header's byte order and magic number 42 are right; each directory carries
// its own ReadError.
void TFileTiff::parse(std::string name, std::string_view bytes)
{
    FileName = std::move(name);
    bytes_ = bytes;
    FileSize = bytes.size();
    Directories.clear();
    Valid = false;
    if (bytes.size() < 8)
        return;
    if (bytes.substr(0, 2) == "II")
        LittleEndian = true;
    else if (bytes.substr(0, 2) == "MM")
        LittleEndian = false;
    else
        return;
    if (u16(2) != 42)
        return;
    Valid = true;

    // The walk stops at an offset of 7 or less (0 is the chain's end), at an offset already seen,
    // or after 1024 directories.
    std::set<std::uint32_t> seen;   // a chain that loops is read once
    std::uint32_t offset = u32(4);
    while (offset > 7 && seen.insert(offset).second && Directories.size() < 1024) {
        TGraphicTiff d;
        // A directory that does not fit in the file is kept with ReadError set, so directory(0)
        // still exists for the caller to reject.
        if (!has(offset, 2)) {
            d.ReadError = true;
            Directories.push_back(std::move(d));
            break;
        }
        const std::uint16_t n = u16(offset);
        std::size_t at = std::size_t(offset) + 2;
        if (!has(at, std::size_t(n) * 12)) {
            d.ReadError = true;
            Directories.push_back(std::move(d));
            break;
        }
        for (std::uint16_t i = 0; i < n; ++i, at += 12) {
            TiffEntry e;
            e.tag = u16(at);
            e.type = u16(at + 2);
            e.count = u32(at + 4);
            // A short in a big-endian file stands in the first half of the field.
            e.value = (!LittleEndian && e.type == tSHORT && e.count <= 2) ? u16(at + 8) : u32(at + 8);
            d.Entries.push_back(e);
        }
        d.PositionAfterEntries = at;
        d.NextOffset = has(at, 4) ? u32(at) : 0;
        const TiffEntry* so = d.find(StripOffsets);
        const TiffEntry* sc = d.find(StripByteCounts);
        // With one strip the entry's value is the offset or count itself. With more, the values
        // point to arrays of 32-bit numbers. Missing or unequal counts leave Strips empty, which
        // ReadTiffBytes refuses.
        if (so && sc && so->count == sc->count) {
            if (so->count == 1) {
                d.Strips.emplace_back(so->value, sc->value);
            } else if (has(so->value, std::size_t(so->count) * 4) && has(sc->value, std::size_t(sc->count) * 4)) {
                for (std::uint32_t k = 0; k < so->count; ++k)
                    d.Strips.emplace_back(u32(std::size_t(so->value) + 4 * k), u32(std::size_t(sc->value) + 4 * k));
            } else {
                d.ReadError = true;
            }
        }
        offset = d.NextOffset;
        Directories.push_back(std::move(d));
    }
}

namespace {

enum class PixelModel { Bilevel, Grey, Rgb, Palette };

// How a directory's pixels are laid out: the model and the bits of a pixel.
struct PixelLayout {
    std::uint32_t photometric = 0;
    PixelModel model = PixelModel::Bilevel;
    int bitsPerPixel = 1;
};

Status readLayout(const TFileTiff& file, const TGraphicTiff& d, PixelLayout& layout)
{
    const TiffEntry* photometric = d.find(Photometric);
    if (!photometric)
        return Status::failure("Error reading tag Photometric interpretation");
    // Photometric 0 and 1 are white-is-zero and black-is-zero, 2 is RGB and 3 is palette.
    const std::uint32_t pi = layout.photometric = photometric->value;
    if (pi > 3)
        return Status::failure("Error evaluating Photometric interpretation: " + std::to_string(pi));
    const TiffEntry* bits = d.find(BitsPerSample);
    if (pi <= 1)
        layout.model = (!bits || bits->value == 1) ? PixelModel::Bilevel : PixelModel::Grey;
    else
        layout.model = pi == 2 ? PixelModel::Rgb : PixelModel::Palette;
    if (!d.find(ImageWidth))
        return Status::failure("Error reading tag Image Width");
    if (!d.find(ImageLength))
        return Status::failure("Error reading tag Image Height");
    const TiffEntry* compression = d.find(Compression);
    if (!compression)
        return Status::failure("Error reading tag Compression");
    if (compression->value != 1) {
        // The messages are indexed by PixelModel, so their order must follow the enum's order.
        static const char* const refusal[] = {"Cant read compressed bilevel image", "Cant read compressed Gray Scale Image",
                                              "Cant read compressed RGB Full Color Image", "Cant read compressed ColorPaletImage"};
        return Status::failure(refusal[int(layout.model)]);
    }
    if (layout.model == PixelModel::Bilevel)
        return Status::success();
    if (!bits)
        return Status::failure("Error reading tag Bits Per Sample");
    if (layout.model == PixelModel::Rgb) {
        bool eight = true;
        // A single count holds the bits inline; three counts hold an offset to three shorts, each
        // of which must be 8.
        if (bits->count == 1) {
            eight = bits->value == 8;
        } else {
            for (std::uint32_t k = 0; k < 3; ++k)
                eight = eight && file.has(std::size_t(bits->value) + 2 * k, 2) &&
                        file.u16(std::size_t(bits->value) + 2 * k) == 8;
        }
        if (!eight)
            return Status::failure("Error: Bits Per Sample (RGB) not 8");
        layout.bitsPerPixel = 24;
        return Status::success();
    }
    // Grey and palette pictures take 4 or 8 bits per pixel.
    if (bits->value != 4 && bits->value != 8)
        return Status::failure("Error: Bits Per Sample not 4 or 8");
    layout.bitsPerPixel = int(bits->value);
    return Status::success();
}

// The colours of the index values of bilevel, grey and palette pictures.
Status readColourTable(const TFileTiff& file, const TGraphicTiff& d, const PixelLayout& layout,
                       std::array<std::uint32_t, 256>& table)
{
    // Starts as a grey ramp with index i giving grey level i, so an 8-bit grey picture needs no
    // more.
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = 0xff000000u | i << 16 | i << 8 | i;
    if (layout.model == PixelModel::Bilevel) {
        table[0] = layout.photometric == 0 ? 0xffffffffu : 0xff000000u;
        table[1] = layout.photometric == 0 ? 0xff000000u : 0xffffffffu;
    } else if (layout.model == PixelModel::Grey && layout.bitsPerPixel == 4) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            // Spreads 16 levels over 0 .. 255: i = 7 gives 7 * 255 / 15 = 119, and i = 15 gives
            // 255.
            const std::uint32_t g = i * 255 / 15;
            table[i] = 0xff000000u | g << 16 | g << 8 | g;
        }
    } else if (layout.model == PixelModel::Palette) {
        const TiffEntry* map = d.find(ColorMap);
        if (!map)
            return Status::failure("Error reading tag Color Table Offset");
        // The ColorMap holds 3n 16-bit values: all reds, then all greens, then all blues. >> 8
        // keeps the top byte, so 0xffff becomes 0xff. A map that does not fit, or has more than
        // 256 colours, leaves the grey ramp.
        const std::uint32_t n = map->count / 3;
        if (n >= 1 && n <= 256 && file.has(map->value, std::size_t(n) * 6)) {
            const std::size_t base = map->value;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t r = file.u16(base + 2 * i) >> 8;
                const std::uint32_t g = file.u16(base + 2 * (n + i)) >> 8;
                const std::uint32_t b = file.u16(base + 2 * (2 * n + i)) >> 8;
                table[i] = 0xff000000u | r << 16 | g << 8 | b;
            }
        }
    }
    return Status::success();
}

// The strips, in order, into one buffer; each must lie inside the file.
Status gatherStrips(const std::string& fileName, const TFileTiff& file, const TGraphicTiff& d, std::string_view bytes,
                    std::string& data)
{
    // Each strip is checked against the file before anything is copied.
    std::uint64_t total = 0;
    for (const auto& [offset, count] : d.Strips) {
        if (!file.has(offset, count))
            return Status::failure("Error reading image data");
        total += count;
    }
    // Allows 8 bytes for each pixel of the largest picture, 268435456 bytes, before any memory is
    // reserved.
    if (total > 8 * std::uint64_t(kMaxPicturePixels))
        return Status::failure(fileName + ": the picture's data is larger than a picture within the limit of " +
                               std::to_string(kMaxPicturePixels >> 20) + " M pixels.");
    data.reserve(std::size_t(total));
    for (const auto& [offset, count] : d.Strips)
        data.append(bytes.substr(offset, count));
    return Status::success();
}

void decodeRows(const unsigned char* src, std::uint64_t rowLength, int bitsPerPixel,
                const std::array<std::uint32_t, 256>& table, TiffPicture& out)
{
    const std::uint64_t w = std::uint64_t(out.width), h = std::uint64_t(out.height);
    for (std::uint64_t y = 0; y < h; ++y) {
        const unsigned char* row = src + y * rowLength;
        std::uint32_t* dst = out.pixels.data() + y * w;
        for (std::uint64_t x = 0; x < w; ++x) {
            switch (bitsPerPixel) {
            // Bits run from the high bit of each byte: x = 9 reads byte 1 with a shift of 6.
            case 1: dst[x] = table[(row[x / 8] >> (7 - x % 8)) & 1]; break;
            // Even x takes the high nibble and odd x the low nibble.
            case 4: dst[x] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
            case 8: dst[x] = table[row[x]]; break;
            default:
                // Three bytes per pixel, in red, green, blue order, made opaque.
                dst[x] = 0xff000000u | std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 |
                         row[3 * x + 2];
            }
        }
    }
}

} // namespace

Status ReadTiffBytes(const std::string& fileName, std::string_view bytes, TiffPicture& out)
{
    TFileTiff file;
    file.parse(fileName, bytes);
    // Only the first directory is read; any later pictures are ignored.
    const TGraphicTiff* d = file.Valid ? file.directory(0) : nullptr;
    if (!d)
        return Status::failure("<" + fileName + "> is not a valid TIFF file");
    if (d->ReadError)
        return Status::failure("Error reading image data");
    PixelLayout layout;
    if (Status st = readLayout(file, *d, layout); !st)
        return st;
    std::array<std::uint32_t, 256> table{};
    if (Status st = readColourTable(file, *d, layout, table); !st)
        return st;

    // readLayout has already made sure both entries exist.
    const std::uint64_t w = d->find(ImageWidth)->value, h = d->find(ImageLength)->value;
    if (w == 0 || h == 0 || d->Strips.empty())
        return Status::failure("Error reading image data");
    // Values are capped at 2^40 before the conversion, so a huge width still fails the size check
    // instead of wrapping.
    if (Status st = CheckPictureSize(fileName, (long long)std::min<std::uint64_t>(w, 1ull << 40),
                                     (long long)std::min<std::uint64_t>(h, 1ull << 40));
        !st)
        return st;
    std::string data;
    if (Status st = gatherStrips(fileName, file, *d, bytes, data); !st)
        return st;

    // A file without RowsPerStrip is one strip.
    const TiffEntry* rows = d->find(RowsPerStrip);
    // RowsPerStrip larger than the height is taken as the height, and a zero value is taken as one
    // strip of all rows.
    const std::uint64_t rowsPerStrip = rows && rows->value > 0 ? std::min<std::uint64_t>(rows->value, h) : h;
    // The row length comes from the first strip. For example, RGB 100 pixels wide with 16 rows per
    // strip and a first strip of 4800 bytes gives 300, exactly the 300 bytes needed.
    const std::uint64_t rowLength = d->Strips.front().second / rowsPerStrip;
    const std::uint64_t needed = (w * std::uint64_t(layout.bitsPerPixel) + 7) / 8;
    // Together these ensure each row holds its pixels and that all h rows lie inside data, so
    // decodeRows never reads past it.
    if (rowLength < needed || rowLength * h > data.size())
        return Status::failure("Error reading image data");

    // The size check above keeps both sides at most 32768, so they fit in an int.
    out.width = int(w);
    out.height = int(h);
    out.pixels.assign(std::size_t(w * h), 0xff000000u);
    decodeRows(reinterpret_cast<const unsigned char*>(data.data()), rowLength, layout.bitsPerPixel, table, out);
    return Status::success();
}

} // namespace qm
