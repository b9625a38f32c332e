/*
 * Measures memory through the kernel's per-process files under /proc. A probe resets the peak and
 * notes it as the baseline; callers should ask unmeasurable before they trust grown.
 */
#include "tests/support/peakmemory.h"

#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QFile>

namespace {

// A field of /proc/self/status, in bytes, or -1.
qint64 statusBytes(const QByteArray &field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

qint64 peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

qint64 addressSpaceBytes()
{
    return statusBytes("VmSize:");
}

bool resetPeakResident()
{
    QFile clear("/proc/self/clear_refs");
    // Writing 5 resets the peak; the flush pushes the buffered byte out, so a refusal shows up
    // here.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

// m_reset is declared first, so the reset runs before the baseline is read.
PeakMemoryProbe::PeakMemoryProbe() : m_reset(resetPeakResident()), m_before(peakResidentBytes()) {}

const char *PeakMemoryProbe::unmeasurable() const
{
#ifdef TOLVANE_UNDER_ASAN
    return "peak memory is not representative under AddressSanitizer";
#else
    if (!m_reset || m_before < 0)
        return "peak memory cannot be measured here";
    return nullptr;
#endif
}

qint64 PeakMemoryProbe::grown() const
{
    return peakResidentBytes() - m_before;
}
