#pragma once

#include <QtGlobal>

// Asks for the cache line at p ahead of its use: the hash table of a long list of names is
// larger than the caches, and each name's slot in it a miss that stalls the probe.
inline void prefetch(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    Q_UNUSED(p);
#endif
}
