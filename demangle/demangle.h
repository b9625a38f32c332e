#pragma once

#include "platform/parallel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The readable form of a C++ export name, Microsoft ("?...") or Itanium ("_Z...", "__Z..."),
// as LLVM's demangler prints it. Nothing for names that are not mangled ("alpha",
// "ordinal_12", "_foo@8"), that the demangler refuses, that it reads only in part, or that
// lie beyond the bounds in demangle.cpp; callers show those as they are.
std::optional<QString> demangledName(const QByteArray &name);
// The same text as the bytes of its Latin-1 characters, for callers that write bytes.
std::optional<QByteArray> demangledBytes(const QByteArray &name);

// demangledBytes of each name, in order: each name's readable form or none, as views into
// blocks the list holds (one a task: a string each made the pool threads' heaps grow a page
// at a time).
struct DemangledList
{
    std::vector<std::optional<QByteArrayView>> names;
    std::vector<QByteArray> blocks;
};
// Spread over the program's thread pool (QThreadPool::globalInstance) for a long list, on
// the calling thread for a short one. The caller works through the list too, so a call from
// a task of that pool cannot wait on it. Each name must be followed by a NUL byte, as
// listedName's are.
DemangledList demangledEach(const std::vector<QByteArrayView> &names);

// The same, started on construction, for a reader that takes the names in order while the
// pool's threads demangle those after them: at() waits only for the chunk of names it
// needs, and demangles that one itself when no thread has begun it. Not to be shared
// between readers.
class DemanglingInBackground
{
public:
    explicit DemanglingInBackground(std::vector<QByteArrayView> names);
    ~DemanglingInBackground();
    DemanglingInBackground(const DemanglingInBackground &) = delete;
    DemanglingInBackground &operator=(const DemanglingInBackground &) = delete;

    // The readable form of name i, or none.
    const std::optional<QByteArrayView> &at(size_t i);
    // Every name's, once all are done; at() is not to be called afterwards.
    DemangledList all();

    struct Shared;

private:
    std::unique_ptr<Shared> m_shared;
    std::vector<PoolTask> m_tasks; // withdrawn or waited for before m_shared goes
};
