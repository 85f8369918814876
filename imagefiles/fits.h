#pragma once
// FITS images for astronomers' tools: a float32 plane with the telescope's
// parameters, the wavelength, the transform size and the pixel scale as header
// keywords, made by cfitsio in memory and written as every other output.

#include "engine/params.h"
#include "engine/status.h"

#include <string>
#include <vector>

namespace qm {

struct FitsKeyword {
    std::string name;      // at most 8 characters
    double value;
    std::string comment;
    std::string text;      // a text value instead of the number, when not empty
};

// The FITS file of width x height floats, data[y * width + x], as the primary
// image; empty with why set when it cannot be made.
std::string EncodeFitsImage(int width, int height, const std::vector<float>& data,
                            const std::vector<FitsKeyword>& keywords, const std::string& content, std::string& why);

// Writes EncodeFitsImage's file, whole or not at all.
Status WriteFitsImage(const std::string& path, int width, int height, const std::vector<float>& data,
                      const std::vector<FitsKeyword>& keywords, const std::string& content);

// The header keywords of a picture: every telescope parameter, the wavelength
// (nm), the transform size and the arc-seconds per pixel.
std::vector<FitsKeyword> TelescopeKeywords(const ParamTable& params, int wavelength, int fftSize,
                                           double arcsecPerPixel);

// Reads a FITS primary image back (tests, and checking a written file).
Status ReadFitsImage(const std::string& path, int& width, int& height, std::vector<float>& data);

// What a FITS picture's header says of its samples and rows.
struct FitsPictureInfo {
    int bitpix = 0;          // 8, 16, 32, 64 (integers) or -32, -64 (floats)
    bool topDown = false;    // ROWORDER = 'TOP-DOWN': the first row is the top
};

// A FITS picture: a 2-D grey image, or three planes read as red, green and
// blue. planes gets 1 or 3; data holds plane after plane, each row by row as
// the file stores them (the first row is the bottom of the picture unless
// info says otherwise), BZERO and BSCALE applied.
// Undefined values stay NaN. Within the picture limits, checked from
// the header before the pixels are read.
// With frames set, a cube of any number of planes (frames of one camera, or
// colour planes) is read, up to kMaxCubeSamples samples in all.
Status ReadFitsPicture(const std::string& path, int& width, int& height, int& planes, std::vector<float>& data,
                       FitsPictureInfo* info = nullptr, bool frames = false);
inline constexpr long long kMaxCubeSamples = 64ll << 20;

} // namespace qm
