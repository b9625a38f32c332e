#pragma once

#include <cstddef>
#include <new>

// Memory for many names at once, in the system's huge pages where it lends them (Linux's
// transparent huge pages, asked for with madvise): here each 4 KiB page costs about 3 us
// when first touched and again when the process gives it back, more than copying the
// names that fill it. Less than half a huge page is ordinary memory, as is everything
// where huge pages are not to be had.
inline constexpr size_t kHugePage = size_t(2) << 20;
void *allocateBig(size_t size); // throws std::bad_alloc
void freeBig(void *p, size_t size) noexcept;

// A block of bytes for names.
class BigBlock
{
public:
    explicit BigBlock(size_t size) : m_data(static_cast<char *>(allocateBig(size))), m_size(size) {}
    ~BigBlock() { freeBig(m_data, m_size); }
    BigBlock(BigBlock &&other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    BigBlock &operator=(BigBlock &&) = delete;
    BigBlock(const BigBlock &) = delete;
    BigBlock &operator=(const BigBlock &) = delete;

    char *data() const { return m_data; }

private:
    char *m_data;
    size_t m_size;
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
