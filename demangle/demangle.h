#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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
