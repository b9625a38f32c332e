#pragma once

#include "gui/namefinder.h"

#include <QStringList>

#include <atomic>

// The readable forms of the names of a list, as the lists draw them and find searches them.
struct ReadableForms
{
    QStringList forms; // each name's readable form, or a null string where it has none
    NameFinder finder; // over the forms
};

// A form longer than this is not drawn: the name is shown as it is, whole, rather than
// a readable form cut short. Real names stay far below it.
inline constexpr qsizetype kMaxReadableLength = 16 * 1024;
// What the demangler may print for one list, in characters, forms too long to draw
// included; past it the remaining names are shown as they are. The demangler bounds each
// form (to 16 MiB), not how many names a crafted image has.
inline constexpr qsizetype kMaxReadableTotal = qsizetype(32) << 20;

// Works the forms out, name by name in list order; stops early, with what it has, once
// cancelled is set.
ReadableForms workOutReadableForms(const QStringList &names, const std::atomic<bool> &cancelled,
                                   qsizetype budget = kMaxReadableTotal);
