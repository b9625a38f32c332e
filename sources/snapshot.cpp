/*
 * Refuses each read with a fixed error, and writes empty bytes.
 */
#include "sources/snapshot.h"

bool readSnapshot(QByteArrayView, Snapshot *, QString *error)
{
    *error = QStringLiteral("snapshots cannot be read yet");
    return false;
}

QByteArray writeSnapshot(const Snapshot &)
{
    return {};
}
