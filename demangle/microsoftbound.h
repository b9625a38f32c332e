#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>

// An upper bound on the characters LLVM's Microsoft demangler prints for name: the template
// names and local scopes it renders while parsing, to keep them for back-references, and the
// text it returns. Nothing when that may exceed limit, when the name is not read in full, or
// when it holds a construct this reading does not follow (such a name stays raw).
std::optional<quint64> microsoftOutputBound(std::string_view name, quint64 limit);
