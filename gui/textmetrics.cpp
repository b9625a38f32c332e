/*
 * Sizes Latin-1 text by adding up per-character widths taken once from a font. advancesOf builds
 * the table, measure sums it over one text, and measureBatch folds the sizes of many names into
 * one answer. The sums fit only text drawn in the font the table was built from, with kerning and
 * shaping off as unshaped sets them.
 */
#include "gui/textmetrics.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

QFont unshaped(QFont font)
{
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

std::shared_ptr<const Advances> advancesOf(const QFont &font)
{
    auto a = std::make_shared<Advances>();
    a->font = font;
    const QFontMetricsF fm(font);
    // The larger of a character's advance alone and inside a line: the shaper draws some
    // control characters and the soft hyphen differently in the two places.
    const qreal pair = fm.horizontalAdvance(QStringLiteral("xx"));
    qreal overhang = 0;
    for (int c = 0; c < 256; ++c) {
        const QChar ch(c);
        // Measuring ch between two x's and taking off the plain pair leaves what it adds inside a
        // line. A negative result is raised to 0 before the unsigned cast. An advance of 7.3 px is
        // stored as ceil(467.2) = 468.
        const qreal inLine =
            fm.horizontalAdvance(QLatin1Char('x') + QString(ch) + QLatin1Char('x')) - pair;
        a->advance[c] =
            quint32(std::ceil(std::max({qreal(0), inLine, fm.horizontalAdvance(ch)}) * 64));
        overhang = qMax(overhang, -fm.rightBearing(ch));
    }
    a->advance['\t'] = qMax(a->advance['\t'], kTabStop);
    a->advance['\n'] = 0;
    a->overhang = int(std::ceil(overhang));
    return a;
}

std::optional<TextSize> measure(const QString &text, const Advances &a)
{
    // One line of Latin-1, which every name is, in one pass that the compiler keeps short.
    const auto *p = text.utf16(), *const end = p + text.size();
    quint64 widest = 0, other = 0;
    ushort seen = 0;
    for (; end - p >= 4; p += 4) {
        seen |= p[0] | p[1] | p[2] | p[3];
        widest += a.advance[p[0] & 0xff] + a.advance[p[1] & 0xff];
        other += a.advance[p[2] & 0xff] + a.advance[p[3] & 0xff];
    }
    for (; p < end; ++p) {
        seen |= *p;
        widest += a.advance[*p & 0xff];
    }
    widest += other;
    // The OR keeps any bit above the low eight, so one test finds text past Latin-1, for which the
    // masked look-ups gave a meaningless sum.
    if (seen >= 256)
        return std::nullopt;
    qsizetype lines = 1;
    if (text.contains(QLatin1Char('\n'))) {
        // The first sum ran across the line breaks, so the width is worked out again line by line.
        // "ab\n" counts as two lines, the second empty.
        widest = 0;
        for (const QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
            quint64 width = 0;
            for (const QChar c : line)
                width += a.advance[c.unicode()];
            widest = qMax(widest, width);
        }
        lines += text.count(QLatin1Char('\n'));
    }
    return TextSize{widest, lines};
}

BatchSize measureBatch(const QStringList &names, const Advances &a)
{
    BatchSize batch;
    batch.rows = names.size();
    for (const QString &name : names) {
        const std::optional<TextSize> size = measure(name, a);
        if (!size || size->lines > 1)
            batch.ownSizes = true;
        else
            batch.widest = qMax(batch.widest, size->width);
    }
    return batch;
}
