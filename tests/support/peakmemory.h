#pragma once

#include <QtGlobal>

// Peak resident memory of this process in bytes since the last reset (Linux; -1 elsewhere),
// and its reset, which returns whether it worked.
qint64 peakResidentBytes();
bool resetPeakResident();
// The size of this process's address space in bytes (Linux; -1 elsewhere).
qint64 addressSpaceBytes();

// How far the peak grows from the probe's construction on.
class PeakMemoryProbe
{
public:
    PeakMemoryProbe();
    // Why the growth says nothing here, or null when it can be read.
    const char *unmeasurable() const;
    qint64 grown() const;

private:
    bool m_reset;
    qint64 m_before;
};
