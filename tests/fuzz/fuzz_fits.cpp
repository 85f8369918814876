// FITS pictures through cfitsio, from a file: a refusal says why; an accepted
// picture holds one or three planes of values (undefined ones NaN), as many as
// its size says, within the picture limits.
#include "fuzzfile.h"
#include "imagefiles/fits.h"
#include "imagefiles/picturelimits.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qmfuzz::writeScratch("fuzz.fits", data, size);
    int w = 0, h = 0, planes = 0;
    std::vector<float> values;
    const qm::Status st = qm::ReadFitsPicture(path, w, h, planes, values);
    if (!st) {
        if (st.message.empty() || !values.empty())
            std::abort();
        return 0;
    }
    if (w < 1 || h < 1 || (planes != 1 && planes != 3) ||
        values.size() != std::size_t(w) * std::size_t(h) * std::size_t(planes) ||
        !qm::PictureSizeProblem(w, h).empty())
        std::abort();
    return 0;
}
