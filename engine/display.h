#pragma once
// The off-screen surface the engine paints pictures into: 512 x 512 pixels,
// each 0xffRRGGBB so it can be shown without conversion, row by row (the
// pixel at column x, row y is element y * 512 + x).

#include "engine/aligned.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

inline constexpr int kDibSide = 512;

class DisplaySurface {
    using Pixels = std::vector<std::uint32_t, CacheLineAllocator<std::uint32_t>>;

public:
    using value_type = std::uint32_t;
    using iterator = Pixels::iterator;
    using const_iterator = Pixels::const_iterator;

    DisplaySurface() : pixels_(std::size_t(kDibSide) * kDibSide, 0xff000000u) {}

    std::uint32_t& at(int x, int y) { return pixels_[std::size_t(y) * kDibSide + x]; }
    std::uint32_t at(int x, int y) const { return pixels_[std::size_t(y) * kDibSide + x]; }
    std::uint32_t* row(int y) { return pixels_.data() + std::size_t(y) * kDibSide; }
    const std::uint32_t* row(int y) const { return pixels_.data() + std::size_t(y) * kDibSide; }

    std::uint32_t& operator[](std::size_t i) { return pixels_[i]; }
    std::uint32_t operator[](std::size_t i) const { return pixels_[i]; }
    std::uint32_t* data() { return pixels_.data(); }
    const std::uint32_t* data() const { return pixels_.data(); }
    std::size_t size() const { return pixels_.size(); }
    iterator begin() { return pixels_.begin(); }
    iterator end() { return pixels_.end(); }
    const_iterator begin() const { return pixels_.begin(); }
    const_iterator end() const { return pixels_.end(); }
    bool operator==(const DisplaySurface& other) const { return pixels_ == other.pixels_; }

private:
    Pixels pixels_;
};

} // namespace qm
