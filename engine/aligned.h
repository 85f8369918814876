#pragma once
// Storage that starts on a cache line.

#include <cstddef>
#include <new>
#include <vector>

namespace qm {

// An allocator whose blocks start on a cache line, so that whole-line vector
// stores into a buffer never straddle two lines.
template <typename T>
struct CacheLineAllocator {
    typedef T value_type;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(64)); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U>&) const noexcept
    {
        return false;
    }
};

using AlignedFloats = std::vector<float, CacheLineAllocator<float>>;

} // namespace qm
