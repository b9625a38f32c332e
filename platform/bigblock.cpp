/*
 * Gets large blocks from the system and gives them back, in huge pages where Linux lends them. No
 * record is kept of how allocateBig got a block: freeBig decides again from the size, so it must
 * be given the size that was asked for. Address space and aligned blocks are separate, each with
 * its own way of being freed.
 */
#include "platform/bigblock.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#ifndef _WIN32
#include <sys/mman.h>
#endif

// Under AddressSanitizer all of it comes from operator new, whose ends it guards.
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

void *allocateBig(size_t size)
{
#ifdef TOLVANE_HUGE_PAGES
    if (inHugePages(size)) {
        // Huge pages start at multiples of their size: map one more, and give back the ends.
        const size_t rounded = bigSize(size);
        const size_t reserved = rounded + kHugePage;
        void *raw =
            mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        char *const first = static_cast<char *>(raw);
        // With raw 4 KiB past a multiple, before is 2 MiB less 4 KiB, and the last 4 KiB go back
        // from the end.
        const size_t before = (kHugePage - uintptr_t(raw) % kHugePage) % kHugePage;
        char *const p = first + before;
        if (before != 0)
            munmap(first, before);
        if (before + rounded != reserved)
            munmap(p + rounded, reserved - before - rounded);
        madvise(p, rounded, MADV_HUGEPAGE); // a wish: without it, ordinary pages
        return p;
    }
#endif
    return ::operator new(size);
}

void freeBig(void *p, [[maybe_unused]] size_t size) noexcept
{
    if (!p)
        return;
#ifdef TOLVANE_HUGE_PAGES
    if (inHugePages(size)) {
        // The ends went back in allocateBig, so the rounded size is all that is still mapped.
        munmap(p, bigSize(size));
        return;
    }
#endif
    ::operator delete(p);
}

void *reserveAddressSpace([[maybe_unused]] std::uint64_t size) noexcept
{
#ifdef _WIN32
    return nullptr;
#else
    // Where size_t has 32 bits, the cast below would cut a larger size and map too little.
    if (size > std::numeric_limits<size_t>::max())
        return nullptr;
    void *p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

void releaseAddressSpace([[maybe_unused]] void *p, [[maybe_unused]] std::uint64_t size) noexcept
{
#ifndef _WIN32
    ::munmap(p, size_t(size));
#endif
}

void *allocateHugeAligned(size_t size) noexcept
{
#ifdef __linux__
    // Null when memory runs out, where allocateBig throws: the caller has to test for it.
    return std::aligned_alloc(kHugePage, size);
#else
    return std::malloc(size);
#endif
}

void adviseHugePage([[maybe_unused]] void *p) noexcept
{
#ifdef __linux__
    ::madvise(p, kHugePage, MADV_HUGEPAGE);
#endif
}
