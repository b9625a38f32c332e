#pragma once

#include <QtGlobal>

#include <cstddef>

// An append-only array of owned copies of export names. It grows in steps of 100 entries
// through realloc, one reallocation per hundred names.
struct ExportNameEntry
{
    char *name;    // the list's own copy
    quint32 flags; // kInOtherImage, or 0
};

// The one flag bit: the name also occurs in the other image's list.
inline constexpr quint32 kInOtherImage = 1u << 0;

struct ExportNameList
{
    ExportNameEntry *items; // null until the first append
    quint32 count;
};

void initNameList(ExportNameList *list);
// Appends a copy of name. Returns the new entry, or null when memory ran out, in which
// case the list is unchanged.
ExportNameEntry *appendName(ExportNameList *list, const char *name);
// The entry after entry, or the first when entry is null; null past the end.
ExportNameEntry *nextEntry(const ExportNameList *list, const ExportNameEntry *entry);
// The first entry whose name equals name byte for byte, or null.
ExportNameEntry *findName(const ExportNameList *list, const char *name);
void freeNameList(ExportNameList *list);

// Lets tests count reallocations and make them, or the copies, fail.
struct NameListAllocator
{
    void *(*reallocate)(void *, std::size_t);
    char *(*duplicate)(const char *);
};
NameListAllocator setNameListAllocator(NameListAllocator allocator);
NameListAllocator defaultNameListAllocator();

// A list that is made empty when it comes into scope and released when it leaves it.
struct ScopedNameList
{
    ExportNameList list;
    ScopedNameList() { initNameList(&list); }
    ~ScopedNameList() { freeNameList(&list); }
    ScopedNameList(const ScopedNameList &) = delete;
    ScopedNameList &operator=(const ScopedNameList &) = delete;
};
