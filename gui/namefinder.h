#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Finds which names contain a text, letter case ignored as Qt::CaseInsensitive ignores it,
// in one pass over all of them: each keystroke of a find searches every name again.
class NameFinder
{
public:
    NameFinder() = default;
    explicit NameFinder(const QStringList &names);

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // Sets matched[i] for each name i that contains text; leaves the other entries alone.
    // An empty text is in every name.
    void markMatches(const QString &text, std::vector<char> &matched) const;

private:
    // Every name folded, a byte a character (names are Latin-1), each followed by a NUL.
    std::string m_folded;
    std::vector<size_t> m_starts{0}; // where each name starts in it, then where the last ends
};
