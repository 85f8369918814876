// PNG planet pictures through the real loader.
#include "picturefile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return qmfuzz::loadPictureFile("picture.png", data, size);
}
