/*
 * Keeps copies of C strings in a growing array, taking memory through g_allocator so that it can
 * be swapped. A list must pass through initNameList before its first append and through
 * freeNameList at the end. An append may move the array, so entry pointers taken earlier must not
 * be used after it.
 */
#include "image/exportnamelist.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr quint32 kGrowthStep = 100;

char *duplicateString(const char *s)
{
#ifdef _MSC_VER
    return _strdup(s);
#else
    return strdup(s);
#endif
}

NameListAllocator g_allocator = defaultNameListAllocator();

} // namespace

NameListAllocator defaultNameListAllocator()
{
    return {std::realloc, duplicateString};
}

NameListAllocator setNameListAllocator(NameListAllocator allocator)
{
    const NameListAllocator previous = g_allocator;
    g_allocator = allocator;
    return previous;
}

void initNameList(ExportNameList *list)
{
    list->items = nullptr;
    list->count = 0;
}

ExportNameEntry *appendName(ExportNameList *list, const char *name)
{
    // A multiple of 100 means the array is full or not there yet: at count 200 it grows to 300
    // entries, and at 0 the default realloc gets null and acts as malloc. If the copy below fails,
    // the count stays put and the next append comes through here again.
    if (list->count % kGrowthStep == 0) {
        if (list->count > UINT32_MAX - kGrowthStep)
            return nullptr;
        void *grown = g_allocator.reallocate(list->items, (std::size_t(list->count) + kGrowthStep) *
                                                              sizeof(ExportNameEntry));
        if (!grown)
            return nullptr;
        list->items = static_cast<ExportNameEntry *>(grown);
    }
    char *copy = g_allocator.duplicate(name);
    if (!copy)
        return nullptr;
    ExportNameEntry *entry = list->items + list->count;
    entry->name = copy;
    entry->flags = 0;
    ++list->count;
    return entry;
}

ExportNameEntry *nextEntry(const ExportNameList *list, const ExportNameEntry *entry)
{
    if (!entry)
        return list->count > 0 ? list->items : nullptr;
    const std::size_t next = std::size_t(entry - list->items) + 1;
    return next < list->count ? list->items + next : nullptr;
}

ExportNameEntry *findName(const ExportNameList *list, const char *name)
{
    for (ExportNameEntry *e = nextEntry(list, nullptr); e; e = nextEntry(list, e))
        if (std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

void freeNameList(ExportNameList *list)
{
    // Release uses std::free whatever allocator is set, so a replacement must hand out memory that
    // free accepts.
    for (quint32 i = 0; i < list->count; ++i)
        std::free(list->items[i].name);
    std::free(list->items);
    initNameList(list);
}
