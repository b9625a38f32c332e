#pragma once

#include "compare/comparison.h"

#include <QByteArray>

// The --json document of a whole comparison: both images with their summaries, the names
// each alone exports, and the ordinal and forwarder changes, each name with its demangled
// form where it has one.
QByteArray jsonReport(const QByteArray &firstPath, const QByteArray &secondPath,
                      const Comparison &c);
