#pragma once
// A work plane: 513 x 513 single-precision floats, element (x, y) at
// x * kPlaneStride + y, x being the horizontal picture coordinate. Rows are
// padded to 528 floats so that every row starts on a cache line: the
// transforms then move whole lines, and 528 = 33 lines spreads the rows over
// all cache sets. Storage is page aligned and allocated once. A new plane holds +0.0 everywhere; its pages come from the
// system already zero and only when first touched, so planes a run never uses
// cost neither time nor memory. The 513th row and column are spare.

#include "engine/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace qm {

inline constexpr int kPlaneSide = 513;
inline constexpr int kPlaneStride = 528;
// Every float of the storage, padding included (the padding stays +0.0).
inline constexpr std::size_t kPlaneElements = std::size_t(kPlaneSide) * kPlaneStride;

// Where index i of an N-point transform lies in a centred frame of a plane:
// the zero frequency at 256, the upper half of the indices below it.
inline int FramePos(int i, int n)
{
    return i < n / 2 ? i + 256 : i - n + 256;
}

class Plane {
public:
    Plane()
    {
        data_ = static_cast<float*>(platform::AllocatePages(kBytes));
    }
    ~Plane() { platform::FreePages(data_, kBytes); }
    Plane(const Plane& other) : Plane() { copyFrom(other); }
    Plane& operator=(const Plane& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }

    float& at(int x, int y) { return data_[std::size_t(x) * kPlaneStride + y]; }
    float at(int x, int y) const { return data_[std::size_t(x) * kPlaneStride + y]; }
    float* data() { return data_; }
    const float* data() const { return data_; }

    void copyFrom(const Plane& other)
    {
        std::memcpy(data_, other.data_, kBytes);
    }
    void clear() { std::memset(data_, 0, kBytes); }
    // Exchanges the contents of two planes without copying them.
    void swap(Plane& other) noexcept
    {
        float* t = data_;
        data_ = other.data_;
        other.data_ = t;
    }

private:
    static constexpr std::size_t kBytes = kPlaneElements * sizeof(float);
    float* data_ = nullptr;
};

// A plane whose contents are one numbered drawing (the seeing screen): a copy
// takes the other's values only when it holds another drawing.
class ScreenPlane : public Plane {
public:
    std::uint64_t drawing = 0;
    ScreenPlane() = default;
    ScreenPlane(const ScreenPlane& other) : Plane(other), drawing(other.drawing) {}
    ScreenPlane& operator=(const ScreenPlane& other)
    {
        if (this != &other && drawing != other.drawing) {
            copyFrom(other);
            drawing = other.drawing;
        }
        return *this;
    }
};

} // namespace qm
