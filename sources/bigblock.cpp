/*
 * Obtains one block of bytes, from mmap aligned for huge pages when large, otherwise from new[].
 * The constructor records the mapped length, which the destructor reads to choose between munmap
 * and delete[]. Moves hand over pointer and length together, so that choice stays right.
 */
#include "sources/bigblock.h"

#include <cstdint>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Under AddressSanitizer blocks come from new[], whose ends it guards.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TOLVANE_ASAN)
#define TOLVANE_ASAN 1
#endif
#if defined(__linux__) && !defined(TOLVANE_ASAN)
#define TOLVANE_HUGE_PAGES 1
#endif

BigBlock::BigBlock(size_t size)
{
#ifdef TOLVANE_HUGE_PAGES
    // The upper bound keeps the rounding and the extra page from wrapping past SIZE_MAX.
    if (size >= kHugePage && size <= SIZE_MAX - 2 * kHugePage) {
        // Huge pages start at multiples of their size: map one more, and give back the ends.
        const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        // A size of 3 MiB rounds to 4 and reserves 6; if raw lies 1 MiB past a boundary, 1 MiB is
        // unmapped at each end.
        const size_t reserved = rounded + kHugePage;
        void *raw =
            mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t begin = (uintptr_t(raw) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        const uintptr_t end = begin + rounded;
        if (begin != uintptr_t(raw))
            munmap(raw, begin - uintptr_t(raw));
        if (end != uintptr_t(raw) + reserved)
            munmap(reinterpret_cast<void *>(end), uintptr_t(raw) + reserved - end);
        m_data = reinterpret_cast<char *>(begin);
        m_mapped = rounded;
        madvise(m_data, rounded, MADV_HUGEPAGE); // a wish: without it, ordinary pages
        return;
    }
#endif
    m_data = new char[size];
}

BigBlock::~BigBlock()
{
#ifdef TOLVANE_HUGE_PAGES
    if (m_mapped) {
        munmap(m_data, m_mapped);
        return;
    }
#endif
    // Null after a move, which delete[] ignores.
    delete[] m_data;
}

BigBlock::BigBlock(BigBlock &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_mapped(std::exchange(other.m_mapped, 0))
{
}

BigBlock &BigBlock::operator=(BigBlock &&other) noexcept
{
    if (this != &other) {
        // Holds the old block, released when this scope ends, after the new one is in place.
        BigBlock gone(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}
