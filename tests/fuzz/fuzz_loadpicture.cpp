// The planet picture loader on any file: the first byte chooses the name's
// extension, so the choice of reader, libtiff's fallback and every decoder are
// reached; a refusal names the file and keeps the picture, and an accepted
// picture goes on through the planet pipeline's scaling to at most 512 x 512.
#include "fuzzfile.h"
#include "imagefiles/imagefiles.h"
#include "pictures/picturerequest.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const names[] = {"p.png", "p.bmp", "p.jpg", "p.tif", "p.fits", "p.TIFF", "p.jpeg", "p.txt"};
    const std::string path = qmfuzz::writeScratch(names[data[0] % 8], data + 1, size - 1);
    QImage picture(3, 2, QImage::Format_RGB32);
    const qm::Status st = qm::LoadPicture(path, picture);
    if (!st) {
        if (st.message.rfind(path + ": ", 0) != 0 && st.message.find(path) == std::string::npos)
            std::abort();
        if (picture.size() != QSize(3, 2))
            std::abort();
        return 0;
    }
    if (picture.isNull())
        std::abort();
    // Large accepted pictures cost seconds to scale; the scaling is fuzzed on the rest.
    if (std::int64_t(picture.width()) * picture.height() > (1 << 20))
        return 0;
    const qm::PlanetSamples samples = qm::PlanetSamplesOf(picture);
    const qm::PlanetPicture& p = samples.picture;
    if (p.width < 1 || p.height < 1 || p.width > 512 || p.height > 512 || !(samples.scale > 0.0) ||
        samples.scale > 1.0)
        std::abort();
    return 0;
}
