#include "app/resultlist.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QStyledItemDelegate>

#include <array>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// A list view asks for every item's size to lay itself out, and the default delegate
// answers by shaping the item's whole text: seconds for 100,000 names, minutes for crafted
// names of 60 KB. This one adds up per-character advances instead and leaves painting, which
// only shapes the rows on screen, to the default delegate. Kerning is off in these lists, so
// that the sum is the width the text is drawn with (some fonts kern pairs apart, by up to a
// pixel a pair) and the scroll range ends where the widest name does.
class NameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    struct Metrics
    {
        QFont viewFont;
        // In 1/64 pixel, each rounded up, so that a sum never falls short of the line.
        std::array<quint32, 256> advance;
        int margins;    // what the style adds to the text's width, and the widest overhang
        int oneLine;    // the style's height of a one-line item
        qreal lineStep; // and what each further line adds
    };

    const Metrics &metricsFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    mutable std::optional<Metrics> m_metrics;
};

void NameDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setKerning(false);
}

const NameDelegate::Metrics &NameDelegate::metricsFor(const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    if (m_metrics && m_metrics->viewFont == option.font)
        return *m_metrics;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetricsF fm(opt.font);
    Metrics m{option.font, {}, 0, 0, 0};
    qreal overhang = 0;
    for (int c = 0; c < 256; ++c) {
        const QChar ch(c);
        m.advance[c] = quint32(std::ceil(qMax(qreal(0), fm.horizontalAdvance(ch)) * 64));
        overhang = qMax(overhang, -fm.rightBearing(ch));
    }
    // A tab moves on to the next tab stop, which the default text option puts 80 px apart.
    m.advance['\t'] = qMax(m.advance['\t'], quint32(80 * 64));
    m.advance['\n'] = 0;

    // Let the style measure two stand-ins for what it adds around the text.
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    opt.text = QStringLiteral("x");
    const QSize one = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    opt.text = QStringLiteral("x\nx");
    const QSize two = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    m.margins = one.width() - int(std::ceil(fm.horizontalAdvance(QLatin1Char('x')))) +
                int(std::ceil(overhang));
    m.oneLine = one.height();
    m.lineStep = qMax(qreal(two.height() - one.height()), std::ceil(fm.height()));
    m_metrics = m;
    return *m_metrics;
}

QSize NameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const Metrics &m = metricsFor(option, index);
    quint64 line = 0, widest = 0;
    qsizetype lines = 1;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 256) // never made from a Latin-1 name; measure it the slow way
            return QStyledItemDelegate::sizeHint(option, index);
        if (u == '\n') {
            widest = qMax(widest, line);
            line = 0;
            ++lines;
        } else {
            line += m.advance[u];
        }
    }
    widest = qMax(widest, line);
    // Capped to stay within int, which a crafted name of millions of characters would leave.
    const qint64 width = qint64((widest + 63) / 64) + m.margins;
    const qreal height = std::ceil(m.oneLine + qreal(lines - 1) * m.lineStep);
    return QSize(int(qMin<qint64>(width, INT_MAX / 2)), int(qMin(height, qreal(INT_MAX / 2))));
}

} // namespace

void setUpResultList(QListWidget *list)
{
    list->setItemDelegate(new NameDelegate(list));
}
