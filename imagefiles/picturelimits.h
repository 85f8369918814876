#pragma once
// The largest picture any reader takes, checked from the file's header before
// a pixel is allocated: far beyond any planet photograph, and small enough that
// a hostile header cannot claim gigabytes.

#include "engine/status.h"

#include <cstddef>
#include <string>

namespace qm {

inline constexpr long long kMaxPicturePixels = 32ll << 20;
inline constexpr long long kMaxPictureSide = 1 << 15;
inline constexpr std::size_t kMaxPictureFileBytes = 512u << 20;

// Why a picture of width x height pixels is refused; empty when it is not.
inline std::string PictureSizeProblem(long long width, long long height)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width < 1 || height < 1)
        return "the picture has no pixels (" + size + ")";
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return "a picture of " + size + " is larger than the limit of " + std::to_string(kMaxPicturePixels >> 20) +
               " M pixels (at most " + std::to_string(kMaxPictureSide) + " a side)";
    return {};
}

// "PATH: why." for a picture beyond the limits.
inline Status CheckPictureSize(const std::string& path, long long width, long long height)
{
    const std::string why = PictureSizeProblem(width, height);
    return why.empty() ? Status::success() : Status::failure(path + ": " + why + ".");
}

} // namespace qm
