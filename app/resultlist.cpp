#include "app/resultlist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// A list view asks for every item's size to lay itself out, and the default delegate
// answers by shaping the item's whole text: seconds for 100,000 names, minutes for crafted
// names of 60 KB. This one adds up per-character advances instead and leaves painting, which
// only shapes the rows on screen, to the default delegate; of a long name it draws only the
// part in view. Kerning and ligatures are off in these lists, so that the sum is the width
// the text is drawn with (some fonts kern pairs apart, by up to a pixel a pair), the scroll
// range ends where the widest name does, and a name drawn in parts looks as drawn whole.
// They have no business in identifiers anyway.
class NameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    struct Metrics
    {
        QFont viewFont;
        const QStyle *style;
        // In 1/64 pixel, each rounded up, so that a sum never falls short of the line.
        std::array<quint32, 256> advance;
        int margins;    // what the style adds to the text's width, and the widest overhang
        int textMargin; // the style's space on either side of the text
        int oneLine;    // the style's height of a one-line item
        int lineStep;   // and what each further line adds
    };

    // Draws the part of each line of a long text that lies in visible; false when the text
    // is not one that the advances describe.
    bool paintVisiblePart(QPainter *painter, const QStyleOptionViewItem &opt, const Metrics &m,
                          const QRect &visible) const;

    const Metrics &metricsFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    mutable std::optional<Metrics> m_metrics;
};

void NameDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setKerning(false);
    option->font.setStyleStrategy(
        QFont::StyleStrategy(option->font.styleStrategy() | QFont::PreferNoShaping));
}

const NameDelegate::Metrics &NameDelegate::metricsFor(const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    if (m_metrics && m_metrics->viewFont == option.font && m_metrics->style == style)
        return *m_metrics;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetricsF fm(opt.font);
    Metrics m{option.font, style, {}, 0, 0, 0, 0};
    // The larger of a character's advance alone and inside a line: the shaper draws some
    // control characters and the soft hyphen differently in the two places.
    const qreal pair = fm.horizontalAdvance(QStringLiteral("xx"));
    qreal overhang = 0;
    for (int c = 0; c < 256; ++c) {
        const QChar ch(c);
        const qreal inLine =
            fm.horizontalAdvance(QLatin1Char('x') + QString(ch) + QLatin1Char('x')) - pair;
        m.advance[c] =
            quint32(std::ceil(std::max({qreal(0), inLine, fm.horizontalAdvance(ch)}) * 64));
        overhang = qMax(overhang, -fm.rightBearing(ch));
    }
    // A tab moves on to the next tab stop, which the default text option puts 80 px apart.
    m.advance['\t'] = qMax(m.advance['\t'], quint32(80 * 64));
    m.advance['\n'] = 0;

    // Let the style measure two stand-ins for what it adds around the text.
    opt.text = QStringLiteral("x");
    const QSize one = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    opt.text = QStringLiteral("x\nx");
    const QSize two = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    const int textWidth = one.width() - int(std::ceil(fm.horizontalAdvance(QLatin1Char('x'))));
    m.margins = textWidth + int(std::ceil(overhang));
    m.textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    m.oneLine = one.height();
    m.lineStep = qMax(two.height() - one.height(), int(std::ceil(fm.height())));
    m_metrics = m;
    return *m_metrics;
}

QSize NameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const Metrics &m = metricsFor(option, index);
    // One line of Latin-1, which every name is, in one pass that the compiler keeps short.
    const auto *p = text.utf16(), *const end = p + text.size();
    quint64 widest = 0, other = 0;
    ushort seen = 0;
    for (; end - p >= 4; p += 4) {
        seen |= p[0] | p[1] | p[2] | p[3];
        widest += m.advance[p[0] & 0xff] + m.advance[p[1] & 0xff];
        other += m.advance[p[2] & 0xff] + m.advance[p[3] & 0xff];
    }
    for (; p < end; ++p) {
        seen |= *p;
        widest += m.advance[*p & 0xff];
    }
    widest += other;
    if (seen >= 256) // never made from a Latin-1 name; measure it the slow way
        return QStyledItemDelegate::sizeHint(option, index);
    qsizetype lines = 1;
    if (text.contains(QLatin1Char('\n'))) {
        widest = 0;
        for (const QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
            quint64 width = 0;
            for (const QChar c : line)
                width += m.advance[c.unicode()];
            widest = qMax(widest, width);
        }
        lines += text.count(QLatin1Char('\n'));
    }
    // Capped to stay within int, which a crafted name of millions of characters would leave.
    const qint64 width = qint64((widest + 63) / 64) + m.margins;
    const qint64 height = m.oneLine + qint64(lines - 1) * m.lineStep;
    return QSize(int(qMin<qint64>(width, INT_MAX / 2)), int(qMin<qint64>(height, INT_MAX / 2)));
}

void NameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // Names up to a few KiB, which real templates reach, are drawn whole, as by default.
    constexpr qsizetype kLongText = 4096;
    const auto *view = qobject_cast<const QAbstractItemView *>(widget);
    if (opt.text.size() <= kLongText || !view ||
        !paintVisiblePart(painter, opt, metricsFor(option, index), view->viewport()->rect()))
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

bool NameDelegate::paintVisiblePart(QPainter *painter, const QStyleOptionViewItem &opt,
                                    const Metrics &m, const QRect &visible) const
{
    const QStringView text(opt.text); // line feeds are line separators here
    for (const QChar c : text)
        if (c.unicode() >= 256 && c != QChar::LineSeparator)
            return false;
    if (opt.direction != Qt::LeftToRight || !(opt.displayAlignment & Qt::AlignLeft) ||
        !(opt.displayAlignment & Qt::AlignVCenter) ||
        (opt.features & QStyleOptionViewItem::WrapText))
        return false;
    const QWidget *widget = opt.widget;
    const QStyle *style = widget->style();

    // The row's background, selection and focus frame, then the visible runs of text over it.
    QStyleOptionViewItem row = opt;
    row.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    QStyleOptionViewItem run = opt;
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                       : !(opt.state & QStyle::State_Active) ? QPalette::Inactive
                                                                             : QPalette::Normal;
    if (opt.state & QStyle::State_Selected)
        run.palette.setBrush(group, QPalette::Text,
                             opt.palette.brush(group, QPalette::HighlightedText));
    run.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    run.backgroundBrush = Qt::NoBrush;
    run.features &= ~QStyleOptionViewItem::Alternate;
    run.textElideMode = Qt::ElideNone;

    // Positions in 1/64 px from the start of the line; glyphs may reach a little beyond their
    // cell, so runs start and end a margin outside the visible part.
    constexpr qint64 kSlack = 16 * 64;
    const qint64 origin = qint64(opt.rect.left() + m.textMargin) * 64;
    const qint64 from = qint64(visible.left()) * 64 - kSlack - origin;
    const qint64 to = qint64(visible.right() + 1) * 64 + kSlack - origin;
    const qsizetype lineCount = text.count(QChar::LineSeparator) + 1;
    qint64 top = opt.rect.top() + (opt.rect.height() - qint64(lineCount) * m.lineStep) / 2;
    const auto drawRun = [&](QStringView part, qint64 x, qint64 end) {
        if (part.isEmpty() || x >= to || end <= from)
            return;
        const qint64 at = origin + x;
        const qint64 px = at >= 0 ? at / 64 : -((63 - at) / 64); // rounded down
        painter->save();
        painter->translate(qreal(at - px * 64) / 64, 0);
        run.text = part.toString();
        run.rect = QRect(int(px) - m.textMargin, int(top), int((end - x + 63) / 64) + m.margins,
                         m.lineStep);
        style->drawControl(QStyle::CE_ItemViewItem, &run, painter, widget);
        painter->restore();
    };
    qsizetype i = 0;
    while (i <= text.size()) {
        const qsizetype lineEnd = [&] {
            const qsizetype sep = text.indexOf(QChar::LineSeparator, i);
            return sep < 0 ? text.size() : sep;
        }();
        if (top + m.lineStep > visible.top() && top <= visible.bottom()) {
            // Runs between tabs, each drawn where it would stand in the whole line.
            qint64 x = 0, runX = 0;
            qsizetype k = i, runStart = i;
            for (; k < lineEnd && x < to; ++k) {
                const char16_t u = text[k].unicode();
                if (u == '\t') {
                    drawRun(text.sliced(runStart, k - runStart), runX, x);
                    x = (x / (80 * 64) + 1) * (80 * 64);
                    runStart = k + 1;
                    runX = x;
                } else {
                    x += m.advance[u];
                    if (x <= from) { // still left of the visible part
                        runStart = k + 1;
                        runX = x;
                    }
                }
            }
            drawRun(text.sliced(runStart, k - runStart), runX, x);
        }
        top += m.lineStep;
        i = lineEnd + 1;
    }
    return true;
}

} // namespace

void setUpResultList(QListWidget *list)
{
    list->setItemDelegate(new NameDelegate(list));
}
