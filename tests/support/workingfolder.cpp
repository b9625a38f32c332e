/*
 * Saves the current folder before changing it, as m_previous is declared first; the destructor
 * goes back unless restore() already ran.
 */
#include "tests/support/workingfolder.h"

#include <QDir>

WorkingFolder::WorkingFolder(const QString &path)
    : m_previous(QDir::currentPath()), m_entered(QDir::setCurrent(path))
{
}

WorkingFolder::~WorkingFolder()
{
    if (!m_restored)
        restore();
}

bool WorkingFolder::restore()
{
    m_restored = true;
    return QDir::setCurrent(m_previous);
}
