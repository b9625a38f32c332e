// For builds without LLVM's demangler: every name is shown as it is.
#include "demangle/demangle.h"

std::optional<QString> demangledName(const QByteArray &)
{
    return std::nullopt;
}
