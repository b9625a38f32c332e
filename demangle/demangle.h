#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The readable form of a C++ export name, Microsoft ("?...") or Itanium ("_Z...", "__Z..."),
// as LLVM's demangler prints it. Nothing for names that are not mangled ("alpha",
// "ordinal_12", "_foo@8"), that the demangler refuses, that it reads only in part, or that
// lie beyond the bounds in demangle.cpp; callers show those as they are.
std::optional<QString> demangledName(const QByteArray &name);
