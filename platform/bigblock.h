#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Memory for many names at once, in the system's huge pages where it lends them (Linux's
// transparent huge pages, asked for with madvise): here each 4 KiB page costs about 3 us
// when first touched and again when the process gives it back, more than copying the
// names that fill it. Less than half a huge page is ordinary memory, as is everything
// where huge pages are not to be had.
inline constexpr size_t kHugePage = size_t(2) << 20;
// Whether size bytes are taken as whole huge pages; bigSize, the bytes that allocateBig
// then gives.
constexpr bool inHugePages(size_t size)
{
    return size >= kHugePage / 2 && size <= size_t(-1) - 2 * kHugePage;
}
constexpr size_t bigSize(size_t size)
{
    return inHugePages(size) ? (size + kHugePage - 1) & ~(kHugePage - 1) : size;
}
void *allocateBig(size_t size); // throws std::bad_alloc
void freeBig(void *p, size_t size) noexcept;

// Memory that files are read into, kept by the caller from one file to the next.
// Address space of size bytes, readable and writable, whose pages cost memory only once
// bytes are written to them; null where there is none to be had, and on Windows, which
// maps a file too large to read instead. Given back with releaseAddressSpace.
void *reserveAddressSpace(std::uint64_t size) noexcept;
void releaseAddressSpace(void *p, std::uint64_t size) noexcept;
// size bytes at a multiple of kHugePage where huge pages are to be had (Linux), so that
// adviseHugePage may ask for them; elsewhere as malloc gives them. Freed with std::free.
void *allocateHugeAligned(size_t size) noexcept;
// Whether adviseHugePage asks anything of the system: Linux's transparent huge pages.
#ifdef __linux__
inline constexpr bool kHugePagesAdvised = true;
#else
inline constexpr bool kHugePagesAdvised = false;
#endif
// Asks that the kHugePage bytes at p, a multiple of kHugePage, be one huge page; a wish.
void adviseHugePage(void *p) noexcept;

// A block of at least size bytes for names: all of bigSize(size).
class BigBlock
{
public:
    explicit BigBlock(size_t size)
        : m_size(bigSize(size)), m_data(static_cast<char *>(allocateBig(m_size)))
    {
    }
    ~BigBlock() { freeBig(m_data, m_size); }
    BigBlock(BigBlock &&other) noexcept : m_size(other.m_size), m_data(other.m_data)
    {
        other.m_size = 0;
        other.m_data = nullptr;
    }
    BigBlock &operator=(BigBlock &&) = delete;
    BigBlock(const BigBlock &) = delete;
    BigBlock &operator=(const BigBlock &) = delete;

    char *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    char *m_data;
};

// For a vector that grows to megabytes, such as a big table's list of names.
template <class T> struct BigAllocator
{
    using value_type = T;
    BigAllocator() = default;
    template <class U> BigAllocator(const BigAllocator<U> &) noexcept {}
    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(allocateBig(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) noexcept { freeBig(p, n * sizeof(T)); }
    template <class U> bool operator==(const BigAllocator<U> &) const noexcept { return true; }
    template <class U> bool operator!=(const BigAllocator<U> &) const noexcept { return false; }
};
