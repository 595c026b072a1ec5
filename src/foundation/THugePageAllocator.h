#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include <sys/mman.h>

// Places arrays of 2 MiB and more on 2 MiB boundaries and asks the kernel for
// huge pages there, so that the first touch of a large table costs a few page
// faults rather than one per 4 KiB (each of them slow in a virtual machine).
// Smaller arrays come from the ordinary allocator.
template <typename T>
struct THugePageAllocator {
    using value_type = T;
    static constexpr std::size_t HugeBytes = std::size_t{2} << 20;

    THugePageAllocator() = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) < HugeBytes)
            return std::allocator<T>{}.allocate(n);
        const std::size_t bytes = (n * sizeof(T) + HugeBytes - 1) / HugeBytes * HugeBytes;
        void* p = std::aligned_alloc(HugeBytes, bytes);
        if (!p)
            throw std::bad_alloc();
        // Advice only: without huge pages the table works the same.
        ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < HugeBytes)
            std::allocator<T>{}.deallocate(p, n);
        else
            std::free(p);
    }
    template <typename U>
    bool operator==(const THugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};
