// BMP planet pictures through the real loader: the declared size is checked
// before Qt decodes; a refusal names the file and keeps the picture, an
// accepted picture has pixels within the limits.
#include "fuzzfile.h"
#include "imagefiles/imagefiles.h"
#include "imagefiles/picturelimits.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qmfuzz::writeScratch("picture.bmp", data, size);
    QImage picture(3, 2, QImage::Format_RGB32);
    const qm::Status st = qm::LoadPicture(path, picture);
    if (!st) {
        if (st.message.rfind(path + ": ", 0) != 0 || picture.size() != QSize(3, 2))
            std::abort();
        return 0;
    }
    if (picture.isNull() || !qm::PictureSizeProblem(picture.width(), picture.height()).empty())
        std::abort();
    return 0;
}
