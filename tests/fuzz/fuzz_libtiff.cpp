// TIFFs through libtiff, from a file: a refusal leaves the picture as it was;
// an accepted picture has a size within the limit and is 8-bit or 16-bit RGB.
#include "fuzzfile.h"
#include "imagefiles/libtiffreader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qmfuzz::writeScratch("fuzz.tif", data, size);
    QImage picture(3, 2, QImage::Format_RGB32);
    const qm::Status st = qm::ReadTiffWithLibtiff(path, picture);
    if (!st) {
        if (st.message.empty() || picture.size() != QSize(3, 2))
            std::abort();
        return 0;
    }
    if (picture.isNull() || std::int64_t(picture.width()) * picture.height() > (64ll << 20) ||
        (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_RGBX64))
        std::abort();
    return 0;
}
