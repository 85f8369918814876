#pragma once
// A picture file of one kind through the real loader: the declared size is
// checked before any decoder runs; a refusal names the file and keeps the
// picture, an accepted picture has pixels within the limits.
#include "fuzzfile.h"
#include "imagefiles/imagefiles.h"
#include "imagefiles/picturelimits.h"

#include <cstdlib>

namespace qmfuzz {

inline int loadPictureFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratch(name, data, size);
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

} // namespace qmfuzz
