#pragma once
// Figures of a picture that tests compare.

#include <QImage>

#include <algorithm>

namespace qmtest {

// The grey level of the picture's brightest pixel.
inline int BrightestGrey(const QImage& picture)
{
    int m = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            m = std::max(m, qGray(picture.pixel(x, y)));
    return m;
}

} // namespace qmtest
