#include "model/moduleexports.h"

#include <algorithm>
#include <cstring>
#include <new>

bool NameBlocks::reserve(quint64 count)
{
    try {
        m_names->reserve(m_names->size() + count);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Names of 32 bytes on the whole, as mangled C++ names of a big library are.
    expect(count * 32);
    return true;
}

void NameBlocks::expect(quint64 bytes)
{
    m_nextBlock = size_t(std::clamp(bytes, quint64(m_nextBlock), quint64(m_blockSize)));
}

bool NameBlocks::take(const char *name, qsizetype length)
{
    try {
        const size_t size = size_t(length) + 1;
        if (size > m_free) {
            // Most modules have a few names: a first block of a page, then each twice the
            // last up to the block size, so a small module costs no large allocation.
            m_blocks->emplace_back(std::max(size, m_nextBlock));
            m_nextBlock = std::min(m_nextBlock * 2, m_blockSize);
            m_next = m_blocks->back().data();
            m_free = m_blocks->back().size(); // whole huge pages, all of them used
        }
        std::memcpy(m_next, name, size_t(length));
        m_next[length] = '\0';
        m_names->push_back(QByteArray::fromRawData(m_next, length));
        m_next += size;
        m_free -= size;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
