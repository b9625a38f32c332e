#pragma once

#include <QString>

// Makes a folder the working one while it lives and then restores the previous one, also
// when a test stops part-way.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QString &path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    bool entered() const { return m_entered; }
    // Goes back now; returns whether it could.
    bool restore();

private:
    QString m_previous;
    bool m_entered;
    bool m_restored = false;
};
