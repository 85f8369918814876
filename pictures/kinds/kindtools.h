#pragma once
// Small pieces several kind handlers share.

#include "engine/simstate.h"

#include <cstdint>

namespace qm {

// A pixel of the display surface, ignored outside it.
inline void PaintDib(SimState& s, int x, int y, std::uint32_t rgb)
{
    if (x >= 0 && y >= 0 && x < kDibSide && y < kDibSide)
        s.DisplayDib.at(x, y) = 0xff000000u | rgb;
}

} // namespace qm
