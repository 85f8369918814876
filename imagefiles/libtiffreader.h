#pragma once
// TIFF pictures the program's own reader refuses (compressed, big-endian,
// 16-bit, tiled, without RowsPerStrip), read through libtiff. 16 bits a
// sample keep their depth (an RGBX64 picture); everything else becomes 8-bit
// RGB.

#include "engine/status.h"

#include <QImage>

#include <string>

namespace qm {

Status ReadTiffWithLibtiff(const std::string& path, QImage& picture);

} // namespace qm
