#pragma once

#include <cstddef>

// Memory for many names at once, in the system's huge pages where it lends them (Linux's
// transparent huge pages, asked for with madvise): here each 4 KiB page costs about 3 us
// when first touched and again when the process gives it back, more than copying the
// names that fill it. A block of less than a huge page is ordinary memory, as is any
// block where huge pages are not to be had.
class BigBlock
{
public:
    static constexpr size_t kHugePage = size_t(2) << 20;

    explicit BigBlock(size_t size); // throws std::bad_alloc
    ~BigBlock();
    BigBlock(BigBlock &&other) noexcept;
    BigBlock &operator=(BigBlock &&other) noexcept;
    BigBlock(const BigBlock &) = delete;
    BigBlock &operator=(const BigBlock &) = delete;

    char *data() const { return m_data; }

private:
    char *m_data = nullptr;
    size_t m_mapped = 0; // the size of its own mapping; 0 when from new[]
};
