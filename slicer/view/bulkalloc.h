#pragma once
// An allocator for arrays of many megabytes that are filled once and kept, such as the records of a loaded
// program: blocks of 2 MB and more are asked to be backed by huge pages where the system offers them, so
// filling them takes one page fault per 2 MB instead of one per 4 KB.
#include <cstddef>
#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

template<class T> class BulkAllocator
{
public:
    using value_type = T;

    BulkAllocator() = default;
    template<class U> BulkAllocator(const BulkAllocator<U> &) {}

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePage)
            return static_cast<T *>(::operator new(bytes));
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void *p = std::aligned_alloc(hugePage, rounded);
        if (!p)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(p, rounded, MADV_HUGEPAGE); // only advice: without huge pages the block works all the same
#endif
        return static_cast<T *>(p);
    }

    void deallocate(T *p, std::size_t n)
    {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    bool operator==(const BulkAllocator &) const
    {
        return true;
    }
    bool operator!=(const BulkAllocator &) const
    {
        return false;
    }

private:
    static constexpr std::size_t hugePage = std::size_t(2) << 20;
};
