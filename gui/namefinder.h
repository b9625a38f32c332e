#pragma once

#include <QString>
#include <QStringList>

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
    QString m_folded;                   // every name folded, each followed by a NUL
    std::vector<qsizetype> m_starts{0}; // where each name starts in it, then where the last ends
};

// The form in which NameFinder compares texts.
QString foldedForFinding(QStringView text);
