// A photo for the star-photo fit, as a reading of a star test reads it (FITS,
// PNG or TIFF by the first byte; flips, a turn and the colour channel from the
// second; a FITS cube's frames brought onto the star and averaged), then the
// star found and cut out: a refusal says why; a stamp lies inside the photo,
// its mask as large as it, its disc at least 10 pixels across.
#include "fuzzfile.h"
#include "starphoto/photofile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const char* names[] = {"photo.fits", "photo.png", "photo.tif"};
    const std::string path = qmfuzz::writeScratch(names[data[0] % 3], data + 2, size - 2);
    qm::PhotoReading reading;
    reading.flipX = data[1] & 1;
    reading.flipY = data[1] & 2;
    reading.channel = qm::PhotoChannel((data[1] >> 2) & 3);
    reading.rotateDegrees = double(data[1] >> 4) * 7.5;
    qm::fit::Photo photo;
    std::vector<std::string> notes;
    int frames = 0;
    const qm::Status read = qm::CombineStarFrames({path}, reading, photo, frames, notes);
    if (!read) {
        if (read.message.empty())
            std::abort();
        return 0;
    }
    if (photo.values.size() != std::size_t(photo.width) * std::size_t(photo.height) || frames < 1 ||
        (!photo.clipped.empty() && photo.clipped.size() != photo.values.size()))
        std::abort();
    qm::fit::PreparedStar star;
    const qm::Status st = qm::fit::PrepareStar(photo, {}, star);
    if (!st) {
        if (st.message.empty())
            std::abort();
        return 0;
    }
    if (star.side < 8 || star.left < 0 || star.top < 0 || star.left + star.side > photo.width ||
        star.top + star.side > photo.height || star.stamp.size() != std::size_t(star.side) * star.side ||
        star.use.size() != star.stamp.size() || !(star.outerRadius * 2.0 >= 10.0) || !std::isfinite(star.noise))
        std::abort();
    return 0;
}
